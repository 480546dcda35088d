#pragma once

#include <QImage>
#include <QString>

// Title and artwork of an audio file (ID3, MP4 and other tags FFmpeg reads).
// Refuses the main thread (MediaThread.h).
namespace platform::media {

struct AudioTags {
    QString title;   // null when the file has none
    QImage artwork;  // null when the file has none, or it does not decode
    bool readable = false;  // the file opened as media
};

AudioTags audioTags(const QString& path);

}  // namespace platform::media
