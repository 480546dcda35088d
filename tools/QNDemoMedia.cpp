/*
 * Makes the demo device's media from scratch: PDFs assembled byte by byte, MP4 and MP3 files
 * encoded through FFmpeg from drawn pictures and a sine tone, an SQLite media library, and PNG
 * icons. write() ties these together. It creates the songs and films first, because their sizes on
 * disk go into the library rows, then writes the library, the books with their plist, and the
 * apps, whose JSON entries go into the caller's list. The two FFmpeg writers share openOutput()
 * and encode() and keep one order: streams and metadata, header, packets, a flush, trailer. The
 * first failure that is reported ends the run and leaves the files made so far in place.
 */
#include "tools/QNDemoMedia.h"

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "platform/data/PropertyList.h"
#include "platform/media/FFmpegHandles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace QNDemoMedia {

namespace {

using platform::media::CodecCloser;
using platform::media::FrameFree;
using platform::media::OutputCloser;
using platform::media::PacketFree;
using platform::media::ScaleFree;

using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

// Returns a muxer with its file open for writing, or null. The container comes from `format` and
// not from the file extension, so a path ending in .m4v still gets the mp4 muxer.
Output openOutput(const QString& path, const char* format)
{
    // The log level belongs to the whole process, so this also quietens other users of FFmpeg in
    // it.
    av_log_set_level(AV_LOG_ERROR);
    // avio_open() creates a file but no folders, so the parent folder has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, format, QFile::encodeName(path).constData()) < 0)
        return nullptr;
    // From here on the unique_ptr owns the context, and an early return in this function or in a
    // caller releases it through OutputCloser.
    Output out(raw);
    if (avio_open(&out->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE) < 0) {
        // Cleared so that the deleter finds no I/O handle on a context whose file never opened.
        out->pb = nullptr;
        return nullptr;
    }
    return out;
}

// Sends one frame (or the end, for nullptr) and writes what comes out.
bool encode(AVCodecContext* codec, AVFrame* frame, AVFormatContext* out, AVStream* stream)
{
    // A null frame switches the encoder to draining: it accepts no more input and hands out the
    // packets it still holds.
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    // One packet serves the whole loop, since av_interleaved_write_frame() takes over its contents
    // and leaves it blank for the next receive.
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet.get());
        // EAGAIN means the encoder wants another frame, EOF that it is drained. Both are success,
        // so a call may well write no packet at all while the encoder is still buffering.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // The codec counts in its own time base, while the muxer may have picked another one for
        // the stream when the header was written. Frame 5 at 1/25 s becomes 2560 in a stream base
        // of 1/12800; without this step the file would play at the wrong speed.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out, packet.get()) < 0)
            return false;
    }
}

// Drops any alpha first, as JPEG has none. A null image cannot be saved and yields an empty array,
// which writeSong() takes as "no cover".
QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    return bytes;
}

// ---- PDF

QByteArray pdfText(const QString& title)
{
    // The backslash must be escaped first. "a(b" becomes "a\(b"; if backslashes came last, the one
    // just added would be doubled and the parenthesis would be bare again, which unbalances the
    // PDF string.
    QString safe = title;
    safe.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('('), QLatin1String("\\("))
        .replace(QLatin1Char(')'), QLatin1String("\\)"));
    // Draws the title at 24 points, one inch from the left edge, and below it a blue box. The box
    // is 468 wide, the page's 612 less a margin of 72 on each side. The text goes out as Latin-1,
    // so a title should keep to that character set.
    return "BT /F1 24 Tf 72 720 Td (" + safe.toLatin1() + ") Tj ET 0 0 1 rg 72 400 468 200 re f";
}

