#include "Kestrine/shell/QNCommonUtilities.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/shell/NSImage+Utility.h"
#include "platform/core/NamedImage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/media/Pdf.h"
#include "platform/media/ThumbnailQueue.h"
#include "platform/media/Video.h"

#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace {

constexpr double kVideoThumbBox = 256.0;
// Pixels along a PDF page's longer side: a little more than the thumbnail box.
constexpr double kPdfPixels = 320.0;
const QString kDeviceThumbnails = QStringLiteral("/PhotoData/Thumbnails/");

// Photo items whose video thumbnail is being made: one job per item at a time.
std::mutex inFlightMutex;
QSet<const QNPhotoItem*> inFlight;

bool beginJob(const QNPhotoItem* item)
{
    std::lock_guard lock(inFlightMutex);
    if (inFlight.contains(item))
        return false;
    inFlight.insert(item);
    return true;
}

void endJob(const QNPhotoItem* item)
{
    std::lock_guard lock(inFlightMutex);
    inFlight.remove(item);
}

// A listing entry the removal may touch: below the thumbnail folder, with no
// "." or ".." on the way (the device's answer is not taken on trust).
bool isDeviceThumbnailPath(const QString& path)
{
    if (!path.startsWith(kDeviceThumbnails))
        return false;
    return platform::path::safeJoin(QStringLiteral("/root"), path.mid(kDeviceThumbnails.size())).has_value();
}

}  // namespace

QString QNCommonUtilities::thumbFilePath(const QString& localPath)
{
    if (localPath.isEmpty())
        return {};
    const QString folder = platform::path::stringByDeletingLastPathComponent(localPath);
    const QString base = platform::path::stringByDeletingPathExtension(platform::path::lastPathComponent(localPath));
    return QStringLiteral("%1/%2").arg(folder, base + QStringLiteral("_back_.jpg"));
}

QImage QNCommonUtilities::thumbImgFromVideo(const QString& localPath)
{
    if (localPath.isEmpty() || !QFileInfo(localPath).isFile())
        return {};
    return platform::media::firstVideoFrame(localPath);
}

QImage QNCommonUtilities::thumbImgFromPDF(const QString& localPath)
{
    if (localPath.isEmpty() || !QFileInfo(localPath).isFile())
        return {};
    // The page keeps its size in points; its pixels need only be enough for
    // a thumbnail box, so large pages are not drawn at full resolution.
    return platform::media::pdfFirstPage(localPath, 0, kPdfPixels);
}

bool QNCommonUtilities::saveThumbImage(const QImage& image, double boxSize, const QString& dstThumb)
{
    if (image.isNull() || boxSize <= 0 || dstThumb.isEmpty())
        return false;
    if (NSImageUtility::saveThumbImage_andBoxSize(image, dstThumb, boxSize))
        return true;
    return NSImageUtility::saveImage(image, dstThumb);
}

QSizeF QNCommonUtilities::scaleSize(const QSizeF& size, double boxSize)
{
    if (size.width() <= 0 || size.height() <= 0 || boxSize <= 0)
        return {0, 0};
    if (size.width() >= size.height())
        return {boxSize, size.height() * boxSize / size.width()};
    return {size.width() * boxSize / size.height(), boxSize};
}

QImage QNCommonUtilities::scaleImage(const QImage& image, double boxSize)
{
    if (image.isNull())
        return {};
    const QSizeF points = image.deviceIndependentSize();
    if (points.width() < boxSize && points.height() < boxSize)
        return image;
    return NSImageUtility::redrawnAtSize(image, scaleSize(points, boxSize));
}

QString QNCommonUtilities::defaultThumbNameOfDevFileRec(const QNDeviceFileRecord* record)
{
    if (!record)
        return {};
    switch (record->mDeviceFileRecType()) {
    case QNDeviceFileRecord::kTypeAudio: return QStringLiteral("music");
    case QNDeviceFileRecord::kTypeVideo: return QStringLiteral("video");
    case QNDeviceFileRecord::kTypePDF: return QStringLiteral("pdf");
    case QNDeviceFileRecord::kTypeImage: return QStringLiteral("image");
    default: return QStringLiteral("file");
    }
}

QString QNCommonUtilities::defaultThumbNameOfPhotoItem(const QNPhotoItem* item)
{
    if (!item)
        return {};
    switch (item->photoItemType()) {
    case QNPhotoItem::kTypeVideo: return QStringLiteral("video");
    case QNPhotoItem::kTypeImage: return QStringLiteral("image");
    default: return QStringLiteral("file");
    }
}

QImage QNCommonUtilities::defaultThumbImgOfDevFileRec(const QNDeviceFileRecord* record)
{
    const QString name = defaultThumbNameOfDevFileRec(record);
    return name.isEmpty() ? QImage() : platform::namedImage(name);
}

QImage QNCommonUtilities::defaultThumbImgOfPhotoItem(const QNPhotoItem* item)
{
    const QString name = defaultThumbNameOfPhotoItem(item);
    return name.isEmpty() ? QImage() : platform::namedImage(name);
}

void QNCommonUtilities::succeedPrepareThumbImage(const QNPhotoItem* item)
{
    if (!item)
        return;
    const QString name = item->LoadThumbImgNotification();
    if (!name.isEmpty())
        platform::NotificationCenter::defaultCenter().post(name, item);
}

void QNCommonUtilities::makeVideoThumbFileAsynchronously(const std::shared_ptr<QNPhotoItem>& item)
{
    if (!item)
        return;
    const QString local = item->localFilePath();
    if (item->photoItemType() != QNPhotoItem::kTypeVideo || local.isEmpty() || !QFileInfo(local).isFile()) {
        succeedPrepareThumbImage(item.get());
        return;
    }
    if (!beginJob(item.get()))
        return;
    const QString thumb = thumbFilePath(local);
    platform::media::ThumbnailQueue::shared().async(thumb, [item, local, thumb] {
        const QImage frame = thumbImgFromVideo(local);
        if (!frame.isNull() && (NSImageUtility::saveThumbImage_andBoxSize(frame, thumb, kVideoThumbBox) ||
                                NSImageUtility::saveImage(frame, thumb)))
            item->setLocalThumbFilePath(thumb);
        endJob(item.get());
        succeedPrepareThumbImage(item.get());
    });
}

bool QNCommonUtilities::isMakingVideoThumbFile(const QNPhotoItem* item)
{
    std::lock_guard lock(inFlightMutex);
    return inFlight.contains(item);
}

bool QNCommonUtilities::removeThumbnailsIthmbs()
{
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device)
        return false;
    QStringList files;
    device->getDeviceFilesInfo(kDeviceThumbnails, files);
    for (const QString& path : files)
        if (!path.isEmpty() && path.endsWith(QLatin1String("ithmb")) && isDeviceThumbnailPath(path))
            device->removeFilePath(path);
    return true;
}
