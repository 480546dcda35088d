#include "tests/support/MainLoop.h"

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

void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        platform::dispatch::drainMainQueue();
    }
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        platform::dispatch::waitForGlobalQueue();
        pump();
    }
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        pump();
        QThread::msleep(1);
    }
    return true;
}
