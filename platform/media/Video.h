#pragma once

#include <QImage>
#include <QString>

// The first frame of a video file, turned upright by the track's rotation
// (display matrix, or the older "rotate" tag), at the frame's own pixel size.
// Refuses the main thread (MediaThread.h).
namespace platform::media {

// Null image when the file is missing, holds no video or no frame decodes.
// `rotationDegrees` (may be null) gets the clockwise turn that was applied:
// 0, 90, 180 or 270.
QImage firstVideoFrame(const QString& path, int* rotationDegrees = nullptr);

}  // namespace platform::media
