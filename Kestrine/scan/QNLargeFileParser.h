#pragma once

#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/scan/QNScanParseContext.h"

#include <QList>
#include <QString>

#include <memory>

// The large-file step's device readers (run on the scan worker): the files of
// the device's media library and its PDF books, as device file records. The
// scan puts the photo library's videos in front of them.
namespace QNLargeFileParser {

using RecordList = QList<std::shared_ptr<QNDeviceFileRecord>>;

inline const QString kMediaLibraryDevicePath = QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb");
inline const QString kBookListDevicePath = QStringLiteral("/Books/Books.plist");

// `folder` joined with the device path's last component, whatever is there
// removed first; null when either is empty or the name is unusable ("", ".",
// "..", NUL).
QString prepareOutFileFullPath(const QString& folder, const QString& devicePath);

// One record per media-library file that is still on the device, in the
// backup cleaner's order; empty when the library cannot be read.
RecordList parseLargeFiles_mediaLib(const QNScanParseContext& context);
// One record per PDF book of "/Books/Books.plist" whose file could be copied
// below the scratch root, in the book list's order.
RecordList parseLargeFiles_pdf(const QNScanParseContext& context);

}  // namespace QNLargeFileParser
