#include "Kestrine/managers/QNPhotoOperations.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "tests/managers_photo/PhotoTestSupport.h"
#include "tests/scan/ScanTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

// Where an exported photo comes from, and under which name it lands.
TEST(PhotoExport, TakesTheLocalCopyThenTheDeviceThenTheThumbnail) {
    struct Case {
        const char* what;
        bool local;           // a scratch copy exists
        bool deviceOk;        // the full-size device copy works
        const char* thumb;    // device thumbnail path ("" none)
        bool ok;
        const char* name;     // exported file name
        QByteArray contents;
        bool firstFormUsed;   // the manager's first device call was made
    };
    const Case cases[] = {
        {"local copy", true, true, "", true, "IMG_0001.JPG", "local", false},
        {"device copy", false, true, "", true, "IMG_0001.JPG", "device", true},
        {"thumbnail with its extension", false, false, "/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.PNG",
         true, "IMG_0001.PNG", "thumb", true},
        {"nothing works", false, false, "", false, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrameworks fw;
        QTemporaryDir out;
        QTemporaryDir scratch;
        auto item = std::make_shared<QNPhotoItem>();
        item->setDeviceFilePath("/DCIM/100APPLE/IMG_0001.JPG");
        if (c.local) {
            const QString local = scratch.filePath("IMG_0001.JPG");
            QFile f(local);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("local");
            f.close();
            item->setLocalFilePath(local);
        }
        fw.device->setDeviceFile("/DCIM/100APPLE/IMG_0001.JPG", "device");
        if (!c.deviceOk)
            fw.device->failOperation("clickCopyRemoteFile");
        if (*c.thumb) {
            fw.device->setDeviceFile(c.thumb, "thumb");
            item->setDeviceThumbFilePath(c.thumb);
        }
        QNManagerDeviceCalls calls;
        QNExportWriter writer(out.path());
        QString exported;
        EXPECT_EQ(QNPhotoOperations::exportPhotoItem(calls, fw.device.get(), *item, writer, &exported), c.ok);
        EXPECT_EQ(calls.isLaunchCleanDelegate(), c.firstFormUsed);
        if (c.ok) {
            EXPECT_EQ(filesIn(out.path()), QStringList{c.name});
            EXPECT_EQ(readAll(exported), c.contents);
        } else {
            EXPECT_TRUE(filesIn(out.path()).isEmpty()) << filesIn(out.path()).join(',').toStdString();
        }
    }
}

// Two photos of one name from two folders: both kept, the earlier untouched.
TEST(PhotoExport, SameNameFromTwoFoldersKeepsBoth) {
    FakeFrameworks fw;
    QTemporaryDir out;
    fw.device->setDeviceFile("/DCIM/100APPLE/IMG_0001.JPG", "first");
    fw.device->setDeviceFile("/DCIM/101APPLE/IMG_0001.JPG", "second");
    QNManagerDeviceCalls calls;
    QNExportWriter writer(out.path());
    for (const char* path : {"/DCIM/100APPLE/IMG_0001.JPG", "/DCIM/101APPLE/IMG_0001.JPG"}) {
        QNPhotoItem item;
        item.setDeviceFilePath(path);
        ASSERT_TRUE(QNPhotoOperations::exportPhotoItem(calls, fw.device.get(), item, writer));
    }
    EXPECT_EQ(filesIn(out.path()), (QStringList{"IMG_0001 (2).JPG", "IMG_0001.JPG"}));
    EXPECT_EQ(readAll(out.filePath("IMG_0001.JPG")), "first");
    EXPECT_EQ(readAll(out.filePath("IMG_0001 (2).JPG")), "second");
    // The first copy opened the run, the second followed it.
    EXPECT_EQ(fw.device->callCount("clickCopyRemoteFile"), 1);
    EXPECT_EQ(fw.device->callCount("copyRemoteFile"), 1);
}

// Names from the device never put a file outside the export folder.
TEST(PhotoExport, HostileNamesStayInsideTheFolder) {
    FakeFrameworks fw;
    QTemporaryDir base;
    const QString out = base.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    QNManagerDeviceCalls calls;
    QNExportWriter writer(out);
    for (const QString& name : hostileNames()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = "/DCIM/100APPLE/" + name;
        fw.device->setDeviceFile(path, "x");
        QNPhotoItem item;
        item.setDeviceFilePath(path);
        QString exported;
        if (QNPhotoOperations::exportPhotoItem(calls, fw.device.get(), item, writer, &exported)) {
            EXPECT_TRUE(exported.startsWith(out + "/")) << exported.toStdString();
        }
    }
    for (const QString& file : filesIn(base.path()))
        EXPECT_TRUE(file.startsWith("out/")) << file.toStdString();
}

// A delete touches the photo's original, its movie and its own thumbnail
// folder, nothing else; the database files never.
TEST(PhotoDelete, RemovesOnlyThePhotosOwnFiles) {
    FakeFrameworks fw;
    const QString photo = "/DCIM/100APPLE/IMG_0003.HEIC";
    const QString movie = "/DCIM/100APPLE/IMG_0003.MOV";
    const QString thumb = "/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0003.HEIC/5005.JPG";
    const QString otherThumb = "/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0004.MOV/5005.JPG";
    for (const QString& p : {photo, movie, thumb, otherThumb, QString("/PhotoData/Photos.sqlite")})
        fw.device->setDeviceFile(p, "x");
    const QString scratch = QNCommonUtilities::photosScratchFolder();
    ASSERT_TRUE(QDir().mkpath(scratch + "DCIM"));
    const QString localThumb = scratch + "DCIM/IMG_0003.JPG";
    QFile(localThumb).open(QIODevice::WriteOnly);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("keep.JPG");
    QFile(outside).open(QIODevice::WriteOnly);

    QNPhotoItem item;
    item.setDeviceFilePath(photo);
    item.setDeviceMovFilePath(movie);
    item.setDeviceThumbFilePath(thumb);
    item.setLocalThumbFilePath(localThumb);
    item.setLocalFilePath(outside);  // not a scratch copy: left alone
    QNManagerDeviceCalls calls;
    EXPECT_TRUE(QNPhotoOperations::deletePhotoItem(calls, fw.device.get(), item));
    EXPECT_FALSE(fw.device->hasDeviceFile(photo));
    EXPECT_FALSE(fw.device->hasDeviceFile(movie));
    EXPECT_FALSE(fw.device->hasDeviceFile(thumb));
    EXPECT_TRUE(fw.device->hasDeviceFile(otherThumb));
    EXPECT_TRUE(fw.device->hasDeviceFile("/PhotoData/Photos.sqlite"));
    EXPECT_FALSE(QFile::exists(localThumb));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(fw.device->callCount("launchAfcRemoveFilePath"), 1);  // first removal of the manager
}

TEST(PhotoDelete, HostilePathsNeverReachTheDatabaseOrOtherFolders) {
    FakeFrameworks fw;
    const QStringList guarded = {"/PhotoData/Photos.sqlite", "/PhotoData/Photos.sqlite-wal",
                                 "/PhotoData/Photos.sqlite-shm", "/PhotoData/Thumbnails/V2/DCIM/100APPLE/KEEP.JPG/5005.JPG"};
    for (const QString& p : guarded)
        fw.device->setDeviceFile(p, "x");
    QStringList photos = {"/PhotoData/Photos.sqlite", "/DCIM/../PhotoData/Photos.sqlite", "/DCIM", "/DCIM/", "DCIM/a.JPG",
                          "/DCIM/100APPLE/./../../PhotoData/Photos.sqlite-wal"};
    for (const QString& name : hostileNames())
        photos.append("/DCIM/100APPLE/" + name);
    QNManagerDeviceCalls calls;
    for (const QString& photo : photos) {
        SCOPED_TRACE(photo.toStdString());
        QNPhotoItem item;
        item.setDeviceFilePath(photo);
        // A thumbnail path that climbs out, and one of another photo.
        for (const QString& thumb : {QString("/PhotoData/Thumbnails/V2/DCIM/100APPLE/x/../../../../../Photos.sqlite"),
                                     QString("/PhotoData/Thumbnails/V2/DCIM/100APPLE/KEEP.JPG/5005.JPG"),
                                     QString("/PhotoData/Thumbnails/V2")}) {
            item.setDeviceThumbFilePath(thumb);
            QNPhotoOperations::deletePhotoItem(calls, fw.device.get(), item);
        }
    }
    for (const QString& p : guarded)
        EXPECT_TRUE(fw.device->hasDeviceFile(p)) << p.toStdString();
    for (const auto& call : fw.device->calls()) {
        if (call.name.contains("emove") && !call.args.isEmpty()) {
            const QString path = call.args.first().toString();
            EXPECT_FALSE(path.startsWith("/PhotoData/Photos.sqlite")) << path.toStdString();
            EXPECT_FALSE(path.contains("/../") || path.contains("/./")) << path.toStdString();
        }
    }
}

TEST(PhotoDelete, OwnThumbnailFolderRule) {
    struct Case {
        const char* thumb;
        const char* photo;
        const char* folder;
    };
    const Case cases[] = {
        {"/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG", "/DCIM/100APPLE/IMG_0001.JPG",
         "/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG"},
        {"/PhotoData/Thumbnails/V2/DCIM/100APPLE/5005.JPG", "/DCIM/100APPLE/IMG_0001.JPG", ""},  // a shared folder
        {"/PhotoData/Thumbnails/5005.JPG", "/DCIM/100APPLE/5005.JPG", ""},
        {"/PhotoData/Thumbnails/V2/../../IMG_0001.JPG/5005.JPG", "/DCIM/100APPLE/IMG_0001.JPG", ""},
        {"/DCIM/100APPLE/IMG_0001.JPG/5005.JPG", "/DCIM/100APPLE/IMG_0001.JPG", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QNPhotoOperations::ownThumbnailFolder(c.thumb, c.photo), QString(c.folder)) << c.thumb;
}

}  // namespace
