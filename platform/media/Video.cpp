#include "platform/media/Video.h"

#include "platform/media/FFmpegHandles.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MediaFile.h"
#include "platform/media/MediaThread.h"

#include <QFileInfo>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace platform::media {

namespace {

// Clockwise degrees that bring the picture upright, in 0, 90, 180, 270.
int uprightTurn(const AVStream* stream)
{
    double counterClockwise = 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(int32_t)) {
        const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (!std::isnan(angle))
            counterClockwise = angle;
    } else if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        counterClockwise = -QByteArray(tag->value).toDouble();
    }
    int turn = int(std::lround(-counterClockwise / 90.0)) * 90;
    turn %= 360;
    if (turn < 0)
        turn += 360;
    return turn;
}

QImage toImage(const AVFrame* frame)
{
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxImageSide || frame->height > kMaxImageSide)
        return {};
    std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(frame->width, frame->height,
                                                                 AVPixelFormat(frame->format), frame->width,
                                                                 frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                                                 nullptr, nullptr, nullptr));
    if (!scale)
        return {};
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return {};
    return image;
}

}  // namespace

QImage firstVideoFrame(const QString& path, int* rotationDegrees)
{
    if (rotationDegrees)
        *rotationDegrees = 0;
    if (refusedOnMainThread("video decoding") || path.isEmpty() || !QFileInfo(path).isFile())
        return {};

    AVFormatContext* rawFormat = nullptr;
    if (!(rawFormat = openMediaFile(path)))
        return {};
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return {};
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    AVStream* stream = format->streams[index];
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return {};

    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return {};
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame)
        return {};

    QImage image;
    bool flushed = false;
    // A bounded read: a damaged file must not keep the worker forever.
    for (int packets = 0; image.isNull() && packets < 4096;) {
        if (!flushed) {
            if (av_read_frame(format.get(), packet.get()) < 0) {
                flushed = true;
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                ++packets;
                if (packet->stream_index == index)
                    avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        const int received = avcodec_receive_frame(codec.get(), frame.get());
        if (received == 0) {
            image = toImage(frame.get());
            av_frame_unref(frame.get());
            if (image.isNull())
                return {};
        } else if (received != AVERROR(EAGAIN) || flushed) {
            break;  // end of stream, or a decoding error
        }
    }
    if (image.isNull())
        return {};
    const int turn = uprightTurn(stream);
    if (rotationDegrees)
        *rotationDegrees = turn;
    if (turn != 0)
        image = image.transformed(QTransform().rotate(turn));
    return image;
}

}  // namespace platform::media
