#pragma once

// Deleters that let std::unique_ptr own FFmpeg handles. Header only: whoever
// includes it links FFmpeg itself.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

// A context opened for reading (avformat_open_input).
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// A context made for writing: its file, when it has one, is closed first.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (!c)
            return;
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

}  // namespace platform::media
