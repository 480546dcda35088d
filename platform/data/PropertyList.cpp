#include "platform/data/PropertyList.h"
#include "platform/data/PlistNode.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace platform::detail {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr qint64 kMacEpoch = 978307200;

QDateTime dateFromMacSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        return QDateTime();
    const qint64 ms = static_cast<qint64>(std::llround(seconds * 1000.0)) + kMacEpoch * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// libplist 2.2 parses a binary list by recursion and expands every shared
// reference anew, so a small file can nest deeper than any stack or stand for
// 2^60 values. This walks only the reference graph of the collections, with
// each object visited once, and answers whether the parsed tree stays within
// the limits: depth, values produced (shared ones counted each time), no
// cycles, no string with a NUL character (libplist 2.2 aborts on those). It
// reads no values; libplist does that once this has said yes.
class BinaryBudget {
public:
    BinaryBudget(const QByteArray& data, const BinaryLimits& limits)
        : d_(reinterpret_cast<const unsigned char*>(data.constData())),
          size_(static_cast<quint64>(data.size())), limits_(limits) {}

    bool within()
    {
        if (static_cast<qint64>(size_) > limits_.maxBytes || size_ < 8 + 32)
            return false;
        if (std::memcmp(d_, "bplist00", 8) != 0)
            return false;
        const unsigned char* t = d_ + size_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = be(t + 8, 8);
        const quint64 top = be(t + 16, 8);
        const quint64 tableAt = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return false;
        if (numObjects_ == 0 || top >= numObjects_)
            return false;
        const quint64 objectsEnd = size_ - 32;
        if (tableAt < 8 || tableAt > objectsEnd || numObjects_ > (objectsEnd - tableAt) / offsetSize_)
            return false;
        table_ = d_ + tableAt;
        objectsEnd_ = tableAt;
        const auto n = static_cast<size_t>(numObjects_);
        state_.assign(n, kNew);
        height_.assign(n, 0);
        count_.assign(n, 0);
        bytes_.assign(n, 0);
        qint64 total = 0;
        qint64 bytes = 0;
        return visit(top, 0, total, bytes) && total <= limits_.maxNodes && bytes <= limits_.maxExpandedBytes;
    }

private:
    enum : unsigned char { kNew, kOnPath, kDone };

    static quint64 be(const unsigned char* p, unsigned n)
    {
        quint64 v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    bool has(quint64 at, quint64 n) const { return at <= objectsEnd_ && n <= objectsEnd_ - at; }

    qint64 capped(qint64 a, qint64 b) const { return std::min(a + b, limits_.maxNodes + 1); }
    qint64 cappedBytes(qint64 a, qint64 b) const { return std::min(a + b, limits_.maxExpandedBytes + 1); }
    bool withinBudget(qint64 total, qint64 bytes) const
    {
        return total <= limits_.maxNodes && bytes <= limits_.maxExpandedBytes;
    }

    // The number of members of a collection, or of units of a string (the
    // count may follow the marker).
    bool memberCount(quint64& at, unsigned low, quint64& n) const
    {
        if (low != 0x0F) {
            n = low;
            return true;
        }
        if (!has(at, 1))
            return false;
        const unsigned char m = d_[at];
        if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3)
            return false;
        const unsigned bytes = 1u << (m & 0x0F);
        if (!has(at + 1, bytes))
            return false;
        n = be(d_ + at + 1, bytes);
        at += 1 + bytes;
        return true;
    }

