#include "platform/media/ImageCodec.h"

#include "platform/media/MediaThread.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace platform::media {

namespace {

constexpr unsigned char kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kJ2kSignature[] = {0xFF, 0x4F, 0xFF, 0x51};
// A JPEG 2000 file is decoded from memory; larger ones are refused.
constexpr qint64 kMaxJpeg2000Bytes = 256ll * 1024 * 1024;

bool startsWith(const QByteArray& bytes, const unsigned char* magic, size_t size)
{
    return bytes.size() >= qsizetype(size) && std::memcmp(bytes.constData(), magic, size) == 0;
}

bool sizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// ---- OpenJPEG over memory

struct ReadSource {
    const QByteArray* bytes;
    qint64 offset = 0;
};

OPJ_SIZE_T readSource(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* src = static_cast<ReadSource*>(user);
    const qint64 left = src->bytes->size() - src->offset;
    if (left <= 0)
        return OPJ_SIZE_T(-1);
    const qint64 n = std::min<qint64>(left, qint64(size));
    std::memcpy(buffer, src->bytes->constData() + src->offset, size_t(n));
    src->offset += n;
    return OPJ_SIZE_T(n);
}

OPJ_OFF_T skipSource(OPJ_OFF_T count, void* user)
{
    auto* src = static_cast<ReadSource*>(user);
    const qint64 target = std::clamp<qint64>(src->offset + count, 0, src->bytes->size());
    const qint64 moved = target - src->offset;
    src->offset = target;
    return moved;
}

OPJ_BOOL seekSource(OPJ_OFF_T to, void* user)
{
    auto* src = static_cast<ReadSource*>(user);
    if (to < 0 || to > src->bytes->size())
        return OPJ_FALSE;
    src->offset = to;
    return OPJ_TRUE;
}

struct WriteSink {
    QByteArray bytes;
    qint64 offset = 0;
};

OPJ_SIZE_T writeSink(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* sink = static_cast<WriteSink*>(user);
    const qint64 end = sink->offset + qint64(size);
    if (end > sink->bytes.size())
        sink->bytes.resize(end);
    std::memcpy(sink->bytes.data() + sink->offset, buffer, size);
    sink->offset = end;
    return size;
}

OPJ_OFF_T skipSink(OPJ_OFF_T count, void* user)
{
    auto* sink = static_cast<WriteSink*>(user);
    sink->offset = std::max<qint64>(0, sink->offset + count);
    if (sink->offset > sink->bytes.size())
        sink->bytes.resize(sink->offset);
    return count;
}

OPJ_BOOL seekSink(OPJ_OFF_T to, void* user)
{
    auto* sink = static_cast<WriteSink*>(user);
    if (to < 0)
        return OPJ_FALSE;
    sink->offset = to;
    if (sink->offset > sink->bytes.size())
        sink->bytes.resize(sink->offset);
    return OPJ_TRUE;
}

void quiet(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

void silence(opj_codec_t* codec)
{
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
}

// One sample scaled to 8 bits.
inline int sample8(const opj_image_comp_t& c, OPJ_UINT32 x, OPJ_UINT32 y)
{
    const OPJ_UINT32 cx = std::min(x / std::max<OPJ_UINT32>(1, c.dx), c.w - 1);
    const OPJ_UINT32 cy = std::min(y / std::max<OPJ_UINT32>(1, c.dy), c.h - 1);
    int v = c.data[size_t(cy) * c.w + cx];
    if (c.sgnd)
        v += 1 << (c.prec - 1);
    if (c.prec > 8)
        v >>= (c.prec - 8);
    else if (c.prec < 8)
        v <<= (8 - c.prec);
    return std::clamp(v, 0, 255);
}

QImage decodeJpeg2000(const QByteArray& bytes)
{
    const bool jp2 = startsWith(bytes, kJp2Signature, sizeof kJp2Signature);
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return {};
    silence(codec.get());
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec.get(), &params))
        return {};
    opj_codec_set_threads(codec.get(), 1);

    ReadSource source{&bytes};
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return {};
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(bytes.size()));
    opj_stream_set_read_function(stream.get(), readSource);
    opj_stream_set_skip_function(stream.get(), skipSource);
    opj_stream_set_seek_function(stream.get(), seekSource);

    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw))
        return {};
    std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
    const qint64 width = qint64(image->x1) - image->x0;
    const qint64 height = qint64(image->y1) - image->y0;
    if (!sizeAllowed(width, height) || image->numcomps < 1 || image->numcomps > 4)
        return {};
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return {};
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& c = image->comps[i];
        if (!c.data || c.w == 0 || c.h == 0 || c.prec < 1 || c.prec > 16)
            return {};
    }

    const OPJ_UINT32 n = image->numcomps;
    const bool alpha = n == 2 || n == 4;
    QImage out(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int r, g, b, a = 255;
            if (n < 3) {
                r = g = b = sample8(image->comps[0], OPJ_UINT32(x), OPJ_UINT32(y));
                if (n == 2)
                    a = sample8(image->comps[1], OPJ_UINT32(x), OPJ_UINT32(y));
            } else {
                r = sample8(image->comps[0], OPJ_UINT32(x), OPJ_UINT32(y));
                g = sample8(image->comps[1], OPJ_UINT32(x), OPJ_UINT32(y));
                b = sample8(image->comps[2], OPJ_UINT32(x), OPJ_UINT32(y));
                if (n == 4)
                    a = sample8(image->comps[3], OPJ_UINT32(x), OPJ_UINT32(y));
                if (image->color_space == OPJ_CLRSPC_SYCC) {
                    const double yy = r, cb = g - 128.0, cr = b - 128.0;
                    r = std::clamp(int(std::lround(yy + 1.402 * cr)), 0, 255);
                    g = std::clamp(int(std::lround(yy - 0.344136 * cb - 0.714136 * cr)), 0, 255);
                    b = std::clamp(int(std::lround(yy + 1.772 * cb)), 0, 255);
                }
            }
            line[x] = qRgba(r, g, b, a);
        }
    }
    return out;
}

