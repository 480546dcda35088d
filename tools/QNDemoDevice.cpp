#include "tools/QNDemoDevice.h"
#include "tools/QNDemoMedia.h"
#include "tools/QNDemoPrivateData.h"
#include "tools/QNDemoPhotoLibrary.h"

#include "frameworks/QNPelmara/QNBackupPassword.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include "tools/QNDemoJunk.h"

namespace {

namespace K = QNDeviceKeys;

constexpr qint64 kGB = 1000LL * 1000 * 1000;
constexpr qint64 kMB = 1000LL * 1000;

class Writer {
public:
    explicit Writer(QString root) : root_(std::move(root)) {}

    // Writes `bytes` at `relative` below the root, with the given time.
    void file(const QString& relative, const QByteArray& bytes, const QDateTime& time = {}) {
        const QString path = root_ + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            fail(path);
            return;
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            fail(path);
            return;
        }
        // Flush first: a later buffered write would move the time again.
        if (time.isValid() && (!f.flush() || !f.setFileTime(time, QFileDevice::FileModificationTime)))
            fail(path);
    }

    void plist(const QString& relative, const QVariant& value) {
        const QByteArray bytes = platform::plist::toData(value, platform::plist::Format::Xml);
        if (bytes.isNull())
            fail(relative);
        else
            file(relative, bytes);
    }

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    void fail(const QString& what) {
        if (error_.isEmpty())
            error_ = QStringLiteral("cannot write %1").arg(what);
    }

private:
    QString root_;
    QString error_;
};

// Filler that looks like data and does not compress to nothing.
QByteArray filler(qint64 size, quint32 seed) {
    QRandomGenerator rng(seed);
    QList<quint32> words((size + 3) / 4);
    rng.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

QByteArray encode(const QImage& image, const char* format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A landscape: sky gradient, sun, hills. Shapes only: no font is needed.
QImage photo(int width, int height, int variant) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor skies[] = {QColor(86, 156, 214), QColor(250, 170, 110), QColor(120, 90, 170), QColor(70, 180, 190)};
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, skies[variant % 4].lighter(130));
    sky.setColorAt(1, skies[variant % 4].darker(110));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 180));
    const int r = height / 8;
    p.drawEllipse(QPoint(width * (2 + variant % 5) / 8, height / 4), r, r);
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hill;
        hill.moveTo(0, height);
        const int base = height * (5 + layer) / 9;
        for (int x = 0; x <= width; x += width / 8)
            hill.lineTo(x, base - ((x * (variant + 3) + layer * 97) % (height / 5)));
        hill.lineTo(width, height);
        p.setBrush(QColor(40 + layer * 30, 110 + layer * 25 - variant * 5, 60 + layer * 10));
        p.drawPath(hill);
    }
    return image;
}

QByteArray crashReport(const QString& process, const QDateTime& when, int seed) {
    QByteArray text = "{\"bug_type\":\"298\",\"timestamp\":\"" + when.toString(Qt::ISODate).toLatin1() +
                      "\",\"os_version\":\"iPhone OS 17.2 (21C62)\",\"name\":\"" + process.toLatin1() + "\"}\n";
    text += "Incident Identifier: " + QByteArray::number(0xA1B2C3D4u + quint32(seed), 16).toUpper() + "\n";
    text += "Process: " + process.toLatin1() + "\nException Type: EXC_RESOURCE\n";
    for (int i = 0; i < 400; ++i)
        text += "Thread " + QByteArray::number(i % 12) + " frame " + QByteArray::number(i) + ": 0x" +
                QByteArray::number(quint64(0x100004000ULL + quint64(i * 64 + seed)), 16) + "\n";
    return text;
}

QString randomIdentifier() {
    QString id;
    for (int i = 0; i < 40; ++i)
        id += QString::number(QRandomGenerator::global()->bounded(16), 16);
    return id;
}

struct DemoApp {
    const char* bundleID;
    const char* name;
    const char* version;
    qint64 staticUsage;
    qint64 dynamicUsage;
    QColor colour;
};

}  // namespace

