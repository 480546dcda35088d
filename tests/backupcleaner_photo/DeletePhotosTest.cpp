#include "tests/backupcleaner_photo/PhotoTestSupport.h"

#include "frameworks/QNBackupCleaner/QNPhotoLibrary.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace Case = QNDemoPhotoLibrary::Case;
using Items = QNBackupCleaner::PhotoItemList;

class DeletePhotos : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.isValid() && scratch.isValid());
        QString error;
        ASSERT_TRUE(QNDemoPhotoLibrary::write(device.path(), QNDemoPhotoLibrary::kDefaultPhotoCount, &error))
            << error.toStdString();
        for (const char* suffix : {"", "-wal", "-shm"})
            ASSERT_TRUE(QFile::copy(device.path() + "/PhotoData/Photos.sqlite" + suffix, local() + suffix));
        items = cleaner.searchPhotos(local());
        ASSERT_FALSE(items.isEmpty());
        for (const auto& item : items)
            byPath.insert(item->deviceFilePath(), item);
    }
    QString local() const { return scratch.filePath("Photos.sqlite"); }
    Items pick(const QStringList& paths) const
    {
        Items picked;
        for (const QString& p : paths) {
            EXPECT_TRUE(byPath.contains(p)) << p.toStdString();
            picked << byPath.value(p);
        }
        return picked;
    }
    qint64 count(const QString& sql) const { return phototest::count(local(), sql); }
    qint64 key(const QString& path) const
    {
        const auto item = byPath.value(path);
        return item ? item->assetPrimaryKey() : -1;
    }

    QTemporaryDir device;
    QTemporaryDir scratch;
    QNSqliteBackupCleaner cleaner;
    Items items;
    QHash<QString, std::shared_ptr<QNPhotoItem>> byPath;
};

// Rows of the library that belong to the given asset keys, per table.
QStringList ownedRows(const QString& library, const QList<qint64>& keys)
{
    QStringList rows;
    for (qint64 k : keys) {
        const QString n = QString::number(k);
        rows << QStringLiteral("asset %1: %2").arg(n).arg(phototest::count(library, "SELECT count(*) FROM ZASSET WHERE Z_PK = " + n));
        rows << QStringLiteral("attributes %1: %2")
                    .arg(n)
                    .arg(phototest::count(library, "SELECT count(*) FROM ZADDITIONALASSETATTRIBUTES WHERE ZASSET = " + n));
        rows << QStringLiteral("extended %1: %2")
                    .arg(n)
                    .arg(phototest::count(library, "SELECT count(*) FROM ZEXTENDEDATTRIBUTES WHERE ZASSET = " + n));
        rows << QStringLiteral("description %1: %2")
                    .arg(n)
                    .arg(phototest::count(library, "SELECT count(*) FROM ZASSETDESCRIPTION WHERE ZASSETATTRIBUTES = " + n));
        rows << QStringLiteral("resources %1: %2")
                    .arg(n)
                    .arg(phototest::count(library, "SELECT count(*) FROM ZINTERNALRESOURCE WHERE ZASSET = " + n));
        rows << QStringLiteral("albums %1: %2").arg(n).arg(phototest::count(library, "SELECT count(*) FROM Z_30ASSETS WHERE Z_3ASSETS = " + n));
    }
    return rows;
}

