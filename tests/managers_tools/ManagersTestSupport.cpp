#include "tests/managers_tools/ManagersTestSupport.h"

#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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
