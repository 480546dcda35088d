#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/shell/QNBackupFolder.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "PrivateDataTestSupport.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

using namespace privatedata_test;
namespace N = QNPelmaraNotifications;

namespace {

const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E");

// Holds one search on its worker until the test lets it go.
class SearchLatch {
public:
    void hold() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool reached_ = false;
    bool open_ = false;
};

class BackupSheet : public ::testing::Test {
protected:
    void SetUp() override {
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
        QNBackupEncryptionKeeper::shared().reset();
        QNBackupEncryptionKeeper::shared().install();
        QNBackupRunGate::shared().reset();
        QNBackupFolder::remove();
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(kUdid);
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        cleaner = std::make_shared<FakeBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        alerts.confirm = [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Return); };
        alerts.closesPrompt = [this] { return !pelmara->isEncryptBackup(); };
        window.resize(800, 600);
    }

    void TearDown() override {
        latch.release();
        platform::dispatch::waitForGlobalQueue();
        pump();
        cleaner->setSearchHook({});
        sheet.reset();
        pump();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
        QNBackupEncryptionKeeper::shared().reset();
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
    }

    QNPrepardEraseData& open() {
        sheet = QNPrepardEraseData::initWithIsDelFiles(false);
        window.beginSheet(sheet.get(), [this](int code) { codes << code; });
        return *sheet;
    }

    QString backupDir() const { return QNBackupFolder::path() + QStringLiteral("/") + kUdid; }

    // backup() answers at once: progress, then the result for its task.
    void scriptBackup(bool success = true, std::optional<quint32> errorCode = {}) {
        FakePelmaraDelegate::BackupScript script;
        script.post = true;
        script.progress = {50, 100};
        script.success = success;
        script.backupPath = backupDir();
        script.errorCode = errorCode;
        pelmara->setBackupScript(script);
    }

    void postResult(const QVariantMap& info) {
        platform::NotificationCenter::defaultCenter().post(N::kBackupResult, pelmara.get(), info);
        pump();
    }
    void postSuccess(qint64 taskID) {
        postResult({{N::kBackupResultSuccess, true},
                    {N::kBackupResultTaskID, taskID},
                    {N::kBackupResultPath, backupDir()}});
    }

    void blockAt(const QString& search) {
        cleaner->setSearchHook([this, search](const QString& name) {
            if (name == search && !held_.exchange(true))
                latch.hold();
        });
    }
    bool waitForLatch() {
        const bool reached = pumpUntil([this] { return latch.reached(); });
        pump();  // what the worker queued before it
        return reached;
    }
    void finishWorkers() {
        latch.release();
        platform::dispatch::waitForGlobalQueue();
        pump();
    }

    bool idle() const {
        return !sheet->isLoadingingOrParsing() && sheet->btnScan->isEnabled() && sheet->btnStop->isHidden();
    }
    bool folderExists() const { return QFileInfo::exists(QNBackupFolder::path()); }
    int searches() const {
        int n = 0;
        for (const QString& call : cleaner->callNames())
            n += call.startsWith(QLatin1String("search")) ? 1 : 0;
        return n;
    }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
    std::shared_ptr<FakeBackupCleaner> cleaner;
    ScriptedAlerts alerts;
    platform::Window window;
    std::shared_ptr<QNPrepardEraseData> sheet;
    QList<int> codes;
    SearchLatch latch;
    std::atomic<bool> held_{false};
};

// ---- Unlocking an encrypted backup ----

struct UnlockCase {
    const char* name;
    bool encrypted;
    QString devicePassword;
    QString keychain;
    QString remembered;  // given earlier in this run
    QStringList typed;   // entries confirmed in the prompt
    bool passes;
    int prompts;
    int invalidAlerts;
    int passwordChanges;
};

class Unlock : public BackupSheet, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(Unlock, GateDecidesWhetherTheBackupIsRequested) {
    const UnlockCase& c = GetParam();
    pelmara->setBackupEncryption(c.encrypted, c.devicePassword);
    pelmara->setKeychainPassword(c.keychain);
    if (!c.remembered.isNull())
        QNPelmaraSettings::defaultPelmaraSettings()->setITunesBackupEncryptedPWD(c.remembered);
    alerts.typed = c.typed;
    open();
    sheet->slotScan();
    pump();

