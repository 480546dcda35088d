#include "tests/backupcleaner_photo/PhotoTestSupport.h"

#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "platform/data/PropertyList.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace Case = QNDemoPhotoLibrary::Case;

class DemoPhotos : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.isValid());
        QString error;
        ASSERT_TRUE(QNDemoPhotoLibrary::write(afc(), QNDemoPhotoLibrary::kDefaultPhotoCount, &error))
            << error.toStdString();
    }
    QString afc() const { return device.path(); }
    QString db() const { return afc() + "/PhotoData/Photos.sqlite"; }
    bool exists(const QString& devicePath) const { return QFileInfo::exists(afc() + devicePath); }
    QString thumb(const QString& photo, const char* name) const
    {
        return "/PhotoData/Thumbnails/V2" + photo + "/" + QString::fromLatin1(name);
    }
    QTemporaryDir device;
};

TEST_F(DemoPhotos, HoldsEveryCaseWithItsFiles)
{
    struct Files {
        QString photo;
        bool original, t5005, t5003;
    };
    const Files cases[] = {
        {Case::kPhoto, true, true, true},         {Case::kLivePhoto, true, true, false},
        {Case::kVideo, true, true, false},        {Case::kOnly5003, true, false, true},
        {Case::kNoThumbnail, true, false, false}, {Case::kOriginalGone, false, true, false},
        {Case::kUndated, true, true, false},      {Case::kTrashed, true, true, false},
        {Case::kTrashedVideo, true, true, false}, {Case::kSameName, true, true, false},
        {Case::kVideo101, true, true, false},     {Case::kWalOnlyPhoto, true, true, false},
    };
    for (const Files& c : cases) {
        SCOPED_TRACE(c.photo.toStdString());
        EXPECT_EQ(exists(c.photo), c.original);
        EXPECT_EQ(exists(thumb(c.photo, "5005.JPG")), c.t5005);
        EXPECT_EQ(exists(thumb(c.photo, "5003.JPG")), c.t5003);
    }
    EXPECT_TRUE(exists(Case::kLivePhotoMovie));
    EXPECT_NE(phototest::readAll(afc() + Case::kPhoto), phototest::readAll(afc() + Case::kSameName));
    EXPECT_EQ(platform::plist::fromFile(afc() + "/PhotoData/Thumbnails/thumbnailConfiguration")
                  .toMap()
                  .value("PLThumbnailManagerThumbnailFormatKey")
                  .toInt(),
              5005);
    // Old thumbnail stores and a name that merely contains "ithmb".
    QStringList ithmb;
    for (const QString& name : QDir(afc() + "/PhotoData/Thumbnails").entryList(QDir::Files))
        if (name.contains("ithmb"))
            ithmb << name;
    ithmb.sort();
    EXPECT_EQ(ithmb, (QStringList{"3303.ithmb", "4031.ithmb", "ithmb-index.plist"}));
    EXPECT_FALSE(QDir(afc() + "/PhotoData/CPL/derivatives").isEmpty());
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_TRUE(QFileInfo(db() + suffix).size() > 0) << suffix;
}

