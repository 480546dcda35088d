#include "platform/core/Updater.h"
#include "platform/core/UserDefaults.h"

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using platform::Updater;
using platform::UserDefaults;

namespace {

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        UserDefaults::setStandard(defaults.get());
        updater().setPresenter([this](const Updater::UpdateInfo& info) { shown = info; });
        updater().setResultPresenter([this](Updater::Result result) { told.push_back(result); });
        updater().setCurrentVersion("1.2.0");
    }
    void TearDown() override
    {
        UserDefaults::setStandard(nullptr);
        updater().setPresenter({});
        updater().setResultPresenter({});
        updater().setCurrentVersion({});
    }

    static Updater& updater() { return Updater::shared(); }

    QUrl writeFeed(const QByteArray& body)
    {
        const QString path = dir.filePath(QStringLiteral("feed%1.json").arg(++feeds));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        return QUrl::fromLocalFile(path);
    }

    // Runs one check to its end.
    void check(bool askedByUser = false)
    {
        QSignalSpy finished(&updater(), &Updater::checkFinished);
        if (askedByUser)
            updater().checkForUpdates();
        else
            updater().checkForUpdatesInBackground();
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(10000));
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::optional<Updater::UpdateInfo> shown;
    std::vector<Updater::Result> told;
    int feeds = 0;
};

TEST_F(UpdaterTest, NoAddressDoesNothing)
{
    check();
    EXPECT_FALSE(shown.has_value());
}

TEST_F(UpdaterTest, NewerVersionIsShownWithItsAddress)
{
    defaults->setValue("UpdateFeedURL", writeFeed(R"({"version": "1.10.0", "url": "https://example.org/dl"})").toString());
    check();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->version, "1.10.0");
    EXPECT_EQ(shown->url, QUrl("https://example.org/dl"));
}

TEST_F(UpdaterTest, SameOlderOrBrokenFeedsStayQuiet)
{
    const QByteArray feeds[] = {
        R"({"version": "1.2.0", "url": "https://example.org"})",
        R"({"version": "1.2", "url": "https://example.org"})",
        R"({"version": "1.1.9"})",
        R"({"version": 2})",
        R"({"version": "2.0-beta"})",
        R"(["2.0.0"])",
        "not json",
        "",
        QByteArray(R"({"version": "9.0.0", "pad": ")") + QByteArray(100 * 1024, 'x') + R"("})",  // too large
    };
    for (const auto& body : feeds) {
        defaults->setValue("UpdateFeedURL", writeFeed(body).toString());
        shown.reset();
        check();
        EXPECT_FALSE(shown.has_value()) << body.left(60).toStdString();
    }
    defaults->setValue("UpdateFeedURL", QUrl::fromLocalFile(dir.filePath("missing.json")).toString());
    check();
    EXPECT_FALSE(shown.has_value());
    defaults->setValue("UpdateFeedURL", "ftp://example.org/feed.json");
    check();
    EXPECT_FALSE(shown.has_value());
}

// The background check never speaks unless there is a newer version; the
// user's own check always answers, once.
TEST_F(UpdaterTest, TheUsersCheckAlwaysAnswers)
{
    using R = Updater::Result;
    struct Case {
        const char* name;
        QString address;
        std::optional<R> result;  // none: the newer version is shown instead
    };
    const Case cases[] = {
        {"no address", QString(), R::NotConfigured},
        {"same version", writeFeed(R"({"version": "1.2"})").toString(), R::UpToDate},
        {"older version", writeFeed(R"({"version": "1.1.9"})").toString(), R::UpToDate},
        {"newer version", writeFeed(R"({"version": "1.3.0"})").toString(), std::nullopt},
        {"no version", writeFeed(R"({"url": "https://example.org"})").toString(), R::Failed},
        {"not a version", writeFeed(R"({"version": "2.0-beta"})").toString(), R::Failed},
        {"not json", writeFeed("not json").toString(), R::Failed},
        {"missing feed", QUrl::fromLocalFile(dir.filePath("missing.json")).toString(), R::Failed},
        {"other scheme", QStringLiteral("ftp://example.org/feed.json"), R::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.address.isEmpty())
            defaults->removeValue("UpdateFeedURL");
        else
            defaults->setValue("UpdateFeedURL", c.address);
        for (const bool askedByUser : {false, true}) {
            shown.reset();
            told.clear();
            check(askedByUser);
            EXPECT_EQ(shown.has_value(), !c.result.has_value());
            if (askedByUser && c.result) {
                ASSERT_EQ(told.size(), 1u);
                EXPECT_EQ(told.front(), *c.result);
            } else {
                EXPECT_TRUE(told.empty());
            }
        }
    }
}

TEST(UpdaterVersions, Compare)
{
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.1", "1.0.0", true},   {"1.10", "1.9.9", true}, {"2", "1.99.99", true},  {"1.0.0", "1.0", false},
        {"1.0", "1.0.0", false},    {"0.9", "1.0", false},   {"v1.1", "1.0", true},   {"1..2", "1.0", false},
        {"1.2a", "1.0", false},     {"", "1.0", false},      {"1.1", "", false},      {"1.0.0.1", "1.0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Updater::isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

}  // namespace
