#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/data/Path.h"
#include "platform/data/TemporaryDirectory.h"
#include "tests/scan/ScanTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

const QString kThumbs = QStringLiteral("/PhotoData/Thumbnails/V2");

// Every file below `dir` outside `skip`, with a digest of its contents.
QMap<QString, QByteArray> snapshot(const QString& dir, const QString& skip) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (platform::path::isLexicallyInside(skip, path))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Names from a device's photo library become device paths, thumbnail paths
// and local paths: whatever they hold, nothing is read, written or deleted
// outside the scratch root.
TEST(HostileNames, PhotoPathsNeverLeaveTheScratchRoot) {
    const QStringList names = hostileNames();
    ASSERT_GT(names.size(), 30);
    FakeFrameworks fakes;
    const QString root = freshScratchRoot();
    const QString rootNoSlash = root.chopped(1);
    const QString temp = platform::temporaryDirectory();
    ASSERT_TRUE(platform::path::isLexicallyInside(temp, root));

    // Bait beside and above the scratch root that a path escaping it would hit.
    for (const QString& bait : {temp + "x", temp + "b", temp + "etc/passwd", temp + "DCIM/x", temp + "photos-x",
                                temp + "Photos.sqlite"})
        writeFile(bait, "bait");
    const QMap<QString, QByteArray> before = snapshot(temp, root);

    auto& d = *fakes.device;
    d.setDeviceFile("/PhotoData/Photos.sqlite", "db");
    QNBackupCleaner::PhotoItemList library;
    QMap<QString, std::shared_ptr<QNPhotoItem>> byPath;
    int i = 0;
    for (const QString& name : names) {
        // The name as a whole path, and as a file name in a camera folder;
        // half of them with a thumbnail on the device, half without.
        for (const QString& path : {name, "/DCIM/100APPLE/" + name, name + "/IMG_0001.JPG"}) {
            d.setDeviceFile(path, "original");
            if (++i % 2)
                d.setDeviceFile(kThumbs + (path.startsWith('/') ? "" : "/") + path + "/5005.JPG", "thumb");
            auto item = photoItem(path, i % 3 ? 3 : 1, "2019-05-04 10:00:00");
            library.append(item);
            byPath.insert(path, item);
        }
    }
    fakes.cleaner->setPhotos(library);
    const ScanRun run = runScan({"Photos", "LargeFiles"});

    // Every local path handed to the device lies strictly inside the root.
    int copies = 0;
    for (const auto& call : d.calls()) {
        if (call.name != "copyRemoteFile" && call.name != "clickCopyRemoteFile")
            continue;
        const QString local = call.args.at(1).toString();
        ++copies;
        EXPECT_TRUE(platform::path::isLexicallyInside(root, local)) << local.toStdString();
        EXPECT_NE(local, rootNoSlash);
        EXPECT_FALSE(local.contains(QChar(0)));
    }
    EXPECT_GT(copies, 30);
    EXPECT_EQ(snapshot(temp, root), before);
    EXPECT_TRUE(QDir(root).exists());

    // Names that cannot be placed are dropped; plain odd names are kept inside.
    for (auto it = byPath.cbegin(); it != byPath.cend(); ++it) {
        const QString path = it.key();
        const auto& item = it.value();
        const bool placeable = platform::path::safeJoinDevicePath(root, path).has_value() &&
                               platform::path::safeJoinDevicePath(root, path) != rootNoSlash;
        SCOPED_TRACE(path.toStdString());
        for (const QString& local : {item->localFilePath(), item->localThumbFilePath()})
            if (!local.isEmpty()) {
                EXPECT_TRUE(placeable);
                EXPECT_TRUE(platform::path::isLexicallyInside(root, local));
                EXPECT_TRUE(QFileInfo(local).isFile());
            }
        if (!placeable) {
            EXPECT_TRUE(item->deviceThumbFilePath().isEmpty() && item->deviceMovFilePath().isEmpty());
        }
    }
    // A few that must survive as they are.
    for (const QString& kept : {QStringLiteral("/DCIM/100APPLE/ leading-space.jpg"), QStringLiteral("/DCIM/100APPLE/CON"),
                                QStringLiteral("/DCIM/100APPLE/$(touch pwned)"), QStringLiteral("//etc/passwd")}) {
        const auto item = byPath.value(kept);
        ASSERT_TRUE(item) << kept.toStdString();
        EXPECT_FALSE(item->localFilePath().isEmpty() && item->localThumbFilePath().isEmpty()) << kept.toStdString();
    }
    for (const QString& dropped : {QStringLiteral("/DCIM/100APPLE/.."), QStringLiteral("/DCIM/100APPLE/a/../../b"),
                                   QStringLiteral("/"), QStringLiteral(""), QStringLiteral("/DCIM/100APPLE/name") + QChar(0) + ".jpg"}) {
        const auto item = byPath.value(dropped);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->localFilePath().isEmpty() && item->localThumbFilePath().isEmpty()) << dropped.toStdString();
    }
    Q_UNUSED(run);
}

}  // namespace
