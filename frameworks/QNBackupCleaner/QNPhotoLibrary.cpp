#include "frameworks/QNBackupCleaner/QNPhotoLibrary.h"

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "platform/data/Path.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <cmath>

namespace {

// Core Data dates count from 2001-01-01 00:00 UTC.
constexpr qint64 kSecondsFrom1970To2001 = 978307200;

// Rows that belong to an asset and go with it, as the device's schema has
// them: table and the column that holds the asset's key. Only tables and
// columns present in the file are touched. Table and column names are ours,
// never read from the file.
struct Link {
    const char* table;
    const char* column;
};
// ZDETECTEDFACE is listed twice because a face row can name the asset in either column. Each pair
// is tested by itself, so a file with only one of the columns still works.
constexpr Link kOwnedByAsset[] = {
    {"ZCOMPUTEDASSETATTRIBUTES", "ZASSET"},
    {"ZEXTENDEDATTRIBUTES", "ZASSET"},
    {"ZINTERNALRESOURCE", "ZASSET"},
    {"ZMEDIAANALYSISASSETATTRIBUTES", "ZASSET"},
    {"ZASSETANALYSISSTATE", "ZASSET"},
    {"ZCLOUDRESOURCE", "ZASSET"},
    {"ZDETECTEDFACE", "ZASSET"},
    {"ZDETECTEDFACE", "ZASSETFORFACE"},
};
// Rows that belong to an asset's additional attributes.
constexpr Link kOwnedByAttributes[] = {
    {"ZASSETDESCRIPTION", "ZASSETATTRIBUTES"},
    {"ZUNMANAGEDADJUSTMENT", "ZASSETATTRIBUTES"},
    {"ZSCENECLASSIFICATION", "ZASSETATTRIBUTES"},
    {"ZSCENEPRINT", "ZADDITIONALASSETATTRIBUTES"},
};
// References that outlive the asset and are cleared (albums and memories
// keep existing without their key photo).
constexpr Link kClearedReferences[] = {
    {"ZGENERICALBUM", "ZKEYASSET"},
    {"ZGENERICALBUM", "ZCUSTOMKEYASSET"},
    {"ZGENERICALBUM", "ZSECONDARYKEYASSET"},
    {"ZGENERICALBUM", "ZTERTIARYKEYASSET"},
    {"ZMEMORY", "ZKEYASSET"},
};

// Any layout but Asset, None included, gives the older name, so callers must have ruled out None.
QString assetTable(QNPhotoLibrary::Layout layout)
{
    return layout == QNPhotoLibrary::Layout::Asset ? QStringLiteral("ZASSET") : QStringLiteral("ZGENERICASSET");
}

// Statements of one edit; the first failure ends it.
class Edit {
public:
    explicit Edit(QNSqliteDatabase& db) : db_(db) {}

    bool exec(const QString& sql)
    {
        // After a failure nothing more is run through this object, so callers can issue a row of
        // statements and test ok() once at the end.
        if (!ok_)
            return false;
        if (!db_.exec(sql))
            fail();
        return ok_;
    }
    bool run(QNSqliteDatabase::Statement& st)
    {
        if (!ok_)
            return false;
        if (!st.run())
            fail();
        return ok_;
    }
    void fail()
    {
        if (ok_)
            error_ = db_.lastError();
        ok_ = false;
    }
    bool ok() const { return ok_; }
    const QString& error() const { return error_; }

private:
    QNSqliteDatabase& db_;
    bool ok_ = true;
    QString error_;
};

}  // namespace

QNPhotoLibrary::QNPhotoLibrary() = default;
QNPhotoLibrary::~QNPhotoLibrary() = default;

QNPhotoLibrary::Layout QNPhotoLibrary::detectLayout(QNSqliteDatabase& db)
{
    // The newer table is tried first and wins if a file has both; a table without all three
    // columns counts as absent.
    for (Layout layout : {Layout::Asset, Layout::GenericAsset}) {
        const QString table = assetTable(layout);
        if (db.tableExists(table) && db.columnExists(table, QStringLiteral("Z_PK")) &&
            db.columnExists(table, QStringLiteral("ZDIRECTORY")) && db.columnExists(table, QStringLiteral("ZFILENAME")))
            return layout;
    }
    return Layout::None;
}

