#include "Kestrine/scan/QNBatchRunner.h"
#include "platform/core/Dispatch.h"
#include "tests/junk/JunkTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

TEST(QNPrgItemText, TextsOfTheMessages) {
    const QNBatchTexts words{"Total", "Succeeded", "Failed"};
    struct Case {
        QString got, want;
    };
    const Case cases[] = {
        {QNPrgItemText::beginText("a.txt", 0, 3), "a.txt 0/3"},
        // A name holding placeholders is shown as it is.
        {QNPrgItemText::beginText("%1%2 %3.log", 1, 2), "%1%2 %3.log 1/2"},
        {QNPrgItemText::endText(2, 3), "2/3"},
        {QNPrgItemText::summary(3, 0, 3, words), "Succeeded: 3; Total: 3"},
        {QNPrgItemText::summary(2, 1, 3, words), "Succeeded: 2; Failed: 1"},
        {QNPrgItemText::summary(0, 2, 2, words), "Succeeded: 0; Failed: 2"},
        {QNPrgItemText::summary(1, 0, 1, {"Count", "Succeeded", "Failed"}), "Succeeded: 1; Count: 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(QNBatchTexts::load().total, "Total");
    EXPECT_EQ(QNBatchTexts::load("count.text").total, "Count");
}

TEST(QNBatchRunner, OneRunAtATimeAndBack) {
    QNBatchRunner runner;
    EXPECT_TRUE(runner.claim());
    EXPECT_FALSE(runner.claim());  // a second click while the first run is under way
    EXPECT_FALSE(runner.back());   // busy: cancel, close when done
    EXPECT_TRUE(runner.isCancelled());
    EXPECT_TRUE(runner.isWillCloseWindow());
    runner.release();
    EXPECT_TRUE(runner.back());  // idle: close now
    EXPECT_FALSE(runner.isWillCloseWindow());
    EXPECT_TRUE(runner.isCancelled());  // never set back
}

namespace {

// Runs `n` items through a runner, `operation` deciding each; records every
// handler call as a line.
struct RecordedRun {
    QNBatchRunner runner;
    QStringList lines;
    std::atomic<int> operations{0};
    bool stopped = false;

    void start(quint64 n, std::function<bool(quint64)> operation, std::shared_ptr<const void> keepAlive = {}) {
        ASSERT_TRUE(runner.claim());
        QNBatchRunner::Run run;
        run.start = [this] { lines << "start"; };
        run.begin = [this](const QNPrgItem& m) { lines << QString("begin %1 %2 %3 %4").arg(m.pri).arg(m.prt).arg(m.iri, m.fis); };
        run.end = [this](const QNPrgItem& m) { lines << QString("end %1 %2 %3 %4").arg(m.pri).arg(m.prt).arg(m.iri, m.fis); };
        run.work = [this, n, operation](QNBatchRunner::Worker& worker) {
            worker.runList(n, "jft_dd", {"Total", "Succeeded", "Failed"},
                           [](quint64 i) { return QString("f%1").arg(i); },
                           [this, operation](quint64 i) { ++operations; return operation(i); });
        };
        run.stop = [this] {
            lines << QString("stop busy=%1").arg(runner.isExportingOrDeleting());
            runner.release();
            stopped = true;
        };
        run.back = [this] { lines << QString("back busy=%1").arg(runner.isExportingOrDeleting()); };
        runner.launch(keepAlive ? keepAlive : std::make_shared<int>(0), std::move(run));
    }
};

}  // namespace

TEST(QNBatchRunner, MessagesInOrderWithAPartialFailure) {
    RecordedRun r;
    r.start(3, [](quint64 i) { return i != 1; });
    ASSERT_TRUE(waitUntil([&] { return r.stopped; }));
    EXPECT_EQ(r.lines, (QStringList{
                           "start",
                           "begin 0 3 f0 0/3 jft_dd", "end 1 3 1/3 jft_dd",
                           "begin 1 3 f1 1/3 jft_dd", "end 2 3 2/3 jft_dd",
                           "begin 2 3 f2 2/3 jft_dd", "end 3 3 Succeeded: 2; Failed: 1 jft_dd",
                           "stop busy=1",
                       }));
}

TEST(QNBatchRunner, BackDuringAnItemFinishesItSendsNoEndAndClosesAfterTheStop) {
    RecordedRun r;
    Gate gate;
    r.start(3, [&](quint64) { gate.arriveAndWait(); return true; });
    ASSERT_TRUE(waitUntil([&] { return gate.hasArrived(); }));
    EXPECT_FALSE(r.runner.back());  // busy: the sheet stays until the worker is done
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return r.lines.size() >= 4; }));
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(r.operations.load(), 1);
    EXPECT_EQ(r.lines, (QStringList{"start", "begin 0 3 f0 0/3 jft_dd", "stop busy=1", "back busy=0"}));
}

TEST(QNBatchRunner, TheOwnerIsReleasedOnTheMainThread) {
    struct Owner {
        std::atomic<bool>* onMain;
        std::atomic<bool>* gone;
        ~Owner() {
            onMain->store(platform::dispatch::isMainThread());
            gone->store(true);
        }
    };
    std::atomic<bool> onMain{false}, gone{false};
    RecordedRun r;
    {
        auto owner = std::shared_ptr<Owner>(new Owner{&onMain, &gone});
        r.start(2, [](quint64) { QThread::msleep(5); return true; }, owner);
    }
    ASSERT_TRUE(waitUntil([&] { return gone.load(); }));
    EXPECT_TRUE(onMain.load());
}
