#include "Kestrine/managers/QNRemovePhotos.h"
#include "Kestrine/scan/QNScanResource.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/scan/ScanTestSupport.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TempSimulatedDevice.h"

#include <QTest>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Puts the launcher's factories back as they were.
struct SavedFactories {
    SavedFactories() : saved(QNFeatureSheetFactories::shared()) {}
    ~SavedFactories() { QNFeatureSheetFactories::shared() = saved; }
    QNFeatureSheetFactories saved;
};

// The launcher makes the photo manager over the very groups it is given.
TEST(PhotoManagerRegistration, TheLauncherMakesThePhotoManager) {
    SavedFactories restore;
    QNFeatureSheetFactories::shared().makeRemovePhotos = nullptr;
    QNRemovePhotos::registerWithLauncher();
    const auto& make = QNFeatureSheetFactories::shared().makeRemovePhotos;
    ASSERT_TRUE(make);

    auto group = std::make_shared<QNItemContainer>();
    group->setTitle("2024-01-01");
    group->addItem(photoItem("/DCIM/100APPLE/IMG_0001.JPG", QNPhotoItem::kTypeImage));
    const QNPhotoGroupList groups{group};
    auto sheet = make(QVariant::fromValue(groups));
    auto* manager = dynamic_cast<QNRemovePhotos*>(sheet.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->sheetWindowController(), manager);
    ASSERT_EQ(manager->remainPhotos().size(), 1);
    EXPECT_EQ(manager->remainPhotos().first(), group);
}

// The application on a simulated device: a Photos scan that ends opens the
// real photo manager on the main window, over the scan's groups.
TEST(PhotoManagerInApp, APhotosScanThatEndsOpensThePhotoManager) {
    SavedFactories restore;
    TempSimulatedDevice simulated;
    ASSERT_TRUE(simulated.isValid());
    simulated.addAfcFile("/PhotoData/Photos.sqlite", "db");
    auto cleaner = std::make_shared<FakeBackupCleaner>();
    const auto image = photoItem("/DCIM/100APPLE/IMG_0001.JPG", QNPhotoItem::kTypeImage, "2019-05-04 10:00:00");
    const auto video = photoItem("/DCIM/100APPLE/IMG_0002.MOV", QNPhotoItem::kTypeVideo, "2019-05-04 10:01:00");
    cleaner->setPhotos({image, video});
    QNBackupCleaner::setDefaultBackupCleaner(cleaner);
    freshScratchRoot();
    QNScanResource::registerWithLauncher();
    QNRemovePhotos::registerWithLauncher();

    auto device = simulated.makeDevice();
    {
        LaunchedApp launched(device);
        AppDelegate* app = launched.app.get();
        ASSERT_TRUE(waitUntil([&] { return app->deviceDidConnected(); }, 10000));
        QTest::mouseClick(app->btnPhotos.data(), Qt::LeftButton);
        const auto manager = [&] {
            return std::dynamic_pointer_cast<QNRemovePhotos>(app->toolbarHalf().mRemovePhotos);
        };
        ASSERT_TRUE(waitUntil([&] { return manager() && launched.window->hasSheet(manager().get()); }));
        const auto photos = manager();
        ASSERT_EQ(photos->remainPhotos().size(), 1);
        EXPECT_EQ(photos->remainPhotos().first()->title(), "2019-05-04");
        ASSERT_EQ(photos->remainPhotos().first()->count(), 1u);  // the video goes to the large files
        EXPECT_EQ(photos->remainPhotos().first()->itemAtIndex(0).as<QNPhotoItem>(), image);
        EXPECT_EQ(photos->mapper().numberOfRows(), 2u);  // the date's title row and one row of photos
        // Back closes it like any sheet of the main window.
        QTest::mouseClick(photos->btnBack.data(), Qt::LeftButton);
        EXPECT_FALSE(launched.window->hasSheet(photos.get()));
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
    }
    device.reset();
    QNBackupCleaner::setDefaultBackupCleaner(nullptr);
}

}  // namespace
