#include "platform/media/Audio.h"

#include "platform/media/FFmpegHandles.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MediaFile.h"
#include "platform/media/MediaThread.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

namespace platform::media {

namespace {

QString tagValue(const AVDictionary* dictionary, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
    return entry && entry->value && *entry->value ? QString::fromUtf8(entry->value) : QString();
}
}  // namespace

AudioTags audioTags(const QString& path)
{
    AudioTags tags;
    if (refusedOnMainThread("audio tag reading") || path.isEmpty() || !QFileInfo(path).isFile())
        return tags;
    AVFormatContext* raw = nullptr;
    if (!(raw = openMediaFile(path)))
        return tags;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return tags;
    tags.readable = true;
    tags.title = tagValue(format->metadata, "title");
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (tags.title.isNull() && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            tags.title = tagValue(stream->metadata, "title");
        if (tags.artwork.isNull() && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            stream->attached_pic.size > 0) {
            const QByteArray bytes(reinterpret_cast<const char*>(stream->attached_pic.data), stream->attached_pic.size);
            tags.artwork = decodeImage(bytes);
        }
    }
    return tags;
}

}  // namespace platform::media