    // Visits object `index` reached at `depth`; adds the values it stands for
    // and the bytes of their strings and data.
    bool visit(quint64 index, int depth, qint64& total, qint64& totalBytes)
    {
        if (depth > limits_.maxDepth)
            return false;
        const auto i = static_cast<size_t>(index);
        if (state_[i] == kOnPath)
            return false;  // a cycle
        if (state_[i] == kDone) {
            if (depth + height_[i] > limits_.maxDepth)
                return false;
            total = capped(total, count_[i]);
            totalBytes = cappedBytes(totalBytes, bytes_[i]);
            return withinBudget(total, totalBytes);
        }
        const quint64 off = be(table_ + index * offsetSize_, offsetSize_);
        if (off < 8 || off >= objectsEnd_)
            return false;
        const unsigned char marker = d_[off];
        const unsigned hi = marker >> 4;
        quint64 at = off + 1;
        qint64 count = 1;
        qint64 bytes = 0;
        int height = 0;
        if (hi == 0x4) {
            quint64 n = 0;
            if (!memberCount(at, marker & 0x0F, n) || !has(at, n))
                return false;
            bytes = qint64(n);
        } else if (hi == 0x5 || hi == 0x6) {
            // libplist 2.2 aborts on a string holding a NUL character.
            quint64 n = 0;
            if (!memberCount(at, marker & 0x0F, n))
                return false;
            const quint64 unit = hi == 0x6 ? 2 : 1;
            if (n > size_ / unit || !has(at, n * unit))
                return false;
            for (quint64 k = 0; k < n; ++k) {
                const unsigned char* c = d_ + at + k * unit;
                if (c[0] == 0 && (unit == 1 || c[1] == 0))
                    return false;
            }
            bytes = qint64(n * unit);
        } else if (marker == 0x14) {
            // 128-bit integers: only values that fit a signed 64-bit one.
            if (!has(at, 16) || be(d_ + at, 8) != 0 || be(d_ + at + 8, 8) > quint64(std::numeric_limits<qint64>::max()))
                return false;
        } else if (hi == 0xA || hi == 0xB || hi == 0xC || hi == 0xD) {
            // Arrays, both kinds of set (read as arrays) and dictionaries.
            quint64 n = 0;
            if (!memberCount(at, marker & 0x0F, n))
                return false;
            const quint64 refs = hi == 0xD ? 2 : 1;
            if (n > size_ / refSize_ / refs || !has(at, n * refs * refSize_))
                return false;
            state_[i] = kOnPath;
            for (quint64 k = 0; k < n * refs; ++k) {
                const quint64 member = be(d_ + at + k * refSize_, refSize_);
                if (member >= numObjects_)
                    return false;
                qint64 below = 0;
                qint64 belowBytes = 0;
                if (!visit(member, depth + 1, below, belowBytes))
                    return false;
                count = capped(count, below);
                bytes = cappedBytes(bytes, belowBytes);
                if (!withinBudget(count, bytes))
                    return false;
                height = std::max(height, 1 + height_[static_cast<size_t>(member)]);
            }
        }
        state_[i] = kDone;
        height_[i] = height;
        count_[i] = count;
        bytes_[i] = bytes;
        total = capped(total, count);
        totalBytes = cappedBytes(totalBytes, bytes);
        return withinBudget(total, totalBytes);
    }

    const unsigned char* d_;
    quint64 size_;
    BinaryLimits limits_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    quint64 numObjects_ = 0;
    const unsigned char* table_ = nullptr;
    quint64 objectsEnd_ = 0;
    std::vector<unsigned char> state_;
    std::vector<int> height_;
    std::vector<qint64> count_;
    std::vector<qint64> bytes_;
};

plist_t build(const QVariant& v, int depth, int maxDepth)
{
    if (depth > maxDepth)
        return nullptr;
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap m = v.toMap();
        plist_t d = plist_new_dict();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            plist_t child = build(it.value(), depth + 1, maxDepth);
            if (!child || it.key().contains(QChar(0))) {
                plist_free(child);
                plist_free(d);
                return nullptr;
            }
            plist_dict_set_item(d, it.key().toUtf8().constData(), child);
        }
        return d;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList l = v.toList();
        plist_t a = plist_new_array();
        for (const QVariant& item : l) {
            plist_t child = build(item, depth + 1, maxDepth);
            if (!child) {
                plist_free(a);
                return nullptr;
            }
            plist_array_append_item(a, child);
        }
        return a;
    }
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.contains(QChar(0)))
            return nullptr;  // would be cut short
        return plist_new_string(s.toUtf8().constData());
    }
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const quint64 u = v.toULongLong();
        if (u > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return nullptr;
        return plist_new_uint(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return nullptr;
        const qint64 ms = dt.toMSecsSinceEpoch() - kMacEpoch * 1000;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            --sec;
        }
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rem * 1000));
    }
    default:
        if (v.metaType() == QMetaType::fromType<PlistUid>())
            return plist_new_uid(v.value<PlistUid>().value);
        return nullptr;
    }
}

