#include "platform/media/MediaFile.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace platform::media {

namespace {

// Demuxer names as FFmpeg lists them; "mov" covers mov, mp4, m4a, m4v and 3gp.
constexpr const char* kContainers =
    "mov,mp4,m4a,3gp,3g2,mj2,mp3,aac,flac,wav,aiff,ogg,matroska,webm,avi,asf,mpeg,mpegts,caf,amr";

}  // namespace

AVFormatContext* openMediaFile(const QString& path)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kContainers, 0);
    AVFormatContext* format = nullptr;
    const int rc = avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, &options);
    av_dict_free(&options);
    return rc < 0 ? nullptr : format;
}

}  // namespace platform::media
