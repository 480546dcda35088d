#include "tests/support/Gate.h"

#include <chrono>

void Gate::arriveAndWait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
}

bool Gate::hasArrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}
