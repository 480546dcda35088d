#include "platform/data/PropertyList.h"
#include "platform/data/PlistNode.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>

#include <sys/stat.h>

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

class BinaryReader {
public:
    BinaryReader(const QByteArray& data, const BinaryLimits& limits)
        : d_(reinterpret_cast<const unsigned char*>(data.constData())),
          size_(static_cast<quint64>(data.size())), limits_(limits) {}

    QVariant read()
    {
        if (static_cast<qint64>(size_) > limits_.maxBytes || size_ < 8 + 32)
            return QVariant();
        if (std::memcmp(d_, "bplist00", 8) != 0)
            return QVariant();
        const unsigned char* t = d_ + size_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = be(t + 8, 8);
        const quint64 top = be(t + 16, 8);
        const quint64 tableAt = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return QVariant();
        if (numObjects_ == 0 || top >= numObjects_)
            return QVariant();
        const quint64 objectsEnd = size_ - 32;
        if (tableAt < 8 || tableAt > objectsEnd)
            return QVariant();
        if (numObjects_ > (objectsEnd - tableAt) / offsetSize_)
            return QVariant();
        table_ = d_ + tableAt;
        objectsEnd_ = tableAt;
        onStack_.assign(static_cast<size_t>(numObjects_), false);
        return object(top, 0);
    }

private:
    static quint64 be(const unsigned char* p, unsigned n)
    {
        quint64 v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    bool has(quint64 at, quint64 n) const { return at <= objectsEnd_ && n <= objectsEnd_ - at; }

    // Reads the count of a collection or the length of data/strings.
    bool count(quint64& at, unsigned low, quint64& n) const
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
        return n <= size_;  // nothing can be longer than the file
    }

    bool ref(quint64 at, quint64& out) const
    {
        if (!has(at, refSize_))
            return false;
        out = be(d_ + at, refSize_);
        return out < numObjects_;
    }