// RC4 is its own inverse, so the same call encrypts and decrypts, and the output is as long as the
// input. The key must not be empty, because its size is the divisor in the key schedule.
QByteArray rc4(const QByteArray& key, const QByteArray& data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    // Shuffles the identity table with the key, which is repeated as needed: a 5-byte key starts
    // again at i = 5, 10 and so on.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key.at(i % key.size()))) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), '\0');
    // The state goes on changing with each byte and starts afresh on each call, so two calls with
    // one key use the same key stream.
    for (qsizetype n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(data.at(n) ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// Brings a password to exactly 32 bytes: longer ones are cut, shorter ones filled from the start
// of the pad. A 4-character password is followed by the first 28 pad bytes, and an empty one gives
// the whole pad.
QByteArray padded(const QByteArray& password)
{
    static const unsigned char pad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                          0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                          0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    QByteArray out = password.left(32);
    out.append(reinterpret_cast<const char*>(pad), 32 - out.size());
    return out;
}

// What the standard security handler needs. The key itself is not written to the file; a reader
// derives it again from the password together with o, id and permissions, so those must be written
// exactly as they were hashed.
struct Encryption {
    QByteArray key;  // file key, 5 bytes
    QByteArray o, u, id;
    // As 32 bits this is 0xFFFFFFFC: each bit is set but the lowest two, so no operation is
    // withheld from the reader.
    qint32 permissions = -4;
};

// The steps build on each other: o needs only the passwords, the file key hashes o, and u is made
// with the file key.
Encryption makeEncryption(const QByteArray& userPassword, const QByteArray& ownerPassword, const QByteArray& id)
{
    Encryption e;
    e.id = id;
    // Without an owner password the user password takes its place, so that o is still well formed.
    const QByteArray owner = ownerPassword.isEmpty() ? userPassword : ownerPassword;
    // o holds the padded user password under a key made from the owner password, so whoever knows
    // the owner password can recover the user password and with it the file key.
    e.o = rc4(md5(padded(owner)).left(5), padded(userPassword));
    QByteArray seed = padded(userPassword) + e.o;
    const quint32 p = quint32(e.permissions);
    // The permissions go in with the low byte first: -4 is appended as FC FF FF FF.
    for (int i = 0; i < 4; ++i)
        seed.append(char((p >> (8 * i)) & 0xff));
    seed += id;
    e.key = md5(seed).left(5);
    // The bare pad encrypted with the file key. A reader tests a password by repeating this and
    // comparing the result with u.
    e.u = rc4(e.key, padded({}));
    return e;
}

// Each object has its own key: the 5-byte file key, three bytes of object number with the low byte
// first, and two of generation, here 0. Object 4 adds 04 00 00 00 00. The hash is cut to 10 bytes,
// the file key's length plus 5.
QByteArray objectKey(const Encryption& e, int number)
{
    QByteArray seed = e.key;
    seed.append(char(number & 0xff)).append(char((number >> 8) & 0xff)).append(char((number >> 16) & 0xff));
    seed.append(char(0)).append(char(0));
    return md5(seed).left(10);
}

// Builds the file in one pass and notes the offset of each object as it is appended, because the
// cross-reference table at the end needs exact byte positions.
QByteArray buildPdf(const QString& title, const Encryption* encryption)
{
    QByteArray stream = pdfText(title);
    // The 4 must stay the number of the content stream's object below; with another number a
    // reader would derive a different key and see garbage.
    if (encryption)
        stream = rc4(objectKey(*encryption, 4), stream);
    // An object's number is its place in this list plus one, and the references inside the texts,
    // such as "4 0 R", rely on that. A new object therefore belongs at the end, or the references
    // have to be changed.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Appended last, so it becomes object 6 and the trailer can name it by the list's size. Its
    // own strings stay unencrypted, as a reader needs them before it has a key.
    if (encryption)
        objects.append("<< /Filter /Standard /V 1 /R 2 /O <" + encryption->o.toHex() + "> /U <" +
                       encryption->u.toHex() + "> /P " + QByteArray::number(encryption->permissions) + " >>");
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended. The first is 9, the length of the header line.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The table has one entry more than there are objects, since entry 0 is the head of the free
    // list: five objects give "0 6", six give "0 7".
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, because readers jump to entry n by multiplication: ten
    // digits, a space, five digits, a space, "n", and a two-character line end made of a space and
    // a newline.
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R";
    // The file ID is part of the key hash, so an encrypted file cannot be opened without it in the
    // trailer.
    if (encryption)
        out += " /Encrypt " + QByteArray::number(objects.size()) + " 0 R /ID [<" + encryption->id.toHex() + "> <" +
               encryption->id.toHex() + ">]";
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

QByteArray pdf(const QString& title)
{
    return buildPdf(title, nullptr);
}

QByteArray encryptedPdf(const QString& title, const QByteArray& userPassword, const QByteArray& ownerPassword)
{
    // The ID is derived from the title and not from a clock or a random source, so equal arguments
    // give identical bytes.
    const Encryption e = makeEncryption(userPassword, ownerPassword, md5(title.toUtf8() + "kestrine-demo"));
    return buildPdf(title, &e);
}

// ---- video

bool writeVideo(const QString& path, const QImage& picture, int rotationDegrees, int frames)
{
    // In YUV 4:2:0 a colour sample covers two by two pixels, which is why both sides must be even.
    // The test comes before openOutput(), so bad arguments leave no file behind.
    if (picture.isNull() || picture.width() % 2 || picture.height() % 2 || frames < 1)
        return false;
    Output out = openOutput(path, "mp4");
    if (!out)
        return false;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder)
        return false;
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(encoder));
    if (!stream || !codec)
        return false;
    codec->width = picture.width();
    codec->height = picture.height();
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // With a tick of 1/25 s a frame's timestamp is simply its index, and 25 frames last one
    // second.
    codec->time_base = AVRational{1, 25};
    codec->framerate = AVRational{25, 1};
    codec->gop_size = 10;
    codec->bit_rate = 400000;
    codec->thread_count = 1;
    // MP4 keeps the codec's setup data once in the file's header, not in the key frames. The flag
    // has an effect only if it is set before avcodec_open2().
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after opening, because only then does the codec hold its setup
    // data.
    if (avcodec_open2(codec.get(), encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0)
        return false;
    // A hint to the muxer, which may choose another base in avformat_write_header(); encode()
    // converts for that reason.
    stream->time_base = codec->time_base;
    // Whole turns need no matrix. For the others it must be attached before the header is written;
    // it is a 3 by 3 matrix of 32-bit integers.
    if (rotationDegrees % 360 != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix)
            return false;
        // Set with the clockwise angle, this writes the track matrix a phone
        // writes for that turn (read back, the matrix says -angle).
        av_display_rotation_set(matrix, double(rotationDegrees));
    }
    if (avformat_write_header(out.get(), nullptr) < 0)
        return false;

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    // RGB32 keeps a pixel as 0xffRRGGBB, which lies in memory as B, G, R, A on a little-endian
    // machine. That is the BGRA layout named to the scaler below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(rgb.width(), rgb.height(), AV_PIX_FMT_BGRA,
                                                                codec->width, codec->height, AV_PIX_FMT_YUV420P,
                                                                SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale)
        return false;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the buffer of the previous round. This gives
        // the frame a buffer of its own in that case, so that a waiting picture is not
        // overwritten.
        if (av_frame_make_writable(frame.get()) < 0)
            return false;
        const uint8_t* src[4] = {rgb.constBits(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {int(rgb.bytesPerLine()), 0, 0, 0};
        // Source and target have the same size, so this only converts colours. The row length
        // comes from the image, since rows may be padded.
        sws_scale(scale.get(), src, srcStride, 0, rgb.height(), frame->data, frame->linesize);
        frame->pts = i;
        if (!encode(codec.get(), frame.get(), out.get(), stream))
            return false;
    }
    // Drains the encoder; without it the frames it still holds would be lost.
    if (!encode(codec.get(), nullptr, out.get(), stream))
        return false;
    // The MP4 index is written here, and a file without it cannot be played.
    return av_write_trailer(out.get()) == 0;
}

// ---- audio

bool writeSong(const QString& path, const QString& title, const QImage& artwork, double seconds)
{
    Output out = openOutput(path, "mp3");
    if (!out)
        return false;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!encoder)
        encoder = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!encoder)
        return false;
    // The title has to be set before the header, because the ID3 tag is written at the front of
    // the file.
    av_dict_set(&out->metadata, "title", title.toUtf8().constData(), 0);
    AVStream* audio = avformat_new_stream(out.get(), nullptr);
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(encoder));
    if (!audio || !codec)
        return false;
    codec->sample_rate = 44100;
    codec->bit_rate = 64000;
    // Encoders take only certain sample formats, so the first one listed is used. The switch in
    // the sample loop has to know it, or the call fails.
    codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // With a single channel, planar and interleaved formats have the same layout, so the loop
    // below can write to data[0] for both.
    av_channel_layout_default(&codec->ch_layout, 1);
    codec->time_base = AVRational{1, codec->sample_rate};
    if (avcodec_open2(codec.get(), encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(audio->codecpar, codec.get()) < 0)
        return false;
    audio->time_base = codec->time_base;

    AVStream* cover = nullptr;
    // Null artwork, and artwork that cannot be encoded, both give a song without a cover and not a
    // failure.
    const QByteArray picture = artwork.isNull() ? QByteArray() : jpeg(artwork);
    if (!picture.isEmpty()) {
        cover = avformat_new_stream(out.get(), nullptr);
        if (!cover)
            return false;
        // Marks the stream as a still picture belonging to the song and not as a video track. No
        // encoder runs for it, so its codec parameters are filled in by hand.
        cover->disposition |= AV_DISPOSITION_ATTACHED_PIC;
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        cover->codecpar->width = artwork.width();
        cover->codecpar->height = artwork.height();
        // The muxer looks for the ID3 picture type in this tag, so the text has to be one of the
        // type names it knows.
        av_dict_set(&cover->metadata, "comment", "Cover (front)", 0);
    }
    if (avformat_write_header(out.get(), nullptr) < 0)
        return false;
    // The cover is a single packet and goes ahead of the sound, because the tag that holds it
    // stands before the audio data.
    if (cover) {
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        if (av_new_packet(packet.get(), int(picture.size())) < 0)
            return false;
        std::memcpy(packet->data, picture.constData(), size_t(picture.size()));
        packet->stream_index = cover->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        if (av_interleaved_write_frame(out.get(), packet.get()) < 0)
            return false;
    }

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = codec->sample_fmt;
    // An encoder with a fixed frame size reports it once opened; 0 means that it takes any size.
    // 1152 is the sample count of an MPEG-1 Layer III frame.
    frame->nb_samples = codec->frame_size > 0 ? codec->frame_size : 1152;
    frame->sample_rate = codec->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    // Sound is written in whole frames, so the song may run slightly over. Half a second is 22050
    // samples; at 1152 a frame that takes 20 frames, or 23040 samples. Zero or negative seconds
    // write no sound.
    const qint64 total = qint64(seconds * codec->sample_rate);
    qint64 at = 0;
    while (at < total) {
        if (av_frame_make_writable(frame.get()) < 0)
            return false;
        for (int i = 0; i < frame->nb_samples; ++i) {
            // The phase follows the sample's place in the whole song and not in the frame, so
            // there is no click where frames meet. At a fifth of full scale a 16-bit sample peaks
            // at 6553.
            const double v = 0.2 * std::sin(2 * M_PI * 440.0 * double(at + i) / codec->sample_rate);
            switch (codec->sample_fmt) {
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(v * 32767);
                break;
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP:
                reinterpret_cast<float*>(frame->data[0])[i] = float(v);
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                reinterpret_cast<int32_t*>(frame->data[0])[i] = int32_t(v * 2147483647.0);
                break;
            default:
                return false;
            }
        }
        // The time base is one sample, so the timestamp is the index of the frame's first sample
        // and must be set before `at` moves on.
        frame->pts = at;
        at += frame->nb_samples;
        if (!encode(codec.get(), frame.get(), out.get(), audio))
            return false;
    }
    if (!encode(codec.get(), nullptr, out.get(), audio))
        return false;
    return av_write_trailer(out.get()) == 0;
}

