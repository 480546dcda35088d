#include "tests/support/DeviceEventRecorder.h"

DeviceEventRecorder::DeviceEventRecorder(const void* poster) {
    namespace N = QNPelmaraNotifications;
    const QString names[4] = {N::kDeviceConnecting, N::kDeviceConnected, N::kDeviceDisconnected, N::kDeviceNotTrusted};
    for (int i = 0; i < 4; ++i) {
        observations_[i] = platform::NotificationCenter::defaultCenter().addObserver(
            names[i], poster, [this](const platform::Notification& n) {
                // Notified under the lock: a waiter that returns and drops the
                // recorder cannot do so before this handler is done with it.
                std::lock_guard lock(mutex_);
                events_.append(n.name());
                changed_.notify_all();
            });
    }
}

QStringList DeviceEventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void DeviceEventRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

bool DeviceEventRecorder::waitForCount(qsizetype count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}
