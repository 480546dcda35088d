#include "Kestrine/privatedata/NSData+AES256.h"
#include "Kestrine/privatedata/QNAppDataSettings.h"
#include "Kestrine/privatedata/kwcrpt_bookbin.h"
#include "platform/core/UserDefaults.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/PlistNode.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>
#include <random>

namespace {

QDateTime at(int h, int m, int s)
{
    return QDateTime(QDate(2026, 12, 19), QTime(h, m, s), QTimeZone::utc());
}

QVariantMap record()
{
    return {{QStringLiteral("com.example.chat"), QVariantMap{{QStringLiteral("size"), qint64(4096)},
                                                             {QStringLiteral("erased"), true}}},
            {QStringLiteral("com.example.mail"), qint64(123456789012)},
            {QStringLiteral("names"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
            {QStringLiteral("blob"), QByteArray("\x01\x02", 2)}};
}

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("defaults.ini"));
        defaults = std::make_unique<platform::UserDefaults>(file);
    }
    bool save(const QVariantMap& d, const QString& key, const QDateTime& when = at(3, 45, 13))
    {
        QNAppDataSettings::Hooks hooks;
        hooks.now = [when] { return when; };
        return QNAppDataSettings::saveDic(d, key, *defaults, hooks);
    }
    std::optional<QVariantMap> load(const QString& key) { return QNAppDataSettings::loadDic(key, *defaults); }
    QByteArray raw(const QString& key) { return defaults->data(key); }
    void put(const QString& key, const QByteArray& value) { defaults->setValue(key, value); }

    // A value made of a real header for `password` and the given body.
    static QByteArray valueWith(const QByteArray& password, const QByteArray& body)
    {
        QByteArray h(144, '\0');
        EXPECT_EQ(kwcrpt_bookbin_header(password.constData(), reinterpret_cast<unsigned char*>(h.data()), 144), 144);
        return h + body;
    }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<platform::UserDefaults> defaults;
};

}  // namespace

TEST(Password, MadeFromTheDateText)
{
    EXPECT_EQ(QNAppDataSettings::dateDescription(at(3, 45, 13)), QStringLiteral("2026-12-19 03:45:13 +0000"));
    const QDateTime berlin(QDate(2026, 12, 19), QTime(4, 45, 13), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(QNAppDataSettings::dateDescription(berlin), QStringLiteral("2026-12-19 03:45:13 +0000"));
    EXPECT_EQ(QNAppDataSettings::passwordForDate(at(3, 45, 13)), QByteArray("114ecb9ef39943173f3da7d77b4c647c"));
    EXPECT_EQ(QNAppDataSettings::passwordForDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())),
              QByteArray("f096837f8694750fafd124cc235afd61"));
}

TEST(Aes256Extension, SixteenBytesOfTheKeyText)
{
    const QByteArray data("payload");
    const QByteArray c = NSDataAES256::aes256_encrypt(data, QStringLiteral("0123456789abcdefIGNORED-PART"));
    EXPECT_EQ(c, NSDataAES256::aes256_encrypt(data, QStringLiteral("0123456789abcdef")));
    EXPECT_EQ(NSDataAES256::aes256_decrypt(c, QStringLiteral("0123456789abcdefXYZ")), data);
    EXPECT_TRUE(NSDataAES256::aes256_decrypt(c, QStringLiteral("0123456789abcdeX")).isNull() ||
                NSDataAES256::aes256_decrypt(c, QStringLiteral("0123456789abcdeX")) != data);
    // A short key is NUL-filled.
    EXPECT_EQ(NSDataAES256::aes256_encrypt(data, QStringLiteral("k")),
              NSDataAES256::aes256_encrypt(data, QString::fromLatin1("k\0\0", 3)));
    EXPECT_TRUE(NSDataAES256::aes256_decrypt(QByteArray(), QStringLiteral("k")).isNull());
}