// ---- media library

bool writeMediaLibrary(const QString& path, const QList<LibraryTrack>& tracks)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The tables below are created without IF NOT EXISTS, so a library from an earlier run has to
    // go first. That there may be none is fine.
    QFile::remove(path);
    QNSqliteDatabase db;
    if (!db.create(path))
        return false;
    // item and item_extra hold one row each per track under the same item_pid; item points to its
    // folder through base_location_id.
    const char* schema[] = {
        "CREATE TABLE base_location (base_location_id INTEGER PRIMARY KEY, path TEXT)",
        "CREATE TABLE item (item_pid INTEGER PRIMARY KEY, media_type INTEGER NOT NULL DEFAULT 0, "
        "base_location_id INTEGER NOT NULL DEFAULT 0, date_downloaded INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE item_extra (item_pid INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
        "sort_title TEXT, total_time_ms REAL NOT NULL DEFAULT 0, location TEXT NOT NULL DEFAULT '', "
        "file_size INTEGER NOT NULL DEFAULT 0, date_modified INTEGER NOT NULL DEFAULT 0)",
    };
    for (const char* sql : schema)
        if (!db.exec(QString::fromLatin1(sql)))
            return false;
    if (!db.begin())
        return false;
    // A folder's place in this list plus one is its id in the database, so ids start at 1 and 0,
    // the column's default, stays unused.
    QList<QString> folders;
    qint64 pid = 1000;
    for (const LibraryTrack& track : tracks) {
        // Tracks in a known folder reuse its row. With folders F00, F00, F01 the second track
        // finds index 0, and the third adds a row with id 2.
        qsizetype folder = folders.indexOf(track.folder);
        if (folder < 0) {
            folders.append(track.folder);
            folder = folders.size() - 1;
            auto insert = db.prepare(QStringLiteral("INSERT INTO base_location (base_location_id, path) VALUES (?1, ?2)"));
            if (!insert.bind(1, qint64(folder + 1)).bind(2, track.folder).run())
                return false;
        }
        // Raised before use, so the first track gets 1001.
        ++pid;
        auto item = db.prepare(
            QStringLiteral("INSERT INTO item (item_pid, media_type, base_location_id, date_downloaded) VALUES (?1, 8, ?2, ?3)"));
        // ?2 is used twice, so the sort title equals the title.
        auto extra = db.prepare(QStringLiteral("INSERT INTO item_extra (item_pid, title, sort_title, location, file_size, "
                                               "date_modified) VALUES (?1, ?2, ?2, ?3, ?4, ?5)"));
        // The location column is NOT NULL, so a null string, which marks a track without a file,
        // is replaced by an empty one.
        if (!item.bind(1, pid).bind(2, qint64(folder + 1)).bind(3, track.dateAdded).run() ||
            !extra.bind(1, pid)
                 .bind(2, track.title)
                 .bind(3, track.location.isNull() ? QStringLiteral("") : track.location)
                 .bind(4, track.fileSize)
                 .bind(5, track.dateModified)
                 .run())
            return false;
    }
    return db.commit();
}

