/*
 * Builds file records and video items in memory from a device path and a size, so that a test
 * needs no scan to get them.
 */
#pragma once

#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/scan/QNScanResult.h"

#include <memory>

inline std::shared_ptr<QNDeviceFileRecord> fileRecord(const QString& devicePath, qint64 size,
                                                      bool preparedThumb = true) {
    auto r = QNDeviceFileRecord::create();
    r->setStSrcFilePath(devicePath);
    r->setFileSize(size);
    /* The type is worked out from the path, so a test chooses it through the path it passes. */
    r->setMDeviceFileRecType(QNDeviceFileRecord::deviceFileRecType(devicePath));
    r->setIsSelected(false);
    r->setIsPreparedAlias(true);
    r->setIsPreparedThumbImage(preparedThumb);
    return r;
}

inline std::shared_ptr<QNPhotoItem> videoItem(const QString& devicePath, qint64 size, bool deleted = false) {
    auto p = std::make_shared<QNPhotoItem>();
    p->setDeviceFilePath(devicePath);
    p->setPhotoItemType(QNPhotoItem::kTypeVideo);
    p->setNumOriginalFileSize(size);
    p->setIsDeleted(deleted);
    return p;
}
