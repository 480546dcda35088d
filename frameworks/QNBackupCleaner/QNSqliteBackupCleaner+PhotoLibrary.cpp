#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

// Not built yet: the photo library.

QNSqliteBackupCleaner::PhotoItemList QNSqliteBackupCleaner::searchPhotos(const QString& /*localPhotosSqlitePath*/)
{
    return {};
}

bool QNSqliteBackupCleaner::delPhotoItems(const PhotoItemList& /*items*/, const QString& /*photosPath*/)
{
    return false;
}