QImage appIcon(const QColor& colour, int shape)
{
    // Straight alpha: what PNG stores, so saving converts nothing.
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 120);
    g.setColorAt(0, colour.lighter(125));
    g.setColorAt(1, colour.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 0, 120, 120), 26, 26);
    p.setBrush(QColor(255, 255, 255, 230));
    // 0 is a disc, 1 a square, 2 a triangle; what is left, including a negative remainder, gets
    // the plus sign.
    switch (shape % 4) {
    case 0: p.drawEllipse(QRectF(30, 30, 60, 60)); break;
    case 1: p.drawRect(QRectF(32, 32, 56, 56)); break;
    case 2: {
        QPainterPath t;
        t.moveTo(60, 26);
        t.lineTo(96, 92);
        t.lineTo(24, 92);
        t.closeSubpath();
        p.drawPath(t);
        break;
    }
    default:
        // Two bars that cross at the icon's centre, (60, 60).
        p.drawRoundedRect(QRectF(24, 50, 72, 20), 10, 10);
        p.drawRoundedRect(QRectF(50, 24, 20, 72), 10, 10);
    }
    return image;
}

}  // namespace QNDemoMedia

namespace QNDemoMedia {

namespace {

namespace K = QNDeviceKeys;

// Decimal megabytes, not 1024 times 1024.
constexpr qint64 kMB = 1000LL * 1000;

// Album art: a gradient, rings and a band; shapes only, no font needed.
QImage cover(QColor a, QColor b, int variant)
{
    QImage image(300, 300, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 300, 300);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 170), 6));
    p.setBrush(Qt::NoBrush);
    // Radii grow by 28 from 30. Variant 2 draws five rings, the largest 142, which still fits the
    // half width of 150; from variant 3 on the outer rings are cut off by the edge.
    for (int i = 0; i < 3 + variant; ++i)
        p.drawEllipse(QPointF(150, 150), 30.0 + i * 28, 30.0 + i * 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRect(0, 230, 300, 40);
    return image;
}

