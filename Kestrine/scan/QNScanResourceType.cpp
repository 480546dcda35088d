#include "Kestrine/scan/QNScanResourceType.h"

#include "Kestrine/scan/QNScanNotifications.h"

QNScanResourceType& QNScanResourceType::defaultScanResourceType() {
    static QNScanResourceType shared;  // created once, never released
    return shared;
}

bool QNScanResourceType::parseScanTypeArguments(const QStringList* request) {
    if (!request)
        return false;
    reset();
    return parseRemoteDevice(*request);
}

void QNScanResourceType::reset() {
    for (auto* flag : {&junkFiles_, &tempFiles_, &photos_, &largeFiles_, &apps_, &all_})
        flag->store(false);
}

bool QNScanResourceType::parseRemoteDevice(const QStringList& request) {
    if (request.isEmpty())
        return false;
    namespace T = QNScanTypes;
    const bool junk = request.contains(T::kJunkFiles, Qt::CaseSensitive);
    const bool temp = request.contains(T::kTempFiles, Qt::CaseSensitive);
    const bool photos = request.contains(T::kPhotos, Qt::CaseSensitive);
    const bool large = request.contains(T::kLargeFiles, Qt::CaseSensitive);
    const bool apps = request.contains(T::kApps, Qt::CaseSensitive);
    junkFiles_.store(junk);
    tempFiles_.store(temp);
    photos_.store(photos);
    largeFiles_.store(large);
    apps_.store(apps);
    all_.store(junk && temp && photos && large && apps);
    return junk || temp || photos || large || apps;
}
