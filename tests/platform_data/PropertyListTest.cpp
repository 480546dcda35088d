#include "platform/data/PropertyList.h"
#include "tests/support/RawPlist.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace platform::plist;

namespace {

QVariantMap sample(int ms = 0)
{
    QVariantMap inner;
    inner.insert(QStringLiteral("neg"), qint64(-5));
    inner.insert(QStringLiteral("big"), qint64(1) << 40);
    inner.insert(QStringLiteral("empty"), QVariantList());
    QVariantMap m;
    m.insert(QStringLiteral("name"), QStringLiteral("Zoë ☃ <&>"));
    m.insert(QStringLiteral("empty"), QString(""));
    m.insert(QStringLiteral("yes"), true);
    m.insert(QStringLiteral("no"), false);
    m.insert(QStringLiteral("int"), qint64(42));
    m.insert(QStringLiteral("real"), 2.5);
    m.insert(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    m.insert(QStringLiteral("date"), QDateTime(QDate(2020, 2, 29), QTime(13, 14, 15, ms), QTimeZone::utc()));
    m.insert(QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("two"), inner});
    m.insert(QStringLiteral("inner"), inner);
    return m;
}

}  // namespace

TEST(PropertyList, RoundTripsInBothFormats)
{
    for (Format f : {Format::Xml, Format::Binary}) {
        SCOPED_TRACE(f == Format::Xml ? "xml" : "binary");
        // XML dates hold whole seconds; binary ones keep the fraction.
        const QVariantMap value = sample(f == Format::Binary ? 250 : 0);
        const QByteArray bytes = toData(value, f);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes.startsWith("bplist00"), f == Format::Binary);
        Format detected = f == Format::Xml ? Format::Binary : Format::Xml;
        const QVariant back = fromData(bytes, &detected);
        EXPECT_EQ(detected, f);
        EXPECT_EQ(back.toMap(), value);
    }
}

TEST(PropertyList, XmlIsPlainPropertyListText)
{
    const QByteArray xml = toData(QVariantMap{{QStringLiteral("k"), qint64(-5)}}, Format::Xml);
    EXPECT_TRUE(xml.contains("<key>k</key>"));
    EXPECT_TRUE(xml.contains("<integer>-5</integer>"));
}

TEST(PropertyList, UnsupportedValuesAreRefused)
{
    EXPECT_TRUE(toData(QVariant(), Format::Xml).isNull());
    EXPECT_TRUE(toData(QVariantMap{{QStringLiteral("p"), QVariant::fromValue(QPoint(1, 2))}}, Format::Binary).isNull());
    EXPECT_TRUE(toData(QVariant(std::numeric_limits<quint64>::max()), Format::Binary).isNull());
    EXPECT_TRUE(toData(QString(QStringLiteral("a")) + QChar(0), Format::Xml).isNull());
}

TEST(PropertyList, HostileInputAnswersInvalid)
{
    const QByteArray good = toData(sample(), Format::Binary);
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(fromData(good.left(n)).isValid()) << n;
    EXPECT_FALSE(fromData(QByteArray()).isValid());
    EXPECT_FALSE(fromData(QByteArray("bplist00")).isValid());
    EXPECT_FALSE(fromData(QByteArray("not a plist")).isValid());

    // Flipping or cutting any byte never crashes, in either format.
    const QByteArray xml = toData(sample(), Format::Xml);
    for (const QByteArray& text : {good, xml}) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            QByteArray bad = text;
            bad[i] = static_cast<char>(bad[i] ^ 0xA5);
            (void)fromData(bad);
            (void)fromData(text.left(i));
        }
    }
}

TEST(PropertyList, DepthAndSizeLimits)
{
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 300; ++i)
        xml += "<array>";
    for (int i = 0; i < 300; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_FALSE(fromData(xml).isValid());

    QVariant deep = QVariantList();
    for (int i = 0; i < 100; ++i)
        deep = QVariantList{deep};
    const QByteArray bin = toData(deep, Format::Binary);
    ASSERT_FALSE(bin.isNull());
    EXPECT_TRUE(fromData(bin).isValid());
    ReadLimits tight;
    tight.maxDepth = 50;
    EXPECT_FALSE(fromData(bin, tight).isValid());
    tight = ReadLimits();
    tight.maxBytes = bin.size() - 1;
    EXPECT_FALSE(fromData(bin, tight).isValid());
}

