#pragma once

#include "frameworks/QNPelmara/QNUsbDevice.h"
#include "tools/QNDeviceEmulator.h"

#include <QString>

#include <chrono>
#include <memory>

// The USB backend connected through the device emulator to a device folder,
// with short waits for tests. The backend's watching starts with
// applicationDidFinishLaunching() (called by whoever launches it).
class UsbDeviceLink {
public:
    explicit UsbDeviceLink(const QString& deviceFolder,
                           std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(1500));
    ~UsbDeviceLink();
    UsbDeviceLink(const UsbDeviceLink&) = delete;
    UsbDeviceLink& operator=(const UsbDeviceLink&) = delete;

    bool isValid() const { return started_; }
    QNDeviceEmulator& emulator() { return *emulator_; }
    const std::shared_ptr<QNUsbDevice>& device() const { return device_; }

    // The private usbmuxd socket of the test process. libusbmuxd reads its
    // address from the environment, which is set once, before any of its
    // threads runs.
    static QString muxSocketPath();

private:
    std::unique_ptr<QNDeviceEmulator> emulator_;
    std::shared_ptr<QNUsbDevice> device_;
    bool started_ = false;
};
