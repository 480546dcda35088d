#pragma once

#include <QString>

#include <functional>

// The queue that thumbnail work runs on: a few threads of its own (never the
// shared worker pool, so a screenful of thumbnails cannot starve copies and
// exports), and jobs that share a key (the thumbnail file they write) run one
// after another, so no job removes or overwrites a file another is writing.
namespace platform::media {

class ThumbnailQueue {
public:
    using Job = std::function<void()>;

    struct Stats {
        quint64 submitted = 0;
        quint64 finished = 0;
        int peakRunning = 0;
    };

    // The process-wide queue, with threadCount() threads.
    static ThumbnailQueue& shared();
    // Between 2 and 4 threads, half the machine's cores.
    static int threadCount();

    // Runs `job` later on one of the queue's threads. Jobs with the same
    // non-empty key never overlap and run in the order they were queued.
    void async(const QString& key, Job job);

    Stats stats() const;
    // Peak counted again from the jobs running now (benchmarks).
    void resetPeak();
    // Blocks until every queued job has finished (tests and benchmarks only).
    void waitUntilIdle();

    struct Impl;

private:
    ThumbnailQueue();
    ~ThumbnailQueue();
    Impl* d;
};

}  // namespace platform::media