TEST(PropertyList, Files)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.plist"));
    ASSERT_TRUE(toFile(sample(), path, Format::Binary));
    Format f = Format::Xml;
    EXPECT_EQ(fromFile(path, &f).toMap(), sample());
    EXPECT_EQ(f, Format::Binary);
    EXPECT_FALSE(fromFile(dir.path()).isValid());
    EXPECT_FALSE(fromFile(dir.filePath(QStringLiteral("missing"))).isValid());
}

// Shapes that a parser without limits would crash, hang or run out of memory
// on; each answers invalid, quickly, in both formats.
TEST(PropertyList, HostileShapesAreRefused)
{
    QList<QByteArray> shared;  // level i holds level i+1 twice: 2^60 values
    for (int i = 0; i < 60; ++i)
        shared.append(QByteArray("\xA2", 1) + ref2(i + 1) + ref2(i + 1));
    shared.append(QByteArray("\x09", 1));
    QList<QByteArray> deep;
    for (int i = 0; i < 20000; ++i)
        deep.append(QByteArray("\xA1", 1) + ref2(i + 1));
    deep.append(QByteArray("\xA0", 1));
    QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i)
        deepXml += "<array>";
    for (int i = 0; i < 200000; ++i)
        deepXml += "</array>";
    deepXml += "</plist>";
    // The same through sets, which a parser may read as arrays.
    QList<QByteArray> sets;
    for (int i = 0; i < 30; ++i)
        sets.append(QByteArray("\xC2", 1) + ref2(i + 1) + ref2(i + 1));
    sets.append(QByteArray("\x09", 1));
    // One 4 MB value referenced 3,000 times: 12 GB once expanded.
    QByteArray manyRefs("\xAF\x11\x0B\xB8", 4);
    for (int i = 0; i < 3000; ++i)
        manyRefs += ref2(1);
    const QByteArray big = QByteArray("\x4F\x12", 2) + QByteArray("\x00\x40\x00\x00", 4) + QByteArray(4 << 20, 'v');
    const QByteArray key("\x51k", 2);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"exponential sharing", rawPlist(shared)},
        {"exponential sharing through sets", rawPlist(sets)},
        {"a large value shared many times", rawPlist({manyRefs, big})},
        {"deep nesting", rawPlist(deep)},
        {"deep XML", deepXml},
        {"cycle", rawPlist({QByteArray("\xA1", 1) + ref2(0)})},
        {"UTF-16 string with NUL", rawPlist({QByteArray("\x62\x00\x61\x00\x00", 5)})},
        {"key with NUL", rawPlist({QByteArray("\xD1", 1) + ref2(1) + ref2(2), QByteArray("\x52k\0", 3), key})},
        {"ASCII value with NUL", rawPlist({QByteArray("\x53" "a\0b", 4)})},
        {"XML string with NUL", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>a&#0;b</string></plist>"},
        {"128-bit integer", rawPlist({QByteArray("\x14", 1) + QByteArray(7, '\0') + QByteArray("\x01", 1) +
                                      QByteArray(8, '\0')})},
        {"member outside the table", rawPlist({QByteArray("\xA1", 1) + ref2(7)})},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(fromData(c.bytes).isValid()) << c.what;

    // XML holds no shared values, but each element is a node: the same budget.
    QByteArray wide = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    for (int i = 0; i < 2000; ++i)
        wide += "<true/>";
    wide += "</array></plist>";
    ReadLimits nodes;
    nodes.maxNodes = 1000;
    EXPECT_FALSE(fromData(wide, nodes).isValid());
    EXPECT_FALSE(fromData(toData(fromData(wide), Format::Binary), nodes).isValid());
    nodes.maxNodes = 2001;
    EXPECT_EQ(fromData(wide, nodes).toList().size(), 2000);

    // The same shapes within the limits still read.
    shared = shared.mid(50);
    for (int i = 0; i < 10; ++i)
        shared[i] = QByteArray("\xA2", 1) + ref2(i + 1) + ref2(i + 1);
    EXPECT_TRUE(fromData(rawPlist(shared)).isValid());
    EXPECT_EQ(fromData(rawPlist({QByteArray("\x62\x00\x61\x00\xe9", 5)})).toString(), QStringLiteral("a\u00e9"));
}