TEST_F(Store, RoundTripUnderTheSameKeyOnly)
{
    ASSERT_TRUE(save(record(), QStringLiteral("00008030-001A2B3C4D5E6F70")));
    EXPECT_EQ(load(QStringLiteral("00008030-001A2B3C4D5E6F70")), record());
    EXPECT_FALSE(load(QStringLiteral("00008030-001A2B3C4D5E6F71")).has_value());
    EXPECT_FALSE(load(QString()).has_value());
    // And through a fresh store over the same file.
    platform::UserDefaults again(file);
    EXPECT_EQ(QNAppDataSettings::loadDic(QStringLiteral("00008030-001A2B3C4D5E6F70"), again), record());
}

TEST_F(Store, ValueLayout)
{
    ASSERT_TRUE(save(record(), QStringLiteral("k"), at(3, 45, 13)));
    const QByteArray v = raw(QStringLiteral("k"));
    ASSERT_GT(v.size(), 144);
    EXPECT_EQ(v.left(12), QByteArray("MORVANEBINMC"));
    EXPECT_EQ(v.mid(12, 4).toHex(), QByteArray("01000000"));
    EXPECT_EQ(v.mid(16 + 64, 64), QByteArray(64, '\0'));

    unsigned char password[128] = {};
    ASSERT_EQ(kwdecrpt_bookbin_header(reinterpret_cast<const unsigned char*>(v.constData()), 144, password, 128), 144);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(password)), QByteArray("114ecb9ef39943173f3da7d77b4c647c"));

    // Body: 16 x (n div 16 + 1) for an archive of n bytes.
    const qsizetype n = platform::KeyedArchiver::archivedDataWithRootObject(record()).size();
    EXPECT_EQ(v.size() - 144, 16 * (n / 16 + 1));
    const QByteArray archive = NSDataAES256::aes256_decrypt(v.mid(144), QStringLiteral("114ecb9ef39943173f3da7d7"));
    EXPECT_EQ(archive.size(), n);
}

TEST_F(Store, EachSecondGivesItsOwnValueAndBothLoad)
{
    ASSERT_TRUE(save(record(), QStringLiteral("k"), at(3, 45, 13)));
    const QByteArray first = raw(QStringLiteral("k"));
    ASSERT_TRUE(save(record(), QStringLiteral("k"), at(3, 45, 14)));
    const QByteArray second = raw(QStringLiteral("k"));
    EXPECT_NE(first.left(144), second.left(144));
    EXPECT_NE(first.mid(144), second.mid(144));
    EXPECT_EQ(load(QStringLiteral("k")), record());
    put(QStringLiteral("k"), first);
    EXPECT_EQ(load(QStringLiteral("k")), record());

    // Within one second the password, and so the whole value, is the same.
    ASSERT_TRUE(save(record(), QStringLiteral("k2"), at(3, 45, 13).addMSecs(900)));
    EXPECT_EQ(raw(QStringLiteral("k2")), first);
}

TEST_F(Store, NothingToSaveAnswersNo)
{
    ASSERT_TRUE(save(record(), QStringLiteral("k")));
    const QByteArray before = raw(QStringLiteral("k"));
    EXPECT_FALSE(save(QVariantMap(), QStringLiteral("k")));
    EXPECT_FALSE(save(record(), QString()));
    EXPECT_FALSE(save(record(), QStringLiteral("")));
    EXPECT_EQ(raw(QStringLiteral("k")), before);
    EXPECT_FALSE(defaults->contains(QString()));
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).allKeys().size(), 1);
}