QVariant convert(plist_t node, int depth, int maxDepth, bool allowUid)
{
    if (!node || depth > maxDepth)
        return QVariant();
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return QVariant();
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (!val) {
                free(key);
                break;
            }
            QVariant c = convert(val, depth + 1, maxDepth, allowUid);
            if (!key || !c.isValid())
                ok = false;
            else
                map.insert(QString::fromUtf8(key), std::move(c));
            free(key);
            if (!ok)
                break;
        }
        free(it);
        return ok ? QVariant(map) : QVariant();
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant c = convert(plist_array_get_item(node, i), depth + 1, maxDepth, allowUid);
            if (!c.isValid())
                return QVariant();
            list.append(std::move(c));
        }
        return QVariant(list);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        if (!s)
            return QVariant();
        QVariant r(QString::fromUtf8(s));
        free(s);
        return r;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_DATA: {
        char* p = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &p, &len);
        QByteArray b(p ? p : "", p ? static_cast<qsizetype>(len) : 0);
        free(p);
        return QVariant(b);
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const QDateTime dt = dateFromMacSeconds(static_cast<double>(sec) + usec / 1e6);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case PLIST_UID: {
        if (!allowUid)
            return QVariant();
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return QVariant::fromValue(PlistUid{u});
    }
    default:
        return QVariant();
    }
}

// libplist frees a tree by recursion and holds every value as a node: text
// nested deeper than the limit, or with more elements than the node budget,
// is refused before it is parsed. Elements nest only through arrays and
// dictionaries, below <plist>.
bool xmlWithin(const QByteArray& xml, int maxDepth, qint64 maxNodes)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    qint64 elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth + 2 || ++elements > maxNodes + 1)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

}  // namespace

PlistPtr parseBinaryPlist(const QByteArray& data, const BinaryLimits& limits)
{
    try {
        if (!BinaryBudget(data, limits).within())
            return PlistPtr();
    } catch (...) {
        return PlistPtr();  // allocation failure on hostile counts
    }
    plist_t root = nullptr;
    plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &root);
    return PlistPtr(root);
}

QVariant readBinaryPlist(const QByteArray& data, const BinaryLimits& limits)
{
    const PlistPtr root = parseBinaryPlist(data, limits);
    if (!root)
        return QVariant();
    return fromPlistNode(static_cast<plist_t>(root.get()), limits.maxDepth, limits.allowUid);
}

PlistPtr toPlistNode(const QVariant& value, int maxDepth)
{
    return PlistPtr(build(value, 0, maxDepth));
}

QVariant fromPlistNode(plist_t node, int maxDepth, bool allowUid)
{
    return convert(node, 0, maxDepth, allowUid);
}

QByteArray writeBinary(plist_t node)
{
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_bin(node, &out, &len);
    if (!out)
        return QByteArray();
    QByteArray r(out, static_cast<qsizetype>(len));
    free(out);
    return r;
}

QByteArray writeXml(plist_t node)
{
    char* out = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &out, &len);
    if (!out)
        return QByteArray();
    QByteArray r(out, static_cast<qsizetype>(len));
    free(out);
    return r;
}

}  // namespace platform::detail

namespace platform::plist {

using namespace platform::detail;

QByteArray toData(const QVariant& value, Format format)
{
    PlistPtr node = toPlistNode(value, 256);
    if (!node)
        return QByteArray();
    return format == Format::Binary ? writeBinary(node.get()) : writeXml(node.get());
}

QVariant fromData(const QByteArray& data, Format* detected)
{
    return fromData(data, ReadLimits{}, detected);
}

QVariant fromData(const QByteArray& data, const ReadLimits& limits, Format* detected)
{
    if (data.isEmpty() || data.size() > limits.maxBytes)
        return QVariant();
    if (data.startsWith("bplist")) {
        if (detected)
            *detected = Format::Binary;
        BinaryLimits b;
        b.maxBytes = limits.maxBytes;
        b.maxDepth = limits.maxDepth;
        b.maxNodes = limits.maxNodes;
        return readBinaryPlist(data, b);
    }
    if (detected)
        *detected = Format::Xml;
    if (data.size() > std::numeric_limits<uint32_t>::max() || !xmlWithin(data, limits.maxDepth, limits.maxNodes))
        return QVariant();
    plist_t root = nullptr;
    plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &root);
    PlistPtr holder(root);
    return fromPlistNode(root, limits.maxDepth, false);
}

bool toFile(const QVariant& value, const QString& path, Format format)
{
    const QByteArray bytes = toData(value, format);
    if (bytes.isNull())
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QVariant fromFile(const QString& path, Format* detected)
{
    const ReadLimits limits;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limits.maxBytes)
        return QVariant();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QVariant();
    return fromData(f.read(limits.maxBytes + 1), limits, detected);
}

plist_t parseUntrustedBinary(const QByteArray& data, qint64 maxBytes, qint64 maxNodes)
{
    detail::BinaryLimits limits;
    limits.maxBytes = maxBytes;
    limits.maxNodes = maxNodes;
    limits.allowUid = true;
    return static_cast<plist_t>(detail::parseBinaryPlist(data, limits).release());
}

}  // namespace platform::plist
