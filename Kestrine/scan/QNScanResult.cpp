#include "Kestrine/scan/QNScanResult.h"

#include "Kestrine/scan/QNScanNotifications.h"

namespace T = QNScanTypes;

bool QNScanResult::contains(const QString& key) const {
    if (key == T::kJunkFiles)
        return junkFiles.has_value();
    if (key == T::kPhotos)
        return photos.has_value();
    if (key == T::kLargeFiles)
        return largeFiles.has_value();
    if (key == T::kApps)
        return apps.has_value();
    return false;
}

QStringList QNScanResult::allKeys() const {
    QStringList keys;
    for (const QString& key : T::kAll)
        if (contains(key))
            keys.append(key);
    return keys;
}

QVariant QNScanResult::value(const QString& key) const {
    if (key == T::kJunkFiles && junkFiles)
        return QVariant::fromValue(*junkFiles);
    if (key == T::kPhotos && photos)
        return QVariant::fromValue(*photos);
    if (key == T::kLargeFiles && largeFiles)
        return QVariant::fromValue(*largeFiles);
    if (key == T::kApps && apps)
        return QVariant::fromValue(*apps);
    return {};
}

qint64 QNScanResult::count(const QString& key) const {
    if (key == T::kJunkFiles && junkFiles)
        return junkFiles->size();
    if (key == T::kPhotos && photos)
        return photos->size();
    if (key == T::kLargeFiles && largeFiles)
        return largeFiles->size();
    if (key == T::kApps && apps)
        return apps->size();
    return 0;
}