    EXPECT_EQ(alerts.promptCount(), c.prompts);
    int invalid = 0;
    for (const auto& a : alerts.plainAlerts())
        invalid += a.informativeText == QLatin1String("The password is not right. Please try again.") ? 1 : 0;
    EXPECT_EQ(invalid, c.invalidAlerts);
    EXPECT_EQ(pelmara->callCount("changeBackupPassword"), c.passwordChanges);
    EXPECT_EQ(pelmara->callCount("backup"), c.passes ? 1 : 0);
    EXPECT_EQ(sheet->taskID(), c.passes ? 1 : 0);
    EXPECT_EQ(sheet->isLoadingingOrParsing(), c.passes);
    QNPelmaraSettings* settings = QNPelmaraSettings::defaultPelmaraSettings();
    if (c.passes && c.encrypted) {
        EXPECT_FALSE(pelmara->isEncryptBackup());
        EXPECT_TRUE(settings->iTunesBackupIsEncrypted());
        EXPECT_EQ(settings->iTunesBackupUIID(), kUdid);
        EXPECT_EQ(settings->iTunesBackupEncryptedPWD(), c.devicePassword);
    } else {
        EXPECT_EQ(settings->iTunesBackupIsEncrypted(), false);
        EXPECT_EQ(pelmara->isEncryptBackup(), c.encrypted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Unlock,
    ::testing::Values(
        UnlockCase{"NotEncrypted", false, "", "", QString(), {}, true, 0, 0, 0},
        UnlockCase{"Keychain", true, "k1", "k1", QString(), {}, true, 0, 0, 1},
        UnlockCase{"Remembered", true, "r1", "", "r1", {}, true, 0, 0, 1},
        // Only the keychain's password is tried, though the remembered one is right.
        UnlockCase{"KeychainWrongRememberedRight", true, "r1", "bad", "r1", {}, false, 1, 0, 1},
        UnlockCase{"PromptWrongThenRight", true, "secret", "", QString(), {"nope", "secret"}, true, 1, 1, 2},
        UnlockCase{"PromptRightThenConfirmedAgain", true, "secret", "", QString(), {"secret", "other"}, true, 1, 0, 1},
        UnlockCase{"PromptEmpty", true, "secret", "", QString(), {""}, false, 1, 1, 0},
        UnlockCase{"PromptCancelled", true, "secret", "", QString(), {}, false, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupSheet, RightPasswordStaysRememberedWhenConfirmedTwice) {
    pelmara->setBackupEncryption(true, "secret");
    // The second confirmation reaches the field before the prompt has closed.
    alerts.closesPrompt = [] { return false; };
    alerts.typed = {"secret", "other"};
    open();
    sheet->slotScan();
    pump();
    EXPECT_EQ(QNPelmaraSettings::defaultPelmaraSettings()->iTunesBackupEncryptedPWD(), "secret");
    EXPECT_EQ(pelmara->callCount("backup"), 1);
}

// The sheet ends while the password prompt is up (Back, or the device is
// unplugged): the right password closes the prompt, and nothing goes on.
TEST_F(BackupSheet, AScanWhoseSheetEndedDuringThePasswordPromptStops) {
    for (const bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged ? "unplugged" : "Back");
        codes.clear();
        QNPelmaraSettings::defaultPelmaraSettings()->clear();  // no password remembered: the prompt shows
        alerts.shown.clear();
        pelmara->setBackupEncryption(true, "secret");
        alerts.typed = {"secret"};
        alerts.confirm = [this, unplugged](QLineEdit* field) {
            if (unplugged) {
                pelmara->postEvent(N::kDeviceDisconnected);
                pump();
            } else {
                sheet->slotBack();
            }
            QTest::keyClick(field, Qt::Key_Return);
        };
        open();
        sheet->slotScan();
        pump();
        EXPECT_EQ(alerts.promptCount(), 1);
        EXPECT_EQ(codes, QList<int>{0});
        EXPECT_EQ(pelmara->callCount("backup"), 0);
        EXPECT_EQ(sheet->taskID(), 0);
        EXPECT_FALSE(sheet->isLoadingingOrParsing());
        sheet.reset();
        pump();
    }
}

TEST_F(BackupSheet, NoDeviceFrameworkScanDoesNothing) {
    open();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    sheet->slotScan();
    pump();
    EXPECT_EQ(sheet->taskID(), 0);
    EXPECT_TRUE(idle());
}

// ---- Backup ----

TEST_F(BackupSheet, ProgressSharesTheBarBetweenBackupAndSearch) {
    open();
    sheet->slotScan();
    platform::NotificationCenter::defaultCenter().post(N::kBackupProgress, nullptr, {{N::kBackupProgressPercent, 100.0}});
    pump();
    EXPECT_DOUBLE_EQ(sheet->progressValue(), 90.0);
    EXPECT_FALSE(sheet->prgIndicator->isHidden());

    postSuccess(1);
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    EXPECT_DOUBLE_EQ(sheet->progressValue(), 100.0);
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnContinue});
}

TEST_F(BackupSheet, FirstSearchStepShowsMoreThanTheBackupShare) {
    open();
    blockAt("searchCalendar");
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(waitForLatch());
    ASSERT_TRUE(pumpUntil([this] { return sheet->progressValue() > 90.0; }));
    EXPECT_NEAR(sheet->progressValue(), 90.0 + 10.0 / 14.0, 1e-9);
}

struct FailureCase {
    const char* name;
    QVariantMap info;  // besides "qntid" 1
    QString informative;  // null: no alert
};

class BackupFailure : public BackupSheet, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BackupFailure, BackToIdleWithTheAlertOnlyForAnErrorCode) {
    const FailureCase& c = GetParam();
    open();
    sheet->slotScan();
    pump();
    QVariantMap info = c.info;
    info.insert(N::kBackupResultTaskID, 1);
    postResult(info);

