#include "platform/core/RunLoop.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace platform {

// Invalidation only clears an atomic flag; the loop's own thread notices it at
// the timer's next tick. Nothing is handed between threads through Qt, so the
// loop stays clean under ThreadSanitizer.

struct RunLoop::Slot {
    std::shared_ptr<Timer> timer;
    QTimer* qtimer = nullptr;
    Callback callback;
};

RunLoop::RunLoop() : context_(new QObject) {}

RunLoop::~RunLoop()
{
    delete context_;  // and its QTimers
}

std::shared_ptr<RunLoop::Timer> RunLoop::addTimer(std::chrono::milliseconds interval, Callback callback)
{
    auto slot = std::make_unique<Slot>();
    slot->timer = std::make_shared<Timer>();
    slot->callback = std::move(callback);
    slot->qtimer = new QTimer(context_);
    slot->qtimer->setInterval(interval);
    Slot* raw = slot.get();
    QObject::connect(raw->qtimer, &QTimer::timeout, context_, [this, raw] {
        if (raw->timer->isValid() && raw->callback)
            raw->callback(*raw->timer);
        if (!raw->timer->isValid())
            checkFinished();
    });
    // A pool thread gets its event dispatcher only when the loop runs, and a
    // QTimer started before that never fires: run() starts the waiting ones.
    if (loop_)
        raw->qtimer->start();
    slots_.push_back(std::move(slot));
    return raw->timer;
}

void RunLoop::checkFinished()
{
    bool anyValid = false;
    for (const auto& slot : slots_) {
        if (slot->timer->isValid())
            anyValid = true;
        else if (slot->qtimer->isActive())
            slot->qtimer->stop();
    }
    if (!anyValid && loop_)
        loop_->quit();
}

void RunLoop::run()
{
    checkFinished();
    bool anyValid = false;
    for (const auto& slot : slots_)
        anyValid = anyValid || slot->timer->isValid();
    if (!anyValid)
        return;
    QEventLoop loop;
    loop_ = &loop;
    for (const auto& slot : slots_) {
        if (slot->timer->isValid())
            slot->qtimer->start();
    }
    loop.exec();
    loop_ = nullptr;
}

}  // namespace platform
