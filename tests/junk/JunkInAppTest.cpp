#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/scan/QNScanResource.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "tests/junk/JunkTestSupport.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TempSimulatedDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The launcher's real scan sheet and junk cleaner, for the life of the object.
struct RealJunkSheets {
    RealJunkSheets() {
        QDir(QNCommonUtilities::photosScratchFolder()).removeRecursively();
        QNScanResource::registerWithLauncher();
        QNRemoveJunk::registerWithLauncher();
    }
    ~RealJunkSheets() {
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QNFeatureSheetFactories::shared() = saved;
    }
    QNFeatureSheetFactories saved = QNFeatureSheetFactories::shared();
};

// Clicks the home view's junk button and answers the cleaner its scan opened.
std::shared_ptr<QNRemoveJunk> scanJunk(LaunchedApp& launched) {
    AppDelegate* app = launched.app.get();
    if (!waitUntil([&] { return app->deviceDidConnected(); }, 10000))
        return nullptr;
    QTest::mouseClick(app->btnJunk.data(), Qt::LeftButton);
    if (!waitUntil([&] { return app->toolbarHalf().mRemoveJunk != nullptr; }))
        return nullptr;
    return std::dynamic_pointer_cast<QNRemoveJunk>(app->toolbarHalf().mRemoveJunk);
}

}  // namespace

// The application on a simulated device: a junk scan that ends opens the
// cleaner, which removes the checked categories from the device.
TEST(JunkInApp, AJunkScanOpensTheCleanerAndItsRemovalReachesTheDevice) {
    TempSimulatedDevice simulated;
    ASSERT_TRUE(simulated.isValid());
    simulated.addAfcFile("/iTunes_Control/Sync/Media/c.tmp", "cc");
    QDir(QNCommonUtilities::photosScratchFolder()).removeRecursively();
    const QNFeatureSheetFactories saved = QNFeatureSheetFactories::shared();
    QNScanResource::registerWithLauncher();
    QNRemoveJunk::registerWithLauncher();
    auto device = simulated.makeDevice();
    {
        LaunchedApp launched(device);
        AppDelegate* app = launched.app.get();
        ASSERT_TRUE(waitUntil([&] { return app->deviceDidConnected(); }, 10000));
        QTest::mouseClick(app->btnJunk.data(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return app->toolbarHalf().mRemoveJunk != nullptr; }));
        auto cleaner = std::dynamic_pointer_cast<QNRemoveJunk>(app->toolbarHalf().mRemoveJunk);
        ASSERT_TRUE(cleaner);
        EXPECT_TRUE(launched.window->hasSheet(cleaner.get()));
        // Sizes as the device holds them: two crash reports (100 + 200 B).
        EXPECT_EQ(cleaner->category(0).size->text(), QNCommonUtilities::sizeFormat(300));
        EXPECT_EQ(cleaner->category(4).size->text(), QNCommonUtilities::sizeFormat(2));

        cleaner->btnRemove->click();
        ASSERT_TRUE(waitUntil([&] { return !cleaner->isExportingOrDeleting() && cleaner->category(0).bar->value() == 100; }));
        ASSERT_TRUE(waitUntil([&] { return !cleaner->isExportingOrDeleting(); }));
        EXPECT_FALSE(QFileInfo::exists(simulated.folder().crashRoot() + "/JetsamEvent-1.ips"));
        EXPECT_FALSE(QFileInfo::exists(simulated.afcFile("/iTunes_Control/Sync/Media/c.tmp")));
        EXPECT_EQ(cleaner->category(4).size->text(), QNCommonUtilities::sizeFormat(0));
        EXPECT_TRUE(QFileInfo::exists(simulated.afcFile("/DCIM/100APPLE/IMG_0001.JPG")));

        cleaner->btnBack->click();
        EXPECT_FALSE(launched.window->hasSheet(cleaner.get()));
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
    }
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    QNFeatureSheetFactories::shared() = saved;
}

// A junk scan of a device without any junk still opens the cleaner: five
// empty categories, all "0B", nothing to remove.
TEST(JunkInApp, AJunkScanThatFindsNoJunkOpensTheCleanerWithFiveEmptyCategories) {
    TempSimulatedDevice::Fixture bare;
    bare.content = false;
    TempSimulatedDevice simulated(bare);
    ASSERT_TRUE(simulated.isValid());
    RealJunkSheets sheets;
    {
        LaunchedApp launched(simulated.makeDevice());
        auto cleaner = scanJunk(launched);
        ASSERT_TRUE(cleaner);
        EXPECT_TRUE(launched.window->hasSheet(cleaner.get()));
        ASSERT_TRUE(launched.app->toolbarHalf().mScanResource);
        EXPECT_FALSE(launched.window->hasSheet(launched.app->toolbarHalf().mScanResource->sheetWindowController()));
        const QNJunkCategoryList junks = cleaner->junks();
        ASSERT_EQ(junks.size(), 5);
        const QStringList keys = {QNJunkKeys::kDiagnostics, QNJunkKeys::kDownloads, QNJunkKeys::kUserStorage,
                                  QNJunkKeys::kPhotoCaches, QNJunkKeys::kSyncFailed};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(junks[i]->jtk, keys[i]);
            EXPECT_TRUE(junks[i]->jlk->isEmpty());
            EXPECT_EQ(cleaner->category(i).size->text(), QStringLiteral("0B"));
            EXPECT_FALSE(cleaner->category(i).detail->isEnabled());
        }
        EXPECT_FALSE(cleaner->btnRemove->isEnabled());
        cleaner->btnBack->click();
        EXPECT_FALSE(launched.window->hasSheet(cleaner.get()));
    }
}
