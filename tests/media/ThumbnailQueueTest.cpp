#include "platform/media/ThumbnailQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using platform::media::ThumbnailQueue;

TEST(ThumbnailQueueTest, JobsOfOneKeyNeverOverlapAndKeepTheirOrder) {
    auto& queue = ThumbnailQueue::shared();
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 40; ++i)
        queue.async(QStringLiteral("/tmp/x/a_back_.jpg"), [&, i] {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            inside.fetch_sub(1);
        });
    queue.waitUntilIdle();
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(ThumbnailQueueTest, RunsOnAFewThreadsOfItsOwn) {
    auto& queue = ThumbnailQueue::shared();
    queue.waitUntilIdle();
    queue.resetPeak();
    const auto before = queue.stats();
    std::atomic<int> running{0}, peak{0};
    for (int i = 0; i < 64; ++i)
        queue.async(QStringLiteral("k%1").arg(i), [&] {
            const int now = running.fetch_add(1) + 1;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            running.fetch_sub(1);
        });
    queue.waitUntilIdle();
    const auto after = queue.stats();
    EXPECT_EQ(after.submitted - before.submitted, 64u);
    EXPECT_EQ(after.finished - before.finished, 64u);
    EXPECT_LE(peak.load(), ThumbnailQueue::threadCount());
    EXPECT_LE(after.peakRunning, ThumbnailQueue::threadCount());
    EXPECT_GE(ThumbnailQueue::threadCount(), 2);
    EXPECT_LE(ThumbnailQueue::threadCount(), 4);
}
