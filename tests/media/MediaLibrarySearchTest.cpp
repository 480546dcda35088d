#include "MediaTestSupport.h"

#include "Kestrine/scan/QNLargeFileParser.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "tests/support/RunawayQuery.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tools/QNDemoMedia.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace mediatest;
using Track = QNDemoMedia::LibraryTrack;

namespace {

class MediaLibrarySearchTest : public ::testing::Test {
protected:
    QString library(const QList<Track>& tracks) {
        const QString path = dir.filePath("MediaLibrary.sqlitedb");
        EXPECT_TRUE(QNDemoMedia::writeMediaLibrary(path, tracks));
        return path;
    }
    QTemporaryDir dir;
    QNSqliteBackupCleaner cleaner;
};

QString local(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace

TEST_F(MediaLibrarySearchTest, OneItemPerFileOnTheDevice) {
    const auto items = cleaner.searchMediaLibrary(library({
        {"Harbour Lights", "iTunes_Control/Music/F00", "KQWE.mp3", 107345, 1773519300, 1773605700},
        {"Streaming Only", "iTunes_Control/Music/F00", "", 4000000, 1773519300, 1773519300},
        {"Sailing Day", "iTunes_Control/Music/F02", "VXKD.mp4", 12277, 0, 1785000000},
    }));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->stSrcFilePath(), "/iTunes_Control/Music/F00/KQWE.mp3");
    EXPECT_EQ(items[0]->title(), "Harbour Lights");
    EXPECT_EQ(items[0]->fileSize(), 107345);
    EXPECT_EQ(items[0]->stBirthtime(), local(1773519300));
    EXPECT_EQ(items[0]->stMtime(), local(1773605700));
    EXPECT_EQ(items[1]->stSrcFilePath(), "/iTunes_Control/Music/F02/VXKD.mp4");
    // Without an added date the modification date stands in.
    EXPECT_EQ(items[1]->stBirthtime(), local(1785000000));
}

TEST_F(MediaLibrarySearchTest, HostileFoldersAndLocationsNeverNameAFileElsewhere) {
    QList<Track> tracks;
    for (const QString& name : hostileNames()) {
        tracks.append({"location " + name, "iTunes_Control/Music/F00", name, 1, 1, 1});
        tracks.append({"folder " + name, "iTunes_Control/Music/" + name, "ok.mp3", 1, 1, 1});
    }
    const auto items = cleaner.searchMediaLibrary(library(tracks));
    for (const auto& item : items) {
        const QString path = item->stSrcFilePath();
        ASSERT_TRUE(path.startsWith('/')) << path.toStdString();
        for (const QString& part : path.mid(1).split('/'))
            EXPECT_FALSE(part.isEmpty() || part == "." || part == ".." || part.contains(QChar(u'\0')))
                << item->title().toStdString();
    }
    // The harmless ones are still found ("~", " leading-space.jpg" ...).
    EXPECT_GT(items.size(), 10);
    bool sawSlashTitle = false;
    for (const auto& item : items)
        sawSlashTitle |= item->title() == "location ~";
    EXPECT_TRUE(sawSlashTitle);
}

// Rows naming anything but a file in the library's own folders are not
// media items: Delete would remove the camera roll or the photo database.
TEST_F(MediaLibrarySearchTest, OnlyFilesBelowTheLibrarysOwnFoldersAreItems) {
    const auto items = cleaner.searchMediaLibrary(library({
        {"camera roll", "DCIM", "100APPLE", 1, 1, 1},
        {"photo database", "PhotoData", "Photos.sqlite", 1, 1, 1},
        {"the library itself", "iTunes_Control/iTunes", "MediaLibrary.sqlitedb", 1, 1, 1},
        {"every song", "iTunes_Control", "Music", 1, 1, 1},
        {"a song folder", "iTunes_Control/Music", "F00", 1, 1, 1},
        {"climbing out", "iTunes_Control/Music/F00/..", "../../DCIM/100APPLE/IMG_0001.JPG", 1, 1, 1},
        {"look-alike", "iTunes_Control/MusicBox", "A.mp3", 1, 1, 1},
        {"the root", "", "DCIM", 1, 1, 1},
        {"a song", "iTunes_Control/Music/F00", "A.mp3", 1, 1, 1},
    }));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->stSrcFilePath(), "/iTunes_Control/Music/F00/A.mp3");
}