TEST_F(DeletePhotos, RemovesTheRowsAndWhatBelongsToThemLeavesTheRestAndOnlyTheMainFile)
{
    // A photo with a caption and album membership, the album's key photo, a
    // row only the -wal holds, and one of the two IMG_0001.JPG.
    const QStringList gone = {Case::kPhoto, QStringLiteral("/DCIM/100APPLE/IMG_0002.JPG"), Case::kWalOnlyPhoto, Case::kSameName};
    QList<qint64> goneKeys;
    for (const QString& p : gone)
        goneKeys << key(p);
    const QStringList before = phototest::dump(local());
    ASSERT_GT(count("SELECT count(*) FROM ZASSETDESCRIPTION WHERE ZASSETATTRIBUTES = " + QString::number(key(Case::kPhoto))), 0);
    ASSERT_GT(count("SELECT count(*) FROM Z_30ASSETS WHERE Z_3ASSETS = " + QString::number(key(Case::kPhoto))), 0);
    ASSERT_EQ(count("SELECT ZKEYASSET FROM ZGENERICALBUM WHERE Z_PK = 1"), key("/DCIM/100APPLE/IMG_0002.JPG"));

    ASSERT_TRUE(cleaner.delPhotoItems(pick(gone), local()));

    // No -wal (or -shm) is left: the main file alone is the library.
    EXPECT_FALSE(QFileInfo(local() + "-wal").exists() && QFileInfo(local() + "-wal").size() > 0);
    EXPECT_FALSE(QFileInfo::exists(local() + "-shm"));
    QTemporaryDir alone;
    const QString mainOnly = alone.filePath("Photos.sqlite");
    ASSERT_TRUE(QFile::copy(local(), mainOnly));

    for (const QString& row : ownedRows(mainOnly, goneKeys))
        EXPECT_TRUE(row.endsWith(": 0")) << row.toStdString();
    EXPECT_EQ(phototest::count(mainOnly, "SELECT ZKEYASSET IS NULL FROM ZGENERICALBUM WHERE Z_PK = 1"), 1);
    EXPECT_EQ(phototest::count(mainOnly, "SELECT count(*) FROM ZGENERICALBUM"), 1);  // the album stays
    // The device's trigger is still there.
    EXPECT_EQ(phototest::count(mainOnly, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 1);
    // Nothing of the deleted rows is left in the file, not even in free pages.
    EXPECT_FALSE(phototest::readAll(local()).contains("Morning on the ridge"));
    EXPECT_FALSE(phototest::readAll(local()).contains("IMG_0103.JPG"));
    EXPECT_TRUE(phototest::readAll(local()).contains("IMG_0104.MOV"));
    EXPECT_EQ(phototest::count(mainOnly, "PRAGMA freelist_count"), 0);

    // Everything else is as it was: the dump differs only in the deleted rows.
    const QStringList after = phototest::dump(mainOnly);
    QStringList removed;
    for (const QString& row : before)
        if (!after.contains(row))
            removed << row;
    QStringList added;
    for (const QString& row : after)
        if (!before.contains(row))
            added << row;
    // 4 assets, 4 attributes, 4 extended, 8 resources, 2 captions, 2 album
    // memberships, and the album row as it was (its key photo is cleared).
    EXPECT_EQ(removed.size(), 4 + 4 + 4 + 8 + 2 + 2 + 1) << removed.join("\n").toStdString();
    for (const QString& row : removed) {
        const QString table = row.section('|', 0, 0);
        if (table == "ZGENERICALBUM" || table == "Z_PRIMARYKEY")
            continue;
        const int column = table == "Z_30ASSETS" ? 2 : table == "ZINTERNALRESOURCE" ? 4 : 1;
        const qint64 owner = row.section('|', column, column).toLongLong();
        EXPECT_TRUE(goneKeys.contains(owner)) << row.toStdString();
    }
    ASSERT_EQ(added.size(), 1);
    EXPECT_TRUE(added.first().startsWith("ZGENERICALBUM|1|")) << added.first().toStdString();

    const auto left = cleaner.searchPhotos(mainOnly);
    EXPECT_EQ(left.size(), items.size() - gone.size());
    bool otherImg0001 = false;
    for (const auto& item : left)
        otherImg0001 |= item->deviceFilePath() == "/DCIM/101APPLE/IMG_0001.JPG" || item->deviceFilePath() == Case::kPhoto;
    EXPECT_FALSE(otherImg0001);
}

TEST_F(DeletePhotos, TheTriggerNeedsItsStandInAndGetsOnlyThat)
{
    // The device's trigger really is in the way of a plain delete.
    QTemporaryDir plain;
    ASSERT_TRUE(QFile::copy(local(), plain.filePath("p.sqlite")));
    QProcess sqlite;
    sqlite.start("sqlite3", {plain.filePath("p.sqlite"), "DELETE FROM ZASSET WHERE Z_PK = 1;"});
    if (sqlite.waitForFinished(10000)) {
        EXPECT_NE(sqlite.exitCode(), 0);
        EXPECT_TRUE(sqlite.readAllStandardError().contains("no such function"));
    }
    QNSqliteDatabase db;
    ASSERT_TRUE(db.open(local(), QNSqliteDatabase::Mode::ReadOnly));
    EXPECT_EQ(db.triggerFunctions(), QStringList{Case::kTriggerFunction});
}

TEST(TriggerFunctions, AreTheUnknownNamesCalledInTriggersAndNothingElse)
{
    QTemporaryDir dir;
    QNSqliteDatabase db;
    ASSERT_TRUE(db.create(dir.filePath("t.sqlite")));
    ASSERT_TRUE(db.exec(R"sql(
        CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY, ZFILENAME);
        CREATE TABLE ZLOG (Z_PK INTEGER PRIMARY KEY, ZTEXT);
        CREATE TRIGGER t1 AFTER DELETE ON ZASSET BEGIN
          INSERT INTO ZLOG(ZTEXT) VALUES (lower(OLD.ZFILENAME) || 'Fake(' || "quoted(");
          SELECT DeviceOnlyA(OLD.Z_PK), coalesce(NULL, 1), count(*) FROM ZLOG WHERE ZTEXT IN ('x');  -- Commented(1)
          /* Hidden(2) */ SELECT DeviceOnlyB (1, 2), CASE WHEN EXISTS (SELECT 1) THEN 1 END;
        END;
        CREATE TRIGGER t2 AFTER UPDATE ON ZASSET BEGIN SELECT deviceonlya(1), "Quoted Name"(2); END;
        CREATE VIEW v AS SELECT NotInTrigger(1);
    )sql")) << db.lastError().toStdString();
    // Built-ins, keywords, tables, literals, comments and views are left out;
    // a quoted name with a blank is no plain name and gets no stand-in.
    EXPECT_EQ(db.triggerFunctions(), (QStringList{"DeviceOnlyA", "DeviceOnlyB"}));
}

TEST_F(DeletePhotos, AKeyWhoseRowNamesAnotherFileTakesNothing)
{
    // An item read earlier whose key now belongs to another photo.
    auto stale = std::make_shared<QNPhotoItem>();
    stale->setAssetPrimaryKey(key(Case::kPhoto));
    stale->setDeviceFilePath("/DCIM/100APPLE/IMG_9999.JPG");
    auto wanted = byPath.value(Case::kTrashed);
    ASSERT_TRUE(cleaner.delPhotoItems({stale, wanted}, local()));
    EXPECT_EQ(count("SELECT count(*) FROM ZASSET WHERE Z_PK = " + QString::number(key(Case::kPhoto))), 1);
    EXPECT_EQ(count("SELECT count(*) FROM ZASSET WHERE Z_PK = " + QString::number(key(Case::kTrashed))), 0);
    // Deleting it again (an item passed on from an earlier run) changes nothing and is no error.
    const QStringList before = phototest::dump(local());
    EXPECT_TRUE(cleaner.delPhotoItems({wanted}, local()));
    EXPECT_EQ(phototest::dump(local()), before);
}

TEST_F(DeletePhotos, ManyItemsGoInOneEdit)
{
    QTemporaryDir big;
    QString error;
    ASSERT_TRUE(QNDemoPhotoLibrary::write(big.path(), 3000, &error)) << error.toStdString();
    const QString db = big.path() + "/PhotoData/Photos.sqlite";
    const Items all = cleaner.searchPhotos(db);
    ASSERT_EQ(all.size(), 3000);
    const qint64 sizeBefore = QFileInfo(db).size() + QFileInfo(db + "-wal").size();
    Items half;
    for (qsizetype i = 0; i < all.size(); i += 2)
        half << all.at(i);
    ASSERT_TRUE(cleaner.delPhotoItems(half, db));
    EXPECT_EQ(cleaner.searchPhotos(db).size(), 1500);
    EXPECT_EQ(phototest::count(db, "SELECT count(*) FROM ZADDITIONALASSETATTRIBUTES"), 1500);
    EXPECT_EQ(phototest::count(db, "SELECT count(*) FROM ZINTERNALRESOURCE"), 3000);
    // The freed space leaves the file.
    EXPECT_LT(QFileInfo(db).size(), sizeBefore * 3 / 4);
    EXPECT_EQ(phototest::count(db, "PRAGMA freelist_count"), 0);
}

TEST_F(DeletePhotos, SqlInNamesIsOnlyEverData)
{
    QNSqliteDatabase db;
    ASSERT_TRUE(db.open(local(), QNSqliteDatabase::Mode::ReadWrite));
    db.registerNoOpFunction(Case::kTriggerFunction, -1);
    auto insert = db.prepare("INSERT INTO ZASSET (Z_PK, ZKIND, ZDIRECTORY, ZFILENAME) VALUES (?1, 0, 'DCIM/100APPLE', ?2)");
    qint64 pk = 90000;
    for (const QString& name : phototest::hostileNames()) {
        insert.reset();
        insert.bind(1, ++pk).bind(2, name);
        ASSERT_TRUE(insert.run());
    }
    insert = {};
    db.close();
    Items hostile;
    for (const auto& item : cleaner.searchPhotos(local()))
        if (item->assetPrimaryKey() > 90000)
            hostile << item;
    ASSERT_FALSE(hostile.isEmpty());
    ASSERT_TRUE(cleaner.delPhotoItems(hostile, local()));
    EXPECT_EQ(count("SELECT count(*) FROM ZASSET WHERE Z_PK > 90000"), pk - 90000 - hostile.size());
    EXPECT_EQ(count("SELECT count(*) FROM ZASSET WHERE Z_PK <= 90000"), items.size());
}

struct Failure {
    const char* name;
    std::function<void(const QString& library)> spoil;
};

TEST_F(DeletePhotos, AnyErrorRollsBackAndAnswersNo)
{
    auto exec = [](const QString& library, const QString& sql) {
        QNSqliteDatabase db;
        ASSERT_TRUE(db.open(library, QNSqliteDatabase::Mode::ReadWrite));
        ASSERT_TRUE(db.exec(sql)) << db.lastError().toStdString();
    };
    const Failure failures[] = {
        // Fails after the attributes and captions went: all must come back.
        {"a dependent row refuses", [&](const QString& l) {
             exec(l, "CREATE TRIGGER refuse BEFORE DELETE ON ZINTERNALRESOURCE BEGIN SELECT RAISE(ABORT, 'no'); END");
         }},
        {"the last step refuses", [&](const QString& l) {
             exec(l, "CREATE TRIGGER refuse BEFORE DELETE ON ZASSET WHEN OLD.Z_PK = " +
                         QString::number(key(Case::kSameName)) + " BEGIN SELECT RAISE(ABORT, 'no'); END");
         }},
        {"a trigger writes to a missing table", [&](const QString& l) {
             exec(l, "CREATE TABLE ZGONE (x); CREATE TRIGGER broken AFTER DELETE ON ZASSET BEGIN INSERT INTO ZGONE VALUES (1); END;"
                     "DROP TABLE ZGONE");
         }},
        {"no asset table", [&](const QString& l) { exec(l, "ALTER TABLE ZASSET RENAME TO ZSOMETHINGELSE"); }},
        {"not a database", [](const QString& l) {
             QFile::remove(l + "-wal");
             QFile::remove(l + "-shm");
             QFile f(l);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not a database at all, just text that is long enough to look like a header......");
         }},
        {"missing file", [](const QString& l) {
             for (const char* s : {"", "-wal", "-shm"})
                 QFile::remove(l + s);
         }},
    };
    const Items victims = pick({Case::kPhoto, Case::kWalOnlyPhoto, Case::kSameName});
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        QTemporaryDir dir;
        const QString library = dir.filePath("Photos.sqlite");
        for (const char* suffix : {"", "-wal", "-shm"})
            ASSERT_TRUE(QFile::copy(local() + suffix, library + suffix));
        failure.spoil(library);
        const QStringList before = QFile::exists(library) ? phototest::dump(library) : QStringList();
        const QByteArray bytes = phototest::readAll(library);
        EXPECT_FALSE(cleaner.delPhotoItems(victims, library));
        if (QFile::exists(library) && before != QStringList{"<unreadable>"})
            EXPECT_EQ(phototest::dump(library), before);
        else
            EXPECT_EQ(phototest::readAll(library), bytes);
    }
}

