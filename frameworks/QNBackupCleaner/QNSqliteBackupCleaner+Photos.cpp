#include "frameworks/QNBackupCleaner/QNBackupKinds.h"
#include "frameworks/QNBackupCleaner/QNPhotoLibrary.h"

#include <QSet>

// Photos and videos of the camera roll in a backup: CameraRollDomain
// "Media/PhotoData/Photos.sqlite", originals in "Media/DCIM", thumbnails in
// "Media/PhotoData/Thumbnails/V2/<original's path>/".

using namespace QNBackupKinds;

namespace {

const QString kCameraRoll = QStringLiteral("CameraRollDomain");
const QString kPhotos = QStringLiteral("Media/PhotoData/Photos.sqlite");
const QString kDirectory = QStringLiteral("directory");
const QString kFileName = QStringLiteral("fileName");

Store* photoStore(QNBackupSession* s)
{
    if (!s)
        return nullptr;
    return s->database(kCameraRoll, kPhotos);
}

// A store used in place is read from the backup's own file; otherwise the working copy is the
// current one.
QString storePath(const Store& store, QNBackupSession* s)
{
    return store.inPlace ? s->manifest().storedFilePath(store.entry) : store.workPath;
}

// The camera roll's files in the backup, read in one pass: a library of
// tens of thousands of photos looks up three paths each.
using MediaFiles = QHash<QString, QNBackupManifest::Entry>;

MediaFiles mediaFiles(QNBackupSession* s)
{
    return s->manifest().filesByPath(kCameraRoll, QStringLiteral("Media/"));
}

// The original and its thumbnails, as manifest entries.
QList<QNBackupManifest::Entry> assetFiles(const MediaFiles& files, const QString& devicePath)
{
    QList<QNBackupManifest::Entry> out;
    if (const auto original = files.constFind(QStringLiteral("Media") + devicePath); original != files.cend())
        out.append(*original);
    const QString thumbs = QStringLiteral("Media/PhotoData/Thumbnails/V2") + devicePath + QLatin1Char('/');
    for (const char* name : {"5005.JPG", "5003.JPG"})
        if (const auto thumb = files.constFind(thumbs + QString::fromLatin1(name)); thumb != files.cend())
            out.append(*thumb);
    return out;
}

// Nullopt means the library could not be read, which callers must keep apart from an empty
// library.
std::optional<QList<QNPhotoLibrary::Asset>> readAssets(QNBackupSession* s, Store& store)
{
    QNPhotoLibrary library;
    if (!library.openForReading(storePath(store, s)))
        return std::nullopt;
    return library.assets();
}

// A live photo's movie lies beside it under the same name with ".MOV" and
// has no row of its own; a movie that a row names is a video of its own.
std::optional<QString> liveMovie(const QString& devicePath, const QSet<QString>& rowPaths)
{
    const qsizetype dot = devicePath.lastIndexOf(QLatin1Char('.'));
    if (dot <= devicePath.lastIndexOf(QLatin1Char('/')) ||
        devicePath.mid(dot).compare(QLatin1String(".MOV"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const QString movie = devicePath.left(dot) + QStringLiteral(".MOV");
    if (rowPaths.contains(movie))
        return std::nullopt;
    return movie;
}

bool deleteAssets(QNBackupSession* s, Store* store, const QList<QNPhotoLibrary::Key>& keys)
{
    if (!store || !s->ensureWritable(*store))
        return false;
    QSet<QString> rowPaths;
    if (const auto assets = readAssets(s, *store))
        for (const auto& a : *assets)
            if (const auto path = QNPhotoLibrary::deviceFilePath(a.directory, a.fileName))
                rowPaths.insert(*path);
    QStringList files;
    const MediaFiles media = mediaFiles(s);
    for (const auto& key : keys)
        if (const auto path = QNPhotoLibrary::deviceFilePath(key.directory, key.fileName)) {
            for (const auto& e : assetFiles(media, *path))
                files.append(e.fileID);
            if (const auto movie = liveMovie(*path, rowPaths))
                if (const auto e = media.constFind(QStringLiteral("Media") + *movie); e != media.cend())
                    files.append(e->fileID);
        }
    if (!QNPhotoLibrary::deleteAssets(store->workPath, keys).ok)
        return false;
    s->markEdited(*store, files);
    return true;
}

}  // namespace

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchPhotoVideo()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = photoStore(session);
    const auto assets = store ? readAssets(session, *store) : std::nullopt;
    if (!assets)
        return {};
    const MediaFiles media = mediaFiles(session);
    RecordList out;
    for (const QNPhotoLibrary::Asset& asset : *assets) {
        if (isCancelled())
            break;
        // A row whose names do not make one file below the media root is left out.
        const auto path = QNPhotoLibrary::deviceFilePath(asset.directory, asset.fileName);
        if (!path)
            continue;
        const bool video = asset.kind == 1;
        QVariantMap v{{QStringLiteral("createDate"), asset.dateCreated ? QNPhotoLibrary::dateString(*asset.dateCreated) : QVariant()},
                      {QStringLiteral("isVideo"), video},
                      {QStringLiteral("deviceFilePath"), *path},
                      {kDirectory, asset.directory},
                      {kFileName, asset.fileName},
                      {QStringLiteral("fileSize"), asset.originalFileSize}};
        const auto files = assetFiles(media, *path);
        for (const auto& e : files) {
            const QString local = session->manifest().storedFilePath(e);
            if (local.isEmpty())
                continue;
            if (e.relativePath.contains(QLatin1String("/Thumbnails/"))) {
                if (!v.contains(QStringLiteral("imgFilePath")))
                    v.insert(QStringLiteral("imgFilePath"), local);
            } else {
                v.insert(QStringLiteral("fileFullPath"), local);
            }
        }
        if (!v.contains(QStringLiteral("imgFilePath")) && !video && v.contains(QStringLiteral("fileFullPath")))
            v.insert(QStringLiteral("imgFilePath"), v.value(QStringLiteral("fileFullPath")));
        out.append(QNBackupSession::makeRecord(QStringLiteral("pveo"), *store, asset.primaryKey, std::move(v)));
    }
    return out;
}

// An empty library counts as success without any edit, while one that cannot be read is a failure.
bool QNSqliteBackupCleaner::delAllPhotoVideo()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = photoStore(session);
    const auto assets = store ? readAssets(session, *store) : std::nullopt;
    if (!assets)
        return false;
    QList<QNPhotoLibrary::Key> keys;
    for (const auto& a : *assets)
        keys.append({a.primaryKey, a.directory, a.fileName});
    return keys.isEmpty() || deleteAssets(session, store, keys);
}

// An empty list succeeds before the lock is taken or the store opened.
bool QNSqliteBackupCleaner::delSomePhotoVideo(const RecordList& records)
{
    if (records.isEmpty())
        return true;
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = photoStore(session);
    if (!store)
        return false;
    QList<QNPhotoLibrary::Key> keys;
    for (const auto& r : records) {
        // Null records and records of other kinds are passed over; if nothing else is in the list,
        // the call succeeds without an edit.
        if (!r || r->kind() != QLatin1String("pveo"))
            continue;
        // A record of another store (or backup) is refused, not skipped.
        if (r->stringValue(QNBackupSession::kStoreID) != store->id)
            return false;
        // The row is deleted only while it still names the record's file.
        keys.append({r->value(QNBackupSession::kPrimaryKey).toLongLong(), r->stringValue(kDirectory), r->stringValue(kFileName)});
    }
    return keys.isEmpty() || deleteAssets(session, store, keys);
}
