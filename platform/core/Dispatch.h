#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// Stand-in for the main queue, the default-priority global queue and
// perform-on-main-thread. Queued main-thread calls run in order, and also while
// a modal loop (alert, open panel, QEventLoop) is running. Main-thread calls
// queued before the QCoreApplication exists run once it does; those still
// queued when it is destroyed are dropped there (destroyed, not run), while
// the application is still whole.
namespace platform::dispatch {

using Block = std::function<void()>;

// Queue fn on the main thread; never waits.
void mainAsync(Block fn);

// Run fn on the shared worker pool (sized for blocking device work: 32 threads).
// Pool threads can run a platform::RunLoop.
void globalAsync(Block fn);

// Queue fn on the main thread; dropped if guard is destroyed before it runs
// (a null guard counts as gone). The weak_ptr form holds the guard alive while
// fn runs. Ordered with mainAsync.
void performOnMainThread(const QObject* guard, Block fn);
void performOnMainThread(std::weak_ptr<const void> guard, Block fn);

// True on the thread of the QCoreApplication.
bool isMainThread();

// Main thread: runs queued main-thread calls until none are left (tests only).
void drainMainQueue();

// Blocks until every globalAsync block has finished, including blocks queued
// meanwhile (tests only; never returns while a block runs a RunLoop for good).
void waitForGlobalQueue();

}  // namespace platform::dispatch
