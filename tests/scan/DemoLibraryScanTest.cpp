/*
 * Builds a demo device folder in a temporary directory, scans it with the real backup cleaner and
 * compares the results with a table of expected paths. The simulated device and the cleaner are
 * installed as process-wide defaults, so both must be in place before the scan starts and are
 * taken out again at the end. Still images come back inside the photo groups and videos inside the
 * large-file list, so the results are first indexed by device path in two maps, and each table row
 * is then looked up in one of them.
 */
#include "Kestrine/shell/QNCommonUtilities.h"
#include "frameworks/QNBackupCleaner/QNBackupCleanerFramework.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/data/Path.h"
#include "tests/scan/ScanTestSupport.h"
#include "tools/QNDemoDevice.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// The demo device's photo library read by the real backup cleaner: its
// trigger calls a function only a device has, and its newest rows are only in
// the -wal.
TEST(DemoLibraryScan, TheDemoCasesBecomeItemsGroupsAndPaths) {
    QTemporaryDir dir;
    QString error;
    const QString folder = dir.filePath("device");
    ASSERT_TRUE(QNDemoDevice::generate(folder, {}, &error)) << error.toStdString();
    // The generator can succeed without producing a photo library. The checks below would then
    // have nothing to read, so the test is skipped, not failed.
    if (!QFileInfo::exists(folder + "/afc/PhotoData/Photos.sqlite"))
        GTEST_SKIP() << "the demo device has no photo library";
    QNPelmaraDelegate::setDefaultPelmaraDelegate(std::make_shared<QNSimulatedDevice>(folder));
    QNBackupCleanerFramework::installDefaultBackupCleaner();
    const QString root = freshScratchRoot();

    // Both types are needed: the first yields the dated groups of images, the second is where the
    // videos end up.
    const ScanRun run = runScan({"Photos", "LargeFiles"});
    const QNScanResult result = run.sheet->scanResultValue();
    ASSERT_TRUE(result.photos);
    ASSERT_TRUE(result.largeFiles);

    // Keyed by full device path, because file names repeat: IMG_0001.JPG exists in both 100APPLE
    // and 101APPLE.
    QMap<QString, std::shared_ptr<QNPhotoItem>> images;
    QMap<QString, QString> groupOf;
    for (const auto& group : *result.photos)
        for (const auto& entry : group->mDataSource()) {
            const auto item = entry.as<QNPhotoItem>();
            images.insert(item->deviceFilePath(), item);
            groupOf.insert(item->deviceFilePath(), group->title());
        }
    QMap<QString, std::shared_ptr<QNPhotoItem>> videos;
    // The list holds a variant, and get_if gives null for an entry of another kind, so entries
    // that are not photo library items are passed over.
    for (const auto& large : *result.largeFiles)
        if (const auto* video = std::get_if<std::shared_ptr<QNPhotoItem>>(&large))
            videos.insert((*video)->deviceFilePath(), *video);

    // No slash before PhotoData because root already ends in one. A thumbnail lands in a folder
    // named after the photo's file, so IMG_0003.HEIC gives root +
    // PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0003.HEIC/IMG_0003.JPG.
    const QString thumbs = root + "PhotoData/Thumbnails/V2";
    // The two local paths have three settings: null leaves the path unchecked, "" demands that it
    // is empty, and text is the tail of the expected path. mov has no unchecked setting, so it
    // must not be null.
    struct Case {
        const char* path;
        bool video;
        const char* localThumb;  // "" none
        const char* localFile;   // "" none
        const char* mov;         // "" none
    };
    const Case cases[] = {
        {"/DCIM/100APPLE/IMG_0001.JPG", false, "/DCIM/100APPLE/IMG_0001.JPG/IMG_0001.JPG", "", ""},
        {"/DCIM/100APPLE/IMG_0003.HEIC", false, "/DCIM/100APPLE/IMG_0003.HEIC/IMG_0003.JPG", "", "/DCIM/100APPLE/IMG_0003.MOV"},
        {"/DCIM/100APPLE/IMG_0004.MOV", true, "/DCIM/100APPLE/IMG_0004.MOV/IMG_0004.JPG", "", ""},
        {"/DCIM/100APPLE/IMG_0005.JPG", false, "/DCIM/100APPLE/IMG_0005.JPG/IMG_0005.JPG", "", ""},
        {"/DCIM/100APPLE/IMG_0006.JPG", false, "", "DCIM/100APPLE/IMG_0006.JPG", ""},
        {"/DCIM/100APPLE/IMG_0007.JPG", false, "/DCIM/100APPLE/IMG_0007.JPG/IMG_0007.JPG", "", ""},
        {"/DCIM/100APPLE/IMG_0009.JPG", false, nullptr, nullptr, ""},  // trashed: listed like the others
        {"/DCIM/100APPLE/IMG_0010.MOV", true, nullptr, nullptr, ""},
        {"/DCIM/101APPLE/IMG_0001.JPG", false, "/DCIM/101APPLE/IMG_0001.JPG/IMG_0001.JPG", "", ""},
        {"/DCIM/101APPLE/IMG_0102.MP4", true, nullptr, nullptr, ""},
        {"/DCIM/101APPLE/IMG_0103.JPG", false, nullptr, nullptr, ""},  // only in the -wal
        {"/DCIM/101APPLE/IMG_0104.MOV", true, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // value() gives a null pointer for an absent path, so a missing item stops at the
        // assertion below and is not dereferenced.
        const auto item = c.video ? videos.value(c.path) : images.value(c.path);
        ASSERT_TRUE(item);
        if (c.localThumb) {
            EXPECT_EQ(item->localThumbFilePath(), *c.localThumb ? thumbs + c.localThumb : QString());
        }
        if (c.localFile) {
            EXPECT_EQ(item->localFilePath(), *c.localFile ? root + c.localFile : QString());
        }
        EXPECT_EQ(item->deviceMovFilePath(), QString::fromLatin1(c.mov));
        // Rows with unchecked paths still have to end up with some local copy: the thumbnail if
        // there is one, else the whole file. With neither, the path is empty and isFile() fails.
        const QString local = item->localThumbFilePath().isEmpty() ? item->localFilePath() : item->localThumbFilePath();
        EXPECT_TRUE(platform::path::isLexicallyInside(root, local));
        EXPECT_TRUE(QFileInfo(local).isFile());
    }
    // The local copy is named after the photo, so only the device path tells which thumbnail was
    // taken.
    EXPECT_TRUE(images.value("/DCIM/100APPLE/IMG_0005.JPG")->deviceThumbFilePath().endsWith("/5003.JPG"));
    // The undated photos make the last group.
    EXPECT_EQ(result.photos->last()->title(), QString(""));
    EXPECT_EQ(groupOf.value("/DCIM/100APPLE/IMG_0008.JPG"), QString(""));
    EXPECT_EQ(groupOf.value("/DCIM/100APPLE/IMG_0011.JPG"), QString(""));
    // The movie half of a live photo is reached through the deviceMovFilePath() of its HEIC and is
    // not an image of its own.
    EXPECT_FALSE(images.contains("/DCIM/100APPLE/IMG_0003.MOV"));
    // The defaults outlive this test, while the folder behind the device is deleted with dir.
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    QNBackupCleaner::setDefaultBackupCleaner(nullptr);
}

}  // namespace
