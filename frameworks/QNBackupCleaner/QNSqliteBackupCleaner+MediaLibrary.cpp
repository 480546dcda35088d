#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

// Not built yet: the media library.

QNSqliteBackupCleaner::MediaItemList QNSqliteBackupCleaner::searchMediaLibrary(const QString& /*localMediaLibraryPath*/)
{
    return {};
}
