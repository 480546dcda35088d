#include "Kestrine/scan/QNScanNotifications.h"
#include "Kestrine/scan/QNScanResourceType.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Window.h"
#include "tests/scan/ScanTestSupport.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TempSimulatedDevice.h"

#include <QTest>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// A window the launcher opens with a list; it records what it was given.
class RecordedSheet : public platform::WindowController, public QNFeatureSheet {
public:
    explicit RecordedSheet(QVariant list) : list(std::move(list)) {}
    platform::WindowController* sheetWindowController() override { return this; }
    QWidget* loadWindow() override { return new QWidget; }
    QVariant list;
};

// The application on a simulated device, with the real scan sheet.
class ScanInApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simulated.isValid());
        simulated.addAfcFile("/PhotoData/Photos.sqlite", "db");
        simulated.addAfcFile("/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG", "thumb");
        simulated.addAfcFile("/iTunes_Control/Sync/Media/c.tmp", "cc");
        image = photoItem("/DCIM/100APPLE/IMG_0001.JPG", QNPhotoItem::kTypeImage, "2019-05-04 10:00:00");
        video = photoItem("/DCIM/100APPLE/IMG_0002.MOV", QNPhotoItem::kTypeVideo, "2019-05-04 10:01:00");
        cleaner->setPhotos({image, video});
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        freshScratchRoot();

        saved = QNFeatureSheetFactories::shared();
        QNScanResource::registerWithLauncher();
        auto& f = QNFeatureSheetFactories::shared();
        const auto recorder = [this](const char* kind) {
            return [this, kind](const QVariant& list) -> std::shared_ptr<QNFeatureSheet> {
                auto sheet = std::make_shared<RecordedSheet>(list);
                opened.append({QString::fromLatin1(kind), sheet});
                return sheet;
            };
        };
        f.makeRemoveJunk = recorder("junk");
        f.makeRemovePhotos = recorder("photos");
        f.makeRemoveLargeFiles = recorder("large");
        f.makeRemoveApp = recorder("apps");
        f.makeRemoveQuickScan = recorder("quick");

        device = simulated.makeDevice();
        launched = std::make_unique<LaunchedApp>(device);
        app = launched->app.get();
        ASSERT_TRUE(waitUntil([&] { return app->deviceDidConnected(); }, 10000));
    }
    void TearDown() override {
        launched.reset();
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        device.reset();
        QNFeatureSheetFactories::shared() = saved;
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
    std::shared_ptr<QNScanResource> scanSheet() {
        return std::dynamic_pointer_cast<QNScanResource>(app->toolbarHalf().mScanResource);
    }
    bool waitOpened(int n) {
        return waitUntil([&] { return opened.size() >= n; }, 20000);
    }

    TempSimulatedDevice simulated;
    std::shared_ptr<QNSimulatedDevice> device;
    std::shared_ptr<FakeBackupCleaner> cleaner = std::make_shared<FakeBackupCleaner>();
    std::shared_ptr<QNPhotoItem> image, video;
    QNFeatureSheetFactories saved;
    std::unique_ptr<LaunchedApp> launched;
    AppDelegate* app = nullptr;
    QList<QPair<QString, std::shared_ptr<RecordedSheet>>> opened;
};

