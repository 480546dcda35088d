#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QNSqliteDatabase;

// A device photo library ("Photos.sqlite"), read and edited as untrusted
// input. Knows the current layout (table ZASSET) and the older one
// (ZGENERICASSET). A -wal beside the file is part of the library. Depends on
// no cleaner object: the device's photo scan and the search of a backup both
// use it. Not thread-safe: one object per worker.
class QNPhotoLibrary {
public:
    enum class Layout { None, Asset, GenericAsset };

    // One row of the asset table, as stored: directory and file name are
    // untrusted (see deviceFilePath()).
    struct Asset {
        qint64 primaryKey = 0;        // Z_PK
        QString directory;            // ZDIRECTORY, e.g. "DCIM/100APPLE"
        QString fileName;             // ZFILENAME
        qint64 kind = -1;             // ZKIND: 0 photo, 1 video
        // ZDATECREATED, seconds since 2001-01-01 00:00 UTC; nullopt when unset
        // or not a usable number.
        std::optional<double> dateCreated;
        qint64 trashedState = 0;      // ZTRASHEDSTATE (0 when the layout has none)
        qint64 originalFileSize = 0;  // ZADDITIONALASSETATTRIBUTES.ZORIGINALFILESIZE, 0 when unknown
    };

    // A row to delete. With a directory and file name the row is deleted only
    // when it still names that file, so a key from an older read never takes
    // another photo with it.
    struct Key {
        qint64 primaryKey = 0;
        QString directory;  // null: not compared
        QString fileName;   // null: not compared
    };

    struct DeleteResult {
        bool ok = false;
        qint64 assetsDeleted = 0;
        QString error;  // never holds a name from the database
    };

    QNPhotoLibrary();
    ~QNPhotoLibrary();
    QNPhotoLibrary(const QNPhotoLibrary&) = delete;
    QNPhotoLibrary& operator=(const QNPhotoLibrary&) = delete;

    // Read-only; false for a file that is no database or has no asset table.
    // Its reading ends early once `cancel` (may be null) is set.
    bool openForReading(const QString& path, const std::atomic<bool>* cancel = nullptr);
    void close();
    Layout layout() const { return layout_; }

    // Every row in date order (undated last), then by key; nullopt when the
    // table cannot be read.
    std::optional<QList<Asset>> assets();

    // Deletes the rows of `keys` and the rows that belong to them (additional
    // attributes and what hangs off them, resources, faces, album
    // memberships; album key photos are cleared) in one transaction, with
    // do-nothing stand-ins for the functions the file's triggers call
    // (QNSqliteDatabase::triggerFunctions()). Then vacuums, so nothing of the
    // deleted rows stays in the file, and folds the -wal into the main file,
    // so that only the main file is left. Any error rolls the edit back: ok
    // false, the library's content unchanged.
    static DeleteResult deleteAssets(const QString& path, const QList<Key>& keys);

    // "/" + directory + "/" + file name, or nullopt when either is empty, holds
    // NUL, a "." or ".." component, an empty component, a leading "/", or (the
    // file name) a "/": such a path would not name one file below the root.
    static std::optional<QString> deviceFilePath(const QString& directory, const QString& fileName);
    // Local time "yyyy-MM-dd HH:mm:ss"; a null string for a date out of range.
    static QString dateString(double secondsSince2001);
    // ZKIND → photo item type: 0 → 3 (image), 1 → 1 (video), others 0 (dropped by the scan).
    static qint64 photoItemType(qint64 kind);

private:
    static Layout detectLayout(QNSqliteDatabase& db);

    std::unique_ptr<QNSqliteDatabase> db_;
    Layout layout_ = Layout::None;
};
