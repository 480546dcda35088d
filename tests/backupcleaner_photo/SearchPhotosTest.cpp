#include "tests/backupcleaner_photo/PhotoTestSupport.h"

#include "frameworks/QNBackupCleaner/QNPhotoLibrary.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "platform/data/Path.h"
#include "tests/support/RunawayQuery.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <mutex>

namespace {

namespace Case = QNDemoPhotoLibrary::Case;
using Items = QNBackupCleaner::PhotoItemList;

// A generated device library, and the scan's local copies of its three files.
class DemoLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.isValid() && scratch.isValid());
        QString error;
        ASSERT_TRUE(QNDemoPhotoLibrary::write(afc(), QNDemoPhotoLibrary::kDefaultPhotoCount, &error))
            << error.toStdString();
        for (const char* suffix : {"", "-wal", "-shm"})
            ASSERT_TRUE(QFile::copy(afc() + "/PhotoData/Photos.sqlite" + suffix, local() + suffix)) << suffix;
    }
    QString afc() const { return device.path(); }
    QString local() const { return scratch.filePath("Photos.sqlite"); }

    QHash<QString, std::shared_ptr<QNPhotoItem>> byPath(const Items& items) const
    {
        QHash<QString, std::shared_ptr<QNPhotoItem>> map;
        for (const auto& item : items)
            map.insert(item->deviceFilePath(), item);
        return map;
    }

    QTemporaryDir device;
    QTemporaryDir scratch;
    QNSqliteBackupCleaner cleaner;
};

struct Expected {
    QString path;
    qint64 type;
    const char* date;  // nullptr: undated
};

TEST_F(DemoLibrary, EveryCaseBecomesAnItemWithItsPathTypeAndLocalDate)
{
    const Items items = cleaner.searchPhotos(local());
    ASSERT_EQ(items.size(), QNDemoPhotoLibrary::kDefaultPhotoCount);  // trashed rows are listed too
    const auto map = byPath(items);
    // Dates are stored in UTC; the test zone is UTC+5.
    const Expected cases[] = {
        {Case::kPhoto, 3, "2026-05-04 15:12:00"},
        {Case::kLivePhoto, 3, "2026-05-04 16:00:00"},
        {Case::kVideo, 1, "2026-07-19 23:40:00"},
        {Case::kOnly5003, 3, "2026-07-20 00:05:00"},     // the next day in local time
        {Case::kNoThumbnail, 3, "2026-07-20 01:15:00"},
        {Case::kOriginalGone, 3, "2026-07-20 13:30:00"},
        {Case::kUndated, 3, nullptr},
        {Case::kUndated2, 3, nullptr},
        {Case::kTrashed, 3, "2026-11-02 14:05:00"},
        {Case::kTrashedVideo, 1, "2026-11-02 14:20:00"},
        {Case::kSameName, 3, "2026-11-02 17:00:00"},
        {Case::kVideo101, 1, "2026-11-02 18:30:00"},
        {Case::kWalOnlyPhoto, 3, "2026-12-01 21:45:00"},
        {Case::kWalOnlyVideo, 1, "2026-12-01 22:00:00"},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.path.toStdString());
        ASSERT_TRUE(map.contains(e.path));
        const auto& item = map.value(e.path);
        EXPECT_EQ(item->photoItemType(), e.type);
        if (e.date)
            EXPECT_EQ(item->strCreateDate(), QString::fromLatin1(e.date));
        else
            EXPECT_TRUE(item->strCreateDate().isNull());
        EXPECT_GT(item->assetPrimaryKey(), 0);
        // The scan sets these four itself.
        EXPECT_TRUE(item->deviceThumbFilePath().isNull());
        EXPECT_TRUE(item->deviceMovFilePath().isNull());
        EXPECT_TRUE(item->localFilePath().isNull());
        EXPECT_TRUE(item->localThumbFilePath().isNull());
        // The original size is that of the file on the device.
        const QFileInfo original(afc() + e.path);
        if (e.path != Case::kOriginalGone)
            EXPECT_EQ(item->numOriginalFileSize(), original.size());
        else
            EXPECT_GT(item->numOriginalFileSize(), 0);
    }
    // The live photo's movie is no item of its own; the two IMG_0001.JPG are two.
    EXPECT_FALSE(map.contains(Case::kLivePhotoMovie));
    EXPECT_NE(map.value(Case::kPhoto)->assetPrimaryKey(), map.value(Case::kSameName)->assetPrimaryKey());
    // Oldest first, undated last.
    EXPECT_TRUE(items.last()->strCreateDate().isNull());
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (!items.at(i)->strCreateDate().isNull()) {
            EXPECT_LE(items.at(i - 1)->strCreateDate(), items.at(i)->strCreateDate()) << i;
        }
    }
}

