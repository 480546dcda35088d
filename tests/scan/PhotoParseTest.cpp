/*
 * Checks how a photo scan picks thumbnails, copies files off the device, groups the items and
 * reacts to failed copies, with fakes for the device and the cleaner. Two tests call the path
 * helpers of QNScanResource directly; the rest run a scan through the PhotoStep fixture. There,
 * add() puts files on the fake device and an item into the library, and scan() hands the library
 * to the cleaner and runs the scan. The scan writes its paths into the very item objects the
 * library holds, so tests keep the pointers from add() and read them afterwards.
 */
#include "Kestrine/scan/QNScanNotifications.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/data/PropertyList.h"
#include "tests/scan/ScanTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Below this folder a photo's thumbnails lie in a folder named by the photo's full device path:
// 5005.JPG of /DCIM/100APPLE/IMG_0001.JPG is
// /PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG.
const QString kThumbs = QStringLiteral("/PhotoData/Thumbnails/V2");

// An XML property list with the one key the thumbnail names are derived from.
QByteArray configuration(qint64 format) {
    return platform::plist::toData(QVariantMap{{QStringLiteral("PLThumbnailManagerThumbnailFormatKey"), format}},
                                   platform::plist::Format::Xml);
}

// The order of the names is checked too: the configured JPG comes first, then 5005.JPG and
// 5003.JPG without repeating it, then the configured format as PNG. Format 3004 thus gives four
// names, while 5005 and 5003 give three. When no format can be read, the two fixed JPG names
// remain and there is no PNG.
TEST(PhotoStepHelpers, ThumbnailNamesFollowTheConfiguration) {
    QTemporaryDir dir;
    int n = 0;
    // Each call takes a new number, so the files of all cases exist side by side while the table
    // is built. The QFile closes on return, which puts the bytes on disk before the helper reads
    // them.
    const auto write = [&](const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("thumbnailConfiguration%1").arg(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    struct Case {
        const char* what;
        QString path;
        QStringList names;
    };
    const Case cases[] = {
        {"format 5005", write(configuration(5005)), {"5005.JPG", "5003.JPG", "5005.PNG"}},
        {"format 5003", write(configuration(5003)), {"5003.JPG", "5005.JPG", "5003.PNG"}},
        {"another format", write(configuration(3004)), {"3004.JPG", "5005.JPG", "5003.JPG", "3004.PNG"}},
        {"no format key", write(platform::plist::toData(QVariantMap{{"x", 1}}, platform::plist::Format::Xml)),
         {"5005.JPG", "5003.JPG"}},
        {"not a property list", write("garbage"), {"5005.JPG", "5003.JPG"}},
        {"no file", dir.filePath(QStringLiteral("missing")), {"5005.JPG", "5003.JPG"}},
        {"no path", QString(), {"5005.JPG", "5003.JPG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QNScanResource::devPhotoThumbFileNameList(c.path), c.names);
    }
}

// The twin's path is the photo's path with its suffix replaced by .MOV. The spellings .MOV and
// .mov count as being a movie already and give an empty string, whereas .Mov is still rewritten.
TEST(PhotoStepHelpers, MovieTwinsAndLocalThumbnailNames) {
    EXPECT_EQ(QNScanResource::unusedMovFilePath("/DCIM/100APPLE/IMG_0003.HEIC"), "/DCIM/100APPLE/IMG_0003.MOV");
    EXPECT_EQ(QNScanResource::unusedMovFilePath("/DCIM/100APPLE/IMG_0004.MOV"), QString());
    EXPECT_EQ(QNScanResource::unusedMovFilePath("/DCIM/100APPLE/IMG_0004.mov"), QString());
    EXPECT_EQ(QNScanResource::unusedMovFilePath("/DCIM/100APPLE/IMG_0004.Mov"), "/DCIM/100APPLE/IMG_0004.MOV");
    EXPECT_EQ(QNScanResource::unusedMovFilePath(""), QString());

    // The local copy stays in the thumbnail's own folder but takes the photo's base name with
    // .JPG, so 5005.JPG of IMG_0002.HEIC becomes IMG_0002.JPG inside the folder IMG_0002.HEIC. If
    // either argument is empty, so is the result.
    EXPECT_EQ(QNScanResource::localPhotoThumbSubFilePath("/DCIM/100APPLE/IMG_0001.JPG",
                                                        kThumbs + "/DCIM/100APPLE/IMG_0001.JPG/5005.JPG"),
              kThumbs + "/DCIM/100APPLE/IMG_0001.JPG/IMG_0001.JPG");
    EXPECT_EQ(QNScanResource::localPhotoThumbSubFilePath("/DCIM/100APPLE/IMG_0002.HEIC",
                                                        kThumbs + "/DCIM/100APPLE/IMG_0002.HEIC/5005.JPG"),
              kThumbs + "/DCIM/100APPLE/IMG_0002.HEIC/IMG_0002.JPG");
    EXPECT_EQ(QNScanResource::localPhotoThumbSubFilePath("", "x/5005.JPG"), QString());
    EXPECT_EQ(QNScanResource::localPhotoThumbSubFilePath("/a.JPG", ""), QString());
}

// A photo library as the demo device has it, read through a fake cleaner.
class PhotoStep : public ::testing::Test {
protected:
    // Every test starts with a complete database (main file, -wal and -shm) and a configuration
    // that makes the scan look for 5005.JPG before 5003.JPG.
    void SetUp() override {
        root = freshScratchRoot();
        auto& d = *fakes.device;
        d.setDeviceFile("/PhotoData/Photos.sqlite", "db");
        d.setDeviceFile("/PhotoData/Photos.sqlite-wal", "wal");
        d.setDeviceFile("/PhotoData/Photos.sqlite-shm", "shm");
        d.setDeviceFile("/PhotoData/Thumbnails/thumbnailConfiguration", configuration(5005));
    }
    // A library item; `files` names what the device holds for it.
    std::shared_ptr<QNPhotoItem> add(const QString& path, qint64 type, const QString& date, bool original,
                                     const QStringList& thumbs) {
        // Without the original, the library still lists the item while the device has no such
        // file.
        if (original)
            fakes.device->setDeviceFile(path, "original of " + path.toUtf8());
        // The content repeats the thumbnail's name, so a test can tell from the local copy which
        // one was taken.
        for (const QString& t : thumbs)
            fakes.device->setDeviceFile(kThumbs + path + "/" + t, "thumb " + t.toUtf8());
        // The caller and the library share this object, so paths set by the scan are visible
        // through the returned pointer.
        auto item = photoItem(path, type, date);
        library.append(item);
        return item;
    }
    // Hands over what add() has collected so far, so items have to be added before this call.
    ScanRun scan(const QStringList& types) {
        fakes.cleaner->setPhotos(library);
        return runScan(types);
    }
    // The device path loses its leading slash, so `root` has to end with one: /DCIM/a.JPG becomes
    // root + DCIM/a.JPG.
    QString local(const QString& devicePath) const { return root + devicePath.mid(1); }

    FakeFrameworks fakes;
    QString root;
    QNBackupCleaner::PhotoItemList library;
};

// One library covers the combinations of thumbnail, original, movie twin, date and type, since
// grouping and order can be checked only with the items side by side. In the add() calls type 3 is
// an image and type 1 a video.
TEST_F(PhotoStep, DemoCasesGiveItemsGroupsAndPaths) {
    // A group's title is the day part of the date, so d1 and d3 fall into the group 2019-05-04
    // despite their different hours.
    const QString d1 = "2019-05-04 10:00:00", d2 = "2019-05-03 09:00:00", d3 = "2019-05-04 11:00:00";
    auto plain = add("/DCIM/100APPLE/IMG_0001.JPG", 3, d1, true, {"5005.JPG", "5003.JPG"});
    auto live = add("/DCIM/100APPLE/IMG_0003.HEIC", 3, d2, true, {"5005.JPG"});
    fakes.device->setDeviceFile("/DCIM/100APPLE/IMG_0003.MOV", "movie");
    auto video = add("/DCIM/100APPLE/IMG_0004.MOV", 1, d1, true, {"5005.JPG"});
    auto only5003 = add("/DCIM/100APPLE/IMG_0005.JPG", 3, d3, true, {"5003.JPG"});
    auto noThumb = add("/DCIM/100APPLE/IMG_0006.JPG", 3, d2, true, {});
    auto originalGone = add("/DCIM/100APPLE/IMG_0007.JPG", 3, d1, false, {"5005.JPG"});
    // With neither thumbnail nor original there is nothing to copy: the item gets no local path
    // and is missing from the groups below.
    auto nothing = add("/DCIM/100APPLE/IMG_0008.JPG", 3, d1, false, {});
    // Shares its file name with `plain` in another folder. Local paths built from the name alone
    // would make one copy overwrite the other.
    auto twin = add("/DCIM/101APPLE/IMG_0001.JPG", 3, d3, true, {"5005.JPG"});
    // A null date here and an empty, non-null one in the next item. The two compare equal as
    // QString, yet the scan puts them into separate groups.
    auto undated = add("/DCIM/100APPLE/IMG_0009.JPG", 3, QString(), true, {"5005.JPG"});
    auto blankDate = add("/DCIM/100APPLE/IMG_0010.JPG", 3, QStringLiteral(""), true, {"5005.JPG"});
    // Type 2 is neither image nor video: despite its original and thumbnail, the item belongs in
    // none of the lists checked below.
    auto otherType = add("/DCIM/100APPLE/IMG_0011.JPG", 2, d1, true, {"5005.JPG"});
    auto video2 = add("/DCIM/101APPLE/IMG_0101.MP4", 1, QString(), true, {});

    const ScanRun run = scan({"Photos", "LargeFiles"});
    const QNScanResult result = run.sheet->scanResultValue();

    // Items and their paths.
    struct Expect {
        const char* what;
        std::shared_ptr<QNPhotoItem> item;
        // An empty field means that the scan must leave that path empty. A row has either
        // localThumb or localFile: the whole file is copied when the device has no thumbnail.
        QString deviceThumb, localThumb, localFile, mov;
    };
    const Expect expects[] = {
        {"plain, first thumbnail taken", plain, kThumbs + "/DCIM/100APPLE/IMG_0001.JPG/5005.JPG",
         local(kThumbs + "/DCIM/100APPLE/IMG_0001.JPG/IMG_0001.JPG"), {}, {}},
        {"live photo", live, kThumbs + "/DCIM/100APPLE/IMG_0003.HEIC/5005.JPG",
         local(kThumbs + "/DCIM/100APPLE/IMG_0003.HEIC/IMG_0003.JPG"), {}, "/DCIM/100APPLE/IMG_0003.MOV"},
        {"video, no twin", video, kThumbs + "/DCIM/100APPLE/IMG_0004.MOV/5005.JPG",
         local(kThumbs + "/DCIM/100APPLE/IMG_0004.MOV/IMG_0004.JPG"), {}, {}},
        {"only 5003", only5003, kThumbs + "/DCIM/100APPLE/IMG_0005.JPG/5003.JPG",
         local(kThumbs + "/DCIM/100APPLE/IMG_0005.JPG/IMG_0005.JPG"), {}, {}},
        {"no thumbnail: whole file", noThumb, {}, {}, local("/DCIM/100APPLE/IMG_0006.JPG"), {}},
        {"original gone", originalGone, kThumbs + "/DCIM/100APPLE/IMG_0007.JPG/5005.JPG",
         local(kThumbs + "/DCIM/100APPLE/IMG_0007.JPG/IMG_0007.JPG"), {}, {}},
        {"same name in 101APPLE", twin, kThumbs + "/DCIM/101APPLE/IMG_0001.JPG/5005.JPG",
         local(kThumbs + "/DCIM/101APPLE/IMG_0001.JPG/IMG_0001.JPG"), {}, {}},
        {"video without thumbnail", video2, {}, {}, local("/DCIM/101APPLE/IMG_0101.MP4"), {}},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(e.item->deviceThumbFilePath(), e.deviceThumb);
        EXPECT_EQ(e.item->localThumbFilePath(), e.localThumb);
        EXPECT_EQ(e.item->localFilePath(), e.localFile);
        EXPECT_EQ(e.item->deviceMovFilePath(), e.mov);
        // The file behind whichever local path is set must have content, which shows that a copy
        // was made and not merely a path assigned.
        const QString copied = e.localThumb.isEmpty() ? e.localFile : e.localThumb;
        QFile f(copied);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().isEmpty());
    }
    EXPECT_EQ(nothing->localThumbFilePath(), QString());

    // Groups: in order of first occurrence, library order inside, undated last;
    // the empty date is a group of its own where it first occurs.
    ASSERT_TRUE(result.photos);
    struct Group {
        QString title;
        QList<std::shared_ptr<QNPhotoItem>> items;
    };
    // `plain` was added first and is dated 4 May, so that day leads, and `live` opens 3 May.
    // `undated` was added before `blankDate` but still comes after it, because null dates go last.
    const QList<Group> groups = {{"2019-05-04", {plain, only5003, originalGone, twin}},
                                 {"2019-05-03", {live, noThumb}},
                                 {"", {blankDate}},
                                 {"", {undated}}};
    // Stops on a wrong count, since at(g) in the loop would otherwise run past the end.
    ASSERT_EQ(result.photos->size(), groups.size());
    for (int g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(g);
        const auto& container = result.photos->at(g);
        EXPECT_EQ(container->title(), groups[g].title);
        QList<std::shared_ptr<QNPhotoItem>> items;
        for (const auto& item : container->mDataSource())
            items.append(item.as<QNPhotoItem>());
        // Shared pointers compare by address, so the groups must hold the same objects as the
        // library, in the same order.
        EXPECT_EQ(items, groups[g].items);
    }
    // The videos go to the large files, in library order.
    ASSERT_TRUE(result.largeFiles);
    ASSERT_EQ(result.largeFiles->size(), 2);
    EXPECT_EQ(std::get<std::shared_ptr<QNPhotoItem>>(result.largeFiles->at(0)), video);
    EXPECT_EQ(std::get<std::shared_ptr<QNPhotoItem>>(result.largeFiles->at(1)), video2);
    Q_UNUSED(otherType);

    // The database was copied with its companions, the first copy opening the run.
    auto cleanerCalls = fakes.cleaner->calls();
    // Changes of the cancel flag are recorded as calls too. They are taken out so that first() is
    // the call that received the database path.
    cleanerCalls.removeIf([](const auto& call) { return call.name == QLatin1String("setIsCancelled"); });
    ASSERT_FALSE(cleanerCalls.isEmpty());
    EXPECT_EQ(cleanerCalls.first().path, QNCommonUtilities::localPhotoSqliteFilePath());
    QStringList first;
    // (The large-file step opens runs of its own for the media library and the book list.)
    for (const auto& call : fakes.device->callsOf("clickCopyRemoteFile"))
        if (call.args.first().toString().startsWith("/PhotoData/"))
            first << call.args.first().toString();
    // The exact list also rules out a second copy of any of the three files. Thumbnails do not
    // appear in it, as they are copied by a different operation, copyRemoteFile.
    EXPECT_EQ(first, (QStringList{"/PhotoData/Photos.sqlite", "/PhotoData/Photos.sqlite-shm", "/PhotoData/Photos.sqlite-wal"}));
    for (const QString& f : {QNCommonUtilities::localPhotoSqliteFilePath(), QNCommonUtilities::localPhotoSqliteWalFilePath(),
                             QNCommonUtilities::localPhotoSqliteShmFilePath()})
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
}

// Without an image there is no group, and the scan then leaves the Photos key out instead of
// storing an empty list.
TEST_F(PhotoStep, OnlyVideosAndAPhotoScanStoreNothing) {
    add("/DCIM/100APPLE/IMG_0004.MOV", 1, "2019-05-04 10:00:00", true, {"5005.JPG"});
    const ScanRun run = scan({"Photos"});
    EXPECT_TRUE(run.sheet->scanResultValue().allKeys().isEmpty());
}

// The image is in the library as well, but since Photos was not asked for, `photos` stays unset
// and the image is not counted as a large file.
TEST_F(PhotoStep, ALargeFileScanReadsTheLibraryForItsVideos) {
    auto image = add("/DCIM/100APPLE/IMG_0001.JPG", 3, "2019-05-04 10:00:00", true, {"5005.JPG"});
    auto video = add("/DCIM/100APPLE/IMG_0004.MOV", 1, "2019-05-04 10:00:00", true, {"5005.JPG"});
    const ScanRun run = scan({"LargeFiles"});
    const QNScanResult result = run.sheet->scanResultValue();
    EXPECT_FALSE(result.photos);
    ASSERT_TRUE(result.largeFiles);
    ASSERT_EQ(result.largeFiles->size(), 1);
    EXPECT_EQ(std::get<std::shared_ptr<QNPhotoItem>>(result.largeFiles->first()), video);
    EXPECT_EQ(run.sheet->scanResultListCount("LargeFiles"), 1);
}

// A database read without the -wal or -shm the device has would miss rows.
TEST_F(PhotoStep, ACompanionThatCannotBeCopiedFailsTheStep) {
    // `missing` and `failing` differ in outcome: a companion the device lacks is normal and the
    // database is read without it, while one that exists but cannot be copied stops the step.
    // `read` says which outcome is expected.
    struct Case {
        const char* what;
        QString missing;   // not on the device
        QString failing;   // on the device, its copy fails
        bool read;
    };
    const Case cases[] = {
        {"all three copied", {}, {}, true},
        {"no -wal on the device", "/PhotoData/Photos.sqlite-wal", {}, true},
        {"no -shm on the device", "/PhotoData/Photos.sqlite-shm", {}, true},
        {"-wal copy fails", {}, "/PhotoData/Photos.sqlite-wal", false},
        {"-shm copy fails", {}, "/PhotoData/Photos.sqlite-shm", false},
        {"main file copy fails", {}, "/PhotoData/Photos.sqlite", false},
    };
    // Only the library entry matters here; the files go to the fixture's own device, while each
    // case below fills a device of its own.
    add("/DCIM/100APPLE/IMG_0001.JPG", 3, "2019-05-04 10:00:00", true, {"5005.JPG"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New fakes per case keep recorded calls and armed failures from reaching the next one.
        FakeFrameworks fresh;
        auto& d = *fresh.device;
        for (const char* f : {"/PhotoData/Photos.sqlite", "/PhotoData/Photos.sqlite-wal", "/PhotoData/Photos.sqlite-shm"})
            if (c.missing != QLatin1String(f))
                d.setDeviceFile(f, "x");
        // This device has no thumbnail for the photo, so the original is what keeps it in the
        // result. Without it the item would be dropped and `photos` would be unset even where the
        // database is read.
        d.setDeviceFile("/DCIM/100APPLE/IMG_0001.JPG", "jpeg");
        if (!c.failing.isEmpty())
            d.failOperation("clickCopyRemoteFile", c.failing);
        // Stale companions of an earlier scan never stand in for the device's.
        QDir().mkpath(root);
        for (const QString& stale : {QNCommonUtilities::localPhotoSqliteWalFilePath(), QNCommonUtilities::localPhotoSqliteShmFilePath()}) {
            QFile f(stale);
            f.open(QIODevice::WriteOnly);
            f.write("stale");
        }
        fresh.cleaner->setPhotos(library);
        const ScanRun run = runScan({"Photos"});
        // On a failed copy the search must not start at all, rather than start and have its rows
        // discarded.
        EXPECT_EQ(fresh.cleaner->callNames().contains("searchPhotos"), c.read);
        EXPECT_EQ(run.sheet->scanResultValue().photos.has_value(), c.read);
        if (!c.missing.isEmpty()) {
            // SQLite finds companions by name beside the database, so a leftover one would be
            // paired with the newly copied main file.
            EXPECT_FALSE(QFileInfo::exists(root + QFileInfo(c.missing).fileName()));
        }
        if (!c.read) {
            // Files copied before the failure go as well: when the -shm copy fails, the main file
            // is already there and must be removed.
            for (const QString& f : {QNCommonUtilities::localPhotoSqliteFilePath(), QNCommonUtilities::localPhotoSqliteWalFilePath(),
                                     QNCommonUtilities::localPhotoSqliteShmFilePath()})
                EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
        }
    }
}

TEST_F(PhotoStep, StaleLocalCopiesAreReplaced) {
    auto item = add("/DCIM/100APPLE/IMG_0001.JPG", 3, "2019-05-04 10:00:00", true, {"5005.JPG"});
    const QString thumb = local(kThumbs + "/DCIM/100APPLE/IMG_0001.JPG/IMG_0001.JPG");
    QDir().mkpath(QFileInfo(thumb).absolutePath());
    QFile f(thumb);
    f.open(QIODevice::WriteOnly);
    f.write("stale");
    // `f` lives until the end of the test, so it is closed by hand to get the stale bytes on disk
    // before the scan.
    f.close();
    scan({"Photos"});
    QFile again(thumb);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("thumb 5005.JPG"));
    EXPECT_EQ(item->localThumbFilePath(), thumb);
}

// A failed thumbnail copy does not fall back to the whole file, although the original is on the
// device. The device path is set before the copy and stays, both local paths remain empty, and
// with its only item gone `photos` is unset.
TEST_F(PhotoStep, AFailedThumbnailCopyDropsTheItem) {
    auto item = add("/DCIM/100APPLE/IMG_0001.JPG", 3, "2019-05-04 10:00:00", true, {"5005.JPG"});
    fakes.device->failOperation("copyRemoteFile", kThumbs + "/DCIM/100APPLE/IMG_0001.JPG/5005.JPG");
    const ScanRun run = scan({"Photos"});
    EXPECT_FALSE(run.sheet->scanResultValue().photos.has_value());
    EXPECT_EQ(item->deviceThumbFilePath(), kThumbs + "/DCIM/100APPLE/IMG_0001.JPG/5005.JPG");
    EXPECT_TRUE(item->localThumbFilePath().isEmpty());
    EXPECT_TRUE(item->localFilePath().isEmpty());
}

}  // namespace
