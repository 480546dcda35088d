#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"
#include "Kestrine/shell/QNBackupFolder.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "PrivateDataTestSupport.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

using namespace privatedata_test;

namespace {

const QString kUdid = QStringLiteral("00008030-00FA6B3C4D5E");
const QString kKik = QStringLiteral("com.kik.chat");

// The backup-and-search sheet in fragment mode over the fake frameworks. The
// sizing can be held on its worker where it reads the app list.
class FragmentSheet : public ::testing::Test {
protected:
    void SetUp() override {
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
        QNBackupEncryptionKeeper::shared().reset();
        QNBackupRunGate::shared().reset();
        QNBackupFolder::remove();
        model().reset();
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(kUdid);
        pelmara->setApp(kKik, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(3 * 1048576)}});
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        cleaner = std::make_shared<FakeBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        FakePelmaraDelegate::BackupScript script;
        script.post = true;
        script.progress = {50, 100};
        script.backupPath = QNBackupFolder::path() + QStringLiteral("/") + kUdid;
        pelmara->setBackupScript(script);
        window.resize(800, 600);
    }
    void TearDown() override {
        gate_->open();
        platform::dispatch::waitForGlobalQueue();
        pump();
        sheets.clear();
        pump();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
        QNBackupEncryptionKeeper::shared().reset();
        model().reset();
    }
    static QNPrivateFragments& model() { return QNPrivateFragments::defaultPrivateFragments(); }
    QNPrepardEraseData& open() {
        sheets.push_back(QNPrepardEraseData::initForFragments());
        window.beginSheet(sheets.back().get(), [this](int code) { codes << code; });
        pump();
        return *sheets.back();
    }
    // The next sizing waits where it has read the app list.
    void holdSizing() {
        pelmara->setHook("appList", [this](const FakePelmaraDelegate::Call&) { gate_->arriveAndWait(); });
    }
    bool sizingDone() { return QNBackupRunGate::shared().isIdle(); }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
    std::shared_ptr<FakeBackupCleaner> cleaner;
    platform::Window window;
    ScriptedAlerts alerts;
    std::unique_ptr<Gate> gate_ = std::make_unique<Gate>();
    std::vector<std::shared_ptr<QNPrepardEraseData>> sheets;
    QList<int> codes;
};

TEST_F(FragmentSheet, BackupFillsNinetyEightPointsAndTheSizingTheRest) {
    holdSizing();
    QNPrepardEraseData& sheet = open();
    EXPECT_EQ(sheet.labelTitle->stringValue(), "Erase App Fragments");
    sheet.slotScan();
    ASSERT_TRUE(pumpUntil([&] { return gate_->hasArrived(); }));
    pump();
    EXPECT_DOUBLE_EQ(sheet.progressValue(), 98.0);
    EXPECT_TRUE(sheet.isLoadingingOrParsing());
    EXPECT_FALSE(sheet.btnScan->isEnabled());
    gate_->open();
    ASSERT_TRUE(pumpUntil([&] { return sheet.hasEnded(); }));
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnContinue});
    EXPECT_DOUBLE_EQ(sheet.progressValue(), 100.0);
    for (const QString& key : QNBackupDatas::keys())
        EXPECT_FALSE(sheet.backupDatas()->hasData(key)) << key.toStdString();
    ASSERT_EQ(model().privateFragments().size(), 18);
    EXPECT_TRUE(model().fragmentCanBeErased(kKik));
}

// Stop and Back during the sizing cancel that run's sizing whatever the device
// framework answers: there is no backup left to cancel.
TEST_F(FragmentSheet, StopAndBackDuringTheSizingCancelIt) {
    struct Case {
        bool back;
        bool frameworkCancels;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << "back " << c.back << " framework cancels " << c.frameworkCancels);
        gate_->open();
        ASSERT_TRUE(pumpUntil([&] { return sizingDone(); }));
        gate_ = std::make_unique<Gate>();
        codes.clear();
        model().reset();
        holdSizing();
        pelmara->setCancelBackupRestoreAnswer(c.frameworkCancels);
        QNPrepardEraseData& sheet = open();
        sheet.slotScan();
        ASSERT_TRUE(pumpUntil([&] { return gate_->hasArrived(); }));
        if (c.back) {
            sheet.slotBack();
            EXPECT_EQ(codes, QList<int>{0});  // at once
        } else {
            sheet.slotStop();
        }
        gate_->open();
        ASSERT_TRUE(pumpUntil([&] { return sizingDone(); }));
        pump();
        EXPECT_TRUE(model().privateFragments().isEmpty());
        if (!c.back) {
            EXPECT_TRUE(codes.isEmpty());  // the sheet stays for another Scan
            EXPECT_FALSE(sheet.isLoadingingOrParsing());
            EXPECT_TRUE(sheet.btnScan->isEnabled());
        }
    }
}

TEST_F(FragmentSheet, StopDuringTheBackupRefusedKeepsTheSheetBusyAndSizesNothing) {
    FakePelmaraDelegate::BackupScript silent;
    pelmara->setBackupScript(silent);
    pelmara->setCancelBackupRestoreAnswer(false);
    QNPrepardEraseData& sheet = open();
    sheet.slotScan();
    pump();
    sheet.slotStop();
    EXPECT_TRUE(sheet.isLoadingingOrParsing());
    // A late success of the backup starts no sizing.
    platform::NotificationCenter::defaultCenter().post(
        QNPelmaraNotifications::kBackupResult, pelmara.get(),
        {{QNPelmaraNotifications::kBackupResultSuccess, true},
         {QNPelmaraNotifications::kBackupResultTaskID, sheet.taskID()},
         {QNPelmaraNotifications::kBackupResultPath, QNBackupFolder::path() + "/" + kUdid}});
    pump();
    EXPECT_EQ(pelmara->callCount("appList"), 0);
    sheet.slotBack();
    EXPECT_EQ(codes, QList<int>{0});
}

TEST_F(FragmentSheet, NewScanWaitsForTheEarlierSizing) {
    holdSizing();
    QNPrepardEraseData& sheet = open();
    sheet.slotScan();
    ASSERT_TRUE(pumpUntil([&] { return gate_->hasArrived(); }));
    sheet.slotStop();
    ASSERT_TRUE(sheet.btnScan->isEnabled() || sheet.isLoadingingOrParsing());
    ASSERT_TRUE(pumpUntil([&] { return !sheet.isLoadingingOrParsing(); }));
    pelmara->setHook("appList", {});
    sheet.slotScan();
    EXPECT_TRUE(sheet.isWaitingForWorker());
    EXPECT_EQ(pelmara->callCount("backup"), 1);
    gate_->open();
    ASSERT_TRUE(pumpUntil([&] { return sheet.hasEnded(); }));
    EXPECT_EQ(pelmara->callCount("backup"), 2);
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnContinue});
    EXPECT_EQ(model().privateFragments().size(), 18);
}

// The cancel flag is the run's: releasing another sheet does not clear it.
TEST_F(FragmentSheet, ReleasingAnotherSheetLeavesACancelledSizingCancelled) {
    holdSizing();
    QNPrepardEraseData& first = open();
    first.slotScan();
    ASSERT_TRUE(pumpUntil([&] { return gate_->hasArrived(); }));
    first.slotStop();
    {
        auto other = QNPrepardEraseData::initForFragments();
        other->window();
    }
    gate_->open();
    ASSERT_TRUE(pumpUntil([&] { return sizingDone(); }));
    pump();
    EXPECT_TRUE(model().privateFragments().isEmpty());
    EXPECT_TRUE(codes.isEmpty());
}

}  // namespace