// Qt's readers pick the format from the bytes. With `box` > 0 a reader that
// can decode at a reduced size does so, still covering twice the box.
QImage readWithQt(QIODevice* device, int box, bool upright)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(upright);
    const QSize size = reader.size();
    if (size.isValid() && !sizeAllowed(size.width(), size.height()))
        return {};
    if (box > 0 && size.isValid() && std::min(size.width(), size.height()) > 2 * box)
        reader.setScaledSize(size.scaled(2 * box, 2 * box, Qt::KeepAspectRatioByExpanding));
    QImage image = reader.read();
    if (!image.isNull() && !sizeAllowed(image.width(), image.height()))
        return {};
    return image;
}

// Only JPEG 2000 is read into memory whole; anything else streams through a
// reader, so a large file that is no image costs only its header.
QImage readFile(const QString& path, int box, bool upright)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (isJpeg2000(file.peek(qint64(sizeof kJp2Signature)))) {
        if (file.size() > kMaxJpeg2000Bytes)
            return {};
        return decodeJpeg2000(file.readAll());
    }
    return readWithQt(&file, box, upright);
}

}  // namespace

bool isJpeg2000(const QByteArray& bytes)
{
    return startsWith(bytes, kJp2Signature, sizeof kJp2Signature) ||
           startsWith(bytes, kJ2kSignature, sizeof kJ2kSignature);
}

QImage decodeImage(const QByteArray& bytes)
{
    if (refusedOnMainThread("image decoding") || bytes.isEmpty())
        return {};
    if (isJpeg2000(bytes))
        return decodeJpeg2000(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readWithQt(&buffer, 0, false);
}

QImage readImage(const QString& path)
{
    if (refusedOnMainThread("image decoding"))
        return {};
    return readFile(path, 0, false);
}

QImage readImageForBox(const QString& path, int side)
{
    if (refusedOnMainThread("image decoding"))
        return {};
    return readFile(path, std::max(0, side), true);
}

QByteArray encodeJpeg(const QImage& image, double quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    // JPEG has no alpha: flatten onto white so transparent parts do not turn black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(in[x]);
            out[x] = qRgb((qRed(in[x]) * a + 255 * (255 - a)) / 255, (qGreen(in[x]) * a + 255 * (255 - a)) / 255,
                          (qBlue(in[x]) * a + 255 * (255 - a)) / 255);
        }
    }
    if (!writer.write(flat))
        return {};
    return bytes;
}

QByteArray encodeJpeg2000(const QImage& image, double quality)
{
    if (image.isNull() || !sizeAllowed(image.width(), image.height()))
        return {};
    const bool alpha = image.hasAlphaChannel();
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const OPJ_UINT32 numComps = alpha ? 4 : 3;
    const auto w = OPJ_UINT32(argb.width());
    const auto h = OPJ_UINT32(argb.height());

    opj_image_cmptparm_t parms[4];
    std::memset(parms, 0, sizeof parms);
    for (OPJ_UINT32 i = 0; i < numComps; ++i) {
        parms[i].dx = parms[i].dy = 1;
        parms[i].w = w;
        parms[i].h = h;
        parms[i].prec = 8;
        parms[i].sgnd = 0;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> img(opj_image_create(numComps, parms, OPJ_CLRSPC_SRGB));
    if (!img)
        return {};
    img->x0 = img->y0 = 0;
    img->x1 = w;
    img->y1 = h;
    if (alpha)
        img->comps[3].alpha = 1;
    for (OPJ_UINT32 y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(int(y)));
        for (OPJ_UINT32 x = 0; x < w; ++x) {
            const size_t at = size_t(y) * w + x;
            img->comps[0].data[at] = qRed(line[x]);
            img->comps[1].data[at] = qGreen(line[x]);
            img->comps[2].data[at] = qBlue(line[x]);
            if (alpha)
                img->comps[3].data[at] = qAlpha(line[x]);
        }
    }

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    // Compression factor 1 is lossless-looking, 0 the smallest file.
    params.tcp_rates[0] = float(std::max(1.0, (1.0 - std::clamp(quality, 0.0, 1.0)) * 50.0));
    params.irreversible = quality < 1.0 ? 1 : 0;
    params.tcp_mct = 1;
    int levels = 1;
    while (levels < 6 && (std::min(w, h) >> levels) >= 1)
        ++levels;
    params.numresolution = levels;

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec)
        return {};
    silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &params, img.get()))
        return {};
    WriteSink sink;
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return {};
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), writeSink);
    opj_stream_set_skip_function(stream.get(), skipSink);
    opj_stream_set_seek_function(stream.get(), seekSink);
    if (!opj_start_compress(codec.get(), img.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()))
        return {};
    stream.reset();
    return sink.bytes;
}

}  // namespace platform::media