bool QNPhotoLibrary::openForReading(const QString& path, const std::atomic<bool>* cancel)
{
    close();
    auto db = std::make_unique<QNSqliteDatabase>();
    if (!db->open(path, QNSqliteDatabase::Mode::ReadOnly, cancel))
        return false;
    const Layout layout = detectLayout(*db);
    if (layout == Layout::None)
        return false;
    db_ = std::move(db);
    layout_ = layout;
    return true;
}

void QNPhotoLibrary::close()
{
    db_.reset();
    layout_ = Layout::None;
}

std::optional<QList<QNPhotoLibrary::Asset>> QNPhotoLibrary::assets()
{
    if (!db_)
        return std::nullopt;
    QNSqliteDatabase& db = *db_;
    const QString table = assetTable(layout_);
    auto has = [&](const char* column) { return db.columnExists(table, QLatin1String(column)); };
    // A missing column is replaced by a constant, so the result keeps its seven columns and the
    // reads by index below hold for both layouts. Without ZDATECREATED the date is NULL for each
    // row and the order falls back to Z_PK.
    const QString kind = has("ZKIND") ? QStringLiteral("a.ZKIND") : QStringLiteral("NULL");
    const QString date = has("ZDATECREATED") ? QStringLiteral("a.ZDATECREATED") : QStringLiteral("NULL");
    const QString trashed = has("ZTRASHEDSTATE") ? QStringLiteral("a.ZTRASHEDSTATE") : QStringLiteral("0");
    QString size = QStringLiteral("NULL");
    QString join;
    if (has("ZADDITIONALATTRIBUTES") && db.tableExists(QStringLiteral("ZADDITIONALASSETATTRIBUTES")) &&
        db.columnExists(QStringLiteral("ZADDITIONALASSETATTRIBUTES"), QStringLiteral("ZORIGINALFILESIZE"))) {
        size = QStringLiteral("b.ZORIGINALFILESIZE");
        join = QStringLiteral(" LEFT JOIN ZADDITIONALASSETATTRIBUTES b ON b.Z_PK = a.ZADDITIONALATTRIBUTES");
    }
    // Only numbers count as dates; a text or blob sorts with the undated rows.
    const QString dateValue = QStringLiteral("CASE WHEN typeof(%1) IN ('integer','real') THEN %1 END").arg(date);
    // IS NULL yields 0 for dated and 1 for undated rows, which puts the undated last; Z_PK settles
    // the order of equal dates.
    auto st = db.prepare(QStringLiteral("SELECT a.Z_PK, a.ZDIRECTORY, a.ZFILENAME, %1, %2, %3, %4 FROM %5 a%6 "
                                        "ORDER BY %2 IS NULL, %2, a.Z_PK")
                             .arg(kind, dateValue, trashed, size, table, join));
    if (!st.isValid())
        return std::nullopt;
    QList<Asset> rows;
    while (st.step()) {
        Asset a;
        a.primaryKey = st.int64(0);
        a.directory = st.text(1);
        a.fileName = st.text(2);
        a.kind = st.isNull(3) ? -1 : st.int64(3);
        if (!st.isNull(4)) {
            const double seconds = st.real(4);
            if (std::isfinite(seconds))
                a.dateCreated = seconds;
        }
        a.trashedState = st.isNull(5) ? 0 : st.int64(5);
        a.originalFileSize = st.isNull(6) ? 0 : std::max<qint64>(0, st.int64(6));
        rows.append(std::move(a));
    }
    // step() also ends the loop on an error; without this test a half-read table would pass for
    // the whole one.
    if (st.failed())
        return std::nullopt;
    return rows;
}

