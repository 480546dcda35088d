#include "platform/media/ThumbnailQueue.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::media {

struct ThumbnailQueue::Impl {
    struct Entry {
        QString key;
        Job job;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Entry> pending;
    QSet<QString> busyKeys;
    std::vector<std::thread> threads;
    bool stopping = false;
    int running = 0;
    Stats stats;

    // Next job whose key is free; mutex held.
    bool takeRunnable(Entry& out)
    {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->key.isEmpty() || !busyKeys.contains(it->key)) {
                out = std::move(*it);
                pending.erase(it);
                return true;
            }
        }
        return false;
    }

    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            Entry entry;
            wake.wait(lock, [&] { return stopping || takeRunnable(entry); });
            if (!entry.job)
                return;  // stopping with nothing runnable
            if (!entry.key.isEmpty())
                busyKeys.insert(entry.key);
            ++running;
            stats.peakRunning = std::max(stats.peakRunning, running);
            lock.unlock();
            entry.job();
            entry.job = nullptr;
            lock.lock();
            --running;
            ++stats.finished;
            if (!entry.key.isEmpty())
                busyKeys.remove(entry.key);
            // A job with this key may be waiting behind it.
            wake.notify_all();
            if (pending.empty() && running == 0)
                idle.notify_all();
            if (stopping && pending.empty())
                return;
        }
    }
};

ThumbnailQueue& ThumbnailQueue::shared()
{
    static ThumbnailQueue queue;
    return queue;
}

int ThumbnailQueue::threadCount()
{
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

ThumbnailQueue::ThumbnailQueue() : d(new Impl)
{
    const int n = threadCount();
    for (int i = 0; i < n; ++i)
        d->threads.emplace_back([this] { d->loop(); });
}

ThumbnailQueue::~ThumbnailQueue()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        // Work not begun by now is dropped: the process is ending.
        d->pending.clear();
    }
    d->wake.notify_all();
    for (auto& t : d->threads)
        t.join();
    delete d;
}

void ThumbnailQueue::async(const QString& key, Job job)
{
    if (!job)
        return;
    {
        std::lock_guard lock(d->mutex);
        if (d->stopping)
            return;
        d->pending.push_back({key, std::move(job)});
        ++d->stats.submitted;
    }
    d->wake.notify_all();
}

ThumbnailQueue::Stats ThumbnailQueue::stats() const
{
    std::lock_guard lock(d->mutex);
    return d->stats;
}

void ThumbnailQueue::resetPeak()
{
    std::lock_guard lock(d->mutex);
    d->stats.peakRunning = d->running;
}

void ThumbnailQueue::waitUntilIdle()
{
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [&] { return d->pending.empty() && d->running == 0; });
}

}  // namespace platform::media
