#include "tests/support/UsbDeviceLink.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <mutex>

using namespace std::chrono_literals;

QString UsbDeviceLink::muxSocketPath() {
    static QTemporaryDir dir;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = dir.filePath("usbmuxd");
        ::setenv("USBMUXD_SOCKET_ADDRESS", QFile::encodeName("UNIX:" + path).constData(), 1);
    });
    return dir.filePath("usbmuxd");
}

UsbDeviceLink::UsbDeviceLink(const QString& deviceFolder, std::chrono::milliseconds replyTimeout)
    : emulator_(std::make_unique<QNDeviceEmulator>(deviceFolder, muxSocketPath())) {
    started_ = emulator_->start();
    QNUsbDevice::Options options;
    options.replyTimeout = replyTimeout;
    options.trustRetry = 50ms;
    device_ = std::make_shared<QNUsbDevice>(options);
}

UsbDeviceLink::~UsbDeviceLink() {
    device_->stopWatching();
    emulator_->stop();
}
