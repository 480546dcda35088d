#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

// Not built yet: the photo and media-library side.

QNSqliteBackupCleaner::PhotoItemList QNSqliteBackupCleaner::searchPhotos(const QString& /*localPhotosSqlitePath*/)
{
    return {};
}

QNSqliteBackupCleaner::MediaItemList QNSqliteBackupCleaner::searchMediaLibrary(const QString& /*localMediaLibraryPath*/)
{
    return {};
}

bool QNSqliteBackupCleaner::delPhotoItems(const PhotoItemList& /*items*/, const QString& /*photosPath*/)
{
    return false;
}