    EXPECT_TRUE(idle());
    EXPECT_TRUE(sheet->prgIndicator->isHidden());
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_FALSE(cleaner->callNames().contains("updateBackupRootDirPath"));
    const auto shown = alerts.plainAlerts();
    if (c.informative.isNull()) {
        EXPECT_TRUE(shown.isEmpty());
    } else {
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].style, platform::AlertStyle::Warning);
        EXPECT_EQ(shown[0].messageText,
                  "The device could not be backed up. Keep it connected and unlocked, and try again.");
        EXPECT_EQ(shown[0].informativeText, c.informative);
    }
    // A new Scan asks again, into a fresh folder.
    ASSERT_TRUE(QDir().mkpath(QNBackupFolder::path() + "/left-over"));
    sheet->slotScan();
    EXPECT_EQ(sheet->taskID(), 2);
    EXPECT_FALSE(QFileInfo::exists(QNBackupFolder::path() + "/left-over"));
    EXPECT_TRUE(folderExists());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackupFailure,
    ::testing::Values(
        FailureCase{"WithErrorCode",
                    {{N::kBackupResultSuccess, false}, {N::kBackupResultErrorCode, QVariant::fromValue<quint32>(7)}},
                    "[Error: 7]"},
        FailureCase{"WithoutErrorCode", {{N::kBackupResultSuccess, false}}, QString()},
        FailureCase{"SuccessAbsent", {{N::kBackupResultErrorCode, QVariant::fromValue<quint32>(4294967295u)}},
                    "[Error: 4294967295]"},
        // A backup folder other than the one asked for is no usable backup.
        FailureCase{"SucceededOutsideTheBackupFolder",
                    {{N::kBackupResultSuccess, true}, {N::kBackupResultPath, "/etc"}},
                    QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupSheet, ResultOfAnotherTaskIsIgnored) {
    open();
    sheet->slotScan();
    pump();
    postSuccess(0);
    postSuccess(2);
    postResult({{N::kBackupResultSuccess, true}, {N::kBackupResultPath, backupDir()}});  // no "qntid"
    EXPECT_EQ(searches(), 0);
    EXPECT_TRUE(sheet->isLoadingingOrParsing());
    EXPECT_TRUE(codes.isEmpty());

    postSuccess(1);
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    EXPECT_EQ(searches(), 14);
    EXPECT_EQ(cleaner->backupRootDirPath(), backupDir());
    // The same result again starts no second search.
    postSuccess(1);
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_EQ(searches(), 14);
}

// ---- Back and device loss ----

struct EndingCase {
    const char* name;
    bool byDeviceLoss;
    bool frameworkCancels;
};

class EndDuringBackup : public BackupSheet, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndDuringBackup, CancelsAndEndsWithZeroEvenWhenRefused) {
    const EndingCase& c = GetParam();
    pelmara->setCancelBackupRestoreAnswer(c.frameworkCancels);
    open();
    sheet->slotScan();
    pump();
    ASSERT_TRUE(folderExists());
    if (c.byDeviceLoss)
        pelmara->postEvent(N::kDeviceDisconnected);
    else
        sheet->slotBack();
    pump();
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_EQ(pelmara->callCount("cancelBackupRestore"), 1);
    EXPECT_TRUE(cleaner->isCancelled());
    EXPECT_FALSE(folderExists());
    // A late result of that backup starts nothing.
    postSuccess(1);
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_EQ(searches(), 0);
    EXPECT_EQ(codes, QList<int>{0});
}