TEST_F(MediaLibrarySearchTest, BrokenOrForeignFilesGiveNothing) {
    EXPECT_TRUE(cleaner.searchMediaLibrary(QString()).isEmpty());
    EXPECT_TRUE(cleaner.searchMediaLibrary(dir.filePath("missing.sqlitedb")).isEmpty());
    ASSERT_TRUE(writeFile(dir.filePath("junk.sqlitedb"), QByteArray(4096, 'j')));
    EXPECT_TRUE(cleaner.searchMediaLibrary(dir.filePath("junk.sqlitedb")).isEmpty());
    {
        QNSqliteDatabase db;
        ASSERT_TRUE(db.create(dir.filePath("other.sqlitedb")));
        ASSERT_TRUE(db.exec("CREATE TABLE item (item_pid INTEGER PRIMARY KEY)"));
    }
    EXPECT_TRUE(cleaner.searchMediaLibrary(dir.filePath("other.sqlitedb")).isEmpty());
    // A library is read, never written.
    const QString path = library({{"A", "iTunes_Control/Music/F00", "A.mp3", 1, 1, 1}});
    const QByteArray before = readAll(path);
    EXPECT_EQ(cleaner.searchMediaLibrary(path).size(), 1);
    EXPECT_EQ(readAll(path), before);
}

TEST_F(MediaLibrarySearchTest, TheScanSkipsRowsWithoutALocationOrAFileOnTheDevice) {
    // A simulated device with a real library: rows with an empty location,
    // rows whose file is gone from the device and rows naming a folder are left out.
    TempSimulatedDevice sim;
    ASSERT_TRUE(sim.isValid());
    const QString db = sim.afcFile(QNLargeFileParser::kMediaLibraryDevicePath);
    ASSERT_TRUE(QNDemoMedia::writeMediaLibrary(db, {
        {"Here", "iTunes_Control/Music/F00", "HERE.mp3", 3, 1, 1},
        {"Cloud", "iTunes_Control/Music/F00", "", 3, 1, 1},
        {"Gone", "iTunes_Control/Music/F01", "GONE.mp3", 3, 1, 1},
        {"Also here", "iTunes_Control/Music/F01", "ALSO.m4v", 3, 1, 1},
        {"A folder", "iTunes_Control/Music/F01", "Album", 3, 1, 1},
    }));
    sim.addAfcFile("/iTunes_Control/Music/F00/HERE.mp3", "abc");
    sim.addAfcFile("/iTunes_Control/Music/F01/ALSO.m4v", "abc");
    sim.addAfcFile("/iTunes_Control/Music/F01/Album/IN.mp3", "abc");  // a folder is no media file
    DefaultsGuard guard;
    QNPelmaraDelegate::setDefaultPelmaraDelegate(sim.makeDevice());
    QNBackupCleaner::setDefaultBackupCleaner(std::make_shared<QNSqliteBackupCleaner>());
    QNScanParseContext context;
    context.scratchRoot = dir.filePath("photos/");
    const auto records = QNLargeFileParser::parseLargeFiles_mediaLib(context);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]->fileAlias(), "Here");
    EXPECT_EQ(records[1]->fileAlias(), "Also here");
    EXPECT_EQ(records[1]->mDeviceFileRecType(), QNDeviceFileRecord::kTypeVideo);
}

// A library damaged halfway answers nothing, as one that does not open, not
// the songs before the damage.
TEST_F(MediaLibrarySearchTest, ALibraryDamagedHalfwayGivesNothing) {
    QList<Track> tracks;
    for (int i = 0; i < 3000; ++i)
        tracks.append({QStringLiteral("Track %1 [t%1]").arg(i), "iTunes_Control/Music/F00",
                       QStringLiteral("T%1.mp3").arg(i), 1000, 1773519300, 1773519300});
    const QString path = library(tracks);
    ASSERT_EQ(cleaner.searchMediaLibrary(path).size(), 3000);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    const int pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
    ASSERT_GE(pageSize, 512);
    const qsizetype at = bytes.indexOf("[t1500]");
    ASSERT_GT(at / pageSize, 1);
    ASSERT_TRUE(f.seek(at / pageSize * pageSize));
    ASSERT_EQ(f.write(QByteArray(pageSize, char(0xa5))), pageSize);
    f.close();
    EXPECT_TRUE(cleaner.searchMediaLibrary(path).isEmpty());
}

// A library whose item table is a view over an endless query: the scan ends,
// by the work budget or by Stop, and lists nothing.
TEST_F(MediaLibrarySearchTest, ARunawayQueryEndsByItsBudgetOrByStop) {
    const QString path = library({{"Song", "iTunes_Control/Music/F00", "ABCD.mp3", 100, 1700000000, 1700000000}});
    ASSERT_EQ(cleaner.searchMediaLibrary(path).size(), 1);
    ASSERT_TRUE(makeTableEndless(path, "item"));
    {
        ScopedWorkBudget budget(20'000'000);
        EXPECT_TRUE(cleaner.searchMediaLibrary(path).isEmpty());
    }
    std::thread stop([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cleaner.setIsCancelled(true);
    });
    EXPECT_TRUE(cleaner.searchMediaLibrary(path).isEmpty());
    stop.join();
}
