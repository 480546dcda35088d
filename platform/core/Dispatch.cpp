#include "platform/core/Dispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform::dispatch {
namespace {

// Blocks are kept in our own queues under std::mutex, and Qt only carries the
// wake-ups: the ordering does not depend on Qt, and ThreadSanitizer sees every
// hand-over between threads.

const QEvent::Type WakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// At most one wake-up is posted at a time, and always under our mutex: Qt's
// posted-event list is then never raced for by our threads. Each wake-up runs
// one block and, if more are waiting, posts the next wake-up first, so a block
// that enters a modal loop lets the following blocks run inside it, in order.
class MainQueue : public QObject {
public:
    void push(Block fn)
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(fn));
        postWakeLocked();
    }

    // Runs one block if any; answers whether one ran.
    bool runOne()
    {
        Block fn;
        {
            std::lock_guard lock(mutex_);
            if (blocks_.empty())
                return false;
            fn = std::move(blocks_.front());
            blocks_.pop_front();
        }
        if (fn)
            fn();
        return true;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != WakeEvent)
            return QObject::event(e);
        Block fn;
        {
            std::lock_guard lock(mutex_);
            wakePending_ = false;
            if (!blocks_.empty()) {
                fn = std::move(blocks_.front());
                blocks_.pop_front();
            }
            if (!blocks_.empty())
                postWakeLocked();
        }
        if (fn)
            fn();
        return true;
    }

private:
    void postWakeLocked()
    {
        if (wakePending_)
            return;
        wakePending_ = true;
        QCoreApplication::postEvent(this, new QEvent(WakeEvent));
    }

    std::mutex mutex_;
    std::deque<Block> blocks_;
    bool wakePending_ = false;
};

MainQueue& mainQueue()
{
    static MainQueue* queue = [] {
        auto* q = new MainQueue;  // kept for the life of the process
        if (auto* app = QCoreApplication::instance(); app && q->thread() != app->thread())
            q->moveToThread(app->thread());
        return q;
    }();
    return *queue;
}

// Our own pool rather than QThreadPool: every hand-over goes through our mutex,
// which ThreadSanitizer can follow (it cannot see into Qt). Threads are added
// while all are busy, up to MaxThreads, and are kept for the life of the process.
class GlobalQueue {
public:
    static constexpr int MaxThreads = 32;

    void push(Block fn)
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(fn));
        ++pending_;
        // Each waiting block needs an idle thread of its own, or blocking blocks
        // could wait on each other forever.
        if (static_cast<qint64>(blocks_.size()) > idleThreads_ && threads_ < MaxThreads) {
            ++threads_;
            // A QThread, so that blocks can run event loops and timers.
            QThread* thread = QThread::create([this] { work(); });
            thread->setObjectName(QStringLiteral("platform.global"));
            thread->start();
        } else {
            wake_.notify_one();
        }
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idleThreads_;
            wake_.wait(lock, [this] { return !blocks_.empty(); });
            --idleThreads_;
            Block fn = std::move(blocks_.front());
            blocks_.pop_front();
            lock.unlock();
            if (fn)
                fn();
            fn = nullptr;  // captured state goes before the block counts as done
            lock.lock();
            if (--pending_ == 0)
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Block> blocks_;
    qint64 pending_ = 0;
    int threads_ = 0;
    int idleThreads_ = 0;
};

GlobalQueue& globalQueue()
{
    static GlobalQueue* queue = new GlobalQueue;  // pool threads may outlive static destruction
    return *queue;
}

}  // namespace

void mainAsync(Block fn)
{
    mainQueue().push(std::move(fn));
}

void globalAsync(Block fn)
{
    globalQueue().push(std::move(fn));
}

void performOnMainThread(const QObject* guard, Block fn)
{
    if (!guard)
        return;
    QPointer<const QObject> weak(guard);
    mainQueue().push([weak, fn = std::move(fn)] {
        if (weak)
            fn();
    });
}

void performOnMainThread(std::weak_ptr<const void> guard, Block fn)
{
    mainQueue().push([guard = std::move(guard), fn = std::move(fn)] {
        if (auto alive = guard.lock())
            fn();
    });
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void drainMainQueue()
{
    auto& queue = mainQueue();
    // A wake-up still posted finds nothing to do.
    while (queue.runOne()) {
    }
}

void waitForGlobalQueue()
{
    globalQueue().waitUntilIdle();
}

}  // namespace platform::dispatch
