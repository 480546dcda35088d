#include "Kestrine/privatedata/QNAppDataSettings.h"
#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNFragmentTableCellView.h"
#include "Kestrine/privatedata/QNFragmentsPanel.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/privatedata/QNPrivateDataSheetsInstaller.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/QNFindiPhoneWarning.h"
#include "Kestrine/shell/QNBackupFolder.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "Kestrine/shell/QNToolbar.h"
#include "PrivateDataTestSupport.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/widgets/Label.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/UsbDeviceLink.h"
#include "tools/QNDemoDevice.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

using namespace privatedata_test;

namespace {

// App Fragments from the toolbar on the demo device, as a user runs it.
class FragmentsOnDemoDevice : public ::testing::Test {
protected:
    void SetUp() override {
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
        QNBackupEncryptionKeeper::shared().reset();
        QNBackupRunGate::shared().reset();
        QNPrivateFragments::defaultPrivateFragments().reset();
        folder = dir.filePath("device");
        QNDemoDevice::Options options;
        options.backupPassword = "demo-pass";
        options.restartMilliseconds = 100;
        QString error;
        ASSERT_TRUE(QNDemoDevice::generate(folder, options, &error)) << error.toStdString();
        QNPrivateDataSheetsInstaller::install();
        alerts.typed = {"demo-pass"};
        alerts.confirm = [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); };
        device = makeDevice();
        ASSERT_TRUE(device);
        alerts.closesPrompt = [this] { return !device->isEncryptBackup(); };
        launched = std::make_unique<LaunchedApp>(device);
        ASSERT_TRUE(waitUntil([&] { return launched->app->deviceDidConnected(); }, 10000));
    }
    void TearDown() override {
        launched.reset();
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        device.reset();
        QNPrivateDataSheetFactories::shared() = {};
        QNBackupEncryptionKeeper::shared().reset();
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
        QNPrivateFragments::defaultPrivateFragments().reset();
    }
    virtual std::shared_ptr<QNPelmaraDelegate> makeDevice() { return std::make_shared<QNSimulatedDevice>(folder); }
    AppDelegateToolbar& toolbar() { return launched->app->toolbarHalf(); }

    // Scan on the fragment sheet the launcher shows; the panel it opens next.
    std::shared_ptr<QNFragmentsPanel> scanToPanel() {
        auto sheet = std::dynamic_pointer_cast<QNPrepardEraseData>(toolbar().mPrepareEraseData);
        EXPECT_TRUE(sheet && sheet->eraseType() == 1);
        if (!sheet)
            return nullptr;
        EXPECT_TRUE(pumpUntil([&] { return launched->window->attachedSheet() == sheet.get(); }, 10000));
        double highestDuringBackup = 0;
        // Posted on the device's thread.
        std::atomic<bool> backedUp{false};
        auto backupEnded = platform::NotificationCenter::defaultCenter().addObserver(
            QNPelmaraNotifications::kBackupResult, nullptr, [&](const platform::Notification&) { backedUp.store(true); });
        sheet->slotScan();
        EXPECT_TRUE(pumpUntil(
            [&] {
                if (!backedUp.load())
                    highestDuringBackup = std::max(highestDuringBackup, sheet->progressValue());
                return sheet->hasEnded();
            },
            60000));
        EXPECT_LE(highestDuringBackup, 98.0);
        EXPECT_DOUBLE_EQ(sheet->progressValue(), 100.0);
        std::shared_ptr<QNFragmentsPanel> panel;
        EXPECT_TRUE(pumpUntil(
            [&] {
                panel = std::dynamic_pointer_cast<QNFragmentsPanel>(toolbar().mFragmentsPanel);
                return panel && launched->window->attachedSheet() == panel.get();
            },
            10000));
        return panel;
    }
    static QStringList offered(const QNFragmentsPanel& panel) {
        QStringList names;
        for (const auto& item : panel.appFragmentList())
            if (item->canBeErased && item->isChecked())
                names << item->fragmentName;
        return names;
    }
    QString caches(const QString& bundleID) const {
        return QNDeviceFolder(folder).domainsRoot() + "/AppDomain-" + bundleID + "/Library/Caches";
    }

    QTemporaryDir dir;
    QString folder;
    ScriptedAlerts alerts;
    std::shared_ptr<QNPelmaraDelegate> device;
    std::unique_ptr<LaunchedApp> launched;
};

// The same over USB: the backend talks to the device emulator serving the demo device's folder.
class FragmentsOverUsb : public FragmentsOnDemoDevice {
protected:
    std::shared_ptr<QNPelmaraDelegate> makeDevice() override {
        link = std::make_unique<UsbDeviceLink>(folder);
        return link->isValid() ? link->device() : nullptr;
    }
    void TearDown() override {
        FragmentsOnDemoDevice::TearDown();
        link.reset();
    }
    void setLocatingService(bool on) {
        const QNDeviceFolder device(folder);
        QJsonObject fields = device.readDevice().value_or(QJsonObject());
        fields.insert(QNDeviceKeys::kFindMyiPhoneEnabled, on);
        ASSERT_TRUE(device.writeDevice(fields));
    }

