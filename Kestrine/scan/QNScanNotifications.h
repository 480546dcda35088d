#pragma once

#include <QString>
#include <QStringList>

// The scan-type names of a request and the keys of the scan result.
namespace QNScanTypes {
inline const QString kJunkFiles = QStringLiteral("JunkFiles");
inline const QString kTempFiles = QStringLiteral("TempFiles");
inline const QString kPhotos = QStringLiteral("Photos");
inline const QString kLargeFiles = QStringLiteral("LargeFiles");
inline const QString kApps = QStringLiteral("Apps");
// In the order the worker runs them.
inline const QStringList kAll = {kJunkFiles, kTempFiles, kPhotos, kLargeFiles, kApps};
}  // namespace QNScanTypes

// What the scan sheet posts on the main thread, with itself as object and no
// user information: "Begin" or "Stop" followed by a type name around each
// step, and the two below around a quick scan.
namespace QNScanNotifications {
inline const QString kBegin = QStringLiteral("Begin");
inline const QString kStop = QStringLiteral("Stop");
inline const QString kBeginRemoteDevice = QStringLiteral("BeginRemoteDevice");
inline const QString kBeginRemoteStop = QStringLiteral("BeginRemoteStop");
inline QString beginName(const QString& type) { return kBegin + type; }
inline QString stopName(const QString& type) { return kStop + type; }

// Progress of the parse steps: posted synchronously on the worker, object the
// scan sheet, user information {"srd": text}.
inline const QString kScanProgressInfo = QStringLiteral("scanProgessInfo");
inline const QString kScanResultDetail = QStringLiteral("srd");
}  // namespace QNScanNotifications