TEST_F(DemoLibrary, ReadsTheRowsOnlyTheWalHoldsWithTheDeviceTriggerPresentAndLeavesTheFilesAlone)
{
    EXPECT_EQ(phototest::count(local(), "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND sql LIKE '%" +
                                             Case::kTriggerFunction + "%'"),
              1);
    const QByteArray mainBefore = phototest::readAll(local());
    const QByteArray walBefore = phototest::readAll(local() + "-wal");
    ASSERT_FALSE(walBefore.isEmpty());

    const auto map = byPath(cleaner.searchPhotos(local()));
    EXPECT_TRUE(map.contains(Case::kWalOnlyPhoto));
    EXPECT_TRUE(map.contains(Case::kWalOnlyVideo));
    EXPECT_EQ(phototest::readAll(local()), mainBefore);
    EXPECT_EQ(phototest::readAll(local() + "-wal"), walBefore);

    // Without its -wal the same file lacks exactly those rows.
    QTemporaryDir alone;
    ASSERT_TRUE(QFile::copy(local(), alone.filePath("Photos.sqlite")));
    const auto mainOnly = byPath(cleaner.searchPhotos(alone.filePath("Photos.sqlite")));
    EXPECT_EQ(mainOnly.size(), map.size() - 2);
    EXPECT_FALSE(mainOnly.contains(Case::kWalOnlyPhoto));
    EXPECT_FALSE(mainOnly.contains(Case::kWalOnlyVideo));
}

// A library in a layout of our own making, for the cases the demo has not.
class SmallLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath("Photos.sqlite"); }
    void make(const QString& sql)
    {
        QNSqliteDatabase db;
        ASSERT_TRUE(db.create(path()));
        ASSERT_TRUE(db.exec(sql)) << db.lastError().toStdString();
    }
    QTemporaryDir dir;
    QNSqliteBackupCleaner cleaner;
};

TEST_F(SmallLibrary, ReadsTheOlderGenericAssetLayout)
{
    // Older systems: ZGENERICASSET, no trash state column.
    make("CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZKIND INTEGER, "
         "ZADDITIONALATTRIBUTES INTEGER, ZDATECREATED TIMESTAMP, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR);"
         "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER, ZORIGINALFILESIZE INTEGER);"
         "INSERT INTO ZGENERICASSET VALUES (4, 3, 0, 40, 0, 'DCIM/100APPLE', 'IMG_0001.JPG');"
         "INSERT INTO ZGENERICASSET VALUES (5, 3, 1, 50, 90000.75, 'DCIM/100APPLE', 'IMG_0002.MOV');"
         "INSERT INTO ZGENERICASSET VALUES (6, 3, 0, NULL, NULL, 'DCIM/100APPLE', 'IMG_0003.JPG');"
         "INSERT INTO ZADDITIONALASSETATTRIBUTES VALUES (40, 4, 123456), (50, 5, 9876543210);");
    const Items items = cleaner.searchPhotos(path());
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->deviceFilePath(), "/DCIM/100APPLE/IMG_0001.JPG");
    EXPECT_EQ(items[0]->assetPrimaryKey(), 4);
    EXPECT_EQ(items[0]->photoItemType(), 3);
    EXPECT_EQ(items[0]->strCreateDate(), "2001-01-01 05:00:00");
    EXPECT_EQ(items[0]->numOriginalFileSize(), 123456);
    EXPECT_EQ(items[1]->photoItemType(), 1);
    EXPECT_EQ(items[1]->strCreateDate(), "2001-01-02 06:00:00");
    EXPECT_EQ(items[1]->numOriginalFileSize(), 9876543210);
    EXPECT_EQ(items[2]->numOriginalFileSize(), 0);
    EXPECT_TRUE(items[2]->strCreateDate().isNull());
}