class EndDuringSearch : public BackupSheet, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndDuringSearch, EndsAtOnceAndTheWorkerStartsNothingMore) {
    const EndingCase& c = GetParam();
    pelmara->setCancelBackupRestoreAnswer(c.frameworkCancels);
    cleaner->setSearchResult("searchKik", {record("kik", {{"userID", 1}})});
    open();
    blockAt("searchKik");
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(waitForLatch());
    if (c.byDeviceLoss)
        pelmara->postEvent(N::kDeviceDisconnected);
    else
        sheet->slotBack();
    pump();
    EXPECT_EQ(codes, QList<int>{0});
    // The worker still reads the backup: the folder goes once it has stopped.
    EXPECT_TRUE(folderExists());

    finishWorkers();
    EXPECT_EQ(codes, QList<int>{0});
    EXPECT_FALSE(cleaner->callNames().contains("searchViber"));
    EXPECT_EQ(sheet->backupDatas()->kik, nullptr);
    EXPECT_FALSE(folderExists());
}

const auto kEndings = ::testing::Values(EndingCase{"BackRefused", false, false}, EndingCase{"BackAccepted", false, true},
                                        EndingCase{"DeviceLossRefused", true, false},
                                        EndingCase{"DeviceLossAccepted", true, true});
INSTANTIATE_TEST_SUITE_P(Table, EndDuringBackup, kEndings, [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, EndDuringSearch, kEndings, [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupSheet, StopDuringTheSearchDropsTheChatStepsAndKeepsTheSheetOpen) {
    pelmara->setCancelBackupRestoreAnswer(false);
    cleaner->setSearchResult("searchKik", {record("kik", {{"userID", 1}})});
    cleaner->setSearchResult("searchLine", {record("line", {{"numChatPK", 1}})});
    open();
    blockAt("searchKik");
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(waitForLatch());
    sheet->slotStop();
    pump();
    EXPECT_FALSE(idle());  // refused: stays busy until the worker ends
    finishWorkers();
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_TRUE(idle());
    const QNBackupDatasRef datas = sheet->backupDatas();
    for (const char* key : {"kik", "viber", "line", "whatsapp"})
        EXPECT_FALSE(datas->contains(key)) << key;
}

// ---- Runs ----

TEST_F(BackupSheet, StaleWorkerOfAnEarlierRunIsIgnoredAndTheNewScanWaitsForIt) {
    cleaner->setSearchResult("searchMessage", {record("msg", {{"chat_id", 1}, {"text", "hi"}})});
    cleaner->setSearchResult("searchKik", {record("kik", {{"userID", 1}})});
    open();
    blockAt("searchKik");
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(waitForLatch());
    const QNBackupDatasRef firstResult = sheet->backupDatas();

    sheet->slotStop();  // accepted: idle at once, the worker still finishing its search
    pump();
    ASSERT_TRUE(idle());
    sheet->slotScan();
    pump();
    EXPECT_TRUE(sheet->isWaitingForWorker());
    EXPECT_EQ(pelmara->callCount("backup"), 1);

    latch.release();
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    platform::dispatch::waitForGlobalQueue();
    pump();
    // The earlier worker neither ended the sheet nor wrote into the new result.
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnContinue});
    EXPECT_EQ(pelmara->callCount("backup"), 2);
    EXPECT_EQ(sheet->taskID(), 2);
    const QNBackupDatasRef result = sheet->backupDatas();
    EXPECT_NE(result, firstResult);
    EXPECT_EQ(firstResult->kik, nullptr);
    ASSERT_TRUE(result->kik && result->msg);
    EXPECT_EQ(result->kik->size(), 1);
    EXPECT_EQ(result->msg->size(), 1);
}

