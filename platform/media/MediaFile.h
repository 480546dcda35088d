#pragma once

#include <QString>

struct AVFormatContext;

namespace platform::media {

// Opens a local media file that came from outside (a device, a backup) for
// reading, or nullptr. Only the file protocol and the containers photos,
// videos and songs come in are allowed: a playlist or concat script posing
// as a video cannot make the decoder read other files or the network.
// Close with avformat_close_input.
AVFormatContext* openMediaFile(const QString& path);

}  // namespace platform::media
