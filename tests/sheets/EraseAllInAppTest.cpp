// The erase-all sheet inside the application: toolbar, guards and the main
// window's handling of the device's restart.
#include "Kestrine/shell/AppDelegate.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/QNToolbarItem.h"
#include "Kestrine/shell/Vellory.h"
#include "SheetsTestSupport.h"
#include "platform/core/Localization.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tests/support/UsbDeviceLink.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace sheets_test;

namespace {

class EraseAllInApp : public ::testing::Test {
protected:
    void start(std::shared_ptr<QNPelmaraDelegate> framework) {
        launched = std::make_unique<LaunchedApp>(std::move(framework));
        window = launched->window.get();
        app = launched->app.get();
    }
    void TearDown() override {
        launched.reset();
        pump();
    }
    AppDelegateToolbar& half() { return app->toolbarHalf(); }
    QString selected() { return half().toolbar()->selectedIdentifier(); }
    void clickItem(const char* id) {
        QNToolbarItem* item = half().toolbar()->itemWithIdentifier(QString::fromLatin1(id));
        ASSERT_TRUE(item);
        QTest::mouseClick(item->barItemButton, Qt::LeftButton);
    }
    void eraseFromTheToolbar(const TempSimulatedDevice& fixture, std::shared_ptr<QNPelmaraDelegate> device);
    void confirm(Vellory* sheet) {
        QTest::mouseClick(sheet->btnErase, Qt::LeftButton);
        ASSERT_TRUE(sheet->warningBeforeDeletePanel);
        auto* panel = sheet->warningBeforeDeletePanel.get();
        QTest::keyClicks(panel->mTxtInput, platform::localizedString(QStringLiteral("delete.confirm.placeholder")));
        QTest::mouseClick(panel->mBtnOK, Qt::LeftButton);
        pump();
    }

    std::unique_ptr<LaunchedApp> launched;
    platform::Window* window = nullptr;
    AppDelegate* app = nullptr;
};

}  // namespace

// Leaving the sheet after its erase was requested lowers its guard at once: the
// next disconnection sends the toolbar home again.
TEST_F(EraseAllInApp, LeavingAnErasingSheetLiftsTheDisconnectGuard) {
    auto fake = std::make_shared<FakePelmaraDelegate>();
    start(fake);
    fake->postEvent(QStringLiteral("ddcd"));
    pump();
    ASSERT_TRUE(app->deviceDidConnected());

    clickItem("101");
    ASSERT_TRUE(half().mEraseAllData);
    Vellory* sheet = half().mEraseAllData.get();
    confirm(sheet);
    ASSERT_EQ(fake->callCount(QStringLiteral("doErase")), 1);
    pump();
    EXPECT_TRUE(app->isForbiddenRevcDeviceDisconnected());

    clickItem("102");  // the toolbar switches away while the erase is pending
    pump();
    EXPECT_FALSE(window->hasSheet(sheet));
    EXPECT_EQ(selected(), QStringLiteral("102"));
    EXPECT_FALSE(app->isForbiddenRevcDeviceDisconnected());
    fake->postEvent(QStringLiteral("dddd"));
    pump();
    EXPECT_EQ(selected(), QStringLiteral("100"));
    EXPECT_EQ(half().mSelectToolBarItemIndex, 100);
}

TEST_F(EraseAllInApp, DeviceGoneWhileIdleClosesTheSheetAndGoesHome) {
    auto fake = std::make_shared<FakePelmaraDelegate>();
    start(fake);
    fake->postEvent(QStringLiteral("ddcd"));
    pump();
    clickItem("101");
    Vellory* sheet = half().mEraseAllData.get();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(selected(), QStringLiteral("101"));
    fake->postEvent(QStringLiteral("dddd"));
    pump();
    EXPECT_FALSE(window->hasSheet(sheet));
    EXPECT_EQ(selected(), QStringLiteral("100"));
}

// The whole path from the toolbar to the Done button, through `device` on the fixture's folder.
void EraseAllInApp::eraseFromTheToolbar(const TempSimulatedDevice& fixture, std::shared_ptr<QNPelmaraDelegate> device) {
    start(device);
    ASSERT_TRUE(pumpUntil([&] { return app->deviceDidConnected(); }));
    ASSERT_TRUE(QFileInfo::exists(fixture.afcFile(QStringLiteral("/Books/Books.plist"))));

    clickItem("101");
    Vellory* sheet = half().mEraseAllData.get();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(window->attachedSheet(), sheet);
    confirm(sheet);

    ASSERT_TRUE(pumpUntil([&] { return sheet->state() == Vellory::State::Done; }, 20000));
    // Through the restart the toolbar kept its selection and the sheet stayed up.
    EXPECT_EQ(selected(), QStringLiteral("101"));
    EXPECT_EQ(window->attachedSheet(), sheet);
    EXPECT_TRUE(app->deviceDidConnected());
    EXPECT_FALSE(QFileInfo::exists(fixture.afcFile(QStringLiteral("/Books/Books.plist"))));
    EXPECT_TRUE(device->appList().isEmpty());

    QTest::mouseClick(sheet->btnDone, Qt::LeftButton);
    pump();
    EXPECT_EQ(window->attachedSheet(), nullptr);
    EXPECT_EQ(selected(), QStringLiteral("100"));
    EXPECT_FALSE(app->isForbiddenRevcDeviceDisconnected());
    app->applicationWillTerminate();
    launched.reset();
    pump();
}

TEST_F(EraseAllInApp, ErasesTheSimulatedDeviceFromTheToolbar) {
    TempSimulatedDevice fixture;
    ASSERT_TRUE(fixture.isValid());
    auto device = fixture.makeDevice();
    eraseFromTheToolbar(fixture, device);
    device->stopWatching();
}

// The same over USB: the backend asks the device emulator serving the folder.
TEST_F(EraseAllInApp, ErasesTheDeviceOverUsbFromTheToolbar) {
    TempSimulatedDevice fixture;
    ASSERT_TRUE(fixture.isValid());
    UsbDeviceLink link(fixture.root());
    ASSERT_TRUE(link.isValid());
    eraseFromTheToolbar(fixture, link.device());
    link.device()->stopWatching();
}
