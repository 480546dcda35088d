#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

// Photos and videos of the camera roll in a backup (CameraRollDomain
// "Media/PhotoData/Photos.sqlite", files in "Media/DCIM").

using namespace QNBackupKinds;

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchPhotoVideo()
{
    return {};
}

bool QNSqliteBackupCleaner::delAllPhotoVideo()
{
    return false;
}

bool QNSqliteBackupCleaner::delSomePhotoVideo(const RecordList& records)
{
    return records.isEmpty();
}
