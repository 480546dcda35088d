#include "frameworks/QNPelmara/QNPelmara.h"

#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"

#include <QCoreApplication>

#include <mutex>

namespace {

std::mutex installMutex;
std::weak_ptr<QNSimulatedDevice> installed;

// Runs while the application object is destroyed: no event after that.
void stopInstalledWatcher() {
    std::shared_ptr<QNSimulatedDevice> device;
    {
        std::lock_guard lock(installMutex);
        device = installed.lock();
    }
    if (device)
        device->stopWatching();
}

}  // namespace

namespace QNPelmara {

QString defaultDeviceFolder() { return QNDeviceFolder::defaultFolder(); }

std::shared_ptr<QNPelmaraDelegate> installDefaultPelmaraDelegate() {
    std::lock_guard lock(installMutex);
    if (auto existing = installed.lock())
        return existing;
    auto device = std::make_shared<QNSimulatedDevice>(defaultDeviceFolder());
    installed = device;
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
    if (QCoreApplication::instance())
        qAddPostRoutine(stopInstalledWatcher);
    return device;
}

}  // namespace QNPelmara
