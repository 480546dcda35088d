#include "platform/core/Dispatch.h"
#include "platform/core/MainThreadObserver.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

namespace {

const QString kName = QStringLiteral("qnMainThreadObserverTest");

struct Seen {
    bool onMain = false;
    int value = 0;
};

// Posted from a worker: the handler runs later, on the main thread, with the
// notification's own values, and only after the queue is drained.
TEST(MainThreadObserver, HandlerRunsOnTheMainThreadWithItsOwnCopy)
{
    auto life = platform::makeLifeToken();
    std::vector<Seen> seen;
    auto observation = platform::observeOnMainThread(kName, nullptr, life, [&](const Notification& n) {
        seen.push_back({QThread::currentThread() == QCoreApplication::instance()->thread(), n.userInfo().value("v").toInt()});
    });
    std::thread([] { NotificationCenter::defaultCenter().post(kName, nullptr, {{"v", 7}}); }).join();
    EXPECT_TRUE(seen.empty());  // queued, never run on the posting thread
    platform::dispatch::drainMainQueue();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].onMain);
    EXPECT_EQ(seen[0].value, 7);
}

// A token that has gone drops calls already queued; a removed observation
// queues nothing more.
TEST(MainThreadObserver, NothingRunsAfterTheLifeEndsOrTheObservationIsRemoved)
{
    int ran = 0;
    {
        auto life = platform::makeLifeToken();
        auto observation =
            platform::observeOnMainThread(kName, nullptr, life, [&](const Notification&) { ++ran; });
        NotificationCenter::defaultCenter().post(kName);
        life.reset();  // the observer goes before the queue runs
        platform::dispatch::drainMainQueue();
        EXPECT_EQ(ran, 0);
    }
    auto life = platform::makeLifeToken();
    auto observation = platform::observeOnMainThread(kName, nullptr, life, [&](const Notification&) { ++ran; });
    observation.remove();
    NotificationCenter::defaultCenter().post(kName);
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(ran, 0);
}

}  // namespace