TEST_F(BackupSheet, ScanOfAnotherSheetWaitsForTheEarlierSheetsWorker) {
    open();
    blockAt("searchNote");
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(waitForLatch());
    sheet->slotBack();
    pump();
    auto first = sheet;
    QList<int> secondCodes;
    auto second = QNPrepardEraseData::initWithIsDelFiles(false);
    window.beginSheet(second.get(), [&secondCodes](int code) { secondCodes << code; });
    first.reset();
    sheet.reset();
    pump();
    second->slotScan();
    pump();
    EXPECT_TRUE(second->isWaitingForWorker());
    EXPECT_EQ(pelmara->callCount("backup"), 1);
    latch.release();
    ASSERT_TRUE(pumpUntil([&secondCodes] { return !secondCodes.isEmpty(); }));
    EXPECT_EQ(secondCodes, QList<int>{platform::kSheetReturnContinue});
    // Its backup folder was not taken away by the first sheet's late clean-up.
    EXPECT_TRUE(folderExists());
    second.reset();
    pump();
    EXPECT_FALSE(folderExists());
}

TEST_F(BackupSheet, EndedSheetNoLongerHearsDeviceLoss) {
    open();
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    const QList<bool> cancels = cleaner->cancelHistory();
    pelmara->postEvent(N::kDeviceDisconnected);
    pump();
    EXPECT_EQ(cleaner->cancelHistory(), cancels);
    EXPECT_FALSE(sheet->isCancelled());
    EXPECT_EQ(pelmara->callCount("cancelBackupRestore"), 0);
}

// ---- What the search stores ----

TEST_F(BackupSheet, SearchStoresEachKindInItsShape) {
    auto cal = record("cal_rmder", {});
    auto note = record("nt", {});
    cleaner->setSearchResult("searchMessage", {record("msg", {{"chat_id", 1}}), record("msg", {{"text", ""}})});
    cleaner->setSearchResult("searchCalendar", {cal});
    cleaner->setSearchResult("searchNote", {note});
    cleaner->setSearchResult("searchPhotoVideo", {record("pveo", {{"createDate", "2024-01-01 10:00"}})});
    cleaner->setSearchResult("searchNoteAttach", {record("ntAtt", {{"createDate", "2024-02-01 10:00"}})});
    open();
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    const QNBackupDatasRef d = sheet->backupDatas();
    // Messages without text: both lists present and empty.
    ASSERT_TRUE(d->msg && d->msgAtt);
    EXPECT_TRUE(d->msg->isEmpty());
    EXPECT_TRUE(d->msgAtt->isEmpty());
    ASSERT_TRUE(d->cal_rmder && d->nt);
    EXPECT_EQ(d->cal_rmder->first(), cal);
    EXPECT_EQ(d->nt->first(), note);
    ASSERT_TRUE(d->pveo && d->ntAtt);
    EXPECT_EQ(d->pveo->first()->title, "2024-01-01");
    EXPECT_EQ(d->presentKeys(), (QStringList{"msg", "msgAtt", "cal_rmder", "pveo", "nt", "ntAtt"}));
}

TEST_F(BackupSheet, MessageAttachmentsReplaceTheEmptyList) {
    cleaner->setSearchResult("searchMessage", {record("msg", {{"chat_id", 1}, {"text", "x"}})});
    cleaner->setSearchResult("searchMessageAttach", {record("msgAtt", {{"createDate", "2024-03-01 08:00"}})});
    open();
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    ASSERT_TRUE(sheet->backupDatas()->msgAtt);
    ASSERT_EQ(sheet->backupDatas()->msgAtt->size(), 1);
    EXPECT_EQ(sheet->backupDatas()->msgAtt->first()->title, "2024-03-01");
}

