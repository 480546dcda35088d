#include "frameworks/QNPelmara/QNPelmara.h"

#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "frameworks/QNPelmara/QNUsbDevice.h"

#include <QCoreApplication>

#include <functional>
#include <mutex>

namespace {

std::mutex installMutex;
std::weak_ptr<QNPelmaraDelegate> installed;
std::function<void()> stopInstalled;

// Runs while the application object is destroyed: no event after that.
void stopInstalledWatcher() {
    std::function<void()> stop;
    {
        std::lock_guard lock(installMutex);
        stop = stopInstalled;
    }
    if (stop)
        stop();
}

}  // namespace

namespace QNPelmara {

QString defaultDeviceFolder() { return QNDeviceFolder::defaultFolder(); }

bool usesUsbDevices() { return qEnvironmentVariableIsEmpty("KESTRINE_DEVICE"); }

std::shared_ptr<QNPelmaraDelegate> installDefaultPelmaraDelegate() {
    std::lock_guard lock(installMutex);
    if (auto existing = installed.lock())
        return existing;
    std::shared_ptr<QNPelmaraDelegate> delegate;
    if (usesUsbDevices()) {
        auto usb = std::make_shared<QNUsbDevice>();
        stopInstalled = [weak = std::weak_ptr<QNUsbDevice>(usb)] {
            if (auto device = weak.lock())
                device->stopWatching();
        };
        delegate = usb;
    } else {
        auto simulated = std::make_shared<QNSimulatedDevice>(defaultDeviceFolder());
        stopInstalled = [weak = std::weak_ptr<QNSimulatedDevice>(simulated)] {
            if (auto device = weak.lock())
                device->stopWatching();
        };
        delegate = simulated;
    }
    installed = delegate;
    QNPelmaraDelegate::setDefaultPelmaraDelegate(delegate);
    if (QCoreApplication::instance())
        qAddPostRoutine(stopInstalledWatcher);
    return delegate;
}

}  // namespace QNPelmara