TEST_F(Store, BodyThatCannotBeMadeKeepsTheEarlierValue)
{
    ASSERT_TRUE(save(record(), QStringLiteral("k")));
    const QByteArray before = raw(QStringLiteral("k"));

    QNAppDataSettings::Hooks failing;
    failing.now = [] { return at(5, 0, 0); };
    failing.encrypt = [](const QByteArray&, const QString&) { return QByteArray(); };
    EXPECT_FALSE(QNAppDataSettings::saveDic(record(), QStringLiteral("k"), *defaults, failing));
    EXPECT_EQ(raw(QStringLiteral("k")), before);
    EXPECT_FALSE(QNAppDataSettings::saveDic(record(), QStringLiteral("fresh"), *defaults, failing));
    EXPECT_FALSE(defaults->contains(QStringLiteral("fresh")));

    // A value the archive cannot hold.
    QVariantMap odd = record();
    odd.insert(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(save(odd, QStringLiteral("k"), at(6, 0, 0)));
    EXPECT_EQ(raw(QStringLiteral("k")), before);
    EXPECT_EQ(load(QStringLiteral("k")), record());
}

TEST_F(Store, MagicAndVersion)
{
    ASSERT_TRUE(save(record(), QStringLiteral("k")));
    const QByteArray good = raw(QStringLiteral("k"));

    QByteArray wrongMagic = good;
    wrongMagic[0] = 'm';
    put(QStringLiteral("k"), wrongMagic);
    EXPECT_FALSE(load(QStringLiteral("k")).has_value());
    EXPECT_EQ(raw(QStringLiteral("k")), wrongMagic);  // load never changes the value

    QByteArray otherVersion = good;
    otherVersion[12] = 2;
    otherVersion[14] = '\x7f';
    put(QStringLiteral("k"), otherVersion);
    EXPECT_EQ(load(QStringLiteral("k")), record());
}

TEST_F(Store, HostileValuesAnswerNil)
{
    ASSERT_TRUE(save(record(), QStringLiteral("k")));
    const QByteArray good = raw(QStringLiteral("k"));
    const QByteArray password("114ecb9ef39943173f3da7d77b4c647c");
    const QString key = QString::fromLatin1(password);

    auto fieldOf = [&](int digits) {
        QByteArray v = good;
        for (int i = 16 + digits; i < 144; ++i)
            v[i] = '\0';
        return v;
    };
    auto otherArchive = [](const QVariantList& objects) {
        QVariantMap top{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                        {QStringLiteral("$version"), qint64(100000)},
                        {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), QVariant::fromValue(platform::detail::PlistUid{1})}}},
                        {QStringLiteral("$objects"), objects}};
        auto node = platform::detail::toPlistNode(top, 16);
        return platform::detail::writeBinary(static_cast<plist_t>(node.get()));
    };
    const QVariantMap urlObject{{QStringLiteral("NS.relative"), QVariant::fromValue(platform::detail::PlistUid{3})},
                                {QStringLiteral("$class"), QVariant::fromValue(platform::detail::PlistUid{2})}};
    const QVariantMap urlClass{{QStringLiteral("$classname"), QStringLiteral("NSURL")},
                               {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSURL"), QStringLiteral("NSObject")}}};

    std::mt19937 rng(7);
    auto randomBytes = [&](int n) {
        QByteArray b(n, '\0');
        for (char& c : b)
            c = static_cast<char>(rng());
        return b;
    };

    const struct {
        const char* what;
        QByteArray value;
    } cases[] = {
        {"empty", QByteArray("")},
        {"one byte", QByteArray("M")},
        {"143 bytes", good.left(143)},
        {"header only", good.left(144)},
        {"body cut by one byte", good.chopped(1)},
        {"body cut by one block", good.chopped(16)},
        {"random body", good.left(144) + randomBytes(64)},
        {"random value", randomBytes(400)},
        {"over-long body", good + randomBytes(16)},
        {"much too long", good + randomBytes(4096 + 7)},
        {"field of 7 digits", fieldOf(7)},
        {"field of no digits", fieldOf(0)},
        {"one-word block (8 digits)", fieldOf(8)},
        {"one-word block (15 digits)", fieldOf(15)},
        {"field of 17 digits", fieldOf(17)},
        {"deciphers to garbage", valueWith(password, NSDataAES256::aes256_encrypt(randomBytes(100), key))},
        {"deciphers to nothing", valueWith(password, NSDataAES256::aes256_encrypt(QByteArray(""), key))},
        {"other class", valueWith(password, NSDataAES256::aes256_encrypt(otherArchive({QStringLiteral("$null"), urlObject, urlClass, QStringLiteral("x")}), key))},
        {"root is an array", valueWith(password, NSDataAES256::aes256_encrypt(platform::KeyedArchiver::archivedDataWithRootObject(QVariantList{qint64(1)}), key))},
        {"root is a string", valueWith(password, NSDataAES256::aes256_encrypt(platform::KeyedArchiver::archivedDataWithRootObject(QStringLiteral("s")), key))},
        {"password field not hex", [&] { QByteArray v = good; v[20] = '\xC3'; v[21] = '('; return v; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(QStringLiteral("h"), c.value);
        EXPECT_FALSE(load(QStringLiteral("h")).has_value());
        EXPECT_EQ(raw(QStringLiteral("h")), c.value);
    }

    defaults->setValue(QStringLiteral("s"), QString::fromLatin1(good.toHex()));
    EXPECT_FALSE(load(QStringLiteral("s")).has_value());
    defaults->setValue(QStringLiteral("n"), qint64(5));
    EXPECT_FALSE(load(QStringLiteral("n")).has_value());
}

TEST_F(Store, DeviceKeysAreEscapedInTheSettingsFile)
{
    const QString hostile[] = {
        QStringLiteral("../../etc/passwd"),
        QStringLiteral("General/sub\\key"),
        QStringLiteral("[General]\nx=1"),
        QStringLiteral("a=b;c#d %41"),
        QStringLiteral("ünïcödé-☃"),
    };
    int n = 0;
    for (const QString& key : hostile) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(save(record(), key, at(3, 45, ++n)));
        EXPECT_EQ(load(key), record());
    }
    EXPECT_FALSE(load(QStringLiteral("General")).has_value());
    EXPECT_FALSE(load(QStringLiteral("x")).has_value());
    EXPECT_FALSE(load(QStringLiteral("../../etc")).has_value());

    QSettings raw(file, QSettings::IniFormat);
    EXPECT_TRUE(raw.childGroups().isEmpty());
    QStringList expected;
    for (const QString& key : hostile)
        expected << platform::UserDefaults::escapedKey(key);
    QStringList keys = raw.allKeys();
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);
}

TEST_F(Store, FuzzedValuesNeverCrash)
{
    // Every value goes through the settings file; keep that file in memory
    // where the system offers it.
    QTemporaryDir memDir(QStringLiteral("/dev/shm/kestrine-store-XXXXXX"));
    if (memDir.isValid())
        defaults = std::make_unique<platform::UserDefaults>(memDir.filePath(QStringLiteral("defaults.ini")));
    ASSERT_TRUE(save(record(), QStringLiteral("k")));
    const QByteArray good = raw(QStringLiteral("k"));
    std::mt19937 rng(20261219);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray v = good;
        switch (round % 6) {
        case 0:  // flip bytes anywhere
            for (int i = 0, k = 1 + pick(4); i < k; ++i)
                v[pick(static_cast<int>(v.size()))] = static_cast<char>(rng());
            break;
        case 1:  // flip bytes of the password field
            for (int i = 0, k = 1 + pick(3); i < k; ++i)
                v[16 + pick(128)] = static_cast<char>(rng());
            break;
        case 2:  // cut the value short
            v.truncate(pick(static_cast<int>(v.size())));
            break;
        case 3:  // insert or append bytes
            v.insert(pick(static_cast<int>(v.size()) + 1), QByteArray(1 + pick(40), static_cast<char>(rng())));
            break;
        case 4: {  // a random field of random length
            const int digits = pick(129);
            for (int i = 0; i < 128; ++i)
                v[16 + i] = i < digits ? "0123456789ABCDEFabcdefXZ"[pick(24)] : '\0';
            break;
        }
        default:  // a random body under the right header
            v = v.left(144) + QByteArray(16 * pick(8), static_cast<char>(rng()));
            break;
        }
        put(QStringLiteral("f"), v);
        const auto r = load(QStringLiteral("f"));
        if (r.has_value())
            ++loaded;
    }
    // Flips inside padding-free parts can still load; most values must not.
    EXPECT_LT(loaded, 3000);
    EXPECT_EQ(load(QStringLiteral("k")), record());
}
