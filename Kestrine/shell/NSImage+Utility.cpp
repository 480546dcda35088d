#include "Kestrine/shell/NSImage+Utility.h"

#include "platform/media/ImageCodec.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryFile>

#include <cstdio>

#include <cmath>

namespace NSImageUtility {

namespace {

constexpr double kThumbnailThreshold = 512.0;
constexpr double kCompression = 0.9;

// A temporary file beside the target, renamed over it: readers see the old
// file, no file, or the whole new one. Thumbnails are scratch data that can be
// made again, so the write is not forced to disk.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

}  // namespace

bool isPreparedImgFilePath(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFile::remove(path);
    const QString folder = QFileInfo(path).absolutePath();
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

QSizeF boxSize_andBoxSize(const QSizeF& size, double boxSize)
{
    if (size.width() <= 0 || size.height() <= 0 || boxSize <= 0)
        return {0, 0};
    if (size.width() > size.height())
        return {boxSize, size.height() / size.width() * boxSize};
    return {size.width() / size.height() * boxSize, boxSize};
}

bool saveThumbImage_andBoxSize(const QImage& image, const QString& path, double boxSize)
{
    if (!isPreparedImgFilePath(path))
        return false;
    if (image.isNull())
        return false;
    const QSizeF points = image.deviceIndependentSize();
    if (points.width() <= kThumbnailThreshold && points.height() <= kThumbnailThreshold)
        return false;
    const QSizeF scaled = boxSize_andBoxSize(points, boxSize);
    const QImage bitmap = redrawnAtSize(image, scaled);
    if (bitmap.isNull())
        return false;
    return writeAtomically(path, representationForFileType(bitmap, BitmapFileType::Jpeg));
}

QImage redrawnAtSize(const QImage& image, const QSizeF& size)
{
    const int width = int(std::trunc(size.width()));
    const int height = int(std::trunc(size.height()));
    if (width <= 0 || height <= 0)
        return {};
    QImage bitmap(width, height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    QImage source = image;
    source.setDevicePixelRatio(1.0);
    painter.drawImage(QRectF(0, 0, size.width(), size.height()), source);
    painter.end();
    return bitmap;
}

bool saveImage(const QImage& image, const QString& path)
{
    if (!isPreparedImgFilePath(path))
        return false;
    return writeAtomically(path, JPEG2000Representation(image));
}

QByteArray representationForFileType(const QImage& image, BitmapFileType type)
{
    if (image.isNull())
        return {};
    switch (type) {
    case BitmapFileType::Jpeg:
        return platform::media::encodeJpeg(image, kCompression);
    case BitmapFileType::Jpeg2000:
        return platform::media::encodeJpeg2000(image, kCompression);
    case BitmapFileType::Png: {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        return image.save(&buffer, "PNG") ? bytes : QByteArray();
    }
    }
    return {};
}

QByteArray JPEG2000Representation(const QImage& image)
{
    return representationForFileType(image, BitmapFileType::Jpeg2000);
}

}  // namespace NSImageUtility
