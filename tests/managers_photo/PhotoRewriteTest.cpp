#include "Kestrine/managers/QNPhotoOperations.h"
#include "tests/managers_photo/PhotoTestSupport.h"
#include "tests/scan/ScanTestSupport.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kMain = "/PhotoData/Photos.sqlite";
const QString kWal = "/PhotoData/Photos.sqlite-wal";
const QString kShm = "/PhotoData/Photos.sqlite-shm";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every way the rewrite can go wrong: the sync is closed once it was opened,
// and the device is left either with its old main file and -wal (which agree)
// or with the new main file and no -wal that could replay over it. A sync
// that does not open stops the rewrite before anything on the device goes.
TEST(PhotoRewrite, FailuresKeepTheDeviceLibraryWholeAndCloseTheSync) {
    enum class Fail { None, Start, Stop, Edit, Upload, WalRemoval };
    struct Case {
        const char* what;
        Fail fail;
        bool uploaded;
        bool oldLibraryKept;
    };
    const Case cases[] = {
        {"all well", Fail::None, true, false},
        {"the sync does not open", Fail::Start, false, true},
        {"the sync does not close", Fail::Stop, true, false},
        {"the edit fails", Fail::Edit, false, true},
        {"the upload fails", Fail::Upload, false, true},
        {"the old -wal cannot be removed", Fail::WalRemoval, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrameworks fw;
        QTemporaryDir dir;
        const QString local = dir.filePath("Photos.sqlite");
        ASSERT_TRUE(makeWalDatabase(local));
        ASSERT_TRUE(QNDemoPhotoLibrary::walHasCommittedFrames(local + "-wal"));
        fw.device->setDeviceFile(kMain, "old main");
        fw.device->setDeviceFile(kWal, "old wal");
        fw.device->setDeviceFile(kShm, "old shm");
        fw.device->setDeviceFile("/PhotoData/Thumbnails/a.ithmb", "i");
        switch (c.fail) {
        case Fail::None: break;
        case Fail::Start: fw.device->failOperation("startItunesSync"); break;
        case Fail::Stop: fw.device->failOperation("stopItunesSync"); break;
        case Fail::Edit: fw.cleaner->setDelPhotoItemsAnswer(false); break;
        case Fail::Upload: fw.device->failOperation("clickCopyLocal2RemoteFile", kMain); break;
        case Fail::WalRemoval: fw.device->failOperation("removeFilePath", kWal); break;
        }
        auto item = std::make_shared<QNPhotoItem>();
        item->setDeviceFilePath("/DCIM/100APPLE/IMG_0001.JPG");
        const auto result = QNPhotoOperations::rewritePhotoDatabase(fw.device.get(), fw.cleaner.get(), {item}, local);

        const bool opened = c.fail != Fail::Start;
        EXPECT_EQ(fw.device->callCount("startItunesSync"), 1);
        EXPECT_EQ(fw.device->callCount("stopItunesSync"), opened ? 1 : 0);
        EXPECT_EQ(fw.device->isSyncing(), c.fail == Fail::Stop);
        EXPECT_EQ(result.syncOpened, opened);
        EXPECT_EQ(result.syncClosed, opened && c.fail != Fail::Stop);
        // The device rebuilds its caches, once its library is being replaced.
        EXPECT_EQ(fw.device->hasDeviceFile("/PhotoData/Thumbnails/a.ithmb"), !opened);
        EXPECT_EQ(result.uploaded, c.uploaded);
        EXPECT_EQ(result.succeeded(), c.uploaded);
        if (!opened) {
            EXPECT_TRUE(fw.cleaner->calls().isEmpty());
            EXPECT_EQ(fw.device->deviceFile(kShm), "old shm");
        }
        if (c.oldLibraryKept) {
            EXPECT_EQ(fw.device->deviceFile(kMain), "old main");
            EXPECT_EQ(fw.device->deviceFile(kWal), "old wal");
        } else {
            // The main file holds everything; the device keeps no -wal frames.
            EXPECT_EQ(fw.device->deviceFile(kMain), readAll(local));
            EXPECT_TRUE(!fw.device->hasDeviceFile(kWal) || fw.device->deviceFile(kWal).isEmpty());
            EXPECT_TRUE(!fw.device->hasDeviceFile(kShm) || fw.device->deviceFile(kShm).isEmpty());
            EXPECT_FALSE(QNDemoPhotoLibrary::walHasCommittedFrames(local + "-wal"));
        }
        // The upload is only ever read after the edit went through.
        if (c.fail == Fail::Edit) {
            EXPECT_EQ(fw.device->callCount("clickCopyLocal2RemoteFile"), 0);
        }
    }
}

TEST(PhotoRewrite, NothingToRewriteTouchesNothing) {
    FakeFrameworks fw;
    QTemporaryDir dir;
    const QString local = dir.filePath("Photos.sqlite");
    ASSERT_TRUE(makeWalDatabase(local));
    auto item = std::make_shared<QNPhotoItem>();
    EXPECT_FALSE(QNPhotoOperations::rewritePhotoDatabase(fw.device.get(), fw.cleaner.get(), {}, local).attempted);
    EXPECT_FALSE(
        QNPhotoOperations::rewritePhotoDatabase(fw.device.get(), fw.cleaner.get(), {item}, dir.filePath("none")).attempted);
    EXPECT_EQ(fw.device->callCount("startItunesSync"), 0);
    EXPECT_TRUE(fw.cleaner->calls().isEmpty());
}

}  // namespace
