#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QEventLoop;
class QObject;

namespace platform {

// A worker thread's own run loop with repeating timers: construct it on the
// thread that will run it (e.g. inside a dispatch::globalAsync block), add timers,
// then run(). run() returns once every timer has been invalidated.
//
//   dispatch::globalAsync([] {
//       platform::RunLoop loop;
//       loop.addTimer(std::chrono::seconds(5), [](platform::RunLoop::Timer& t) {
//           if (stopping) t.invalidate();
//       });
//       loop.run();
//   });
class RunLoop {
public:
    class Timer {
    public:
        // Thread-safe. The callback never starts again once this returns (a firing
        // already under way on the loop's thread finishes). The timer is taken off
        // the loop at what would have been its next firing, so run() returns at the
        // latest one interval after the last timer is invalidated.
        void invalidate() { valid_.store(false); }
        bool isValid() const { return valid_.load(); }

    private:
        friend class RunLoop;
        std::atomic<bool> valid_{true};
    };

    using Callback = std::function<void(Timer&)>;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Call on the loop's thread (also from inside a callback). The first firing
    // comes one interval after the call, once run() is running.
    std::shared_ptr<Timer> addTimer(std::chrono::milliseconds interval, Callback callback);

    // Runs the loop until every timer added so far is invalidated (returns at once
    // when there is none).
    void run();

private:
    struct Slot;
    void checkFinished();

    QObject* context_;  // lives on the loop's thread; owns the QTimers
    QEventLoop* loop_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace platform
