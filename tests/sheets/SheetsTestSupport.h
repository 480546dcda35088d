#pragma once

#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/Window.h"
#include "tests/support/MainLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <mutex>

namespace sheets_test {

// Records the guard notifications in the order they are posted.
class GuardRecorder {
public:
    GuardRecorder() {
        auto& centre = platform::NotificationCenter::defaultCenter();
        for (const QString& name : {QNGuardNotifications::kForbiddenRevcDeviceDisconnected,
                                    QNGuardNotifications::kAllowRevcDeviceDisconnected,
                                    QNGuardNotifications::kForbiddenRevcDeviceConnected,
                                    QNGuardNotifications::kAllowRevcDeviceConnected}) {
            observations_.push_back(centre.addObserver(name, nullptr, [this](const platform::Notification& n) {
                std::lock_guard lock(mutex_);
                posts_ << n.name();
            }));
        }
    }
    QStringList posts() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        posts_.clear();
    }

private:
    mutable std::mutex mutex_;
    QStringList posts_;
    std::vector<platform::Observation> observations_;
};

// A main window that records the codes its sheets end with.
struct HostWindow {
    platform::Window window;
    QList<int> codes;
    HostWindow() { window.resize(800, 600); }
    std::function<void(int)> recorder() {
        return [this](int code) { codes << code; };
    }
};

inline void postDeviceEvent(const QString& name) {
    platform::NotificationCenter::defaultCenter().post(name);
}

}  // namespace sheets_test
