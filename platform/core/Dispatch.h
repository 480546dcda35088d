#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// Stand-in for the main queue, the default-priority global queue and
// perform-on-main-thread. Queued main-thread calls run in order, and also while
// a modal loop (alert, open panel, QEventLoop) is running.
namespace platform::dispatch {

using Block = std::function<void()>;

// Queue fn on the main thread; never waits.
void mainAsync(Block fn);

// Run fn on the shared worker pool (sized for blocking device work).
void globalAsync(Block fn);

// Queue fn on the main thread; dropped if guard is destroyed before it runs.
void performOnMainThread(const QObject* guard, Block fn);
void performOnMainThread(std::weak_ptr<const void> guard, Block fn);

bool isMainThread();

// Runs queued main-thread calls until none are left (tests only).
void drainMainQueue();

// Blocks until every globalAsync block queued so far has finished (tests only).
void waitForGlobalQueue();

}  // namespace platform::dispatch
