// The large-file step of the scan worker: the library's videos (from the photo
// step), then the media-library files, then the PDF books.
#include "Kestrine/scan/QNScanResource.h"

#include "Kestrine/scan/QNLargeFileParser.h"
#include "Kestrine/scan/QNScanResourceType.h"

void QNScanResource::parseLargeFiles() {
    QNLargeFileList list;
    if (!QNScanResourceType::defaultScanResourceType().isParsePhotos() && !isCanncelled())
        parsePhotos();  // leaves the checked videos under "LargeFiles"
    withResult([&](const QNScanResult& r) {
        if (r.largeFiles)
            list.append(*r.largeFiles);
    });
    for (const auto& record : parseLargeFiles_mediaLib())
        list.append(record);
    for (const auto& record : parseLargeFiles_pdf())
        list.append(record);
    if (!isCanncelled() && !list.isEmpty())
        withResult([&](QNScanResult& r) { r.largeFiles = std::move(list); });
}

QNScanParseContext QNScanResource::parseContext() {
    QNScanParseContext context;
    context.isCancelled = [this] { return isCanncelled(); };
    context.postProgress = [this](const QString& text) { postScanDetailNotification(text); };
    context.scratchRoot = scratchRoot();
    return context;
}

QList<std::shared_ptr<QNDeviceFileRecord>> QNScanResource::parseLargeFiles_mediaLib() {
    return QNLargeFileParser::parseLargeFiles_mediaLib(parseContext());
}

QList<std::shared_ptr<QNDeviceFileRecord>> QNScanResource::parseLargeFiles_pdf() {
    return QNLargeFileParser::parseLargeFiles_pdf(parseContext());
}