namespace QNDemoDevice {

bool generate(const QString& folderPath, const Options& options, QString* error) {
    auto failWith = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    const QNDeviceFolder folder(folderPath);
    QDir dir(folder.root());
    if (dir.exists() && !dir.isEmpty()) {
        if (!folder.exists())
            return failWith(QStringLiteral("%1 is not empty and holds no simulated device").arg(folder.root()));
        if (!options.force)
            return failWith(QStringLiteral("%1 already holds a simulated device (use --force to replace it)").arg(folder.root()));
        // Only the parts a device consists of are replaced.
        for (const QString& part : {folder.afcRoot(), folder.crashRoot(), folder.appsRoot(), folder.domainsRoot(),
                                    folder.stateFile(), folder.deviceFile()})
            if (!platform::path::removeTreeConfined(folder.root(), part))
                return failWith(QStringLiteral("cannot remove %1").arg(part));
    }
    if (!QDir().mkpath(folder.root()) || !folder.makeSkeleton())
        return failWith(QStringLiteral("cannot create %1").arg(folder.root()));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime day1 = QDateTime(QDate(2026, 5, 4), QTime(10, 12), Qt::UTC);
    const QDateTime day2 = QDateTime(QDate(2026, 7, 19), QTime(18, 40), Qt::UTC);
    const QDateTime day3 = QDateTime(QDate(2026, 11, 2), QTime(9, 5), Qt::UTC);

    Writer afc(folder.afcRoot());

    // The photo library: database, originals, thumbnails.
    QString photoError;
    if (!QNDemoPhotoLibrary::write(folder.afcRoot(), options.photoCount, &photoError))
        return failWith(photoError);

    // Junk: photo caches, downloads, user storage, files left by a failed sync.
    afc.file(QStringLiteral("PhotoData/Mutations/DCIM/100APPLE/IMG_0002/Adjustments/FullSizeRender.jpg"),
             encode(photo(1280, 960, 12), "JPEG"), day1);
    afc.file(QStringLiteral("PhotoData/Mutations/DCIM/100APPLE/IMG_0005/Adjustments/Adjustments.plist"),
             filler(4 * 1024, 55), day2);
    if (QString junkError; !QNDemoJunk::write(folder.afcRoot(), folder.crashRoot(), day1, &junkError))
        return failWith(junkError);

    // Diagnostic reports.
    Writer crash(folder.crashRoot());
    crash.file(QStringLiteral("JetsamEvent-2026-11-30-221503.ips"), crashReport(QStringLiteral("JetsamEvent"), day3, 1), day3);
    crash.file(QStringLiteral("Trailmap-2026-07-19-184501.ips"), crashReport(QStringLiteral("Trailmap"), day2, 2), day2);
    crash.file(QStringLiteral("Retired/Daybook-2026-05-04-101200.ips"), crashReport(QStringLiteral("Daybook"), day1, 3), day1);
    crash.file(QStringLiteral("Analytics-2026-12-01-000000.ips.ca.synced"), crashReport(QStringLiteral("analyticsd"), now, 4), now);

    // Apps, each with an icon and a data folder.
    const DemoApp apps[] = {
        {"com.example.trailmap", "Trailmap", "4.2.1", 412 * kMB, 1310 * kMB, QColor(46, 160, 90)},
        {"com.example.pocketledger", "Pocket Ledger", "2.8", 96 * kMB, 38 * kMB, QColor(30, 110, 200)},
        {"com.example.skyline", "Skyline Weather", "11.0.3", 143 * kMB, 212 * kMB, QColor(250, 150, 40)},
        {"com.example.chordstudio", "Chord Studio", "3.1", 1870 * kMB, 2450 * kMB, QColor(200, 50, 80)},
        {"com.example.daybook", "Daybook", "1.9.4", 58 * kMB, 640 * kMB, QColor(120, 80, 200)},
        {"com.example.tidepool", "Tidepool Chat", "23.14", 265 * kMB, 3800 * kMB, QColor(20, 170, 190)},
    };
    Writer appFiles(folder.appsRoot());
    QJsonArray appList;
    int index = 0;
    for (const DemoApp& app : apps) {
        const QString id = QString::fromLatin1(app.bundleID);
        appFiles.file(id + QStringLiteral("/icon.png"), encode(QNDemoMedia::appIcon(app.colour, index), "PNG"));
        appFiles.file(id + QStringLiteral("/Container/Documents/data.db"), filler(48 * 1024, 900 + index));
        appFiles.file(id + QStringLiteral("/Container/Library/Caches/cache.bin"), filler(24 * 1024, 950 + index));
        QJsonObject entry{{QStringLiteral("CFBundleIdentifier"), id},
                          {QStringLiteral("CFBundleName"), QString::fromUtf8(app.name).remove(QLatin1Char(' '))},
                          {QStringLiteral("CFBundleDisplayName"), QString::fromUtf8(app.name)},
                          {QStringLiteral("CFBundleShortVersionString"), QString::fromLatin1(app.version)},
                          {QStringLiteral("StaticDiskUsage"), app.staticUsage},
                          {QStringLiteral("DynamicDiskUsage"), app.dynamicUsage},
                          {K::kIconFile, id + QStringLiteral("/icon.png")},
                          {K::kDataFolder, id + QStringLiteral("/Container")}};
        appList.append(entry);
        ++index;
    }

    // Media library, books and more apps.
    if (QString mediaError; !QNDemoMedia::write(folder, appList, &mediaError))
        return failWith(mediaError);

    // Private data in the device's own stores, and chat and other apps with data.
    QString privateDataError;
    if (!QNDemoPrivateData::writeDemoDevice(folder.domainsRoot(), folder.appsRoot(), options.messages, &appList, &privateDataError))
        return failWith(privateDataError);

    // 128 GB in all, about 40 % of it free.
    QJsonObject device{{K::kUniqueDeviceID, randomIdentifier()},
                       {K::kDeviceName, options.deviceName},
                       {K::kMarketingName, options.marketingName},
                       {K::kProductType, QStringLiteral("iPhone14,5")},
                       {K::kProductVersion, QStringLiteral("17.2")},
                       {K::kTotalDiskCapacity, 119 * kGB},
                       {K::kTotalSystemCapacity, 9 * kGB},
                       {K::kAmountDataAvailable, 51 * kGB + 230 * kMB},
                       {K::kFactoryDataUsage, 3 * kGB},
                       {K::kTrusted, options.trusted},
                       {K::kFindMyiPhoneEnabled, options.findMyiPhoneEnabled},
                       {K::kBackupEncrypted, !options.backupPassword.isEmpty()},
                       {K::kRestartMilliseconds, options.restartMilliseconds},
                       {K::kApps, appList}};
    // Kept as the framework keeps it: a salted digest, never the password.
    if (!options.backupPassword.isEmpty() && !QNBackupPassword::store(device, options.backupPassword))
        return failWith(QStringLiteral("cannot store the backup password"));

    for (const Writer* w : {&afc, &crash, &appFiles})
        if (!w->ok())
            return failWith(w->error());
    if (!folder.writeDevice(device))
        return failWith(QStringLiteral("cannot write %1").arg(folder.deviceFile()));
    return true;
}

}  // namespace QNDemoDevice
