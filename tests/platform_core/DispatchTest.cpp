#include "platform/core/Dispatch.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dispatch = platform::dispatch;

namespace {

class DispatchTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        dispatch::waitForGlobalQueue();
        dispatch::drainMainQueue();
    }
};

TEST_F(DispatchTest, MainAsyncRunsInOrderOnMainThreadAndNeverInline)
{
    std::vector<int> order;
    bool allOnMain = true;
    for (int i = 0; i < 50; ++i) {
        dispatch::mainAsync([&, i] {
            order.push_back(i);
            allOnMain = allOnMain && dispatch::isMainThread();
        });
    }
    EXPECT_TRUE(order.empty());
    QCoreApplication::processEvents();
    dispatch::drainMainQueue();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST_F(DispatchTest, BlocksFromWorkersKeepEachWorkersOrder)
{
    std::vector<std::pair<int, int>> seen;  // main thread only
    for (int w = 0; w < 4; ++w) {
        dispatch::globalAsync([&seen, w] {
            for (int i = 0; i < 100; ++i)
                dispatch::mainAsync([&seen, w, i] { seen.emplace_back(w, i); });
        });
    }
    dispatch::waitForGlobalQueue();
    dispatch::drainMainQueue();
    ASSERT_EQ(seen.size(), 400u);
    int next[4] = {0, 0, 0, 0};
    for (auto [w, i] : seen)
        EXPECT_EQ(i, next[w]++);
}

TEST_F(DispatchTest, MainAsyncRunsInsideANestedEventLoop)
{
    QEventLoop modal;
    std::vector<int> order;
    dispatch::mainAsync([&] { order.push_back(1); });
    dispatch::mainAsync([&] {
        order.push_back(2);
        modal.quit();
    });
    QTimer::singleShot(5000, &modal, [&] { modal.exit(1); });  // guard against a hang
    EXPECT_EQ(modal.exec(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DispatchTest, OneTurnOfTheLoopRunsEveryBlockQueuedBeforeIt)
{
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        dispatch::mainAsync([&, i] { order.push_back(i); });
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(DispatchTest, BlocksAfterOneThatEntersAModalLoopRunInsideItOnce)
{
    std::vector<std::string> order;
    QEventLoop modal;
    dispatch::mainAsync([&] {
        order.push_back("a");
        dispatch::mainAsync([&] { order.push_back("d"); });
        QTimer::singleShot(5000, &modal, [&] { modal.exit(1); });  // guard against a hang
        EXPECT_EQ(modal.exec(), 0);
        order.push_back("a-end");
    });
    dispatch::mainAsync([&] { order.push_back("b"); });
    dispatch::mainAsync([&] {
        order.push_back("c");
        modal.quit();
    });
    QCoreApplication::processEvents();
    dispatch::drainMainQueue();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "a-end"}));
}

TEST_F(DispatchTest, MainAsyncFromWorkerClosesAModalMessageBox)
{
    QMessageBox box;
    box.setText("modal");
    bool ranInside = false;
    // Queued from a worker once the box is up; a posted call must reach the modal loop.
    QTimer::singleShot(0, [&] {
        dispatch::globalAsync([&] {
            dispatch::mainAsync([&] {
                ranInside = box.isVisible();
                box.done(7);
            });
        });
    });
    QTimer::singleShot(5000, &box, [&] { box.done(-1); });
    EXPECT_EQ(box.exec(), 7);
    EXPECT_TRUE(ranInside);
}

TEST_F(DispatchTest, MainAsyncRunsInsideAModalFileDialog)
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QTimer::singleShot(0, [&] { dispatch::mainAsync([&] { static_cast<QDialog&>(dialog).done(3); }); });
    QTimer::singleShot(5000, &dialog, [&] { static_cast<QDialog&>(dialog).done(-1); });
    EXPECT_EQ(dialog.exec(), 3);
}

TEST_F(DispatchTest, PerformOnMainThreadDropsCallWhenQObjectGuardIsGone)
{
    int ran = 0;
    auto* gone = new QObject;
    QObject alive;
    dispatch::performOnMainThread(gone, [&] { ran += 1; });
    dispatch::performOnMainThread(&alive, [&] { ran += 10; });
    dispatch::performOnMainThread(static_cast<const QObject*>(nullptr), [&] { ran += 100; });
    delete gone;
    dispatch::drainMainQueue();
    EXPECT_EQ(ran, 10);
}

TEST_F(DispatchTest, PerformOnMainThreadWeakGuardDropsOrKeepsAlive)
{
    int ran = 0;
    auto gone = std::make_shared<int>(1);
    auto alive = std::make_shared<int>(2);
    std::weak_ptr<int> watch = alive;
    dispatch::performOnMainThread(gone, [&] { ran += 1; });
    dispatch::performOnMainThread(alive, [&] {
        ran += 10;
        alive.reset();
        EXPECT_FALSE(watch.expired());  // the guard is held for the call
    });
    gone.reset();
    dispatch::drainMainQueue();
    EXPECT_EQ(ran, 10);
    EXPECT_TRUE(watch.expired());
}

TEST_F(DispatchTest, PerformOnMainThreadFromWorkerWithGuardDestroyedMeanwhile)
{
    auto* guard = new QObject;
    std::atomic<bool> queued{false};
    int ran = 0;
    dispatch::globalAsync([&] {
        dispatch::performOnMainThread(guard, [&] { ++ran; });
        queued = true;
    });
    dispatch::waitForGlobalQueue();
    ASSERT_TRUE(queued.load());
    delete guard;
    dispatch::drainMainQueue();
    EXPECT_EQ(ran, 0);
}

TEST_F(DispatchTest, GlobalQueueRunsManyBlockingBlocksAtOnce)
{
    // Sixteen blocks that each wait for all the others: needs a pool of at least 16.
    constexpr int N = 16;
    std::atomic<int> arrived{0};
    std::atomic<bool> anyOnMain{false};
    std::atomic<int> finished{0};
    for (int i = 0; i < N; ++i) {
        dispatch::globalAsync([&] {
            anyOnMain = anyOnMain || dispatch::isMainThread();
            ++arrived;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < N && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (arrived.load() == N)
                ++finished;
        });
    }
    dispatch::waitForGlobalQueue();
    EXPECT_EQ(finished.load(), N);
    EXPECT_FALSE(anyOnMain.load());
}

TEST_F(DispatchTest, WaitForGlobalQueueIncludesBlocksQueuedByBlocks)
{
    std::atomic<int> count{0};
    dispatch::globalAsync([&] {
        ++count;
        dispatch::globalAsync([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++count;
        });
    });
    dispatch::waitForGlobalQueue();
    EXPECT_EQ(count.load(), 2);
}

TEST_F(DispatchTest, IsMainThread)
{
    EXPECT_TRUE(dispatch::isMainThread());
    bool onWorker = true;
    std::thread t([&] { onWorker = dispatch::isMainThread(); });
    t.join();
    EXPECT_FALSE(onWorker);
}

}  // namespace
