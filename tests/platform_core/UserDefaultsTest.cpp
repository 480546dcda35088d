#include "platform/core/UserDefaults.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using platform::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("defaults.ini"); }
};

TEST_F(UserDefaultsTest, DeviceKeysRoundTripWithoutMakingGroups)
{
    const QStringList keys{
        "a/b", "a\\b", "k=v", "a/b/c", "%2F", "a%2Fb", "[General]", "  spaced key ", "Ünïcødé/键", ";#comment",
        "00008030-001A2D8E3C02802E", "",
    };
    {
        UserDefaults defaults(path());
        for (int i = 0; i < keys.size(); ++i)
            defaults.setValue(keys[i], QStringLiteral("value%1").arg(i));
        defaults.synchronize();
    }
    UserDefaults reread(path());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reread.string(keys[i]), QStringLiteral("value%1").arg(i)) << keys[i].toStdString();

    // No key became a group, and every key is stored on its own.
    QSettings raw(path(), QSettings::IniFormat);
    EXPECT_TRUE(raw.childGroups().isEmpty()) << raw.childGroups().join(",").toStdString();
    EXPECT_EQ(raw.childKeys().size(), keys.size());
    // "a/b" and a plain key "b" in a group "a" are different things.
    EXPECT_FALSE(reread.contains("b"));
    EXPECT_FALSE(reread.contains("a"));
}

TEST_F(UserDefaultsTest, EscapedKeyIsPlainAndDistinct)
{
    struct Case {
        QString key;
        QString escaped;
    };
    const Case cases[] = {
        {"psrf", "psrf"},
        {"a.b_c-D9", "a.b_c-D9"},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
        {"%", "%25"},
        {"k=v", "k%3Dv"},
        {"é", "%C3%A9"},
        {"", "%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserDefaults::escapedKey(c.key), c.escaped) << c.key.toStdString();
    // Escaping a key's escaped form never lands on the original's.
    EXPECT_NE(UserDefaults::escapedKey("a%2Fb"), UserDefaults::escapedKey("a/b"));
}

TEST_F(UserDefaultsTest, TypedGettersAndRemoval)
{
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.value("srf").isValid());
    EXPECT_TRUE(defaults.string("srf").isNull());
    EXPECT_TRUE(defaults.data("srf").isNull());

    const QByteArray blob("\x00\x01MORVANEBINMC\xff", 15);
    defaults.setValue("srf", "/home/u/Documents");
    defaults.setValue("device/1", blob);
    defaults.setValue("@looks-special", "@Variant(not really)");
    {
        UserDefaults reread(path());
        EXPECT_EQ(reread.string("srf"), "/home/u/Documents");
        EXPECT_TRUE(reread.data("srf").isNull());  // a string is not data
        EXPECT_EQ(reread.data("device/1"), blob);
        EXPECT_TRUE(reread.string("device/1").isNull());
        EXPECT_EQ(reread.string("@looks-special"), "@Variant(not really)");
    }
    defaults.removeValue("srf");
    defaults.setValue("device/1", QVariant());
    UserDefaults reread(path());
    EXPECT_FALSE(reread.contains("srf"));
    EXPECT_FALSE(reread.contains("device/1"));
    EXPECT_TRUE(reread.contains("@looks-special"));
}

TEST_F(UserDefaultsTest, StandardCanBeReplaced)
{
    UserDefaults local(path());
    UserDefaults::setStandard(&local);
    UserDefaults::standard().setValue("psrf", "/tmp/x");
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(local.string("psrf"), "/tmp/x");
    EXPECT_NE(&UserDefaults::standard(), &local);
}

}  // namespace

namespace {

TEST_F(UserDefaultsTest, UsableFromSeveralThreads)
{
    UserDefaults defaults(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 25; ++i) {
                const QString key = QStringLiteral("dev/%1/%2").arg(t).arg(i);
                defaults.setValue(key, QByteArray::number(i));
                EXPECT_EQ(defaults.data(key), QByteArray::number(i));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    UserDefaults reread(path());
    EXPECT_EQ(reread.data("dev/3/24"), QByteArray("24"));
}

}  // namespace
