#include "platform/media/ThumbnailQueue.h"

#include "platform/core/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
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

TEST(ThumbnailQueueTest, BlockedThumbnailJobsNeverStarveTheSharedWorkers) {
    // More blocked thumbnail jobs than the shared pool has threads: if they
    // ran there, nothing else could. They hold only the queue's own threads.
    auto& queue = ThumbnailQueue::shared();
    queue.waitUntilIdle();
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    for (int i = 0; i < 48; ++i)
        queue.async(QStringLiteral("blocked%1").arg(i), [&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started >= ThumbnailQueue::threadCount(); });
        EXPECT_EQ(started, ThumbnailQueue::threadCount());  // every queue thread is held
    }
    std::promise<void> ran;
    auto done = ran.get_future();
    platform::dispatch::globalAsync([&ran] { ran.set_value(); });
    // Runs while every thumbnail job still waits (a fault hangs here, and
    // the test's timeout fails it).
    done.wait();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    queue.waitUntilIdle();
    platform::dispatch::waitForGlobalQueue();
}
