// Library videos in the large-file manager: removed from the device one by
// one, then the device's photo database loses their rows; only once that is
// written back are they marked deleted and their scratch copies dropped.
#include "Kestrine/managers/QNRemoveLargeFiles.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/managers/QNPhotoOperations.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/data/Path.h"

#include <QFileInfo>

bool QNRemoveLargeFiles::exportPhotoItem(QNPelmaraDelegate* device, QNExportWriter& writer, const QNPhotoItem& item) {
    return QNPhotoOperations::exportPhotoItem(deviceCalls_, device, item, writer);
}

bool QNRemoveLargeFiles::deletePhotoItem(QNPelmaraDelegate* device, const QNPhotoItem& item) {
    if (item.isDeleted())
        return true;
    const QString devicePath = item.deviceFilePath();
    // Only the photo's own files: a path from the device's database decides
    // what is removed there.
    const bool ok = QNPhotoOperations::isOwnPhotoPath(devicePath) && deviceCalls_.removeOnDevice(device, devicePath);
    const QString thumb = item.deviceThumbFilePath();
    if (device && !thumb.isEmpty()) {
        const QString folder = QNPhotoOperations::ownThumbnailFolder(thumb, devicePath);
        if (!folder.isEmpty()) {
            device->removeFilePath(thumb);
            device->removeFilePath(folder);
        }
    }
    return ok;
}

bool QNRemoveLargeFiles::rewritePhotoDatabase(QNPelmaraDelegate* device, const QNPhotoItemPtrList& deleted) {
    const QString database = QNCommonUtilities::localPhotoSqliteFilePath();
    if (deleted.isEmpty() || database.isEmpty() || !QFileInfo::exists(database))
        return true;  // nothing to rewrite
    const auto cleaner = QNBackupCleaner::defaultBackupCleaner();
    const auto result = QNPhotoOperations::rewritePhotoDatabase(device, cleaner.get(), deleted, database);
    if (!result.succeeded())
        return false;
    const QString scratch = QNCommonUtilities::photosScratchFolder();
    for (const auto& item : deleted) {
        item->setIsDeleted(true);
        for (const QString& local : {item->localFilePath(), item->localThumbFilePath()}) {
            if (!local.isEmpty() && QNPhotoOperations::isScratchCopy(local))
                platform::path::removeTreeConfined(scratch, local);
        }
    }
    return true;
}