TEST_F(ScanInApp, EachHomeButtonScansAndOpensItsWindowWithTheRealList) {
    struct Case {
        QPointer<platform::Button> AppDelegate::*button;
        QString kind;
    };
    const Case cases[] = {
        {&AppDelegate::btnJunk, "junk"},
        {&AppDelegate::btnPhotos, "photos"},
        {&AppDelegate::btnLarge, "large"},
        {&AppDelegate::btnApps, "apps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        opened.clear();
        QTest::mouseClick((app->*c.button).data(), Qt::LeftButton);
        auto sheet = scanSheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(launched->window->hasSheet(sheet.get()));
        ASSERT_TRUE(waitOpened(1));
        EXPECT_EQ(opened.first().first, c.kind);
        // The scan sheet was ended before its window opened.
        EXPECT_FALSE(launched->window->hasSheet(sheet.get()));
        const QVariant list = opened.first().second->list;
        if (c.kind == "junk") {
            const auto junk = list.value<QNJunkCategoryList>();
            ASSERT_EQ(junk.size(), 5);
            EXPECT_EQ(junk[0]->jlk->size(), 2);  // the two crash reports
            EXPECT_EQ(junk[1]->jlk->size(), 2);
            EXPECT_EQ(junk[4]->jlk->first()->srcPath, "/iTunes_Control/Sync/Media/c.tmp");
            // The very lists of the scan result.
            EXPECT_EQ(junk[4]->jlk, sheet->scanResultValue().junkFiles->at(4)->jlk);
        } else if (c.kind == "photos") {
            const auto groups = list.value<QNPhotoGroupList>();
            ASSERT_EQ(groups.size(), 1);
            EXPECT_EQ(groups[0]->title(), "2019-05-04");
            EXPECT_EQ(groups[0]->itemAtIndex(0).as<QNPhotoItem>(), image);
        } else if (c.kind == "large") {
            const auto large = list.value<QNLargeFileList>();
            ASSERT_EQ(large.size(), 1);
            EXPECT_EQ(std::get<std::shared_ptr<QNPhotoItem>>(large[0]), video);
        } else {
            const auto apps = list.value<QNAppEntryList>();
            ASSERT_EQ(apps.size(), 2);
            QStringList ids;
            for (const auto& entry : apps) {
                ids << entry.value("CFBundleIdentifier").toString();
                EXPECT_FALSE(entry.value("appIcon").value<QImage>().isNull());
            }
            ids.sort();
            EXPECT_EQ(ids, (QStringList{"com.example.alpha", "com.example.beta"}));
        }
        launched->window->endSheet(opened.first().second.get(), platform::kSheetReturnBack);
    }
}

TEST_F(ScanInApp, QuickScanOpensOnlyTheSummaryWithTheWholeResult) {
    QTest::mouseClick(app->btnQuickScan.data(), Qt::LeftButton);
    ASSERT_TRUE(waitOpened(1));
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first, "quick");
    const auto result = opened.first().second->list.value<QNScanResult>();
    EXPECT_EQ(result.allKeys(), (QStringList{"JunkFiles", "Photos", "LargeFiles", "Apps"}));
    EXPECT_TRUE(QNScanResourceType::defaultScanResourceType().isAllParseRemoteDevice());
}

TEST_F(ScanInApp, AStoppedScanIsFollowedByANormalOneAndLeavesUploadsAlone) {
    QTest::mouseClick(app->btnQuickScan.data(), Qt::LeftButton);
    auto first = scanSheet();
    ASSERT_TRUE(first);
    first->window();
    QTest::mouseClick(first->mBtnStop.data(), Qt::LeftButton);
    EXPECT_TRUE(first->isCanncelled());
    EXPECT_FALSE(launched->window->hasSheet(first.get()));
    ASSERT_TRUE(waitUntil([&] { return !first->isWorkerRunning(); }));
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opened.isEmpty());

    // Uploads and uninstalls are not failed by the raised cancel flag.
    QTemporaryDir dir;
    const QString local = dir.filePath("up.bin");
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("uploaded");
    f.close();
    EXPECT_TRUE(device->clickCopyLocal2RemoteFile(local, "/Downloads/up.bin"));
    EXPECT_TRUE(device->uninstallApp("com.example.beta"));

    QTest::mouseClick(app->btnJunk.data(), Qt::LeftButton);
    ASSERT_NE(scanSheet(), first);
    ASSERT_TRUE(waitOpened(1));
    EXPECT_EQ(opened.first().first, "junk");
    const auto junk = opened.first().second->list.value<QNJunkCategoryList>();
    ASSERT_EQ(junk.size(), 5);
    EXPECT_EQ(junk[1]->jlk->size(), 3);  // with the upload
}

TEST_F(ScanInApp, UnpluggingStopsTheScan) {
    QTest::mouseClick(app->btnQuickScan.data(), Qt::LeftButton);
    auto sheet = scanSheet();
    ASSERT_TRUE(sheet);
    simulated.setState(/*attached=*/false, /*trusted=*/true);
    ASSERT_TRUE(waitUntil([&] { return sheet->isCanncelled(); }, 10000));
    EXPECT_FALSE(launched->window->hasSheet(sheet.get()));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isWorkerRunning(); }));
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