// A video still: sky, sea and a boat; `portrait` draws it on its side the
// way a phone held upright records it (the display matrix turns it back).
QImage scene(int width, int height, int variant)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    // Colour parts must stay within 255, which holds here up to variant 4, where red is 250.
    sky.setColorAt(0, QColor(90 + variant * 40, 160, 230));
    sky.setColorAt(0.6, QColor(200, 220, 240));
    p.fillRect(image.rect(), sky);
    // The sea begins where the sky's gradient ends, at 60 percent of the height: row 105 of 176.
    p.fillRect(QRect(0, height * 6 / 10, width, height), QColor(30, 90 + variant * 30, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 120));
    p.drawEllipse(QPoint(width * 3 / 4, height / 4), height / 10, height / 10);
    QPainterPath boat;
    // Hull and sail are placed by fractions of the width and height, so one drawing serves both
    // landscape and upright pictures.
    boat.moveTo(width * 0.3, height * 0.62);
    boat.lineTo(width * 0.5, height * 0.62);
    boat.lineTo(width * 0.46, height * 0.68);
    boat.lineTo(width * 0.34, height * 0.68);
    boat.closeSubpath();
    p.setBrush(QColor(120, 60, 40));
    p.drawPath(boat);
    p.setBrush(Qt::white);
    QPainterPath sail;
    sail.moveTo(width * 0.4, height * 0.32);
    sail.lineTo(width * 0.4, height * 0.6);
    sail.lineTo(width * 0.48, height * 0.6);
    sail.closeSubpath();
    p.drawPath(sail);
    return image;
}

