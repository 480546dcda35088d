#include "platform/data/KeyedArchiver.h"
#include "platform/data/PlistNode.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace platform {

using detail::PlistPtr;

namespace {

constexpr int kMaxWriteDepth = 256;
const char* const kArchiver = "NSKeyedArchiver";
constexpr qint64 kVersion = 100000;

class Encoder {
public:
    Encoder() : objects_(plist_new_array()) { plist_array_append_item(objects_.get(), plist_new_string("$null")); }

    bool encodeRoot(const QVariant& root, quint64& uid) { return encode(root, 0, uid); }
    plist_t releaseObjects() { return objects_.release(); }

private:
    quint64 append(plist_t item)
    {
        plist_array_append_item(objects_.get(), item);
        return plist_array_get_size(objects_.get()) - 1;
    }

    quint64 classUid(const char* name, const char* super)
    {
        auto it = classes_.constFind(QString::fromLatin1(name));
        if (it != classes_.constEnd())
            return it.value();
        plist_t cls = plist_new_dict();
        plist_dict_set_item(cls, "$classname", plist_new_string(name));
        plist_t chain = plist_new_array();
        plist_array_append_item(chain, plist_new_string(name));
        if (super)
            plist_array_append_item(chain, plist_new_string(super));
        plist_array_append_item(chain, plist_new_string("NSObject"));
        plist_dict_set_item(cls, "$classes", chain);
        const quint64 uid = append(cls);
        classes_.insert(QString::fromLatin1(name), uid);
        return uid;
    }

    bool encodeString(const QString& s, quint64& uid)
    {
        if (s.contains(QChar(0)))
            return false;
        auto it = strings_.constFind(s);
        if (it != strings_.constEnd()) {
            uid = it.value();
            return true;
        }
        uid = append(plist_new_string(s.toUtf8().constData()));
        strings_.insert(s, uid);
        return true;
    }

    bool encode(const QVariant& v, int depth, quint64& uid)
    {
        if (depth > kMaxWriteDepth)
            return false;
        switch (v.typeId()) {
        case QMetaType::QVariantMap: {
            const QVariantMap m = v.toMap();
            uid = append(plist_new_dict());  // the container comes before its members
            plist_t keys = plist_new_array();
            plist_t values = plist_new_array();
            plist_t obj = plist_new_dict();
            plist_dict_set_item(obj, "NS.keys", keys);
            plist_dict_set_item(obj, "NS.objects", values);
            PlistPtr holder(obj);
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                quint64 k = 0;
                quint64 o = 0;
                if (!encodeString(it.key(), k) || !encode(it.value(), depth + 1, o))
                    return false;
                plist_array_append_item(keys, plist_new_uid(k));
                plist_array_append_item(values, plist_new_uid(o));
            }
            plist_dict_set_item(obj, "$class", plist_new_uid(classUid("NSDictionary", nullptr)));
            plist_array_set_item(objects_.get(), holder.release(), static_cast<uint32_t>(uid));
            return true;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList l = v.toList();
            uid = append(plist_new_dict());
            plist_t values = plist_new_array();
            plist_t obj = plist_new_dict();
            plist_dict_set_item(obj, "NS.objects", values);
            PlistPtr holder(obj);
            for (const QVariant& item : l) {
                quint64 o = 0;
                if (!encode(item, depth + 1, o))
                    return false;
                plist_array_append_item(values, plist_new_uid(o));
            }
            plist_dict_set_item(obj, "$class", plist_new_uid(classUid("NSArray", nullptr)));
            plist_array_set_item(objects_.get(), holder.release(), static_cast<uint32_t>(uid));
            return true;
        }
        case QMetaType::QString:
            return encodeString(v.toString(), uid);
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QByteArray: {
            PlistPtr node = detail::toPlistNode(v, 0);
            if (!node)
                return false;
            uid = append(static_cast<plist_t>(node.release()));
            return true;
        }
        default:
            return false;
        }
    }

    PlistPtr objects_;
    QHash<QString, quint64> classes_;
    QHash<QString, quint64> strings_;
};

enum class Kind { Dictionary, Array, Other };

Kind kindOf(const QString& className)
{
    if (className == u"NSDictionary" || className == u"NSMutableDictionary")
        return Kind::Dictionary;
    if (className == u"NSArray" || className == u"NSMutableArray")
        return Kind::Array;
    return Kind::Other;
}

bool isType(plist_t node, plist_type type) { return node && plist_get_node_type(node) == type; }

QString stringOf(plist_t node)
{
    if (!isType(node, PLIST_STRING))
        return QString();
    char* s = nullptr;
    plist_get_string_val(node, &s);
    QString out = s ? QString::fromUtf8(s) : QString();
    free(s);
    return out;
}

bool uidOf(plist_t node, quint64& out)
{
    if (!isType(node, PLIST_UID))
        return false;
    uint64_t v = 0;
    plist_get_uid_val(node, &v);
    out = v;
    return true;
}

bool uidList(plist_t node, std::vector<quint64>& out)
{
    if (!isType(node, PLIST_ARRAY))
        return false;
    const uint32_t n = plist_array_get_size(node);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        quint64 uid = 0;
        if (!uidOf(plist_array_get_item(node, i), uid))
            return false;
        out.push_back(uid);
    }
    return true;
}

// Decodes the object graph straight from the parsed libplist nodes.
class Decoder {
public:
    Decoder(plist_t objects, const KeyedUnarchiver::Limits& limits)
        : objects_(objects), size_(plist_array_get_size(objects)), limits_(limits),
          onStack_(static_cast<size_t>(size_), false) {}

