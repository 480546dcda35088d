/*
 * Turns the bytes of a cookie file into pages of cookies and back. parse() walks the table of page
 * sizes and hands each slice to parsePage(), which hands each cookie's slice to parseCookie(); one
 * bad value at any depth rejects the whole file. serialize() writes each cookie from its raw bytes
 * and not from the decoded fields, so taking a cookie out of a page leaves the bytes of the others
 * untouched. build() therefore encodes the fields into raw before it serializes. Counts and sizes
 * at file level are big-endian, those inside a page little-endian.
 */
#include "frameworks/QNBackupCleaner/QNBinaryCookies.h"

#include "platform/data/Crypto.h"

#include <QTimeZone>
#include <QtEndian>

#include <cstring>

namespace QNBinaryCookies {

namespace {

constexpr qint64 kMacEpoch = 978307200;  // 2001-01-01 in Unix seconds
constexpr int kCookieHeader = 56;
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
const QByteArray kTrailer = QByteArray::fromHex("071720050000004b");

quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint32 be32(const char* p) { return qFromBigEndian<quint32>(p); }

double leDouble(const char* p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void putLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putBe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void putLeDouble(QByteArray& out, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof d);
    char b[8];
    qToLittleEndian(bits, b);
    out.append(b, 8);
}

QDateTime fromMac(double seconds)
{
    // Written as a negated range so that NaN, which fails both comparisons, gives a null date too.
    // The bound also keeps the cast to qint64 defined; the cast drops the fraction, so 60.9
    // becomes 978307260.
    if (!(seconds > -1e11 && seconds < 1e11))
        return {};
    return QDateTime::fromSecsSinceEpoch(kMacEpoch + qint64(seconds), QTimeZone::utc());
}

double toMac(const QDateTime& t)
{
    return t.isValid() ? double(t.toSecsSinceEpoch() - kMacEpoch) : 0.0;
}

// A NUL-ended string at `offset` inside the cookie.
std::optional<QString> stringAt(const QByteArray& cookie, quint32 offset)
{
    if (offset < kCookieHeader || offset >= quint32(cookie.size()))
        return std::nullopt;
    const int end = cookie.indexOf('\0', int(offset));
    if (end < 0)
        return std::nullopt;
    return QString::fromUtf8(cookie.constData() + offset, end - int(offset));
}

std::optional<Cookie> parseCookie(const QByteArray& raw)
{
    if (raw.size() < kCookieHeader)
        return std::nullopt;
    const char* p = raw.constData();
    Cookie c;
    c.raw = raw;
    c.flags = le32(p + 8);
    const auto domain = stringAt(raw, le32(p + 16));
    const auto name = stringAt(raw, le32(p + 20));
    const auto path = stringAt(raw, le32(p + 24));
    const auto value = stringAt(raw, le32(p + 28));
    if (!domain || !name || !path || !value)
        return std::nullopt;
    c.domain = *domain;
    c.name = *name;
    c.path = *path;
    c.value = *value;
    c.expires = fromMac(leDouble(p + 40));
    c.created = fromMac(leDouble(p + 48));
    return c;
}

std::optional<QList<Cookie>> parsePage(const QByteArray& page)
{
    if (page.size() < 8 || be32(page.constData()) != 0x00000100)
        return std::nullopt;
    const quint32 count = le32(page.constData() + 4);
    // Divides rather than multiplies, so a huge count cannot overflow the test: a page of 108
    // bytes has room for at most 25 offsets.
    if (count > quint32((page.size() - 8) / 4))
        return std::nullopt;
    QList<Cookie> cookies;
    for (quint32 i = 0; i < count; ++i) {
        const quint32 offset = le32(page.constData() + 8 + 4 * i);
        // The page holds at least 8 bytes here, so the subtraction cannot wrap; the four bytes it
        // keeps free hold the size read next.
        if (offset < 8 + 4 * count || offset > quint32(page.size()) - 4)
            return std::nullopt;
        const quint32 size = le32(page.constData() + offset);
        if (size < kCookieHeader || size > quint32(page.size()) - offset)
            return std::nullopt;
        const auto cookie = parseCookie(page.mid(int(offset), int(size)));
        if (!cookie)
            return std::nullopt;
        cookies.append(*cookie);
    }
    return cookies;
}

QByteArray pageBytes(const QList<Cookie>& cookies)
{
    QByteArray page;
    putBe32(page, 0x00000100);
    putLe32(page, quint32(cookies.size()));
    // The first cookie follows the tag, the count, the offsets and the closing zero: with two
    // cookies it starts at 8 + 8 + 4 = 20, and if it takes 70 bytes the second starts at 90.
    quint32 offset = quint32(8 + 4 * cookies.size() + 4);
    for (const Cookie& c : cookies) {
        putLe32(page, offset);
        offset += quint32(c.raw.size());
    }
    putBe32(page, 0);  // end of the offset list
    for (const Cookie& c : cookies)
        page.append(c.raw);
    return page;
}

// Adds up every fourth byte, starting with byte 0: a page of 9 bytes adds bytes 0, 4 and 8.
quint32 checksum(const QByteArray& page)
{
    quint32 sum = 0;
    for (int i = 0; i < page.size(); i += 4)
        sum += quint8(page.at(i));
    return sum;
}

}  // namespace

std::optional<File> parse(const QByteArray& bytes)
{
    if (bytes.size() < 8 || bytes.size() > kMaxFileBytes || !bytes.startsWith("cook"))
        return std::nullopt;
    const quint32 pageCount = be32(bytes.constData() + 4);
    if (pageCount > quint32((bytes.size() - 8) / 4))
        return std::nullopt;
    qint64 pos = 8 + 4 * qint64(pageCount);
    File file;
    for (quint32 i = 0; i < pageCount; ++i) {
        const quint32 size = be32(bytes.constData() + 8 + 4 * i);
        if (size > bytes.size() - pos)
            return std::nullopt;
        const auto page = parsePage(bytes.mid(int(pos), int(size)));
        if (!page)
            return std::nullopt;
        file.pages.append(*page);
        pos += size;
    }
    // The checksum is recomputed on writing; the rest is kept.
    if (pos + 4 <= bytes.size())
        file.trailer = bytes.mid(int(pos + 4));
    return file;
}

QByteArray serialize(const File& file)
{
    QList<QByteArray> pages;
    for (const QList<Cookie>& p : file.pages)
        if (!p.isEmpty())
            pages.append(pageBytes(p));
    QByteArray out("cook");
    putBe32(out, quint32(pages.size()));
    quint32 sum = 0;
    for (const QByteArray& p : pages) {
        putBe32(out, quint32(p.size()));
        sum += checksum(p);
    }
    for (const QByteArray& p : pages)
        out.append(p);
    putBe32(out, sum);
    // A null trailer, as build() leaves it, gets the default one; a trailer kept by parse() goes
    // back unchanged.
    out.append(file.trailer.isNull() ? kTrailer : file.trailer);
    return out;
}

QByteArray encodeCookie(const Cookie& c)
{
    const QByteArray domain = c.domain.toUtf8() + '\0';
    const QByteArray name = c.name.toUtf8() + '\0';
    const QByteArray path = c.path.toUtf8() + '\0';
    const QByteArray value = c.value.toUtf8() + '\0';
    const quint32 size = quint32(kCookieHeader + domain.size() + name.size() + path.size() + value.size());
    QByteArray out;
    putLe32(out, size);
    putLe32(out, 1);
    putLe32(out, c.flags);
    putLe32(out, 0);
    // Offsets count from the cookie's start: the domain is at 56, and a domain of "a.b" takes 4
    // bytes with its NUL, which puts the name at 60. The list must keep the order in which the
    // parts are appended below.
    quint32 offset = kCookieHeader;
    for (const QByteArray* part : {&domain, &name, &path, &value}) {
        putLe32(out, offset);
        offset += quint32(part->size());
    }
    putLe32(out, 0);
    putLe32(out, 0);
    putLeDouble(out, toMac(c.expires));
    putLeDouble(out, toMac(c.created));
    out += domain + name + path + value;
    return out;
}

QByteArray build(const QList<Cookie>& cookies, int perPage)
{
    File file;
    QList<Cookie> page;
    for (Cookie c : cookies) {
        // pageBytes() writes raw only, so the fields must be encoded first. c is a copy, and the
        // caller's list stays as it was.
        c.raw = encodeCookie(c);
        page.append(c);
        // A perPage below 1 counts as 1. With 16, 20 cookies give a page of 16 and, from the step
        // after the loop, one of 4.
        if (page.size() >= qMax(1, perPage)) {
            file.pages.append(page);
            page.clear();
        }
    }
    if (!page.isEmpty())
        file.pages.append(page);
    return serialize(file);
}

QString identity(const Cookie& cookie)
{
    return QString::fromLatin1(platform::crypto::sha1(cookie.raw).toHex());
}

}  // namespace QNBinaryCookies
