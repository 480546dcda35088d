#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Still images by their content, never by their file name: JPEG, PNG, GIF,
// BMP, ICO ... through Qt's own readers, TIFF, WebP, TGA and WBMP through
// Qt's image format plugins (qt6-image-formats-plugins), JPEG 2000 (JP2 file
// or bare codestream) through OpenJPEG. Decoders refuse the main thread
// (MediaThread.h); encoders run anywhere.
namespace platform::media {

// Images larger than this (either side, or in pixels overall) are refused:
// the data comes from a device and may lie about its size.
constexpr int kMaxImageSide = 16384;
constexpr qint64 kMaxImagePixels = 100'000'000;

// True when the bytes start like a JP2 file or a JPEG 2000 codestream.
bool isJpeg2000(const QByteArray& bytes);

// Null image when the data is no image, is too large, or on the main thread.
QImage decodeImage(const QByteArray& bytes);
QImage readImage(const QString& path);
// For showing a picture in a box of `side` pixels: turned upright by its
// orientation tag, and decoded at a reduced size where the format allows it,
// never below what covers twice the box. Same refusals as readImage.
QImage readImageForBox(const QString& path, int side);

// JPEG at `quality` (0..1, the platform's compression factor: 0.9 keeps the
// picture close to the original). Empty on failure or for a null image.
QByteArray encodeJpeg(const QImage& image, double quality = 0.9);
// JPEG 2000 in a JP2 file, same quality scale; alpha is kept.
QByteArray encodeJpeg2000(const QImage& image, double quality = 0.9);

}  // namespace platform::media