TEST_F(SmallLibrary, OddValuesGiveUndatedUnknownOrZeroNeverGarbage)
{
    make("CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZKIND, ZTRASHEDSTATE, ZADDITIONALATTRIBUTES, ZDATECREATED, "
         "ZDIRECTORY, ZFILENAME);"
         "CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET, ZORIGINALFILESIZE);"
         "INSERT INTO ZASSET VALUES (1, 7, 0, 1, 'yesterday', 'DCIM/100APPLE', 'A.JPG');"
         "INSERT INTO ZASSET VALUES (2, NULL, 1, 2, 1e300, 'DCIM/100APPLE', 'B.JPG');"
         "INSERT INTO ZASSET VALUES (3, 0, 0, 99, x'00', 'DCIM/100APPLE', 'C.JPG');"
         "INSERT INTO ZADDITIONALASSETATTRIBUTES VALUES (1, 1, -5), (2, 2, 'big');");
    const Items items = cleaner.searchPhotos(path());
    ASSERT_EQ(items.size(), 3);
    for (const auto& item : items) {
        SCOPED_TRACE(item->deviceFilePath().toStdString());
        EXPECT_TRUE(item->strCreateDate().isNull());
        EXPECT_EQ(item->numOriginalFileSize(), 0);
    }
    EXPECT_EQ(items[0]->photoItemType(), 0);  // the scan drops unknown kinds
    EXPECT_EQ(items[1]->photoItemType(), 0);
    EXPECT_EQ(items[2]->photoItemType(), 3);
}

TEST_F(SmallLibrary, NoUsableLibraryGivesNoItems)
{
    struct Bad {
        const char* name;
        QByteArray bytes;  // empty with sql: made with sql
        const char* sql;
    };
    QNSqliteDatabase source;
    const QString good = dir.filePath("good.sqlite");
    ASSERT_TRUE(source.create(good));
    ASSERT_TRUE(source.exec("CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY, ZFILENAME, ZKIND, ZDATECREATED);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                            "INSERT INTO ZASSET SELECT i, 'DCIM/100APPLE', 'IMG_' || i || '.JPG', 0, i FROM n;"));
    source.close();
    const QByteArray goodBytes = phototest::readAll(good);
    ASSERT_GT(goodBytes.size(), 8192);
    QByteArray scrambled = goodBytes;
    for (qsizetype i = 4096; i < scrambled.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5a);
    const Bad cases[] = {
        {"missing", {}, nullptr},
        {"empty", QByteArray(""), nullptr},
        {"text", QByteArray("this is no database\n"), nullptr},
        {"truncated", goodBytes.left(4096), nullptr},
        {"scrambled", scrambled, nullptr},
        {"no asset table", {}, "CREATE TABLE ZOTHER (Z_PK INTEGER PRIMARY KEY);"},
        {"no file name column", {}, "CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY);"},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.name);
        const QString file = dir.filePath(QString::fromLatin1(bad.name).replace(' ', '_') + ".sqlite");
        if (bad.sql) {
            QNSqliteDatabase db;
            ASSERT_TRUE(db.create(file));
            ASSERT_TRUE(db.exec(QString::fromLatin1(bad.sql)));
        } else if (!bad.bytes.isNull()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bad.bytes);
        }
        EXPECT_TRUE(cleaner.searchPhotos(file).isEmpty());
    }
}

// Logged warnings, collected while a test runs.
QStringList* gMessages = nullptr;
std::mutex gMessagesMutex;
void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(gMessagesMutex);
    if (gMessages)
        gMessages->append(message);
}

