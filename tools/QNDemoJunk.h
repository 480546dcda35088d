#pragma once

#include <QDateTime>
#include <QString>

// The junk of the demo device: files in the folders a scan reads as junk
// (downloads, user storage, photo caches, files of a failed sync) and extra
// diagnostic reports, some with the same name in different folders.
namespace QNDemoJunk {

// Writes below the device's media root and its crash-report root; `base` is
// the earliest file time. False with `error` set on a write failure.
bool write(const QString& afcRoot, const QString& crashRoot, const QDateTime& base, QString* error);

}  // namespace QNDemoJunk