TEST_F(BackupSheet, WithoutBackupCleanerTheResultIsEmptyAndTheSheetStillContinues) {
    QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    open();
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnContinue});
    EXPECT_TRUE(sheet->backupDatas()->presentKeys().isEmpty());
}

// ---- The backup folder ----

struct FolderEnding {
    const char* name;
    int ending;  // 0 continue then release, 1 Back, 2 device loss, 3 launcher's release while running
};

class FolderGone : public BackupSheet, public ::testing::WithParamInterface<FolderEnding> {};

TEST_P(FolderGone, AfterEachEnding) {
    open();
    if (GetParam().ending == 0)
        scriptBackup();  // else the backup is still running when the sheet ends
    sheet->slotScan();
    if (GetParam().ending == 0) {
        ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    }
    pump();
    ASSERT_TRUE(QDir().mkpath(backupDir() + "/Snapshot"));
    switch (GetParam().ending) {
    case 0:
        EXPECT_TRUE(folderExists());  // the review works on it
        sheet.reset();
        break;
    case 1:
        sheet->slotBack();
        break;
    case 2:
        pelmara->postEvent(N::kDeviceDisconnected);
        break;
    default:
        sheet->endAsBack();
        sheet.reset();
        break;
    }
    pump();
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_FALSE(folderExists());
    EXPECT_TRUE(cleaner->backupRootDirPath().isNull());  // its working copies dropped too
}

