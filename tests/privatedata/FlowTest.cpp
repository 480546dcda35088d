#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/privatedata/QNPrivateDataSheetsInstaller.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/QNBackupFolder.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "Kestrine/shell/QNToolbar.h"
#include "PrivateDataTestSupport.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/LaunchedApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace privatedata_test;
namespace N = QNPelmaraNotifications;

namespace {

const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E");

class Flow : public ::testing::Test {
protected:
    void SetUp() override {
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
        QNBackupEncryptionKeeper::shared().reset();
        QNBackupRunGate::shared().reset();
        QNPrivateDataSheetsInstaller::install();
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(kUdid);
        cleaner = std::make_shared<FakeBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
    }
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue();
        pump();
        QNPrivateDataSheetFactories::shared() = {};
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
        QNBackupEncryptionKeeper::shared().reset();
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
    }
    void makeLeftOverBackup() {
        const QString folder = QNBackupFolder::path();
        ASSERT_TRUE(QDir().mkpath(folder + "/" + kUdid));
        QFile f(folder + "/" + kUdid + "/Manifest.db");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
    std::shared_ptr<FakeBackupCleaner> cleaner;
    ScriptedAlerts alerts;
};

TEST_F(Flow, ToolbarItemOpensTheSheetWhoseSearchEndsWithContinue) {
    cleaner->setSearchResult("searchMessage", {record("msg", {{"chat_id", 1}, {"text", "hello"}})});
    pelmara->setBackupEncryption(true, "pw");
    alerts.typed = {"wrong", "pw"};
    alerts.confirm = [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); };
    alerts.closesPrompt = [this] { return !pelmara->isEncryptBackup(); };
    FakePelmaraDelegate::BackupScript script;
    script.post = true;
    script.progress = {10, 100};
    script.backupPath = QNBackupFolder::path() + "/" + kUdid;
    pelmara->setBackupScript(script);

    LaunchedApp launched(pelmara);
    pelmara->postEvent(N::kDeviceConnected);
    pump();
    AppDelegateToolbar& toolbar = launched.app->toolbarHalf();
    toolbar.erasePrivateData();
    pump();
    EXPECT_EQ(toolbar.toolbar()->selectedIdentifier(), "102");
    auto sheet = std::dynamic_pointer_cast<QNPrepardEraseData>(toolbar.mPrepareEraseData);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isSheet());

    sheet->slotScan();
    ASSERT_TRUE(pumpUntil([&sheet] { return sheet->hasEnded(); }));
    EXPECT_EQ(alerts.promptCount(), 1);
    EXPECT_EQ(alerts.plainAlerts().size(), 1);  // the wrong password
    EXPECT_DOUBLE_EQ(sheet->progressValue(), 100.0);
    ASSERT_TRUE(sheet->backupDatas()->msg);
    EXPECT_EQ(sheet->backupDatas()->msg->size(), 1);
    // The review sheet opens next over the same backup: the flow stays held.
    EXPECT_EQ(toolbar.toolbar()->selectedIdentifier(), "102");
    EXPECT_TRUE(QFileInfo::exists(QNBackupFolder::path()));
    EXPECT_FALSE(pelmara->isEncryptBackup());

    // Quitting removes the unencrypted backup and turns encryption back on.
    sheet.reset();
    launched.app->terminate();
    EXPECT_FALSE(QFileInfo::exists(QNBackupFolder::path()));
    EXPECT_TRUE(cleaner->backupRootDirPath().isNull());
    EXPECT_TRUE(pelmara->isEncryptBackup());
}

TEST_F(Flow, LaunchRemovesABackupLeftBehind) {
    makeLeftOverBackup();
    LaunchedApp launched(pelmara);
    EXPECT_FALSE(QFileInfo::exists(QNBackupFolder::path()));
    makeLeftOverBackup();
    launched.app->terminate();
    EXPECT_FALSE(QFileInfo::exists(QNBackupFolder::path()));
}

}  // namespace