    std::unique_ptr<UsbDeviceLink> link;
};

TEST_F(FragmentsOnDemoDevice, EraseDropsTheCachesRecordsTheDeviceAndTheNextRunOffersNothing) {
    toolbar().erasePrivateFragments();
    pump();
    EXPECT_EQ(toolbar().toolbar()->selectedIdentifier(), "103");
    const std::shared_ptr<QNFragmentsPanel> panel = scanToPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(alerts.promptCount(), 1);  // backup encryption was on
    EXPECT_EQ(offered(*panel), (QStringList{"WhatsApp", "Kik", "Spotify", "Instagram", "LINE"}));
    auto* row = qobject_cast<QNFragmentTableCellView*>(panel->fragmentsTableView->viewAtColumn_row(0, 0));
    ASSERT_TRUE(row);
    // WhatsApp keeps 640 KiB of documents, 3 MiB of caches and 2 KiB of settings.
    EXPECT_EQ(row->arrTitle[0]->stringValue(), QStringLiteral("WhatsApp(%1)").arg((640 * 1024 + 3 * 1048576 + 2048) / 10240));
    const QStringList erasedIDs{"net.whatsapp.WhatsApp", "com.kik.chat", "com.spotify.client", "com.burbn.instagram",
                                "jp.naver.line"};
    for (const QString& id : erasedIDs)
        ASSERT_TRUE(QFileInfo::exists(caches(id))) << id.toStdString();

    panel->slotEraseNow();
    ASSERT_TRUE(pumpUntil([&] { return panel->state() == QNFragmentsPanel::State::Done; }, 60000))
        << int(panel->state()) << " alerts " << alerts.shown.size();
    EXPECT_EQ(alerts.plainAlerts().size(), 0);
    for (const QString& id : erasedIDs)
        EXPECT_FALSE(QFileInfo::exists(caches(id))) << id.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QNDeviceFolder(folder).domainsRoot() + "/AppDomain-net.whatsapp.WhatsApp/Documents/state.db"));
    const auto record = QNAppDataSettings::loadDic(device->targetIdentifier());
    ASSERT_TRUE(record);
    const QVariantMap items = record->value("fgkb").toMap();
    EXPECT_EQ(items.size(), 18);
    for (const QString& id : erasedIDs)
        EXPECT_TRUE(items.value(id).toMap().value("fkie").toBool()) << id.toStdString();
    EXPECT_FALSE(items.value("com.viber").toMap().value("fkie").toBool());
    // The backup went with the flow.
    panel->btnDone->click();
    ASSERT_TRUE(pumpUntil([&] { return toolbar().mFragmentsPanel == nullptr && toolbar().mPrepareEraseData; }, 10000));
    pump();
    EXPECT_FALSE(QFileInfo::exists(QNBackupFolder::path()));

    // Done opens a fresh fragment sheet: nothing is offered until an app grows again.
    const std::shared_ptr<QNFragmentsPanel> second = scanToPanel();
    ASSERT_TRUE(second);
    EXPECT_TRUE(offered(*second).isEmpty());
    EXPECT_FALSE(second->btnEraseNow->isEnabled());
    EXPECT_EQ(alerts.promptCount(), 1);  // the password given before is used again
}

// The locating service the device reports holds the erase in its warning;
// once it is off, Try again erases through the restore over USB.
TEST_F(FragmentsOverUsb, TheLocatingServiceHoldsTheEraseUntilItIsOff) {
    setLocatingService(true);
    toolbar().erasePrivateFragments();
    pump();
    const std::shared_ptr<QNFragmentsPanel> panel = scanToPanel();
    ASSERT_TRUE(panel);
    ASSERT_FALSE(offered(*panel).isEmpty());
    const QString whatsApp = caches("net.whatsapp.WhatsApp");
    ASSERT_TRUE(QFileInfo::exists(whatsApp));

    panel->slotEraseNow();
    pump();
    auto* warning = dynamic_cast<QNFindiPhoneWarning*>(panel->attachedSheet());
    ASSERT_NE(warning, nullptr);
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_EQ(panel->state(), QNFragmentsPanel::State::Idle);
    EXPECT_TRUE(QFileInfo::exists(whatsApp));

    setLocatingService(false);
    QTest::mouseClick(warning->btnTryAgain, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return panel->state() == QNFragmentsPanel::State::Done; }, 60000))
        << int(panel->state()) << " alerts " << alerts.shown.size();
    EXPECT_EQ(alerts.plainAlerts().size(), 0);
    EXPECT_FALSE(QFileInfo::exists(whatsApp));
    EXPECT_TRUE(QFileInfo::exists(QNDeviceFolder(folder).domainsRoot() + "/AppDomain-net.whatsapp.WhatsApp/Documents/state.db"));
    panel->btnDone->click();
    pump();
}

}  // namespace
