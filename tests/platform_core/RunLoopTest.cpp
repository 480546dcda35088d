#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using platform::RunLoop;
namespace dispatch = platform::dispatch;

namespace {

TEST(RunLoop, RunsOnPoolThreadUntilBothTimersInvalidateThemselves)
{
    std::atomic<int> fast{0}, slow{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> onMain{true};
    dispatch::globalAsync([&] {
        RunLoop loop;
        loop.addTimer(5ms, [&](RunLoop::Timer& t) {
            onMain = dispatch::isMainThread();
            if (++fast == 3)
                t.invalidate();
        });
        loop.addTimer(15ms, [&](RunLoop::Timer& t) {
            if (++slow == 2)
                t.invalidate();
        });
        loop.run();
        returned = true;
    });
    dispatch::waitForGlobalQueue();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(fast.load(), 3);  // never fires after invalidating itself
    EXPECT_EQ(slow.load(), 2);
    EXPECT_FALSE(onMain.load());
}

TEST(RunLoop, OneInvalidatedTimerDoesNotEndTheLoop)
{
    std::atomic<int> a{0}, bAfterA{0};
    dispatch::globalAsync([&] {
        RunLoop loop;
        loop.addTimer(2ms, [&](RunLoop::Timer& t) {
            ++a;
            t.invalidate();
        });
        loop.addTimer(3ms, [&](RunLoop::Timer& t) {
            if (a.load() > 0 && ++bAfterA == 5)
                t.invalidate();
        });
        loop.run();
    });
    dispatch::waitForGlobalQueue();
    EXPECT_EQ(a.load(), 1);
    EXPECT_EQ(bAfterA.load(), 5);
}

TEST(RunLoop, TimersInvalidatedFromAnotherThreadEndTheLoop)
{
    std::shared_ptr<RunLoop::Timer> t1, t2;
    std::atomic<bool> ready{false};
    std::atomic<bool> returned{false};
    dispatch::globalAsync([&] {
        RunLoop loop;
        t1 = loop.addTimer(5ms, [](RunLoop::Timer&) {});
        t2 = loop.addTimer(5ms, [](RunLoop::Timer&) {});
        ready = true;
        loop.run();
        returned = true;
    });
    while (!ready.load())
        std::this_thread::yield();
    t1->invalidate();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned.load());
    t2->invalidate();
    dispatch::waitForGlobalQueue();
    EXPECT_TRUE(returned.load());
}

TEST(RunLoop, RunWithoutTimersReturnsAtOnce)
{
    RunLoop loop;
    loop.run();
    auto t = loop.addTimer(1h, [](RunLoop::Timer&) {});
    t->invalidate();
    loop.run();
    SUCCEED();
}

TEST(RunLoop, InvalidatedFromAnotherThreadNeverFiresAgain)
{
    std::atomic<int> fired{0};
    std::atomic<int> firedAfter{0};
    std::atomic<bool> invalidated{false};
    std::atomic<bool> parked{false};
    std::atomic<bool> release{false};
    std::shared_ptr<RunLoop::Timer> timer;
    std::atomic<bool> ready{false};
    dispatch::globalAsync([&] {
        RunLoop loop;
        timer = loop.addTimer(1ms, [&](RunLoop::Timer&) {
            if (invalidated.load())
                ++firedAfter;
            if (++fired == 3) {
                // Hold the loop inside a firing while the other thread invalidates.
                parked = true;
                while (!release.load())
                    std::this_thread::yield();
            }
        });
        ready = true;
        loop.run();
    });
    while (!ready.load() || !parked.load())
        std::this_thread::yield();
    timer->invalidate();
    invalidated = true;
    release = true;
    dispatch::waitForGlobalQueue();
    EXPECT_EQ(fired.load(), 3);
    EXPECT_EQ(firedAfter.load(), 0);
}

TEST(RunLoop, InvalidatingAfterTheLoopIsGoneIsHarmless)
{
    std::shared_ptr<RunLoop::Timer> timer;
    {
        RunLoop loop;
        timer = loop.addTimer(1h, [](RunLoop::Timer&) {});
    }
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
}

}  // namespace