TEST_F(DemoPhotos, LooksLikePhotos)
{
    QSet<QByteArray> distinct;
    int decoded = 0;
    QDirIterator it(afc() + "/PhotoData/Thumbnails/V2", {"5005.JPG"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        EXPECT_GE(image.width(), 200);
        ++decoded;
        distinct.insert(phototest::readAll(path));
    }
    EXPECT_GE(decoded, QNDemoPhotoLibrary::kDefaultPhotoCount - 3);
    EXPECT_GE(distinct.size(), decoded * 3 / 4);  // variety, not one picture over and over
    const QImage original(afc() + Case::kNoThumbnail);
    ASSERT_FALSE(original.isNull());
    // Not one flat colour.
    EXPECT_NE(original.pixel(original.width() / 2, 2), original.pixel(original.width() / 2, original.height() - 3));
    // The live photo's still is an image whatever its name says.
    EXPECT_FALSE(QImage(afc() + Case::kLivePhoto).isNull());
}

TEST(DemoPhotoCount, MakesTheRequestedRowsWithinLimits)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(QNDemoPhotoLibrary::write(dir.path(), -1, &error));
    EXPECT_FALSE(QNDemoPhotoLibrary::write(dir.path(), QNDemoPhotoLibrary::kMaxPhotoCount + 1, &error));
    EXPECT_FALSE(error.isEmpty());
    QNSqliteBackupCleaner cleaner;
    for (int n : {2500, 0}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(QNDemoPhotoLibrary::write(dir.path(), n, &error)) << error.toStdString();  // also replaces
        const auto items = cleaner.searchPhotos(dir.path() + "/PhotoData/Photos.sqlite");
        EXPECT_EQ(items.size(), std::max(n, QNDemoPhotoLibrary::caseCount()));
        const auto report = QNDemoPhotoLibrary::checkConsistency(dir.path(), {Case::kOriginalGone});
        EXPECT_TRUE(report.isConsistent()) << report.describe().toStdString();
    }
    // The smaller library replaced the larger one, files and all.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/DCIM/102APPLE"));
    // Folders of at most 1000, as a device keeps them.
    ASSERT_TRUE(QNDemoPhotoLibrary::write(dir.path(), 2500, &error));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/DCIM/104APPLE"));
    EXPECT_EQ(QDir(dir.path() + "/DCIM/102APPLE").entryList(QDir::Files).size(), 1000);
}

