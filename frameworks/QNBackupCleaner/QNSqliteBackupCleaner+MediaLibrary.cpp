#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "platform/data/Path.h"

#include <QDateTime>
#include <QStringList>

// The device's media library ("MediaLibrary.sqlitedb"): one media item per
// file the library keeps on the device. A file's device path is its base
// location's folder ("iTunes_Control/Music/F00") and its own location
// ("KQWE.mp3"): "/iTunes_Control/Music/F00/KQWE.mp3".

namespace {

// Where the library keeps its files ("F00", "F01" ... below it).
const QString kMediaFolders = QStringLiteral("/iTunes_Control/Music/");

// Library times are seconds since 1970; 0 or none: no date.
QString dateText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The first of the named columns the table has, as "alias.column", or "0".
QString firstColumn(QNSqliteDatabase& db, const QString& table, const QString& alias, const QStringList& names)
{
    for (const QString& name : names)
        if (db.columnExists(table, name))
            return alias + QLatin1Char('.') + name;
    return QStringLiteral("0");
}

}  // namespace

QNSqliteBackupCleaner::MediaItemList QNSqliteBackupCleaner::searchMediaLibrary(const QString& localMediaLibraryPath)
{
    MediaItemList items;
    if (localMediaLibraryPath.isEmpty())
        return items;
    QNSqliteDatabase db;
    if (!db.open(localMediaLibraryPath, QNSqliteDatabase::Mode::ReadOnly, &cancelled_))
        return items;
    for (const auto& [table, column] : {std::pair{"item", "item_pid"}, {"item", "base_location_id"},
                                        {"item_extra", "item_pid"}, {"item_extra", "location"},
                                        {"base_location", "base_location_id"}, {"base_location", "path"}})
        if (!db.columnExists(QLatin1String(table), QLatin1String(column)))
            return items;

    // Column names are ours (never the file's): the layouts differ between
    // system versions, so take what this library has.
    const QString title = firstColumn(db, QStringLiteral("item_extra"), QStringLiteral("e"), {QStringLiteral("title")});
    const QString size = firstColumn(db, QStringLiteral("item_extra"), QStringLiteral("e"), {QStringLiteral("file_size")});
    const QString modified =
        firstColumn(db, QStringLiteral("item_extra"), QStringLiteral("e"), {QStringLiteral("date_modified")});
    QString created = firstColumn(db, QStringLiteral("item_extra"), QStringLiteral("e"), {QStringLiteral("date_created")});
    if (created == QLatin1String("0"))
        created = firstColumn(db, QStringLiteral("item"), QStringLiteral("i"),
                              {QStringLiteral("date_added"), QStringLiteral("date_downloaded")});

    auto statement = db.prepare(QStringLiteral("SELECT e.location, b.path, %1, %2, %3, %4 FROM item i "
                                               "JOIN item_extra e ON e.item_pid = i.item_pid "
                                               "JOIN base_location b ON b.base_location_id = i.base_location_id "
                                               "ORDER BY i.item_pid")
                                    .arg(title, size, created, modified));
    if (!statement.isValid())
        return items;
    while (statement.step()) {
        if (isCancelled())
            break;
        const QString location = statement.text(0);
        if (location.isEmpty())
            continue;  // not on the device
        // Both parts come from the file: each must stay a plain relative path,
        // so the answer names a file inside its base folder and nothing else.
        const auto folder = platform::path::safeJoinDevicePath(QStringLiteral("/"), statement.text(1));
        if (!folder || !folder->startsWith(kMediaFolders))
            continue;  // not one of the library's own folders (the camera roll, the photo database ...)
        const auto devicePath = platform::path::safeJoin(*folder, location);
        if (!devicePath)
            continue;
        auto item = std::make_shared<QNMediaItem>();
        item->setStSrcFilePath(*devicePath);
        item->setTitle(statement.text(2));
        item->setFileSize(qMax<qint64>(0, statement.int64(3)));
        const QString mtime = dateText(statement.int64(5));
        const QString birth = dateText(statement.int64(4));
        item->setStMtime(mtime);
        item->setStBirthtime(birth.isEmpty() ? mtime : birth);
        items.append(item);
    }
    // A library damaged past its first pages answers as one that does not
    // open, not with the rows before the damage.
    if (statement.failed())
        return {};
    return items;
}