INSTANTIATE_TEST_SUITE_P(Table, FolderGone,
                         ::testing::Values(FolderEnding{"ReleasedAfterContinue", 0}, FolderEnding{"Back", 1},
                                           FolderEnding{"DeviceLoss", 2}, FolderEnding{"ReleasedWhileRunning", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every folder a backup result names is taken only inside the backup folder.
TEST_F(BackupSheet, HostileBackupPathsNeverLeaveTheBackupFolder) {
    QFile list(QStringLiteral(KESTRINE_HOSTILE_NAMES));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QByteArray& raw : list.readAll().split('\n')) {
        if (raw.startsWith('#'))
            continue;
        QString line = QString::fromUtf8(raw);
        if (line == "<EMPTY>")
            line = "";
        line.replace("<LONG>", QString(300, 'a')).replace("\\0", QString(QChar(0)));
        line.replace("\\n", "\n").replace("\\t", "\t");
        names << line;
    }
    ASSERT_GT(names.size(), 30);
    const QString root = QNBackupFolder::path();
    int accepted = 0;
    for (const QString& name : names) {
        for (const QString& path : {root + "/" + name, name}) {
            SCOPED_TRACE(path.toStdString());
            codes.clear();
            open();
            sheet->slotScan();
            pump();
            postResult({{N::kBackupResultSuccess, true}, {N::kBackupResultTaskID, 1}, {N::kBackupResultPath, path}});
            platform::dispatch::waitForGlobalQueue();
            pump();
            const QString handed = cleaner->backupRootDirPath();
            if (!handed.isNull()) {
                EXPECT_TRUE(platform::path::isLexicallyInside(root, handed));
                EXPECT_EQ(codes, QList<int>{platform::kSheetReturnContinue});
                ++accepted;
            } else {
                EXPECT_TRUE(idle());
            }
            cleaner->updateBackupRootDirPath(QString());
            sheet->endAsBack();
            sheet.reset();
            pump();
        }
        // A name that safeJoin takes is a folder inside: the backup is used.
        if (platform::path::safeJoin(root, name)) {
            EXPECT_GT(accepted, 0);
        }
    }
    EXPECT_GT(accepted, 0);
}

// ---- Backup encryption back on ----

class Encryption : public BackupSheet {
protected:
    void unlockAndSearch() {
        pelmara->setBackupEncryption(true, "pw");
        pelmara->setKeychainPassword("pw");
        open();
        scriptBackup();
        sheet->slotScan();
        ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
        ASSERT_FALSE(pelmara->isEncryptBackup());
    }
};

TEST_F(Encryption, BackOnWhenTheFlowIsReleased) {
    unlockAndSearch();
    // The review still works on the backup.
    EXPECT_FALSE(pelmara->isEncryptBackup());
    sheet.reset();
    pump();
    EXPECT_TRUE(pelmara->isEncryptBackup());
    const auto changes = pelmara->callsOf("changeBackupPassword");
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_TRUE(changes.last().args.value(0).toString().isNull());
    EXPECT_EQ(changes.last().args.value(1).toString(), "pw");
    EXPECT_FALSE(QNBackupEncryptionKeeper::shared().restorePending());
}

TEST_F(Encryption, BackOnRightAfterBack) {
    pelmara->setBackupEncryption(true, "pw");
    pelmara->setKeychainPassword("pw");
    open();
    sheet->slotScan();
    pump();
    ASSERT_FALSE(pelmara->isEncryptBackup());
    sheet->slotBack();
    pump();
    EXPECT_TRUE(pelmara->isEncryptBackup());  // the launcher still holds the sheet
}

TEST_F(Encryption, BackOnWhenThatDeviceComesBackOnly) {
    unlockAndSearch();
    pelmara->setDeviceUIID(QString());  // gone when the flow ends
    sheet.reset();
    pump();
    EXPECT_FALSE(pelmara->isEncryptBackup());
    EXPECT_TRUE(QNBackupEncryptionKeeper::shared().restorePending());

    pelmara->setDeviceUIID("ANOTHER-DEVICE");
    pelmara->postEvent(N::kDeviceConnected);
    pump();
    EXPECT_FALSE(pelmara->isEncryptBackup());

    pelmara->setDeviceUIID(kUdid.toLower());  // compared ignoring case
    pelmara->postEvent(N::kDeviceConnected);
    pump();
    EXPECT_TRUE(pelmara->isEncryptBackup());
}

TEST_F(Encryption, NotWhileAFlowRunsAndTheNextFlowUnlocksWithTheRememberedPassword) {
    unlockAndSearch();
    // The device restarts during the review: the flow still runs.
    pelmara->postEvent(N::kDeviceConnected);
    pump();
    EXPECT_FALSE(pelmara->isEncryptBackup());
    sheet.reset();
    pump();
    ASSERT_TRUE(pelmara->isEncryptBackup());

    pelmara->setKeychainPassword(QString());
    codes.clear();
    open();
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    EXPECT_EQ(alerts.promptCount(), 0);
    EXPECT_FALSE(pelmara->isEncryptBackup());
}

TEST_F(Encryption, AnUnencryptedDeviceIsLeftAlone) {
    open();
    scriptBackup();
    sheet->slotScan();
    ASSERT_TRUE(pumpUntil([this] { return !codes.isEmpty(); }));
    sheet.reset();
    pump();
    EXPECT_EQ(pelmara->callCount("changeBackupPassword"), 0);
    EXPECT_FALSE(pelmara->isEncryptBackup());
}

// ---- Window ----

TEST_F(BackupSheet, WindowShowsItsTextsAndButtonPictures) {
    open();
    EXPECT_EQ(sheet->labelTitle->stringValue(), "Erase Private Data");
    EXPECT_FALSE(sheet->labelTitleTips->stringValue().isEmpty());
    EXPECT_TRUE(sheet->labelToolTips->stringValue().startsWith("Note: Turn off"));
    EXPECT_TRUE(sheet->labelToolTips->stringValue().contains("Learn how"));
    EXPECT_EQ(sheet->btnScan->attributedTitle().string(), "Scan");
    EXPECT_FALSE(sheet->btnScan->image().isNull());
    EXPECT_TRUE(sheet->btnStop->isHidden());
    EXPECT_TRUE(sheet->prgIndicator->isHidden());
    EXPECT_EQ(sheet->prgIndicator->minimum(), 0);
    EXPECT_EQ(sheet->prgIndicator->maximum(), 100);
    for (const char* name : {"eraseAll_n", "eraseAll_d"})
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(":/images/%1.png").arg(name))) << name;
    EXPECT_DOUBLE_EQ(sheet->baseRatio(), 0.9);
    EXPECT_EQ(sheet->eraseType(), 0);
}

}  // namespace
