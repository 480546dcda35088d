#include "tests/support/TempSimulatedDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {

bool writeFile(const QString& path, const QByteArray& contents, const QDateTime& mtime = {}) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    // Flush first: a later buffered write would move the time again.
    return !mtime.isValid() || (file.flush() && file.setFileTime(mtime, QFileDevice::FileModificationTime));
}

}  // namespace

TempSimulatedDevice::TempSimulatedDevice() : TempSimulatedDevice(Fixture{}) {}

TempSimulatedDevice::TempSimulatedDevice(const Fixture& fixture) {
    if (!dir_.isValid())
        return;
    const QNDeviceFolder f = folder();
    if (!f.makeSkeleton())
        return;
    constexpr qint64 kGiB = 1LL << 30;
    const QJsonObject device{{QNDeviceKeys::kUniqueDeviceID, kIdentifier},
                             {QNDeviceKeys::kDeviceName, QStringLiteral("Test Phone")},
                             {QNDeviceKeys::kMarketingName, QStringLiteral("iPhone 13")},
                             {QNDeviceKeys::kProductType, QStringLiteral("iPhone14,5")},
                             {QNDeviceKeys::kTotalDiskCapacity, 60 * kGiB},
                             {QNDeviceKeys::kTotalSystemCapacity, 4 * kGiB},
                             {QNDeviceKeys::kAmountDataAvailable, 16 * kGiB},
                             {QNDeviceKeys::kFactoryDataUsage, 1 * kGiB},
                             {QNDeviceKeys::kTrusted, fixture.trusted},
                             {QNDeviceKeys::kRestartMilliseconds, fixture.restartMilliseconds},
                             {QNDeviceKeys::kApps, QJsonArray()}};
    if (!f.writeDevice(device))
        return;
    valid_ = true;
    if (!fixture.content)
        return;
    addAfcFile(QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG"), QByteArray(1000, 'j'),
               QDateTime(QDate(2019, 5, 4), QTime(10, 0), Qt::UTC));
    addAfcFile(QStringLiteral("/DCIM/100APPLE/IMG_0002.MOV"), QByteArray(3000, 'm'));
    addAfcFile(QStringLiteral("/Downloads/a.partial"), QByteArray(10, 'a'));
    addAfcFile(QStringLiteral("/Downloads/sub/b.tmp"), QByteArray(20, 'b'));
    addAfcFile(QStringLiteral("/general_storage/c.tmp"), QByteArray(30, 'c'));
    addAfcFile(QStringLiteral("/Books/Books.plist"), QByteArray(40, 'p'));
    addCrashReport(QStringLiteral("/JetsamEvent-1.ips"), QByteArray(100, 'x'));
    addCrashReport(QStringLiteral("/Retired/old.ips"), QByteArray(200, 'y'));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(10, 200, 30));
    addApp(QStringLiteral("com.example.alpha"), QStringLiteral("Alpha"), QStringLiteral("1.0"), 1000, 500, icon);
    addApp(QStringLiteral("com.example.beta"), QStringLiteral("Beta"), QStringLiteral("2.1"), 2000, 0);
}

QString TempSimulatedDevice::afcFile(const QString& devicePath) const {
    return folder().afcRoot() + (devicePath.startsWith(QLatin1Char('/')) ? devicePath : QLatin1Char('/') + devicePath);
}

void TempSimulatedDevice::addAfcFile(const QString& devicePath, const QByteArray& contents, const QDateTime& mtime) {
    valid_ = writeFile(afcFile(devicePath), contents, mtime) && valid_;
}

void TempSimulatedDevice::addCrashReport(const QString& devicePath, const QByteArray& contents) {
    valid_ = writeFile(folder().crashRoot() + devicePath, contents) && valid_;
}

void TempSimulatedDevice::addApp(const QString& bundleIdentifier, const QString& name, const QString& version,
                                 qint64 staticUsage, qint64 dynamicUsage, const QImage& icon) {
    const QNDeviceFolder f = folder();
    auto device = f.readDevice();
    if (!device) {
        valid_ = false;
        return;
    }
    QJsonObject app{{QStringLiteral("CFBundleIdentifier"), bundleIdentifier},
                    {QStringLiteral("CFBundleName"), name},
                    {QStringLiteral("CFBundleDisplayName"), name},
                    {QStringLiteral("CFBundleShortVersionString"), version},
                    {QStringLiteral("StaticDiskUsage"), staticUsage},
                    {QStringLiteral("DynamicDiskUsage"), dynamicUsage},
                    {QNDeviceKeys::kDataFolder, bundleIdentifier + QStringLiteral("/Container")}};
    valid_ = writeFile(f.appsRoot() + QLatin1Char('/') + bundleIdentifier + QStringLiteral("/Container/Documents/data"),
                       QByteArray(64, 'd')) && valid_;
    if (!icon.isNull()) {
        const QString iconFile = bundleIdentifier + QStringLiteral("/icon.png");
        valid_ = icon.save(f.appsRoot() + QLatin1Char('/') + iconFile, "PNG") && valid_;
        app.insert(QNDeviceKeys::kIconFile, iconFile);
    }
    QJsonArray apps = device->value(QNDeviceKeys::kApps).toArray();
    apps.append(app);
    device->insert(QNDeviceKeys::kApps, apps);
    valid_ = f.writeDevice(*device) && valid_;
}

void TempSimulatedDevice::setState(bool attached, bool trusted) {
    valid_ = folder().writeState({attached, trusted}) && valid_;
}

std::shared_ptr<QNSimulatedDevice> TempSimulatedDevice::makeDevice(std::chrono::milliseconds poll) const {
    QNSimulatedDevice::Options options;
    options.pollInterval = poll;
    return std::make_shared<QNSimulatedDevice>(dir_.path(), options);
}
