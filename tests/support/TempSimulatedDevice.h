#pragma once

#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

// A simulated device in a temporary folder, built from a small fixture and
// removed with the object:
//   device "Test Phone" (iPhone 13), identifier kIdentifier, 64 GB (60 + 4),
//   16 GB free, trusted, restart after an erase of 50 ms;
//   afc:   /DCIM/100APPLE/IMG_0001.JPG (1000 B), /DCIM/100APPLE/IMG_0002.MOV (3000 B),
//          /Downloads/a.partial (10 B), /Downloads/sub/b.tmp (20 B),
//          /general_storage/c.tmp (30 B), /Books/Books.plist (40 B)
//   crash: /JetsamEvent-1.ips (100 B), /Retired/old.ips (200 B)
//   apps:  com.example.alpha ("Alpha", 1.0, 1000 + 500 B, with icon),
//          com.example.beta ("Beta", 2.1, 2000 + 0 B, no icon)
class TempSimulatedDevice {
public:
    static inline const QString kIdentifier = QStringLiteral("00008030-001a2b3c4d5e6f70aabbccddeeff0011");

    struct Fixture {
        bool content = true;  // false: identity only, nothing on the device
        bool trusted = true;
        int restartMilliseconds = 50;
    };

    TempSimulatedDevice();
    explicit TempSimulatedDevice(const Fixture& fixture);

    bool isValid() const { return valid_; }
    QString root() const { return dir_.path(); }
    QNDeviceFolder folder() const { return QNDeviceFolder(dir_.path()); }
    // Local path of a device path below afc/.
    QString afcFile(const QString& devicePath) const;

    void addAfcFile(const QString& devicePath, const QByteArray& contents, const QDateTime& mtime = {});
    void addCrashReport(const QString& devicePath, const QByteArray& contents);
    void addApp(const QString& bundleIdentifier, const QString& name, const QString& version, qint64 staticUsage,
                qint64 dynamicUsage, const QImage& icon = {});
    void setState(bool attached, bool trusted);

    // A framework object over the folder, polling fast.
    std::shared_ptr<QNSimulatedDevice> makeDevice(std::chrono::milliseconds poll = std::chrono::milliseconds(20)) const;

private:
    QTemporaryDir dir_;
    bool valid_ = false;
};
