#pragma once

#include "Kestrine/interfaces/QNPelmaraDelegate.h"

#include <memory>

// Entry points of the device framework library.
namespace QNPelmara {

// The simulated device's folder: KESTRINE_DEVICE when set, else
// "<XDG data home>/Kestrine/device". The folder need not exist: then no device
// is attached until one appears there.
QString defaultDeviceFolder();

// True when KESTRINE_DEVICE is unset or empty: the framework talks to real
// devices on USB (through usbmuxd) instead of a simulated device folder.
bool usesUsbDevices();

// Makes the process-wide QNPelmaraDelegate (once; later calls answer the same
// object): the USB backend when usesUsbDevices(), else a simulated device over
// defaultDeviceFolder(); and arranges for its watcher to stop when the
// application object goes away.
std::shared_ptr<QNPelmaraDelegate> installDefaultPelmaraDelegate();

}  // namespace QNPelmara
