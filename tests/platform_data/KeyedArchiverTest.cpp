#include "platform/data/KeyedArchiver.h"
#include "platform/data/PlistNode.h"
#include "tests/support/RawPlist.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>

using platform::KeyedArchiver;
using platform::KeyedUnarchiver;
using platform::detail::PlistUid;

namespace {

QVariant uid(quint64 v) { return QVariant::fromValue(PlistUid{v}); }

QVariantMap cls(const QString& name)
{
    return {{QStringLiteral("$classname"), name},
            {QStringLiteral("$classes"), QVariantList{name, QStringLiteral("NSObject")}}};
}

QVariantMap arrayObj(const QVariantList& members, quint64 classUid)
{
    return {{QStringLiteral("NS.objects"), members}, {QStringLiteral("$class"), uid(classUid)}};
}

QVariantMap dictObj(const QVariantList& keys, const QVariantList& values, quint64 classUid)
{
    return {{QStringLiteral("NS.keys"), keys}, {QStringLiteral("NS.objects"), values}, {QStringLiteral("$class"), uid(classUid)}};
}

// A hand-made archive around the given $objects.
QByteArray archive(const QVariantList& objects, const QVariant& root = uid(1),
                   const QVariant& archiver = QStringLiteral("NSKeyedArchiver"),
                   const QVariant& version = qint64(100000))
{
    QVariantMap top{{QStringLiteral("$objects"), objects}, {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), root}}}};
    if (archiver.isValid())
        top.insert(QStringLiteral("$archiver"), archiver);
    if (version.isValid())
        top.insert(QStringLiteral("$version"), version);
    auto node = platform::detail::toPlistNode(top, 64);
    return node ? platform::detail::writeBinary(static_cast<plist_t>(node.get())) : QByteArray();
}

QVariantMap record()
{
    return {
        {QStringLiteral("com.example.chat"), QVariantMap{{QStringLiteral("size"), qint64(123456789012)},
                                                         {QStringLiteral("ratio"), 0.75},
                                                         {QStringLiteral("on"), true}}},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), QStringLiteral("a"), qint64(-3), false,
                                              QVariantList{}, QVariantMap{}}},
        {QStringLiteral("blob"), QByteArray("\x00\xfe", 2)},
        {QStringLiteral("text"), QStringLiteral("naïve ✓")},
        {QStringLiteral("$null"), QStringLiteral("$null")},
    };
}

QVariant unarchive(const QByteArray& b) { return KeyedUnarchiver::unarchiveObjectWithData(b); }

}  // namespace

TEST(KeyedArchive, RoundTrip)
{
    const QByteArray bytes = KeyedArchiver::archivedDataWithRootObject(record());
    ASSERT_FALSE(bytes.isNull());
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    const QVariant back = unarchive(bytes);
    ASSERT_EQ(back.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(back.toMap(), record());
    EXPECT_EQ(back.toMap().value(QStringLiteral("list")).toList().at(3).typeId(), QMetaType::Bool);

    EXPECT_EQ(unarchive(KeyedArchiver::archivedDataWithRootObject(QVariantList{qint64(1)})).toList(), QVariantList{qint64(1)});
    EXPECT_EQ(unarchive(KeyedArchiver::archivedDataWithRootObject(QStringLiteral("s"))).toString(), QStringLiteral("s"));
}

TEST(KeyedArchive, Layout)
{
    const QByteArray bytes = KeyedArchiver::archivedDataWithRootObject(
        QVariantMap{{QStringLiteral("k"), QVariantList{QStringLiteral("v")}}});
    platform::detail::BinaryLimits limits;
    limits.allowUid = true;
    const QVariantMap top = platform::detail::readBinaryPlist(bytes, limits).toMap();
    EXPECT_EQ(top.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(top.value(QStringLiteral("$version")).toLongLong(), 100000);
    const QVariant root = top.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"));
    ASSERT_TRUE(root.canConvert<PlistUid>());
    const QVariantList objects = top.value(QStringLiteral("$objects")).toList();
    ASSERT_GE(objects.size(), 6);
    EXPECT_EQ(objects.at(0).toString(), QStringLiteral("$null"));

    const QVariantMap dict = objects.at(static_cast<qsizetype>(root.value<PlistUid>().value)).toMap();
    ASSERT_TRUE(dict.contains(QStringLiteral("NS.keys")));
    const QVariantMap dictClass = objects.at(static_cast<qsizetype>(dict.value(QStringLiteral("$class")).value<PlistUid>().value)).toMap();
    EXPECT_EQ(dictClass.value(QStringLiteral("$classname")).toString(), QStringLiteral("NSDictionary"));
    EXPECT_EQ(dictClass.value(QStringLiteral("$classes")).toList(), (QVariantList{QStringLiteral("NSDictionary"), QStringLiteral("NSObject")}));
    const quint64 key = dict.value(QStringLiteral("NS.keys")).toList().at(0).value<PlistUid>().value;
    EXPECT_EQ(objects.at(static_cast<qsizetype>(key)).toString(), QStringLiteral("k"));
    const quint64 arr = dict.value(QStringLiteral("NS.objects")).toList().at(0).value<PlistUid>().value;
    const QVariantMap arrayClass = objects.at(static_cast<qsizetype>(
        objects.at(static_cast<qsizetype>(arr)).toMap().value(QStringLiteral("$class")).value<PlistUid>().value)).toMap();
    EXPECT_EQ(arrayClass.value(QStringLiteral("$classname")).toString(), QStringLiteral("NSArray"));
}

TEST(KeyedArchive, EncoderRefusesOtherTypes)
{
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariant()).isNull());
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariantMap{{QStringLiteral("d"), QDateTime::currentDateTimeUtc()}}).isNull());
    EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(QVariantList{QVariant::fromValue(QPoint())}).isNull());
}