TEST_F(SmallLibrary, HostileNamesAreSkippedOrStayBelowTheRootAndAreNeverLogged)
{
    make("CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZKIND, ZDATECREATED, ZDIRECTORY, ZFILENAME);");
    QNSqliteDatabase db;
    ASSERT_TRUE(db.open(path(), QNSqliteDatabase::Mode::ReadWrite));
    auto insert = db.prepare("INSERT INTO ZASSET VALUES (?1, 0, 0, ?2, ?3)");
    QStringList names = phototest::hostileNames();
    ASSERT_FALSE(names.isEmpty());
    names << "a/b.JPG" << "/DCIM" << "DCIM/" << "DCIM//100APPLE";  // a file name with "/", odd folders
    qint64 pk = 0;
    QHash<qint64, std::pair<QString, QString>> rows;
    for (const QString& name : names) {
        // The name as file name, and as folder.
        for (const auto& [dir, file] : {std::pair{QStringLiteral("DCIM/100APPLE"), name}, std::pair{name, QStringLiteral("IMG.JPG")}}) {
            insert.reset();
            insert.bind(1, ++pk).bind(2, dir).bind(3, file);
            ASSERT_TRUE(insert.run());
            rows.insert(pk, {dir, file});
        }
    }
    insert = {};
    db.close();

    QStringList messages;
    {
        std::lock_guard lock(gMessagesMutex);
        gMessages = &messages;
    }
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const Items items = cleaner.searchPhotos(path());
    qInstallMessageHandler(previous);
    {
        std::lock_guard lock(gMessagesMutex);
        gMessages = nullptr;
    }

    const QString root = dir.filePath("scratch");
    QSet<qint64> listed;
    for (const auto& item : items) {
        listed.insert(item->assetPrimaryKey());
        const QString p = item->deviceFilePath();
        SCOPED_TRACE(p.toStdString());
        const auto local = platform::path::safeJoinDevicePath(root, p);
        ASSERT_TRUE(local.has_value());
        EXPECT_TRUE(platform::path::isLexicallyInside(root, *local));
        EXPECT_FALSE(p.contains(QChar(0)));
        const auto [dir, file] = rows.value(item->assetPrimaryKey());
        EXPECT_EQ(platform::path::lastPathComponent(p), file);  // one file, named as stored
    }
    // What must go, goes; an ordinary odd name stays.
    for (qint64 key = 1; key <= pk; ++key) {
        const auto [dir, file] = rows.value(key);
        const bool unusable = dir.isEmpty() || file.isEmpty() || file.contains('/') || dir.startsWith('/') ||
                              (dir + '/' + file).contains(QChar(0)) || (dir + '/' + file).split('/').contains("..") ||
                              (dir + '/' + file).split('/').contains(".") || (dir + '/' + file).contains("//") ||
                              dir.endsWith('/');
        EXPECT_EQ(listed.contains(key), !unusable) << key << " " << qPrintable(dir) << " | " << qPrintable(file);
    }
    EXPECT_TRUE(listed.contains(1 + 2 * names.indexOf("'; DROP TABLE ZASSET; --")));
    EXPECT_TRUE(listed.contains(1 + 2 * names.indexOf("line\nbreak.jpg")));
    // Skipped rows are logged by key, never by name.
    EXPECT_EQ(messages.size(), pk - listed.size());
    for (const QString& message : messages) {
        for (const QString& name : names) {
            if (name.size() >= 4) {
                EXPECT_FALSE(message.contains(name)) << qPrintable(message);
            }
        }
    }
}

}  // namespace

// A library whose asset table is a view over an endless query: the scan
// ends, by the work budget or by Stop, and lists nothing.
TEST_F(DemoLibrary, ARunawayQueryEndsByItsBudgetOrByStop)
{
    ASSERT_TRUE(makeTableEndless(local(), "ZASSET"));
    QNSqliteBackupCleaner cleaner;
    {
        ScopedWorkBudget budget(20'000'000);
        EXPECT_TRUE(cleaner.searchPhotos(local()).isEmpty());
    }
    std::thread stop([&cleaner] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cleaner.setIsCancelled(true);
    });
    EXPECT_TRUE(cleaner.searchPhotos(local()).isEmpty());
    stop.join();
}
