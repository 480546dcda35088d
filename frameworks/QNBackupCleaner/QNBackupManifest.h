#pragma once

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The file list of a device backup: Manifest.db ("Files": fileID, domain,
// relativePath, flags, file) beside Manifest.plist. Files live at
// "<backup>/<first two hex digits>/<fileID>". Everything here is untrusted:
// a fileID that is not 40 hex digits, or a stored file that is not a plain
// file, is treated as absent. Not thread-safe.
class QNBackupManifest {
public:
    struct Entry {
        QString fileID;
        QString domain;
        QString relativePath;
        int flags = 0;  // 1 file, 2 folder, 4 link
    };

    // Changes written back by apply(): a file whose content was replaced, and
    // files taken out of the backup.
    struct FileUpdate {
        QString fileID;
        qint64 size = 0;
        QDateTime lastModified;
    };

    QNBackupManifest() = default;
    QNBackupManifest(const QNBackupManifest&) = delete;
    QNBackupManifest& operator=(const QNBackupManifest&) = delete;

    // False when there is no readable Manifest.db. Lookups end early once
    // `cancel` (may be null) is set.
    bool open(const QString& backupRoot, const std::atomic<bool>* cancel = nullptr);
    void close();
    bool isOpen() const;
    const QString& backupRoot() const { return root_; }

    // Manifest.plist says "IsEncrypted" (a missing or unreadable plist counts as
    // not encrypted only when Manifest.db opens).
    static bool isEncrypted(const QString& backupRoot);

    static bool isValidFileID(const QString& fileID);

    // The file entry (flags 1) of that domain and path.
    std::optional<Entry> find(const QString& domain, const QString& relativePath);
    // Every file entry of a domain whose path starts with `prefix`, by path:
    // one pass over the manifest, for callers that look up many paths (a
    // query per path would cost what the manifest's plan makes of it).
    QHash<QString, Entry> filesByPath(const QString& domain, const QString& prefix);
    // File entries of a domain whose path ends with `suffix` (several accounts
    // of one app keep one store each).
    QList<Entry> findEndingWith(const QString& domain, const QString& suffix);
    // File entries of a domain anywhere under a folder whose path ends with
    // `folderSuffix` ("Media/<id>": every generation folder of that media).
    QList<Entry> findUnderFolder(const QString& domain, const QString& folderSuffix);

    // The stored file of an entry inside the backup, or a null QString when the
    // fileID is malformed or the file is missing, a link or not a plain file.
    QString storedFilePath(const Entry& entry) const;
    QString storedFilePath(const QString& fileID) const;

    // Resolves a path as a device database names it ("~/Library/SMS/…",
    // "/var/mobile/Library/…", "Library/…") to the stored file of `domain`.
    // Null when the path is malformed, leaves its domain or is not in the backup.
    QString resolveDevicePath(const QString& domain, const QString& devicePath);
    std::optional<Entry> findDevicePath(const QString& domain, const QString& devicePath);

    // Writes updates and removals in one transaction of Manifest.db.
    bool apply(const QList<FileUpdate>& updates, const QStringList& removedFileIDs);
    // The same on a copy of Manifest.db written to `path` (one file, no log
    // beside it); the backup's own manifest is left as it is.
    bool writeEditedCopy(const QString& path, const QList<FileUpdate>& updates, const QStringList& removedFileIDs);

    // An edit of a backup is written beside it first, in editFolder(): the new
    // stored files (named by fileID), the new Manifest.db, and last its
    // commit marker listing the fileIDs it takes out. Once the marker is
    // there the edit only goes forward. finishInterruptedEdit() drops an
    // edit without a marker and finishes one with it (`step` runs before
    // each move; tests end the process there); false when the backup could
    // not be made whole. Nothing outside the backup folder is touched.
    static QString editFolder(const QString& backupRoot);
    static QString editCommitMarker(const QString& backupRoot);
    static bool finishInterruptedEdit(const QString& backupRoot, const std::function<void()>& step = {});

    // The archived file record with Size and LastModified replaced; works on
    // dictionary archives and on archives of a file-record class alike. Null on
    // anything that is not a keyed archive.
    static QByteArray patchFileRecord(const QByteArray& archive, qint64 size, const QDateTime& lastModified);

private:
    static bool applyTo(QNSqliteDatabase& rw, const QList<FileUpdate>& updates, const QStringList& removedFileIDs);

    QString root_;
    const std::atomic<bool>* cancel_ = nullptr;
    QNSqliteDatabase db_;
};
