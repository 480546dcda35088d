/*
 * Checks how the app parser turns a device's app list into entries with keys and an icon. A fake
 * device is installed as the process-wide default, which is where the parser looks for it, and the
 * context's two callbacks let a test record the progress texts and stop the parse. The tests cover
 * full and sparse entries, a missing device and a stop halfway.
 */
#include "MediaTestSupport.h"

#include "Kestrine/scan/QNAppParser.h"
#include "platform/core/NamedImage.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <gtest/gtest.h>

using namespace mediatest;

namespace {

// One flat colour, so any single pixel is enough to recognise the icon later.
QImage icon(QRgb colour) {
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

class AppParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<FakePelmaraDelegate>();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
        // Reads the flag at each call, so a test can stop a parse that is already running.
        context.isCancelled = [this] { return cancelled; };
        context.postProgress = [this](const QString& text) { progress << text; };
    }
    DefaultsGuard guard;
    std::shared_ptr<FakePelmaraDelegate> device;
    QNScanParseContext context;
    bool cancelled = false;
    QStringList progress;
};

}  // namespace

TEST_F(AppParserTest, EveryAppWithAllItsKeysAndAnIcon) {
    device->setApp("com.example.big",
                   {{"CFBundleIdentifier", "com.example.big"}, {"CFBundleDisplayName", "Big Game"},
                    {"CFBundleName", "BigGame"}, {"CFBundleShortVersionString", "7.3"},
                    {"StaticDiskUsage", qint64(4600000000)}, {"DynamicDiskUsage", qint64(1250000000)},
                    {"SomethingElse", "kept"}},
                   icon(qRgb(200, 0, 0)));
    // These two are sparse on purpose: one has an empty display name and no other name, the other
    // has no display name at all.
    device->setApp("com.example.bare", {{"CFBundleIdentifier", "com.example.bare"}, {"CFBundleDisplayName", ""}});
    device->setApp("com.example.named", {{"CFBundleIdentifier", "com.example.named"}, {"CFBundleName", "Named"}});
    const auto apps = QNAppParser::parseApps(context);
    ASSERT_EQ(apps.size(), 3);
    namespace A = QNAppEntryKeys;
    // Keyed by identifier, so the checks do not depend on the order of the result.
    QMap<QString, QNAppEntry> byID;
    for (const auto& a : apps)
        byID.insert(A::bundleIdentifier(a), a);
    ASSERT_TRUE(byID.contains("com.example.big"));
    const QNAppEntry big = byID.value("com.example.big");
    // 4600000000 plus 1250000000 is 5850000000, which does not fit in 32 bits, so the sizes must
    // stay 64-bit all the way.
    EXPECT_EQ(A::staticDiskUsage(big) + A::dynamicDiskUsage(big), qint64(5850000000));
    EXPECT_EQ(A::version(big), "7.3");
    // A key the parser does not know is passed on and not dropped.
    EXPECT_EQ(big.value("SomethingElse").toString(), "kept");
    EXPECT_EQ(A::appIcon(big).pixel(1, 1), qRgb(200, 0, 0));
    // No icon from the device: the app-store placeholder.
    ASSERT_TRUE(byID.contains("com.example.bare"));
    const QNAppEntry bare = byID.value("com.example.bare");
    EXPECT_EQ(A::appIcon(bare), platform::namedImage("appstore.png"));
    // A missing size reads as zero.
    EXPECT_EQ(A::staticDiskUsage(bare), 0);
    // Progress: display name, else name, else the identifier.
    QStringList sorted = progress;
    // Upper-case letters sort before lower-case ones, which puts the identifier last.
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({"Big Game", "Named", "com.example.bare"}));
}

TEST_F(AppParserTest, NothingWithoutADeviceOrApps) {
    // The fake is connected but lists no apps; next there is no device at all. Both give an empty
    // list, and an icon can still be asked for.
    EXPECT_TRUE(QNAppParser::parseApps(context).isEmpty());
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    EXPECT_TRUE(QNAppParser::parseApps(context).isEmpty());
    EXPECT_EQ(QNAppParser::appIcon("com.example.x"), platform::namedImage("appstore.png"));
    EXPECT_FALSE(QNAppParser::appIcon(QString()).isNull());
}

TEST_F(AppParserTest, AStopKeepsTheAppsListedSoFar) {
    for (int i = 0; i < 5; ++i)
        device->setApp(QStringLiteral("com.example.a%1").arg(i),
                       {{"CFBundleIdentifier", QStringLiteral("com.example.a%1").arg(i)}});
    // The stop is raised while the second app is being reported. That app is still kept and the
    // third is never started, so two of five remain.
    context.postProgress = [this](const QString& text) {
        progress << text;
        cancelled = progress.size() == 2;
    };
    EXPECT_EQ(QNAppParser::parseApps(context).size(), 2);
    // Already stopped before the first app, so nothing is listed.
    cancelled = true;
    EXPECT_TRUE(QNAppParser::parseApps(context).isEmpty());
}
