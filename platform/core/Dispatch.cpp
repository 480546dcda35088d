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
// posted-event list is then never raced for by our threads. A wake-up runs the
// blocks queued before it began, one by one; before each it posts the next
// wake-up if more are waiting, so a block that enters a modal loop lets the
// following blocks run inside it, in order.
//
// Wake-ups are posted only while an application is attached. Blocks left when
// it is destroyed are dropped from a post routine, while the application is
// still whole: Qt would otherwise delete our last wake-up while it holds its
// posted-event lock, and nothing a block owns may be destroyed there (a
// widget's destructor takes that lock again).
class MainQueue : public QObject {
public:
    void push(Block fn)
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back({++lastQueued_, std::move(fn)});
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
            fn = takeFrontLocked();
        }
        if (fn)
            fn();
        return true;
    }

    // Main thread, once the application exists: wake-ups may be posted.
    void attach()
    {
        {
            std::lock_guard lock(mutex_);
            if (attached_)
                return;
            attached_ = true;
            if (!blocks_.empty())
                postWakeLocked();
        }
        qAddPostRoutine(&MainQueue::applicationGoing);
    }

    static void applicationGoing();

private:
    // Main thread, from the application's destructor. Blocks queued by the
    // destructors of dropped ones are dropped too; later ones wait for the
    // next application.
    void detach()
    {
        {
            std::lock_guard lock(mutex_);
            attached_ = false;
            wakePending_ = false;
        }
        for (;;) {
            std::deque<Queued> dropped;
            {
                std::lock_guard lock(mutex_);
                dropped.swap(blocks_);
            }
            if (dropped.empty())
                break;
            // One at a time and in order, without our lock.
            while (!dropped.empty())
                dropped.pop_front();
        }
    }

protected:
    bool event(QEvent* e) override
    {
        bool wake = false;
        quint64 last = 0;
        {
            // Locked before the event is looked at: a wake-up is made and posted
            // under this mutex, often on another thread, and Qt's own hand-over
            // of it is invisible to ThreadSanitizer.
            std::lock_guard lock(mutex_);
            wake = e->type() == WakeEvent;
            if (wake) {
                wakePending_ = false;
                last = lastQueued_;
            }
        }
        if (!wake)
            return QObject::event(e);
        for (;;) {
            Block fn;
            {
                std::lock_guard lock(mutex_);
                if (!attached_ || blocks_.empty() || blocks_.front().number > last)
                    break;
                fn = takeFrontLocked();
                if (!blocks_.empty())
                    postWakeLocked();
            }
            if (fn)
                fn();
        }
        return true;
    }

private:
    struct Queued {
        quint64 number;
        Block fn;
    };

    Block takeFrontLocked()
    {
        Block fn = std::move(blocks_.front().fn);
        blocks_.pop_front();
        return fn;
    }

    void postWakeLocked()
    {
        if (wakePending_ || !attached_)
            return;
        wakePending_ = true;
        QCoreApplication::postEvent(this, new QEvent(WakeEvent));
    }

    std::mutex mutex_;
    std::deque<Queued> blocks_;
    quint64 lastQueued_ = 0;
    bool wakePending_ = false;
    bool attached_ = false;
};

MainQueue& mainQueue()
{
    static MainQueue* queue = [] {
        auto* q = new MainQueue;  // kept for the life of the process
        if (auto* app = QCoreApplication::instance()) {
            if (q->thread() != app->thread())
                q->moveToThread(app->thread());
            q->attach();
        }
        return q;
    }();
    return *queue;
}

void MainQueue::applicationGoing()
{
    mainQueue().detach();
}

// Runs as each application is constructed.
void attachMainQueue()
{
    mainQueue().attach();
}
Q_COREAPP_STARTUP_FUNCTION(attachMainQueue)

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
