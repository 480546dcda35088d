#pragma once

#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/scan/QNItemContainer.h"
#include "Kestrine/scan/QNJunkCategory.h"

#include <QList>
#include <QMetaType>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <variant>

class QNDeviceFileRecord;

// Photo date groups, each holding QNPhotoItem images.
using QNPhotoGroupList = QList<std::shared_ptr<QNItemContainer>>;
// A large file: a library video or a device file record.
using QNLargeFileItem = std::variant<std::shared_ptr<QNPhotoItem>, std::shared_ptr<QNDeviceFileRecord>>;
using QNLargeFileList = QList<QNLargeFileItem>;
// One installed app: the framework's information with every key as delivered,
// plus its icon (QImage) under "appIcon".
using QNAppEntry = QVariantMap;
using QNAppEntryList = QList<QNAppEntry>;

// The scan result, keyed like the dictionary it stands for: a missing key
// means not requested, nothing found, or the step did not complete. The
// items in the lists are the very objects the windows show and change.
struct QNScanResult {
    std::optional<QNJunkCategoryList> junkFiles;   // "JunkFiles": five categories
    std::optional<QNPhotoGroupList> photos;        // "Photos": one group per date
    std::optional<QNLargeFileList> largeFiles;     // "LargeFiles": videos first
    std::optional<QNAppEntryList> apps;            // "Apps"

    bool contains(const QString& key) const;
    // The keys present, in the fixed order.
    QStringList allKeys() const;
    // The list under a key, boxed (QNJunkCategoryList, QNPhotoGroupList,
    // QNLargeFileList, QNAppEntryList); invalid when absent.
    QVariant value(const QString& key) const;
    qint64 count(const QString& key) const;
    void removeAllObjects() {
        junkFiles.reset();
        photos.reset();
        largeFiles.reset();
        apps.reset();
    }
};

Q_DECLARE_METATYPE(QNPhotoGroupList)
Q_DECLARE_METATYPE(QNLargeFileList)
Q_DECLARE_METATYPE(QNAppEntryList)
Q_DECLARE_METATYPE(QNScanResult)
