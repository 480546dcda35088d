#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

// Image writers for thumbnail files. An image's size in points is its
// device-independent size (pixels over its device-pixel ratio). Every write is
// atomic: a reader sees the old file, no file, or the whole new one.
namespace NSImageUtility {

enum class BitmapFileType { Jpeg, Jpeg2000, Png };

// Scaled JPEG (quality 0.9) into a square box; NO for an image with neither
// side above 512 points (the caller then writes it whole). The old file at
// `path` is removed first, even when the answer is NO.
bool saveThumbImage_andBoxSize(const QImage& image, const QString& path, double boxSize);
// The whole image as JPEG 2000 (quality 0.9), whatever the path's extension.
bool saveImage(const QImage& image, const QString& path);
// NO for an empty path; removes what is at the path (errors ignored) and
// answers whether its folder exists or could be made.
bool isPreparedImgFilePath(const QString& path);
// Longer side = box; (0, 0) for a side or box of 0 or less.
QSizeF boxSize_andBoxSize(const QSizeF& size, double boxSize);
// The image drawn smoothly into `size` (whole pixels, fractions cut off) with
// a device-pixel ratio of 1; null when a side comes to 0 or less.
QImage redrawnAtSize(const QImage& image, const QSizeF& size);
// The image encoded in `type` with the compression factor 0.9.
QByteArray representationForFileType(const QImage& image, BitmapFileType type);
QByteArray JPEG2000Representation(const QImage& image);

}  // namespace NSImageUtility
