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
