#include "frameworks/QNBackupCleaner/QNBackupFormats.h"

#include <QTimeZone>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

namespace QNBackupFormats {

namespace {

constexpr qint64 kMacEpoch = 978307200;

// A length-delimited field of a protocol-buffer message (first occurrence).
std::optional<QByteArray> field(const QByteArray& message, quint32 wanted)
{
    int pos = 0;
    const int size = int(message.size());
    auto varint = [&](quint64& out) {
        out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos >= size)
                return false;
            const quint8 b = quint8(message.at(pos++));
            out |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    while (pos < size) {
        quint64 key = 0;
        if (!varint(key))
            return std::nullopt;
        const quint32 number = quint32(key >> 3);
        quint64 v = 0;
        switch (key & 7) {
        case 0:
            if (!varint(v))
                return std::nullopt;
            break;
        case 1:
            if (size - pos < 8)
                return std::nullopt;
            pos += 8;
            break;
        case 2:
            if (!varint(v) || v > quint64(size - pos))
                return std::nullopt;
            if (number == wanted)
                return message.mid(pos, int(v));
            pos += int(v);
            break;
        case 5:
            if (size - pos < 4)
                return std::nullopt;
            pos += 4;
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QByteArray lengthDelimited(quint32 number, const QByteArray& payload)
{
    QByteArray out;
    auto varint = [&out](quint64 v) {
        while (v >= 0x80) {
            out.append(char((v & 0x7f) | 0x80));
            v >>= 7;
        }
        out.append(char(v));
    };
    varint((quint64(number) << 3) | 2);
    varint(quint64(payload.size()));
    out.append(payload);
    return out;
}

}  // namespace

QDateTime fromMacTime(double value)
{
    if (!std::isfinite(value))
        return {};
    if (std::fabs(value) > 1e11)
        value /= 1e9;
    if (std::fabs(value) > 1e11)
        return {};
    return QDateTime::fromSecsSinceEpoch(kMacEpoch + qint64(value), QTimeZone::utc());
}

double toMacSeconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch() - kMacEpoch * 1000) / 1000.0;
}

qint64 toMacNanoseconds(const QDateTime& time)
{
    return (time.toMSecsSinceEpoch() - kMacEpoch * 1000) * 1000000;
}

QString dateText(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    // localtime_r reads the zone once per process; QDateTime's local-time
    // conversion re-reads it for every value, which a search of 200,000
    // messages cannot afford.
    const time_t secs = time_t(time.toSecsSinceEpoch());
    tm local{};
    if (!localtime_r(&secs, &local))
        return {};
    const int year = local.tm_year + 1900;
    if (year < 0 || year > 9999)
        return {};
    char16_t text[19];
    auto two = [&text](int at, int v) {
        text[at] = char16_t(u'0' + v / 10);
        text[at + 1] = char16_t(u'0' + v % 10);
    };
    two(0, year / 100);
    two(2, year % 100);
    text[4] = u'-';
    two(5, local.tm_mon + 1);
    text[7] = u'-';
    two(8, local.tm_mday);
    text[10] = u' ';
    two(11, local.tm_hour);
    text[13] = u':';
    two(14, local.tm_min);
    text[16] = u':';
    two(17, qMin(local.tm_sec, 59));  // a leap second shows as :59
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

QByteArray gzip(const QByteArray& data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&zs, uLong(data.size())) + 32), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

QByteArray gunzip(const QByteArray& data, qint64 maxOutput)
{
    if (data.isEmpty())
        return {};
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK)
        return {};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buffer, int(sizeof buffer - zs.avail_out));
        if (out.size() > maxOutput) {
            rc = Z_MEM_ERROR;
            break;
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
            rc = Z_DATA_ERROR;  // truncated
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

QString noteBodyText(const QByteArray& zdata)
{
    const QByteArray proto = gunzip(zdata);
    if (proto.isNull())
        return {};
    const auto document = field(proto, 2);
    const auto note = document ? field(*document, 3) : std::nullopt;
    const auto text = note ? field(*note, 2) : std::nullopt;
    return text ? QString::fromUtf8(*text) : QString();
}

QByteArray makeNoteBody(const QString& text)
{
    const QByteArray note = lengthDelimited(2, text.toUtf8());
    QByteArray document;
    document.append(char(0x10));  // version 0
    document.append(char(0));
    document.append(lengthDelimited(3, note));
    return gzip(lengthDelimited(2, document));
}

QString attributedBodyText(const QByteArray& blob)
{
    static const QByteArray marker("NSString");
    const int at = blob.indexOf(marker);
    if (at < 0)
        return {};
    // After the class name: a few class-chain bytes, then '+' and the length.
    int pos = at + int(marker.size());
    const int limit = qMin(int(blob.size()), pos + 8);
    while (pos < limit && blob.at(pos) != '+')
        ++pos;
    if (pos >= limit)
        return {};
    ++pos;
    if (pos >= blob.size())
        return {};
    qint64 length = quint8(blob.at(pos++));
    if (length == 0x81) {
        if (blob.size() - pos < 2)
            return {};
        length = quint8(blob.at(pos)) | (qint64(quint8(blob.at(pos + 1))) << 8);
        pos += 2;
    } else if (length == 0x82) {
        if (blob.size() - pos < 4)
            return {};
        length = 0;
        for (int i = 0; i < 4; ++i)
            length |= qint64(quint8(blob.at(pos + i))) << (8 * i);
        pos += 4;
    } else if (length > 0x7f) {
        return {};
    }
    if (length > blob.size() - pos)
        return {};
    return QString::fromUtf8(blob.constData() + pos, int(length));
}

QByteArray makeAttributedBody(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out = QByteArray::fromHex("040b73747265616d747970656481e803840140848484124e534174747269627574656453747269"
                                         "6e67008484084e534f626a65637400858484084e53537472696e67019484012b");
    if (utf8.size() < 0x80) {
        out.append(char(utf8.size()));
    } else if (utf8.size() <= 0xffff) {
        out.append(char(0x81));
        out.append(char(utf8.size() & 0xff));
        out.append(char((utf8.size() >> 8) & 0xff));
    } else {
        out.append(char(0x82));
        for (int i = 0; i < 4; ++i)
            out.append(char((utf8.size() >> (8 * i)) & 0xff));
    }
    out.append(utf8);
    out.append(QByteArray::fromHex("8684026949010d928484840c4e5344696374696f6e617279009484016901928496960a5f5f6b494d4d"
                                   "657373616765506172744174747269627574654e616d658692848484084e534e756d626572008484"
                                   "074e5356616c7565009484012a8499990086868686"));
    return out;
}

}  // namespace QNBackupFormats
