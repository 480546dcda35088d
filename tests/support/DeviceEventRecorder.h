#pragma once

#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "platform/core/NotificationCenter.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Records the device events ("dwcg", "ddcd", "dddd", "dint") posted by one
// poster (or by anyone for nullptr), from any thread.
class DeviceEventRecorder {
public:
    explicit DeviceEventRecorder(const void* poster = nullptr);

    QStringList events() const;
    void clear();
    // Waits until at least `count` events were recorded; false on timeout.
    bool waitForCount(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QStringList events_;
    platform::Observation observations_[4];
};