std::optional<QString> QNPhotoLibrary::deviceFilePath(const QString& directory, const QString& fileName)
{
    // The directory may hold slashes but the file name may not, and safeJoin() sees only the
    // joined path, so the name is checked here. "DCIM/100APPLE" and "IMG_0001.JPG" give
    // "/DCIM/100APPLE/IMG_0001.JPG".
    if (directory.isEmpty() || fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString relative = directory + QLatin1Char('/') + fileName;
    if (!platform::path::safeJoin(QStringLiteral("/root"), relative))
        return std::nullopt;
    return QLatin1Char('/') + relative;
}

QString QNPhotoLibrary::dateString(double secondsSince2001)
{
    // About ±3000 years: beyond that a date is garbage, not a photo's date.
    if (!std::isfinite(secondsSince2001) || std::fabs(secondsSince2001) > 1e11)
        return {};
    // 1.5 becomes 1500 + 978307200000 = 978307201500 ms. The range check above keeps the product
    // within 1e14 either way, well inside qint64.
    const qint64 msecs = qint64(std::llround(secondsSince2001 * 1000.0)) + kSecondsFrom1970To2001 * 1000;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    if (!when.isValid())
        return {};
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 QNPhotoLibrary::photoItemType(qint64 kind)
{
    switch (kind) {
    case 0: return 3;
    case 1: return 1;
    default: return 0;
    }
}

QNPhotoLibrary::DeleteResult QNPhotoLibrary::deleteAssets(const QString& path, const QList<Key>& keys)
{
    DeleteResult result;
    QNSqliteDatabase db;
    if (!db.open(path, QNSqliteDatabase::Mode::ReadWrite)) {
        result.error = QStringLiteral("cannot open the photo library");
        return result;
    }
    const Layout layout = detectLayout(db);
    if (layout == Layout::None) {
        result.error = QStringLiteral("no asset table");
        return result;
    }
    // The device's triggers call functions only it has; stand in for exactly
    // those, with functions that do nothing.
    if (!db.registerTriggerStandIns()) {
        result.error = QStringLiteral("cannot register a trigger function");
        return result;
    }
    // Deleted rows leave no readable trace in the file.
    db.exec(QStringLiteral("PRAGMA secure_delete = ON"));

    const QString table = assetTable(layout);
    Edit edit(db);
    if (!db.begin()) {
        result.error = db.lastError();
        return result;
    }
    // Created inside the transaction, so a rollback removes them too. qn_keys holds what was asked
    // for, qn_assets what still matches, qn_attributes the attribute rows of those assets.
    edit.exec(QStringLiteral("CREATE TEMP TABLE qn_keys(pk INTEGER PRIMARY KEY, dir TEXT, file TEXT)"));
    edit.exec(QStringLiteral("CREATE TEMP TABLE qn_assets(pk INTEGER PRIMARY KEY)"));
    edit.exec(QStringLiteral("CREATE TEMP TABLE qn_attributes(pk INTEGER PRIMARY KEY)"));
    if (edit.ok()) {
        // With a primary key given twice, the later entry replaces the earlier one.
        auto insert = db.prepare(QStringLiteral("INSERT OR REPLACE INTO temp.qn_keys(pk, dir, file) VALUES (?1, ?2, ?3)"));
        if (!insert.isValid())
            edit.fail();
        for (const Key& key : keys) {
            if (!edit.ok())
                break;
            insert.reset();
            insert.bind(1, key.primaryKey).bind(2, key.directory).bind(3, key.fileName);
            edit.run(insert);
        }
    }
    // A key for row 7 naming IMG_0001.JPG selects nothing if row 7 now holds IMG_0002.JPG, and
    // since the deletes below use qn_assets and not qn_keys, nothing is deleted on account of that
    // key.
    edit.exec(QStringLiteral("INSERT INTO temp.qn_assets SELECT a.Z_PK FROM %1 a JOIN temp.qn_keys k ON a.Z_PK = k.pk "
                             "WHERE (k.dir IS NULL OR a.ZDIRECTORY IS k.dir) AND (k.file IS NULL OR a.ZFILENAME IS k.file)")
                  .arg(table));
    const QString assetKeys = QStringLiteral("(SELECT pk FROM temp.qn_assets)");
    const QString attributeKeys = QStringLiteral("(SELECT pk FROM temp.qn_attributes)");

    const QString attributes = QStringLiteral("ZADDITIONALASSETATTRIBUTES");
    if (db.tableExists(attributes)) {
        // The link between an asset and its attributes may be stored on either side, so both are
        // followed; OR IGNORE drops a key found twice. This must come before the asset rows are
        // deleted, as the first query reads them.
        if (db.columnExists(table, QStringLiteral("ZADDITIONALATTRIBUTES")))
            edit.exec(QStringLiteral("INSERT OR IGNORE INTO temp.qn_attributes SELECT ZADDITIONALATTRIBUTES FROM %1 "
                                     "WHERE Z_PK IN %2 AND ZADDITIONALATTRIBUTES IS NOT NULL")
                          .arg(table, assetKeys));
        if (db.columnExists(attributes, QStringLiteral("ZASSET")))
            edit.exec(QStringLiteral("INSERT OR IGNORE INTO temp.qn_attributes SELECT Z_PK FROM %1 WHERE ZASSET IN %2")
                          .arg(attributes, assetKeys));
        for (const Link& link : kOwnedByAttributes) {
            const QString t = QLatin1String(link.table);
            const QString c = QLatin1String(link.column);
            // A DELETE on a table or column the file lacks would fail and end the whole edit, so
            // both are looked up first.
            if (db.tableExists(t) && db.columnExists(t, c))
                edit.exec(QStringLiteral("DELETE FROM %1 WHERE %2 IN %3").arg(t, c, attributeKeys));
        }
        edit.exec(QStringLiteral("DELETE FROM %1 WHERE Z_PK IN %2").arg(attributes, attributeKeys));
    }
    for (const Link& link : kOwnedByAsset) {
        const QString t = QLatin1String(link.table);
        const QString c = QLatin1String(link.column);
        if (db.tableExists(t) && db.columnExists(t, c))
            edit.exec(QStringLiteral("DELETE FROM %1 WHERE %2 IN %3").arg(t, c, assetKeys));
    }
    for (const Link& link : kClearedReferences) {
        const QString t = QLatin1String(link.table);
        const QString c = QLatin1String(link.column);
        if (db.tableExists(t) && db.columnExists(t, c))
            edit.exec(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 IN %3").arg(t, c, assetKeys));
    }
    // Many-to-many memberships (albums and the like) live in join tables
    // named "Z_<n>ASSETS" whose asset column is "Z_<m>ASSETS". Their names
    // come from the file, so only names of exactly that form are used.
    if (edit.ok()) {
        static const QRegularExpression joinName(QStringLiteral("^Z_[0-9]{1,4}ASSETS$"));
        QStringList joinTables;
        // The GLOB only narrows the list, as its * accepts anything: Z_12345ASSETS gets through it
        // and is turned away by joinName, which allows one to four digits. That matters because
        // the names go into the SQL unquoted.
        auto tables = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'Z_[0-9]*ASSETS'"));
        while (tables.step()) {
            const QString name = tables.text(0);
            if (joinName.match(name).hasMatch())
                joinTables.append(name);
        }
        for (const QString& joinTable : joinTables) {
            QStringList columns;
            auto info = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
            info.bind(1, joinTable);
            while (info.step()) {
                const QString column = info.text(0);
                if (joinName.match(column).hasMatch())
                    columns.append(column);
            }
            for (const QString& column : columns)
                edit.exec(QStringLiteral("DELETE FROM %1 WHERE %2 IN %3").arg(joinTable, column, assetKeys));
        }
    }
    edit.exec(QStringLiteral("DELETE FROM %1 WHERE Z_PK IN %2").arg(table, assetKeys));
    // Read right after the asset DELETE, while that is the last statement to have changed rows.
    // Keys that matched no row are not counted: three keys, one of them stale, give 2.
    if (edit.ok())
        result.assetsDeleted = db.changes();
    edit.exec(QStringLiteral("DROP TABLE temp.qn_keys"));
    edit.exec(QStringLiteral("DROP TABLE temp.qn_assets"));
    edit.exec(QStringLiteral("DROP TABLE temp.qn_attributes"));
    // commit() is tried only when no step has failed, so the message comes from the commit if edit
    // is still ok and otherwise from the step that failed first.
    if (!edit.ok() || !db.commit()) {
        result.error = edit.ok() ? db.lastError() : edit.error();
        result.assetsDeleted = 0;
        db.rollback();
        return result;
    }
    // The freed pages leave the file; a failure here loses nothing (the
    // edit is committed), so it does not fail the deletion.
    if (!db.vacuum())
        qWarning("photo library: VACUUM failed: %s", qPrintable(db.lastError()));
    // Fold the -wal into the main file: the main file alone is the library
    // that goes back to the device.
    auto checkpoint = db.prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!checkpoint.step() || checkpoint.int64(0) != 0) {
        result.error = QStringLiteral("the edit could not be folded into the main file");
        return result;
    }
    // SQLite does not fully close a connection that still has a live statement, so this one is
    // released before close().
    checkpoint = {};
    db.close();
    const QFileInfo wal(path + QStringLiteral("-wal"));
    // A truncated log may remain as an empty file, which holds nothing; one with content means the
    // main file alone may not be complete.
    if (wal.exists() && wal.size() > 0) {
        result.error = QStringLiteral("a -wal is left beside the edited library");
        return result;
    }
    result.ok = true;
    return result;
}
