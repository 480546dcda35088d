#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The on-disk layout of a device backup, as a computer keeps it:
//   <dir>/Info.plist       device identity and the time of the backup
//   <dir>/Manifest.plist   "IsEncrypted", the device's lockdown values, apps
//   <dir>/Status.plist     "SnapshotState": "finished" only once complete
//   <dir>/Manifest.db      table Files (fileID, domain, relativePath, flags,
//                          file = keyed-archived file record), table Properties
//   <dir>/<xx>/<fileID>    each file's content; fileID = SHA-1 of
//                          "<domain>-<relativePath>", xx its first two digits
namespace QNBackupLayout {

// Manifest.db "flags".
enum EntryFlags : int { kFlagFile = 1, kFlagFolder = 2, kFlagLink = 4 };

inline const QString kInfoPlist = QStringLiteral("Info.plist");
inline const QString kManifestPlist = QStringLiteral("Manifest.plist");
inline const QString kStatusPlist = QStringLiteral("Status.plist");
inline const QString kManifestDb = QStringLiteral("Manifest.db");
inline const QString kSnapshotFinished = QStringLiteral("finished");

// 40 lower-case hex digits.
QString fileID(const QString& domain, const QString& relativePath);
bool isFileID(const QString& text);
// "<xx>/<fileID>" below the backup folder.
QString storedFilePath(const QString& fileID);

// The archived file record of a Files row: an object of class "MBFile" with
// the stat values below ("RelativePath" and "Target" as object references).
struct FileRecord {
    QString relativePath;
    QString target;  // links only
    qint64 size = 0;
    qint64 lastModified = 0;  // seconds since 1970
    qint64 lastStatusChange = 0;
    qint64 birth = 0;
    qint64 inode = 0;
    int mode = 0;  // st_mode, type bits included
    int userID = 501;
    int groupID = 501;
    int protectionClass = 3;
};
QByteArray encodeFileRecord(const FileRecord& record);
// Nullopt for anything but a well-formed record (the blob is untrusted).
std::optional<FileRecord> decodeFileRecord(const QByteArray& blob);

// Swaps two paths at once (the newer kernels), else in two renames; a plain
// move when nothing is at `b`. A finished backup takes an earlier one's place so.
bool exchangePaths(const QByteArray& a, const QByteArray& b);

}  // namespace QNBackupLayout
