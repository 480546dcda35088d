#include "tests/managers_tools/ManagersTestSupport.h"

#include "Kestrine/managers/QNRemoveQuickScan.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::dispatch::drainMainQueue();
        QThread::msleep(1);
    }
    return true;
}

void expectSummaryLabels(const QNRemoveQuickScan& s, quint64 remaining, quint64 freed) {
    EXPECT_TRUE(s.labelTotal->stringValue().startsWith(QNCommonUtilities::sizeFormat(remaining) + " "))
        << s.labelTotal->stringValue().toStdString();
    EXPECT_TRUE(s.labelRelease->stringValue().startsWith(QNCommonUtilities::sizeFormat(freed) + " "))
        << s.labelRelease->stringValue().toStdString();
    EXPECT_EQ(s.currentTotalFileSize(), remaining);
    EXPECT_EQ(s.releasedFileSize(), freed);
}

void Gate::arriveAndWait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
}

bool Gate::hasArrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}

HeldWorkers::HeldWorkers(int workers) {
    for (int i = 0; i < workers; ++i) {
        platform::dispatch::globalAsync([state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            state->cv.notify_all();
            state->cv.wait(lock, [&] { return state->open; });
        });
    }
    std::unique_lock lock(state_->mutex);
    allHeld_ = state_->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state_->arrived == workers; });
}

HeldWorkers::~HeldWorkers() {
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
    }
    state_->cv.notify_all();
}
