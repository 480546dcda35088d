#include "frameworks/QNBackupCleaner/QNPhotoLibrary.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

#include "platform/data/Path.h"

#include <QtDebug>

QNSqliteBackupCleaner::PhotoItemList QNSqliteBackupCleaner::searchPhotos(const QString& localPhotosSqlitePath)
{
    QNPhotoLibrary library;
    if (!library.openForReading(localPhotosSqlitePath, &cancelled_))
        return {};
    const auto assets = library.assets();
    if (!assets)
        return {};
    PhotoItemList items;
    items.reserve(assets->size());
    for (const QNPhotoLibrary::Asset& asset : *assets) {
        // Names from the database are untrusted: one that names no single
        // file below the device's root is skipped, and not written to the log.
        const auto path = QNPhotoLibrary::deviceFilePath(asset.directory, asset.fileName);
        if (!path) {
            qWarning("photo library: row %lld skipped, its directory or file name is unusable", asset.primaryKey);
            continue;
        }
        auto item = std::make_shared<QNPhotoItem>();
        item->setAssetPrimaryKey(asset.primaryKey);
        item->setDeviceFilePath(*path);
        item->setPhotoItemType(QNPhotoLibrary::photoItemType(asset.kind));
        if (asset.dateCreated)
            item->setStrCreateDate(QNPhotoLibrary::dateString(*asset.dateCreated));
        item->setNumOriginalFileSize(asset.originalFileSize);
        items.append(std::move(item));
    }
    return items;
}

bool QNSqliteBackupCleaner::delPhotoItems(const PhotoItemList& items, const QString& photosPath)
{
    QList<QNPhotoLibrary::Key> keys;
    keys.reserve(items.size());
    for (const auto& item : items) {
        // Null items and items without a positive row key are passed over; they do not fail the
        // call.
        if (!item || item->assetPrimaryKey() <= 0)
            continue;
        // The row must still name the item's file (see QNPhotoLibrary::Key).
        const QString path = item->deviceFilePath();
        QNPhotoLibrary::Key key;
        key.primaryKey = item->assetPrimaryKey();
        const QString file = platform::path::lastPathComponent(path);
        QString directory = platform::path::stringByDeletingLastPathComponent(path);
        // Leading slashes are dropped to get a relative directory: "/DCIM/100APPLE/IMG_1.JPG"
        // becomes "DCIM/100APPLE" and "IMG_1.JPG".
        while (directory.startsWith(QLatin1Char('/')))
            directory.remove(0, 1);
        key.directory = directory;
        key.fileName = file;
        keys.append(key);
    }
    // Nothing from a photo library: nothing was edited.
    if (keys.isEmpty())
        return false;
    const QNPhotoLibrary::DeleteResult result = QNPhotoLibrary::deleteAssets(photosPath, keys);
    if (!result.ok)
        qWarning("photo library: the deletion was rolled back: %s", qPrintable(result.error));
    return result.ok;
}