TEST_F(DeletePhotos, AReadOnlyFileAnswersNo)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes to read-only files";
    QFile::setPermissions(local(), QFileDevice::ReadOwner);
    const QStringList before = phototest::dump(local());
    EXPECT_FALSE(cleaner.delPhotoItems(pick({Case::kPhoto}), local()));
    QFile::setPermissions(local(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(phototest::dump(local()), before);
}

TEST_F(DeletePhotos, ItemsFromNoLibraryEditNothing)
{
    auto made = std::make_shared<QNPhotoItem>();  // no key
    made->setDeviceFilePath(Case::kPhoto);
    const QByteArray bytes = phototest::readAll(local());
    EXPECT_FALSE(cleaner.delPhotoItems({made, nullptr}, local()));
    EXPECT_FALSE(cleaner.delPhotoItems({}, local()));
    EXPECT_EQ(phototest::readAll(local()), bytes);
    EXPECT_TRUE(QFileInfo::exists(local() + "-wal"));
}

}  // namespace

namespace {

TEST(DeleteOlderLayout, DeletesFromGenericAssetWithoutAWalAndWithAnotherDeviceTrigger)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Photos.sqlite");
    {
        QNSqliteDatabase db;
        ASSERT_TRUE(db.create(path));
        ASSERT_TRUE(db.exec(R"sql(
            CREATE TABLE ZGENERICASSET (Z_PK INTEGER PRIMARY KEY, ZKIND INTEGER, ZADDITIONALATTRIBUTES INTEGER,
              ZDATECREATED TIMESTAMP, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR);
            CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER, ZORIGINALFILESIZE INTEGER);
            CREATE TABLE Z_22ASSETS (Z_22ALBUMS INTEGER, Z_9ASSETS INTEGER, PRIMARY KEY (Z_22ALBUMS, Z_9ASSETS));
            INSERT INTO ZGENERICASSET VALUES (1, 0, 11, 0, 'DCIM/100APPLE', 'IMG_0001.JPG'),
              (2, 0, 12, 0, 'DCIM/100APPLE', 'IMG_0002.JPG'), (3, 1, 13, 0, 'DCIM/100APPLE', 'IMG_0003.MOV');
            INSERT INTO ZADDITIONALASSETATTRIBUTES VALUES (11, 1, 100), (12, 2, 200), (13, 3, 300);
            INSERT INTO Z_22ASSETS VALUES (1, 1), (1, 2), (2, 2), (1, 3);
            CREATE TRIGGER ZTRIGGER_HISTORY AFTER DELETE ON ZGENERICASSET
              BEGIN SELECT PLDeviceHistoryAppend('GenericAsset', OLD.Z_PK); END;
        )sql")) << db.lastError().toStdString();
    }
    ASSERT_FALSE(QFileInfo::exists(path + "-wal"));
    QNSqliteBackupCleaner cleaner;
    const auto items = cleaner.searchPhotos(path);
    ASSERT_EQ(items.size(), 3);
    ASSERT_EQ(items[1]->deviceFilePath(), "/DCIM/100APPLE/IMG_0002.JPG");
    ASSERT_TRUE(cleaner.delPhotoItems({items[1]}, path));
    EXPECT_EQ(phototest::count(path, "SELECT count(*) FROM ZGENERICASSET WHERE Z_PK IN (1, 3)"), 2);
    EXPECT_EQ(phototest::count(path, "SELECT count(*) FROM ZGENERICASSET WHERE Z_PK = 2"), 0);
    EXPECT_EQ(phototest::count(path, "SELECT count(*) FROM ZADDITIONALASSETATTRIBUTES WHERE Z_PK = 12"), 0);
    EXPECT_EQ(phototest::count(path, "SELECT count(*) FROM ZADDITIONALASSETATTRIBUTES"), 2);
    EXPECT_EQ(phototest::count(path, "SELECT count(*) FROM Z_22ASSETS WHERE Z_9ASSETS = 2"), 0);
    EXPECT_EQ(phototest::count(path, "SELECT count(*) FROM Z_22ASSETS"), 2);
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
}

}  // namespace
