// The app step of the scan worker.
#include "Kestrine/scan/QNScanResource.h"

#include "Kestrine/scan/QNAppParser.h"

void QNScanResource::parseApps() {
    QNAppEntryList list = QNAppParser::parseApps(parseContext());
    // An empty list is not stored, so the apps entry stays as the reset at the start of the worker
    // left it.
    if (!list.isEmpty())
        withResult([&](QNScanResult& r) { r.apps = std::move(list); });
}

QImage QNScanResource::appIcon(const QString& bundleIdentifier) {
    return QNAppParser::appIcon(bundleIdentifier);
}