    QVariant decode(quint64 uid, int depth)
    {
        if (uid == 0 || uid >= size_)
            return QVariant();
        if (depth > limits_.maxDepth || ++visited_ > limits_.maxObjects)
            return QVariant();
        plist_t obj = object(uid);
        switch (plist_get_node_type(obj)) {
        case PLIST_STRING:
        case PLIST_BOOLEAN:
        case PLIST_UINT:
        case PLIST_REAL:
        case PLIST_DATA:
            return detail::fromPlistNode(obj, 0, false);
        case PLIST_DICT:
            break;
        default:
            return QVariant();
        }
        if (onStack_[uid])
            return QVariant();  // refers back to itself
        onStack_[uid] = true;
        QVariant result = decodeObject(obj, depth);
        onStack_[uid] = false;
        return result;
    }

private:
    plist_t object(quint64 uid) const { return plist_array_get_item(objects_, static_cast<uint32_t>(uid)); }

    Kind classOf(plist_t obj) const
    {
        quint64 c = 0;
        if (!uidOf(plist_dict_get_item(obj, "$class"), c) || c == 0 || c >= size_)
            return Kind::Other;
        plist_t desc = object(c);
        if (!isType(desc, PLIST_DICT))
            return Kind::Other;
        plist_t name = plist_dict_get_item(desc, "$classname");
        if (!isType(name, PLIST_STRING))
            return Kind::Other;
        if (plist_t chain = plist_dict_get_item(desc, "$classes")) {
            if (!isType(chain, PLIST_ARRAY))
                return Kind::Other;
            const uint32_t n = plist_array_get_size(chain);
            for (uint32_t i = 0; i < n; ++i)
                if (!isType(plist_array_get_item(chain, i), PLIST_STRING))
                    return Kind::Other;
        }
        return kindOf(stringOf(name));
    }

    QVariant decodeObject(plist_t obj, int depth)
    {
        const Kind kind = classOf(obj);
        if (kind == Kind::Other)
            return QVariant();
        std::vector<quint64> values;
        if (!uidList(plist_dict_get_item(obj, "NS.objects"), values))
            return QVariant();
        if (kind == Kind::Array) {
            QVariantList list;
            for (quint64 v : values) {
                QVariant item = decode(v, depth + 1);
                if (!item.isValid())
                    return QVariant();
                list.append(std::move(item));
            }
            return QVariant(list);
        }
        std::vector<quint64> keys;
        if (!uidList(plist_dict_get_item(obj, "NS.keys"), keys) || keys.size() != values.size())
            return QVariant();
        QVariantMap map;
        for (size_t i = 0; i < keys.size(); ++i) {
            const QVariant key = decode(keys[i], depth + 1);
            if (key.typeId() != QMetaType::QString)
                return QVariant();
            QVariant value = decode(values[i], depth + 1);
            if (!value.isValid())
                return QVariant();
            map.insert(key.toString(), std::move(value));
        }
        return QVariant(map);
    }

    plist_t objects_;
    quint64 size_;
    KeyedUnarchiver::Limits limits_;
    std::vector<bool> onStack_;
    qint64 visited_ = 0;
};

}  // namespace

QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant& root)
{
    if (!root.isValid())
        return QByteArray();
    Encoder enc;
    quint64 rootUid = 0;
    if (!enc.encodeRoot(root, rootUid))
        return QByteArray();
    PlistPtr top(plist_new_dict());
    plist_dict_set_item(top.get(), "$archiver", plist_new_string(kArchiver));
    plist_dict_set_item(top.get(), "$version", plist_new_uint(kVersion));
    plist_t topRef = plist_new_dict();
    plist_dict_set_item(topRef, "root", plist_new_uid(rootUid));
    plist_dict_set_item(top.get(), "$top", topRef);
    plist_dict_set_item(top.get(), "$objects", enc.releaseObjects());
    return detail::writeBinary(static_cast<plist_t>(top.get()));
}

QVariant KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data)
{
    return unarchiveObjectWithData(data, Limits{});
}

QVariant KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data, const Limits& limits)
{
    if (data.isEmpty() || data.size() > limits.maxBytes)
        return QVariant();
    try {
        // An archive is shallow as a property list: top, $objects, an object,
        // its member list, a UID. Anything deeper is not one of ours.
        detail::BinaryLimits b;
        b.maxBytes = limits.maxBytes;
        b.maxDepth = 6;
        b.maxNodes = limits.maxObjects * 4 + 64;
        b.allowUid = true;
        const PlistPtr parsed = detail::parseBinaryPlist(data, b);
        plist_t top = static_cast<plist_t>(parsed.get());
        if (!isType(top, PLIST_DICT))
            return QVariant();
        if (stringOf(plist_dict_get_item(top, "$archiver")) != QLatin1String(kArchiver))
            return QVariant();
        plist_t version = plist_dict_get_item(top, "$version");
        uint64_t v = 0;
        if (!isType(version, PLIST_UINT))
            return QVariant();
        plist_get_uint_val(version, &v);
        if (v != static_cast<uint64_t>(kVersion))
            return QVariant();
        plist_t topRefs = plist_dict_get_item(top, "$top");
        plist_t objects = plist_dict_get_item(top, "$objects");
        if (!isType(topRefs, PLIST_DICT) || !isType(objects, PLIST_ARRAY))
            return QVariant();
        quint64 root = 0;
        if (!uidOf(plist_dict_get_item(topRefs, "root"), root))
            return QVariant();
        if (plist_array_get_size(objects) == 0 || stringOf(plist_array_get_item(objects, 0)) != u"$null")
            return QVariant();
        Decoder dec(objects, limits);
        return dec.decode(root, 0);
    } catch (...) {
        return QVariant();
    }
}

}  // namespace platform