TEST(DemoPhotoCount, TheGeneratorTakesPhotos)
{
    QTemporaryDir dir;
    QProcess tool;
    tool.start(KESTRINE_DEMO_TOOL, {"--photos", "50001", dir.filePath("d")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 2);
    tool.start(KESTRINE_DEMO_TOOL, {"--photos", "120", dir.filePath("d")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QNSqliteBackupCleaner cleaner;
    EXPECT_EQ(cleaner.searchPhotos(dir.filePath("d/afc/PhotoData/Photos.sqlite")).size(), 120);
}

// ---- The consistency check ----------------------------------------------------

void setAge(const QString& path, int secondsAgo)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

// The edit a rewrite makes: delete photos in a local copy, remove their files
// on the device, upload the main file. `keepDeviceWal`: the device's old -wal
// and -shm stay (as a rewrite that uploads only the main file leaves them).
void rewrite(const QString& afc, const QStringList& photos, bool keepDeviceWal)
{
    const QString db = afc + "/PhotoData/Photos.sqlite";
    QTemporaryDir scratch;
    const QString local = scratch.filePath("Photos.sqlite");
    for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_TRUE(QFile::copy(db + suffix, local + suffix));
    QNSqliteBackupCleaner cleaner;
    QNBackupCleaner::PhotoItemList gone;
    for (const auto& item : cleaner.searchPhotos(local))
        if (photos.contains(item->deviceFilePath()))
            gone << item;
    ASSERT_EQ(gone.size(), photos.size());
    ASSERT_TRUE(cleaner.delPhotoItems(gone, local));
    for (const QString& p : photos)
        QFile::remove(afc + p);
    setAge(db + "-wal", 3600);  // the device wrote its -wal earlier
    ASSERT_TRUE(QFile::remove(db));
    ASSERT_TRUE(QFile::copy(local, db));
    if (!keepDeviceWal) {
        QFile::remove(db + "-wal");
        QFile::remove(db + "-shm");
    }
}

TEST(ConsistencyCheck, FindsEachKindOfFault)
{
    using Report = QNDemoPhotoLibrary::ConsistencyReport;
    struct Fault {
        const char* name;
        std::function<void(const QString& afc)> make;
        std::function<void(const Report&)> expect;
    };
    const Fault faults[] = {
        {"none", [](const QString&) {},
         [](const Report& r) { EXPECT_TRUE(r.isConsistent()) << r.describe().toStdString(); }},
        {"a row's original is gone", [](const QString& afc) { QFile::remove(afc + Case::kTrashed); },
         [](const Report& r) { EXPECT_EQ(r.rowsWithoutFile, QStringList{Case::kTrashed}); }},
        {"a file has no row",
         [](const QString& afc) { QFile::copy(afc + Case::kPhoto, afc + "/DCIM/101APPLE/IMG_0500.JPG"); },
         [](const Report& r) { EXPECT_EQ(r.filesWithoutRow, QStringList{"/DCIM/101APPLE/IMG_0500.JPG"}); }},
        {"a live photo's movie outlives its photo", [](const QString& afc) { rewrite(afc, {Case::kLivePhoto}, false); },
         [](const Report& r) { EXPECT_EQ(r.filesWithoutRow, QStringList{Case::kLivePhotoMovie}); }},
        {"a stale -wal would replay over the new main file",
         [](const QString& afc) { rewrite(afc, {Case::kPhoto, Case::kWalOnlyPhoto}, true); },
         [](const Report& r) {
             EXPECT_TRUE(r.staleWal);
             // Replayed, the old -wal brings back rows or breaks the file.
             EXPECT_TRUE(r.unreadable || r.rowsWithoutFile.contains(Case::kWalOnlyPhoto)) << r.describe().toStdString();
         }},
        {"a rewrite that leaves no -wal",
         [](const QString& afc) { rewrite(afc, {Case::kPhoto, Case::kWalOnlyPhoto, Case::kOriginalGone}, false); },
         [](const Report& r) { EXPECT_TRUE(r.isConsistent()) << r.describe().toStdString(); }},
        {"an unreadable library", [](const QString& afc) {
             QFile f(afc + "/PhotoData/Photos.sqlite");
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(100);
             f.write(QByteArray(4000, '\x7f'));
         },
         [](const Report& r) { EXPECT_TRUE(r.unreadable); }},
        {"no library", [](const QString& afc) { QFile::remove(afc + "/PhotoData/Photos.sqlite"); },
         [](const Report& r) { EXPECT_TRUE(r.libraryMissing); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        QTemporaryDir device;
        const QString afc = device.path();
        QString error;
        ASSERT_TRUE(QNDemoPhotoLibrary::write(afc, QNDemoPhotoLibrary::kDefaultPhotoCount, &error));
        // A fresh library has exactly its deliberate thumbnail-only photo.
        EXPECT_EQ(QNDemoPhotoLibrary::checkConsistency(afc).rowsWithoutFile, QStringList{Case::kOriginalGone});
        fault.make(afc);
        const QString wal = afc + "/PhotoData/Photos.sqlite-wal";
        const QByteArray walBytes = phototest::readAll(wal);
        const Report report = QNDemoPhotoLibrary::checkConsistency(afc, {Case::kOriginalGone});
        fault.expect(report);
        if (std::string(fault.name) != "none" && std::string(fault.name) != "a rewrite that leaves no -wal") {
            EXPECT_FALSE(report.isConsistent());
        }
        EXPECT_EQ(phototest::readAll(wal), walBytes);  // the check reads copies
        EXPECT_EQ(QFileInfo::exists(wal), !walBytes.isEmpty());
    }
}

TEST_F(DemoPhotos, AWalReplaysOnlyWithValidCommittedFrames)
{
    const QString wal = db() + "-wal";
    EXPECT_TRUE(QNDemoPhotoLibrary::walHasCommittedFrames(wal));
    const QByteArray bytes = phototest::readAll(wal);
    QTemporaryDir dir;
    auto variant = [&](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    };
    QByteArray flipped = bytes;
    flipped[32 + 24 + 100] = char(flipped[32 + 24 + 100] ^ 1);  // inside the first page
    QByteArray salted = bytes;
    salted[16] = char(salted[16] ^ 1);  // header salt no longer matches its checksum
    EXPECT_FALSE(QNDemoPhotoLibrary::walHasCommittedFrames(variant("header", bytes.left(32))));
    EXPECT_FALSE(QNDemoPhotoLibrary::walHasCommittedFrames(variant("flipped", flipped)));
    EXPECT_FALSE(QNDemoPhotoLibrary::walHasCommittedFrames(variant("salted", salted)));
    EXPECT_FALSE(QNDemoPhotoLibrary::walHasCommittedFrames(variant("empty", {})));
    EXPECT_FALSE(QNDemoPhotoLibrary::walHasCommittedFrames(dir.filePath("missing")));
}

}  // namespace
