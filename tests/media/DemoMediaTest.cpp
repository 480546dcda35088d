/*
 * Runs the scan's readers for media, PDF books and apps on a generated demo device and compares
 * their lists with the real files behind them. The device folder is made once for the whole suite,
 * while each test installs its own simulated device and backup cleaner as the process defaults,
 * because the readers fetch them from there. Thumbnails are made on a queue, so a test must wait
 * for it before looking at them.
 */
#include "MediaTestSupport.h"

#include "Kestrine/scan/QNAppParser.h"
#include "Kestrine/scan/QNLargeFileParser.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/media/Audio.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ThumbnailQueue.h"
#include "platform/media/Video.h"
#include "tools/QNDemoDevice.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mediatest;

// The demo device's large files and apps as the scan's readers list them.
class DemoMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by pointer so that the suite's own teardown decides when the folder is deleted, not
        // the end of the process.
        root = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(QNDemoDevice::generate(root->filePath("device"), {}, &error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }
    void SetUp() override {
        QNPelmaraDelegate::setDefaultPelmaraDelegate(
            std::make_shared<QNSimulatedDevice>(root->filePath("device")));
        QNBackupCleaner::setDefaultBackupCleaner(std::make_shared<QNSqliteBackupCleaner>());
        // Lies inside this test's own temporary folder, so scratch files are not shared between
        // tests and go away with the fixture.
        context.scratchRoot = scratch.filePath("photos/");
    }
    static QTemporaryDir* root;
    DefaultsGuard guard;
    QTemporaryDir scratch;
    QNScanParseContext context;
};
QTemporaryDir* DemoMediaTest::root = nullptr;

TEST_F(DemoMediaTest, SongsAndVideosOfTheLibraryWithRealFiles) {
    const auto records = QNLargeFileParser::parseLargeFiles_mediaLib(context);
    QStringList titles;
    for (const auto& r : records)
        titles << r->fileAlias();
    // The order is part of the check. A title such as "Day/Night Suite" holds a slash, which no
    // file name can, so it must come from the library's data and not from the path.
    EXPECT_EQ(titles, QStringList({"Harbour Lights", "Slow Tide", "Day/Night Suite", "Sailing Day",
                                   "Harbour Walk (portrait)"}));
    for (const auto& r : records) {
        EXPECT_GT(r->fileSize(), 1000);
        EXPECT_FALSE(r->createDate().isEmpty());
        // The sizes shown are the files' own.
        const QString file = root->filePath("device/afc") + r->stSrcFilePath();
        EXPECT_EQ(QFileInfo(file).size(), r->fileSize()) << file.toStdString();
        // Only songs carry tags to compare; the list has videos as well.
        if (r->mDeviceFileRecType() == QNDeviceFileRecord::kTypeAudio) {
            const auto tags = offMain([&] { return platform::media::audioTags(file); });
            EXPECT_EQ(tags.title, r->fileAlias());
            EXPECT_FALSE(tags.artwork.isNull());
        }
    }
    // Starts at a value no turn can have, so a rotation that was never filled in cannot pass as
    // 90.
    int turned = -1;
    const QImage portrait = offMain([&] {
        return platform::media::firstVideoFrame(root->filePath("device/afc/iTunes_Control/Music/F02/VRTP.m4v"), &turned);
    });
    EXPECT_EQ(turned, 90);
    // Besides reporting the turn, the call returns a frame that is already upright: taller than it
    // is wide.
    EXPECT_GT(portrait.height(), portrait.width());
}

TEST_F(DemoMediaTest, PdfBooksWithThumbnailsExceptTheLockedOne) {
    const auto records = QNLargeFileParser::parseLargeFiles_pdf(context);
    QStringList names;
    for (const auto& r : records)
        names << r->placeHolderFileName();
    EXPECT_EQ(names, QStringList({"Field Guide to Coastal Birds.pdf", "Manual.pdf", "Bank Statement Q3.pdf"}));
    // This only starts the work; the results arrive through the thumbnail queue, and reading the
    // paths before it is idle would find them empty.
    for (const auto& r : records)
        r->checkNeededInfoAsynchronously();
    platform::media::ThumbnailQueue::shared().waitUntilIdle();
    // The comparison of names above does not stop the test on failure, so the count is asserted
    // before the list is indexed.
    ASSERT_EQ(records.size(), 3);
    EXPECT_FALSE(records[0]->thumbImgFilePath().isEmpty());
    EXPECT_FALSE(records[1]->thumbImgFilePath().isEmpty());
    EXPECT_TRUE(records[2]->thumbImgFilePath().isEmpty());  // encrypted: placeholder
    // The locked book counts as prepared too: the flag says that the attempt is over, not that
    // there is an image.
    for (const auto& r : records)
        EXPECT_TRUE(r->isPreparedThumbImage());
}

TEST_F(DemoMediaTest, AppsOfVeryDifferentSizes) {
    const auto apps = QNAppParser::parseApps(context);
    ASSERT_GE(apps.size(), 9);
    // Starting from the opposite extremes lets the first app counted replace both values.
    qint64 smallest = std::numeric_limits<qint64>::max(), largest = 0;
    bool nameless = false;
    namespace A = QNAppEntryKeys;
    for (const auto& a : apps) {
        EXPECT_FALSE(A::appIcon(a).isNull());
        const qint64 total = A::staticDiskUsage(a) + A::dynamicDiskUsage(a);
        // This app has neither a name nor a size. It is checked here and then skipped, since its
        // zero would become the smallest size and make the lower bound pass by itself.
        if (A::bundleIdentifier(a) == "com.example.nameless.helper") {
            nameless = true;
            EXPECT_EQ(total, 0);
            EXPECT_EQ(A::progressName(a), "com.example.nameless.helper");
            continue;
        }
        smallest = std::min(smallest, total);
        largest = std::max(largest, total);
    }
    EXPECT_TRUE(nameless);
    EXPECT_LT(smallest, 2'000'000);
    // Above the 32-bit range, so a size cut to 32 bits would fail here.
    EXPECT_GT(largest, 5'000'000'000);
    // Found by the device's own flag and then matched to the identifier that the removal test
    // expects to stay installed.
    const auto refusing = std::find_if(apps.begin(), apps.end(),
                                       [](const auto& a) { return a.value("RefusesUninstall").toBool(); });
    ASSERT_NE(refusing, apps.end());
    EXPECT_EQ(A::bundleIdentifier(*refusing), "com.example.carrierhub");
}
