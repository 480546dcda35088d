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

// The backup belongs to the flow that restores from it: a new backup sheet
// from the toolbar leaves the open review's backup, the cleaner's view of it
// and the lifted encryption alone; they go when the review ends.
TEST_F(Flow, ToolbarItemsWhileTheReviewIsOpenLeaveItsBackupWhole) {
    for (const bool fragments : {true, false}) {
        SCOPED_TRACE(fragments ? "103" : "100 then 102");
        cleaner->setSearchResult("searchMessage", {record("msg", {{"chat_id", 1}, {"text", "hello"}})});
        pelmara->setBackupEncryption(true, "pw");
        pelmara->setKeychainPassword("pw");
        FakePelmaraDelegate::BackupScript script;
        script.post = true;
        script.progress = {100};
        script.backupPath = QNBackupFolder::path() + "/" + kUdid;
        pelmara->setBackupScript(script);
        // The backup the device writes.
        pelmara->setHook("backup", [&script](const FakePelmaraDelegate::Call&) {
            QDir().mkpath(script.backupPath);
            QFile(script.backupPath + "/Manifest.db").open(QIODevice::WriteOnly);
        });

        LaunchedApp launched(pelmara);
        pelmara->postEvent(N::kDeviceConnected);
        pump();
        AppDelegateToolbar& toolbar = launched.app->toolbarHalf();
        toolbar.erasePrivateData();
        pump();
        auto sheet = std::dynamic_pointer_cast<QNPrepardEraseData>(toolbar.mPrepareEraseData);
        ASSERT_TRUE(sheet);
        sheet->slotScan();
        ASSERT_TRUE(pumpUntil([&] { return toolbar.mEraseData && toolbar.mEraseData->sheetWindowController()->isSheet(); }));
        sheet.reset();
        ASSERT_EQ(cleaner->backupRootDirPath(), script.backupPath);

        if (fragments) {
            toolbar.erasePrivateFragments();
        } else {
            toolbar.clickFreeUpSpace();
            toolbar.erasePrivateData();
        }
        pump();
        pump();
        EXPECT_TRUE(QFileInfo::exists(script.backupPath + "/Manifest.db"));
        EXPECT_EQ(cleaner->backupRootDirPath(), script.backupPath);
        EXPECT_FALSE(pelmara->isEncryptBackup());

        // The review ends: its backup goes and encryption is back on.
        toolbar.mEraseData->endAsBack();
        pump();
        pump();
        EXPECT_FALSE(QFileInfo::exists(script.backupPath));
        EXPECT_TRUE(cleaner->backupRootDirPath().isEmpty());
        EXPECT_TRUE(pelmara->isEncryptBackup());
        launched.app->terminate();
        QNPrivateDataSheetsInstaller::install();
    }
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
