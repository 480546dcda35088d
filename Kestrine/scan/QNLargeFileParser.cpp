#include "Kestrine/scan/QNLargeFileParser.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QStringList>

namespace QNLargeFileParser {

namespace {

QString scratchRoot(const QNScanParseContext& context)
{
    return context.scratchRoot.isEmpty() ? QNCommonUtilities::photosScratchFolder() : context.scratchRoot;
}

}  // namespace

QString prepareOutFileFullPath(const QString& folder, const QString& devicePath)
{
    if (folder.isEmpty() || devicePath.isEmpty())
        return {};
    const auto path = platform::path::safeJoin(folder, platform::path::lastPathComponent(devicePath));
    if (!path)
        return {};
    // A stale copy (or whatever took its name) goes first; never through a link.
    if (!platform::path::removeTreeConfined(folder, *path))
        return {};
    return *path;
}

RecordList parseLargeFiles_mediaLib(const QNScanParseContext& context)
{
    RecordList records;
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device)
        return records;
    const QString local = prepareOutFileFullPath(scratchRoot(context), kMediaLibraryDevicePath);
    if (local.isEmpty() || context.cancelled() || !device->clickCopyRemoteFile(kMediaLibraryDevicePath, local))
        return records;
    const auto cleaner = QNBackupCleaner::defaultBackupCleaner();
    if (!cleaner)
        return records;
    const QNBackupCleaner::MediaItemList items = cleaner->searchMediaLibrary(local);
    for (const auto& item : items) {
        if (context.cancelled())
            break;
        if (!item)
            continue;
        const QString devicePath = item->stSrcFilePath();
        if (devicePath.isEmpty() || !device->afcFileExist(devicePath))
            continue;
        // A folder the library names is not a media file: Delete would remove all of it.
        if (device->afcFileAttributes(devicePath).value(QStringLiteral("st_ifmt")).toString() == QLatin1String("S_IFDIR"))
            continue;
        auto record = QNDeviceFileRecord::buildDeviceFileRecFromMediaItem(item);
        records.append(record);
        context.progress(record->placeHolderFileName());
    }
    return records;
}

RecordList parseLargeFiles_pdf(const QNScanParseContext& context)
{
    RecordList records;
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (context.cancelled() || !device)
        return records;
    const QString root = scratchRoot(context);
    const QString localList = prepareOutFileFullPath(root, kBookListDevicePath);
    if (localList.isEmpty() || !device->clickCopyRemoteFile(kBookListDevicePath, localList))
        return records;
    const QStringList extensions = QStringLiteral("pdf").split(QLatin1Char(','));
    const QVariantList books = platform::plist::fromFile(localList).toMap().value(QStringLiteral("Books")).toList();
    for (const QVariant& value : books) {
        if (context.cancelled())
            break;
        const QVariantMap book = value.toMap();
        const QString extension = book.value(QStringLiteral("Extension")).toString();
        const QString path = book.value(QStringLiteral("Path")).toString();
        if (extension.isEmpty() || !extensions.contains(extension) || path.isEmpty())
            continue;
        // The book's path comes from the device: it must stay below "/Books"
        // there, and its copy below the scratch root's "Books" folder here, so
        // that no book can replace the databases copied beside it.
        const auto relative = platform::path::safeJoin(QStringLiteral("Books"), path);
        if (!relative)
            continue;
        const QString devicePath = QStringLiteral("/%1/%2").arg(QStringLiteral("Books"), path);
        const QVariantMap attributes = device->afcFileAttributes(devicePath);
        if (attributes.isEmpty())
            continue;
        const auto local = platform::path::safeJoin(root, *relative);
        if (!local)
            continue;
        if (context.cancelled())
            break;
        if (!device->copyRemoteFile(devicePath, *local))
            continue;
        QVariantMap withPaths = attributes;
        withPaths.insert(QStringLiteral("srcPath"), devicePath);
        withPaths.insert(QStringLiteral("dstPath"), *local);
        auto record = QNDeviceFileRecord::buildDeviceFileRecordFromRemote(withPaths);
        if (!record)
            continue;
        records.append(record);
        QString text;
        const QString name = book.value(QStringLiteral("Name")).toString();
        if (!name.isEmpty()) {
            record->setFileAlias(name);
            record->setIsPreparedAlias(true);
            text = record->placeHolderFileName();
        }
        context.progress(text.isEmpty() ? platform::path::lastPathComponent(devicePath) : text);
    }
    return records;
}

}  // namespace QNLargeFileParser
