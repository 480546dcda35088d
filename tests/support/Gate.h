#pragma once

#include <condition_variable>
#include <mutex>

// A gate a worker waits at until the main thread opens it.
class Gate {
public:
    // Worker: marks arrival and waits until open() (or 20 s).
    void arriveAndWait();
    bool hasArrived() const;
    void open();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool open_ = false;
};