TEST(KeyedArchive, HandMadeArchivesOfKnownClassesDecode)
{
    for (const char* name : {"NSDictionary", "NSMutableDictionary"}) {
        SCOPED_TRACE(name);
        const QVariantList objs{QStringLiteral("$null"), dictObj({uid(2)}, {uid(3)}, 4), QStringLiteral("k"), qint64(7), cls(QString::fromLatin1(name))};
        EXPECT_EQ(unarchive(archive(objs)).toMap(), (QVariantMap{{QStringLiteral("k"), qint64(7)}}));
    }
    // Shared members are fine; only a reference back up the chain is a cycle.
    const QVariantList shared{QStringLiteral("$null"), arrayObj({uid(2), uid(2)}, 3), QStringLiteral("s"), cls(QStringLiteral("NSMutableArray"))};
    EXPECT_EQ(unarchive(archive(shared)).toList(), (QVariantList{QStringLiteral("s"), QStringLiteral("s")}));
}

TEST(KeyedArchive, FailsClosedOnMalformedArchives)
{
    const QString N = QStringLiteral("$null");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"other class", archive({N, arrayObj({}, 2), cls(QStringLiteral("NSURL"))})},
        {"set class", archive({N, arrayObj({}, 2), cls(QStringLiteral("NSSet"))})},
        {"cycle", archive({N, arrayObj({uid(1)}, 2), cls(QStringLiteral("NSArray"))})},
        {"long cycle", archive({N, arrayObj({uid(2)}, 3), arrayObj({uid(1)}, 3), cls(QStringLiteral("NSArray"))})},
        {"member out of range", archive({N, arrayObj({uid(99)}, 2), cls(QStringLiteral("NSArray"))})},
        {"member is $null", archive({N, arrayObj({uid(0)}, 2), cls(QStringLiteral("NSArray"))})},
        {"class out of range", archive({N, arrayObj({}, 99)})},
        {"class is a string", archive({N, arrayObj({}, 2), QStringLiteral("NSArray")})},
        {"class is itself", archive({N, arrayObj({}, 1)})},
        {"root out of range", archive({N, QStringLiteral("x")}, uid(5))},
        {"root is $null", archive({N, QStringLiteral("x")}, uid(0))},
        {"root not a uid", archive({N, QStringLiteral("x")}, qint64(1))},
        {"members not a list", archive({N, QVariantMap{{QStringLiteral("NS.objects"), uid(2)}, {QStringLiteral("$class"), uid(2)}}, cls(QStringLiteral("NSArray"))})},
        {"member not a uid", archive({N, arrayObj({qint64(2)}, 2), cls(QStringLiteral("NSArray"))})},
        {"keys and objects differ", archive({N, dictObj({uid(2)}, {}, 3), QStringLiteral("k"), cls(QStringLiteral("NSDictionary"))})},
        {"key not a string", archive({N, dictObj({uid(2)}, {uid(2)}, 3), qint64(1), cls(QStringLiteral("NSDictionary"))})},
        {"classname not a string", archive({N, arrayObj({}, 2), QVariantMap{{QStringLiteral("$classname"), qint64(1)}}})},
        {"classes not strings", archive({N, arrayObj({}, 2), QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSArray")}, {QStringLiteral("$classes"), QVariantList{qint64(1)}}}})},
        {"object without class", archive({N, QVariantMap{{QStringLiteral("NS.objects"), QVariantList{}}}})},
        {"plain plist array as object", archive({N, QVariantList{QStringLiteral("x")}})},
        {"date object", archive({N, QDateTime::currentDateTimeUtc()})},
        {"no $null first", archive({QStringLiteral("x"), QStringLiteral("y")})},
        {"empty objects", archive({})},
        {"wrong archiver", archive({N, QStringLiteral("x")}, uid(1), QStringLiteral("NSArchiver"))},
        {"missing archiver", archive({N, QStringLiteral("x")}, uid(1), QVariant())},
        {"wrong version", archive({N, QStringLiteral("x")}, uid(1), QStringLiteral("NSKeyedArchiver"), qint64(99999))},
        {"version as string", archive({N, QStringLiteral("x")}, uid(1), QStringLiteral("NSKeyedArchiver"), QStringLiteral("100000"))},
        {"not a plist", QByteArray("hello world, this is not an archive")},
        {"xml plist", QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(unarchive(c.bytes).isValid());
    }
}

TEST(KeyedArchive, TruncatedAndFlippedBytesNeverCrash)
{
    const QByteArray good = KeyedArchiver::archivedDataWithRootObject(record());
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(unarchive(good.left(n)).isValid()) << n;
    for (qsizetype i = 0; i < good.size(); ++i) {
        for (char mask : {'\x01', '\x80', '\xff'}) {
            QByteArray bad = good;
            bad[i] = static_cast<char>(bad[i] ^ mask);
            const QVariant v = unarchive(bad);
            if (v.isValid()) {
                EXPECT_TRUE(v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList ||
                            v.typeId() == QMetaType::QString || v.typeId() == QMetaType::LongLong ||
                            v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Bool ||
                            v.typeId() == QMetaType::QByteArray);
            }
        }
    }
}

TEST(KeyedArchive, HugeCountsAreRefused)
{
    // One collection or string whose declared length runs far past the file.
    const QByteArray eightBytes("\x13\x40\x00\x00\x00\x00\x00\x00\x00", 9);
    for (char marker : {'\xAF', '\xDF', '\x4F', '\x5F', '\x6F'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(marker)));
        const QByteArray bytes = rawPlist({QByteArray(1, marker) + eightBytes});
        EXPECT_FALSE(unarchive(bytes).isValid());
        EXPECT_FALSE(platform::detail::readBinaryPlist(bytes, {}).isValid());
    }
    // A trailer that claims 2^40 objects.
    QByteArray lying = rawPlist({QByteArray("\x08", 1)});
    lying[lying.size() - 32 + 11] = 1;
    EXPECT_FALSE(platform::detail::readBinaryPlist(lying, {}).isValid());
    // And an offset table outside the file.
    QByteArray offTable = rawPlist({QByteArray("\x08", 1)});
    offTable[offTable.size() - 1] = '\x7f';
    EXPECT_FALSE(platform::detail::readBinaryPlist(offTable, {}).isValid());
}

TEST(KeyedArchive, DeepNestingIsRefused)
{
    auto chain = [](int depth) {
        QVariantList objs{QStringLiteral("$null"), cls(QStringLiteral("NSArray"))};
        for (int i = 0; i < depth; ++i)
            objs.append(arrayObj({uid(static_cast<quint64>(objs.size() + 1))}, 1));
        objs.append(arrayObj({}, 1));
        return archive(objs, uid(2));
    };
    EXPECT_TRUE(unarchive(chain(100)).isValid());
    EXPECT_FALSE(unarchive(chain(200)).isValid());
    KeyedUnarchiver::Limits tight;
    tight.maxDepth = 50;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(chain(100), tight).isValid());

    // Deep nesting at the property-list level is refused without deep recursion.
    QList<QByteArray> nested;
    for (int i = 0; i < 5000; ++i)
        nested.append(QByteArray("\xA1", 1) + ref2(i + 1));
    nested.append(QByteArray("\xA0", 1));
    const QByteArray deep = rawPlist(nested);
    EXPECT_FALSE(unarchive(deep).isValid());
    EXPECT_FALSE(platform::detail::readBinaryPlist(deep, {}).isValid());
    nested = nested.mid(nested.size() - 101);
    for (int i = 0; i < 100; ++i)
        nested[i] = QByteArray("\xA1", 1) + ref2(i + 1);
    EXPECT_TRUE(platform::detail::readBinaryPlist(rawPlist(nested), {}).isValid());
}

TEST(KeyedArchive, ExponentialSharingHitsTheBudget)
{
    // Level i holds level i+1 twice: 2^60 values if expanded.
    QVariantList objs{QStringLiteral("$null"), cls(QStringLiteral("NSArray"))};
    for (int i = 0; i < 60; ++i) {
        const quint64 next = static_cast<quint64>(objs.size() + 1);
        objs.append(arrayObj({uid(next), uid(next)}, 1));
    }
    objs.append(QStringLiteral("leaf"));
    EXPECT_FALSE(unarchive(archive(objs, uid(2))).isValid());
}

TEST(KeyedArchive, SizeLimit)
{
    const QByteArray good = KeyedArchiver::archivedDataWithRootObject(record());
    KeyedUnarchiver::Limits limits;
    limits.maxBytes = good.size() - 1;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(good, limits).isValid());
    limits.maxBytes = good.size();
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(good, limits).isValid());
}