// Opens for reading and writing because write-only would empty the file. The path must already
// exist, or an empty file would be created. Call it once the content is closed, since a later
// write would move the time again.
bool setTime(const QString& path, const QDateTime& time)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

}  // namespace

bool write(const QNDeviceFolder& folder, QJsonArray& appList, QString* error)
{
    // Returns false so that a failing step can report and leave in one statement; `error` may be
    // null.
    auto fail = [error](const QString& what) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(what);
        return false;
    };
    const QString afc = folder.afcRoot() + QLatin1Char('/');
    const QDateTime day1(QDate(2026, 3, 14), QTime(20, 15), Qt::UTC);
    const QDateTime day2(QDate(2026, 8, 2), QTime(9, 30), Qt::UTC);

    // Songs and videos of the media library, with the files the library names.
    struct Song {
        const char* title;
        const char* folder;
        const char* location;
        QColor a, b;
        double seconds;
    };
    const Song songs[] = {
        {"Harbour Lights", "iTunes_Control/Music/F00", "KQWE.mp3", QColor(230, 90, 60), QColor(90, 30, 120), 12},
        {"Slow Tide", "iTunes_Control/Music/F00", "ZMPR.mp3", QColor(40, 140, 200), QColor(20, 40, 90), 8},
        // A "/" in a title must not become a folder anywhere it is used as a name.
        {"Day/Night Suite", "iTunes_Control/Music/F01", "PLMT.mp3", QColor(250, 200, 60), QColor(200, 60, 120), 16},
    };
    QList<LibraryTrack> tracks;
    int variant = 0;
    // `variant` counts the songs: it sets the number of rings on the cover and moves the dates a
    // day per song.
    for (const Song& song : songs) {
        const QString path = afc + QLatin1String(song.folder) + QLatin1Char('/') + QLatin1String(song.location);
        if (!writeSong(path, QString::fromUtf8(song.title), cover(song.a, song.b, variant), song.seconds))
            return fail(path);
        setTime(path, day1.addDays(variant));
        // The size is read back from the finished file, as it is not known before encoding. The
        // dates are the same as the file's own time set above.
        tracks.append({QString::fromUtf8(song.title), QLatin1String(song.folder), QLatin1String(song.location),
                       QFileInfo(path).size(), day1.addDays(variant).toSecsSinceEpoch(),
                       day1.addDays(variant).toSecsSinceEpoch()});
        ++variant;
    }
    struct Film {
        const char* title;
        const char* location;
        int width, height, rotation;
    };
    const Film films[] = {
        {"Sailing Day", "VXKD.mp4", 320, 176, 0},
        // Recorded with the phone upright: stored on its side, turned by the display matrix.
        {"Harbour Walk (portrait)", "VRTP.m4v", 320, 176, 90},
    };
    variant = 0;
    for (const Film& film : films) {
        const QString folderName = QStringLiteral("iTunes_Control/Music/F02");
        const QString path = afc + folderName + QLatin1Char('/') + QLatin1String(film.location);
        // An upright film is drawn as 176 by 320 and turned a quarter counter-clockwise, which
        // gives the stored 320 by 176. The matrix written by writeVideo() turns it clockwise again
        // for showing.
        QImage picture = scene(film.width, film.height, variant);
        if (film.rotation == 90)
            picture = scene(film.height, film.width, variant).transformed(QTransform().rotate(-90));
        if (!writeVideo(path, picture, film.rotation, 25))
            return fail(path);
        setTime(path, day2.addDays(variant));
        tracks.append({QString::fromUtf8(film.title), folderName, QLatin1String(film.location),
                       QFileInfo(path).size(), day2.addDays(variant).toSecsSinceEpoch(),
                       day2.addDays(variant).toSecsSinceEpoch()});
        ++variant;
    }
    // In the library but not on the device: bought in the cloud, and a file
    // the device lost.
    tracks.append({QStringLiteral("Streaming Only"), QStringLiteral("iTunes_Control/Music/F00"), QString(), 4 * kMB,
                   day2.toSecsSinceEpoch(), day2.toSecsSinceEpoch()});
    tracks.append({QStringLiteral("Lost Recording"), QStringLiteral("iTunes_Control/Music/F01"),
                   QStringLiteral("GONE.mp3"), 3 * kMB, day2.toSecsSinceEpoch(), day2.toSecsSinceEpoch()});
    // Written after the last track is appended, because writeMediaLibrary() replaces the whole
    // database.
    const QString library = afc + QStringLiteral("iTunes_Control/iTunes/MediaLibrary.sqlitedb");
    if (!writeMediaLibrary(library, tracks))
        return fail(library);

    // Books: PDFs (one locked with a password), and an EPUB the scan leaves alone.
    struct Book {
        const char* extension;
        const char* path;
        const char* name;  // nullptr: no "Name"
        QByteArray bytes;
    };
    // The novel is 204800 times the letter "e", which gives it a size but no real EPUB content.
    const Book books[] = {
        {"pdf", "Field Guide.pdf", "Field Guide to Coastal Birds", pdf(QStringLiteral("Field Guide to Coastal Birds"))},
        {"epub", "A Long Novel.epub", "A Long Novel", QByteArray(200 * 1024, 'e')},
        {"pdf", "Manual.pdf", nullptr, pdf(QStringLiteral("Owner's Manual"))},
        {"pdf", "Statements/2026-Q3.pdf", "Bank Statement Q3",
         encryptedPdf(QStringLiteral("Bank Statement Q3"), "1234", "owner-5678")},
    };
    QVariantList bookList;
    for (const Book& book : books) {
        const QString path = afc + QStringLiteral("Books/") + QString::fromUtf8(book.path);
        // A book's path may contain a folder of its own, such as "Statements/", so the folder is
        // made for each book.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A short write counts as a failure, not just a file that cannot be opened.
        if (!f.open(QIODevice::WriteOnly) || f.write(book.bytes) != book.bytes.size())
            return fail(path);
        // Closed first so that buffered data is on disk before the time is set.
        f.close();
        setTime(path, day1.addDays(30));
        QVariantMap entry{{QStringLiteral("Extension"), QString::fromLatin1(book.extension)},
                          {QStringLiteral("Path"), QString::fromUtf8(book.path)}};
        if (book.name)
            entry.insert(QStringLiteral("Name"), QString::fromUtf8(book.name));
        bookList.append(entry);
    }
    const QString bookPlist = afc + QStringLiteral("Books/Books.plist");
    if (!platform::plist::toFile(QVariantMap{{QStringLiteral("Books"), bookList}}, bookPlist,
                                 platform::plist::Format::Xml))
        return fail(bookPlist);

    // Apps of very different sizes; one the device gives no names or sizes
    // for, one that refuses to be removed.
    struct App {
        const char* id;
        const char* name;
        const char* version;
        qint64 staticUsage, dynamicUsage;
        QColor colour;
        bool refuses;
    };
    const App apps[] = {
        {"com.example.openworld", "Open World Saga", "7.3", 4600 * kMB, 1250 * kMB, QColor(70, 70, 90), false},
        {"com.example.unitflip", "Unit Flip", "1.0.2", 1200 * 1000, 8 * 1000, QColor(240, 120, 30), false},
        {"com.example.carrierhub", "Carrier Hub", "5.0", 75 * kMB, 12 * kMB, QColor(200, 30, 40), true},
    };
    // Entries are appended to the caller's list as each app is finished, so after a failure the
    // list still holds the apps before it.
    const QString appsRoot = folder.appsRoot() + QLatin1Char('/');
    for (const App& app : apps) {
        const QString id = QString::fromLatin1(app.id);
        const QString icon = appsRoot + id + QStringLiteral("/icon.png");
        QDir().mkpath(QFileInfo(icon).absolutePath());
        QDir().mkpath(appsRoot + id + QStringLiteral("/Container/Documents"));
        // The loop variable is a reference into the array, so the pointer difference is the app's
        // index and picks the glyph. With a copy as loop variable this would not work.
        if (!appIcon(app.colour, int(&app - apps)).save(icon, "PNG"))
            return fail(icon);
        // The bundle name is the display name without spaces, "OpenWorldSaga" for "Open World
        // Saga". Icon and data folder are given relative to the apps root.
        QJsonObject entry{{QStringLiteral("CFBundleIdentifier"), id},
                          {QStringLiteral("CFBundleName"), QString::fromUtf8(app.name).remove(QLatin1Char(' '))},
                          {QStringLiteral("CFBundleDisplayName"), QString::fromUtf8(app.name)},
                          {QStringLiteral("CFBundleShortVersionString"), QString::fromLatin1(app.version)},
                          {QStringLiteral("StaticDiskUsage"), app.staticUsage},
                          {QStringLiteral("DynamicDiskUsage"), app.dynamicUsage},
                          {K::kIconFile, id + QStringLiteral("/icon.png")},
                          {K::kDataFolder, id + QStringLiteral("/Container")}};
        // The key is present only for an app that refuses; for the others it is left out and not
        // set to false.
        if (app.refuses)
            entry.insert(QStringLiteral("RefusesUninstall"), true);
        appList.append(entry);
    }
    // Only an identifier: no names, no version, no sizes, no icon.
    appList.append(QJsonObject{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.nameless.helper")}});
    return true;
}

}  // namespace QNDemoMedia
