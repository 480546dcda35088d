#include "platform/data/KeyedArchiver.h"
#include "platform/data/PlistNode.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace platform {

using detail::PlistPtr;
using detail::PlistUid;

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

bool isUid(const QVariant& v) { return v.metaType() == QMetaType::fromType<PlistUid>(); }

bool uidList(const QVariant& v, std::vector<quint64>& out)
{
    if (v.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList l = v.toList();
    out.reserve(static_cast<size_t>(l.size()));
    for (const QVariant& item : l) {
        if (!isUid(item))
            return false;
        out.push_back(item.value<PlistUid>().value);
    }
    return true;
}

class Decoder {
public:
    Decoder(const QVariantList& objects, const KeyedUnarchiver::Limits& limits)
        : objects_(objects), limits_(limits), onStack_(static_cast<size_t>(objects.size()), false) {}

    QVariant decode(quint64 uid, int depth)
    {
        if (uid == 0 || uid >= static_cast<quint64>(objects_.size()))
            return QVariant();
        if (depth > limits_.maxDepth || ++visited_ > limits_.maxObjects)
            return QVariant();
        const QVariant& obj = objects_.at(static_cast<qsizetype>(uid));
        switch (obj.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
            return obj;
        case QMetaType::QVariantMap:
            break;
        default:
            return QVariant();
        }
        if (onStack_[uid])
            return QVariant();  // refers back to itself
        onStack_[uid] = true;
        QVariant result = decodeObject(obj.toMap(), depth);
        onStack_[uid] = false;
        return result;
    }

private:
    Kind classOf(const QVariantMap& obj) const
    {
        const QVariant cls = obj.value(QStringLiteral("$class"));
        if (!isUid(cls))
            return Kind::Other;
        const quint64 c = cls.value<PlistUid>().value;
        if (c == 0 || c >= static_cast<quint64>(objects_.size()))
            return Kind::Other;
        const QVariant& desc = objects_.at(static_cast<qsizetype>(c));
        if (desc.typeId() != QMetaType::QVariantMap)
            return Kind::Other;
        const QVariantMap d = desc.toMap();
        const QVariant name = d.value(QStringLiteral("$classname"));
        if (name.typeId() != QMetaType::QString)
            return Kind::Other;
        if (d.contains(QStringLiteral("$classes"))) {
            const QVariant chain = d.value(QStringLiteral("$classes"));
            if (chain.typeId() != QMetaType::QVariantList)
                return Kind::Other;
            for (const QVariant& item : chain.toList()) {
                if (item.typeId() != QMetaType::QString)
                    return Kind::Other;
            }
        }
        return kindOf(name.toString());
    }

    QVariant decodeObject(const QVariantMap& obj, int depth)
    {
        const Kind kind = classOf(obj);
        if (kind == Kind::Other)
            return QVariant();
        std::vector<quint64> values;
        if (!uidList(obj.value(QStringLiteral("NS.objects")), values))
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
        if (!uidList(obj.value(QStringLiteral("NS.keys")), keys) || keys.size() != values.size())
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

    const QVariantList& objects_;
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
        const QVariant parsed = detail::readBinaryPlist(data, b);
        if (parsed.typeId() != QMetaType::QVariantMap)
            return QVariant();
        const QVariantMap top = parsed.toMap();
        const QVariant archiver = top.value(QStringLiteral("$archiver"));
        const QVariant version = top.value(QStringLiteral("$version"));
        const QVariant topRefs = top.value(QStringLiteral("$top"));
        const QVariant objects = top.value(QStringLiteral("$objects"));
        if (archiver.typeId() != QMetaType::QString || archiver.toString() != QLatin1String(kArchiver))
            return QVariant();
        if (version.typeId() != QMetaType::LongLong || version.toLongLong() != kVersion)
            return QVariant();
        if (topRefs.typeId() != QMetaType::QVariantMap || objects.typeId() != QMetaType::QVariantList)
            return QVariant();
        const QVariant root = topRefs.toMap().value(QStringLiteral("root"));
        if (!isUid(root))
            return QVariant();
        const QVariantList list = objects.toList();
        if (list.isEmpty() || list.first().typeId() != QMetaType::QString || list.first().toString() != u"$null")
            return QVariant();
        Decoder dec(list, limits);
        return dec.decode(root.value<PlistUid>().value, 0);
    } catch (...) {
        return QVariant();
    }
}

}  // namespace platform