    QVariant object(quint64 index, int depth)
    {
        if (depth > limits_.maxDepth || ++nodes_ > limits_.maxNodes)
            return QVariant();
        const quint64 off = be(table_ + index * offsetSize_, offsetSize_);
        if (off < 8 || off >= objectsEnd_)
            return QVariant();
        const unsigned char marker = d_[off];
        const unsigned hi = marker >> 4;
        const unsigned low = marker & 0x0F;
        quint64 at = off + 1;
        switch (hi) {
        case 0x0:
            if (marker == 0x08)
                return QVariant(false);
            if (marker == 0x09)
                return QVariant(true);
            return QVariant();
        case 0x1: {
            if (low > 4)
                return QVariant();
            const unsigned bytes = 1u << low;
            if (!has(at, bytes))
                return QVariant();
            if (bytes == 16) {
                const quint64 high = be(d_ + at, 8);
                const quint64 lo = be(d_ + at + 8, 8);
                if (high != 0 || lo > static_cast<quint64>(std::numeric_limits<qint64>::max()))
                    return QVariant();
                return QVariant(static_cast<qint64>(lo));
            }
            return QVariant(static_cast<qint64>(be(d_ + at, bytes)));
        }
        case 0x2: {
            if (low == 2 && has(at, 4)) {
                const quint32 bits = static_cast<quint32>(be(d_ + at, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return QVariant(static_cast<double>(f));
            }
            if (low == 3 && has(at, 8)) {
                const quint64 bits = be(d_ + at, 8);
                double v;
                std::memcpy(&v, &bits, 8);
                return QVariant(v);
            }
            return QVariant();
        }
        case 0x3: {
            if (marker != 0x33 || !has(at, 8))
                return QVariant();
            const quint64 bits = be(d_ + at, 8);
            double v;
            std::memcpy(&v, &bits, 8);
            const QDateTime dt = dateFromMacSeconds(v);
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        case 0x4: {
            quint64 n = 0;
            if (!count(at, low, n) || !has(at, n))
                return QVariant();
            return QVariant(QByteArray(reinterpret_cast<const char*>(d_ + at), static_cast<qsizetype>(n)));
        }
        case 0x5: {
            quint64 n = 0;
            if (!count(at, low, n) || !has(at, n))
                return QVariant();
            return QVariant(QString::fromLatin1(reinterpret_cast<const char*>(d_ + at), static_cast<qsizetype>(n)));
        }
        case 0x6: {
            quint64 n = 0;
            if (!count(at, low, n) || n > size_ / 2 || !has(at, n * 2))
                return QVariant();
            QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
            for (quint64 i = 0; i < n; ++i)
                s[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(be(d_ + at + 2 * i, 2)));
            return QVariant(s);
        }
        case 0x8: {
            if (!limits_.allowUid || !has(at, low + 1))
                return QVariant();
            return QVariant::fromValue(PlistUid{be(d_ + at, low + 1)});
        }
        case 0xA:
        case 0xD: {
            quint64 n = 0;
            if (!count(at, low, n))
                return QVariant();
            const quint64 refs = hi == 0xD ? 2 : 1;
            if (n > size_ / refSize_ / refs || !has(at, n * refs * refSize_))
                return QVariant();
            if (onStack_[index])
                return QVariant();  // a cycle
            onStack_[index] = true;
            QVariant result = hi == 0xA ? array(at, n, depth) : dict(at, n, depth);
            onStack_[index] = false;
            return result;
        }
        default:
            return QVariant();
        }
    }

    QVariant array(quint64 at, quint64 n, int depth)
    {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(std::min<quint64>(n, 4096)));
        for (quint64 i = 0; i < n; ++i) {
            quint64 r = 0;
            if (!ref(at + i * refSize_, r))
                return QVariant();
            QVariant v = object(r, depth + 1);
            if (!v.isValid())
                return QVariant();
            list.append(std::move(v));
        }
        return QVariant(list);
    }

    QVariant dict(quint64 at, quint64 n, int depth)
    {
        QVariantMap map;
        for (quint64 i = 0; i < n; ++i) {
            quint64 kr = 0;
            quint64 vr = 0;
            if (!ref(at + i * refSize_, kr) || !ref(at + (n + i) * refSize_, vr))
                return QVariant();
            const QVariant k = object(kr, depth + 1);
            if (k.typeId() != QMetaType::QString)
                return QVariant();
            QVariant v = object(vr, depth + 1);
            if (!v.isValid())
                return QVariant();
            map.insert(k.toString(), std::move(v));
        }
        return QVariant(map);
    }

    const unsigned char* d_;
    quint64 size_;
    BinaryLimits limits_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    quint64 numObjects_ = 0;
    const unsigned char* table_ = nullptr;
    quint64 objectsEnd_ = 0;
    std::vector<bool> onStack_;
    qint64 nodes_ = 0;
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

// Rough nesting depth of XML text, checked before libplist parses it.
bool xmlDepthWithin(const QByteArray& xml, int maxDepth)
{
    int depth = 0;
    const char* p = xml.constData();
    const char* end = p + xml.size();
    for (; p < end; ++p) {
        if (*p != '<')
            continue;
        const qsizetype left = end - p;
        auto at = [&](const char* tag) {
            const qsizetype n = static_cast<qsizetype>(std::strlen(tag));
            return left >= n && std::memcmp(p, tag, static_cast<size_t>(n)) == 0;
        };
        if (at("<array/>") || at("<dict/>"))
            continue;
        if (at("<array") || at("<dict")) {
            if (++depth > maxDepth)
                return false;
        } else if (at("</array") || at("</dict")) {
            --depth;
        }
    }
    return true;
}

}  // namespace

QVariant readBinaryPlist(const QByteArray& data, const BinaryLimits& limits)
{
    try {
        return BinaryReader(data, limits).read();
    } catch (...) {
        return QVariant();  // allocation failure on hostile counts
    }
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
        return readBinaryPlist(data, b);
    }
    if (detected)
        *detected = Format::Xml;
    if (data.size() > std::numeric_limits<uint32_t>::max() || !xmlDepthWithin(data, limits.maxDepth))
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

}  // namespace platform::plist
