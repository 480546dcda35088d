#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/shell/QNFindiPhoneWarning.h"
#include "PrivateDataTestSupport.h"
#include "platform/core/NamedImage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <QStackedWidget>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace N = QNPelmaraNotifications;
using namespace privatedata_test;

namespace {

// The id the fake device reports in every fixture test. The "ddcd-other" event swaps it for
// another one for the length of a single notification.
const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E");

// Keys count from 1 but titles from 0: records("chis", 2) gives primary keys 1 and 2 with the
// titles "chis 0" and "chis 1". Expected cell texts further down rely on this numbering.
QNBackupRecordList records(const QString& kind, int n) {
    QNBackupRecordList list;
    for (int i = 0; i < n; ++i)
        list << record(kind, {{"primaryKey", i + 1}, {"title", QStringLiteral("%1 %2").arg(kind).arg(i)}});
    return list;
}

// Sets only the conversation's own flag; the selection flags of the records inside stay as they
// were. Tests that need both set must do so themselves.
QNConversationGroupRef group(const QNBackupRecordList& data, bool selected) {
    auto g = std::make_shared<QNConversationGroup>();
    g->data = data;
    g->isSelected = selected;
    return g;
}

// Holds the erase inside one deletion until the test lets it go.
class HoldingCleaner : public FakeBackupCleaner {
public:
    // Must be called before the erase starts, because a deletion that has already passed wait() is
    // not stopped afterwards. Clearing both flags lets the same cleaner be armed again after an
    // earlier release.
    void holdAt(const QString& operation) {
        std::lock_guard lock(mutex_);
        hold_ = operation;
        held_ = released_ = false;
    }
    // Read by the polling test thread while the erase thread may be writing the flag, hence the
    // lock and the mutable mutex. The flag stays true after release(); only holdAt() clears it.
    bool isHeld() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // The flag is set under the lock, and the waiting side tests it as its wait predicate, so a
    // release that comes before the wait is not lost. Calling this with nothing held only sets the
    // flag, which is why TearDown can do it unconditionally.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    // Waits before the base class handles the call, so while the hold lasts the fake has not yet
    // carried out the calendar deletion. This is the one operation that can be held; naming
    // another in holdAt() would stop nothing.
    bool delSomeCalendar(const RecordList& r) override {
        wait(QStringLiteral("delSomeCalendar"));
        return FakeBackupCleaner::delSomeCalendar(r);
    }

private:
    // Runs on the thread doing the erase. held_ is raised under the same lock that the wait gives
    // up, so once a test sees isHeld() the erase is at this point and stays there until release().
    void wait(const QString& operation) {
        std::unique_lock lock(mutex_);
        if (operation != hold_)
            return;
        held_ = true;
        wake_.wait(lock, [this] { return released_; });
    }
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    QString hold_;
    bool held_ = false;
    bool released_ = false;
};

class ReviewSheet : public ::testing::Test {
protected:
    void SetUp() override {
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(kUdid);
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        cleaner = std::make_shared<HoldingCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        // Two conversations of two messages; the search found one more
        // message that joined no conversation.
        datas = std::make_shared<QNBackupDatas>();
        auto msgs = records("msg", 4);
        datas->msg = std::make_shared<QNConversationGroupList>(
            QNConversationGroupList{group(msgs.mid(0, 2), false), group(msgs.mid(2, 2), false)});
        datas->cal_rmder = std::make_shared<QNBackupRecordList>(records("cal_rmder", 3));
        datas->chis = std::make_shared<QNBackupRecordList>(records("chis", 2));
        datas->scook = std::make_shared<QNBackupRecordList>(records("scook", 2));
        datas->shis = std::make_shared<QNBackupRecordList>(records("shis", 2));
        datas->searchedCounts = {{"msg", 5}, {"cal_rmder", 3}, {"chis", 2}, {"scook", 2}, {"shis", 2}, {"nt", 0}};
        window.resize(900, 600);
    }
    void TearDown() override {
        cleaner->release();
        platform::dispatch::waitForGlobalQueue();
        pump();
        sheet.reset();
        pump();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
    QNEraseData& open() {
        sheet = QNEraseData::initWithIsDelFiles(false, datas);
        window.beginSheet(sheet.get(), [this](int code) { codes << code; });
        pump();
        return *sheet;
    }
    void post(const QString& name, const QVariantMap& info = {}) {
        platform::NotificationCenter::defaultCenter().post(name, pelmara.get(), info);
        pump();
    }
    // One device or restore event: "ok", "fail" (code 7), "bare" (a result
    // without user info), "ddcd", "ddcd-lower" (the same device in other
    // letter case), "ddcd-other" (another device), "dddd".
    void postEvent(const QString& e) {
        if (e == "ok")
            post(N::kRestoreResult, {{N::kRestoreResultSuccess, true}});
        else if (e == "fail")
            post(N::kRestoreResult, {{N::kRestoreResultSuccess, false}, {N::kRestoreResultErrorCode, 7}});
        else if (e == "bare")
            post(N::kRestoreResult);
        else if (e == "ddcd")
            post(N::kDeviceConnected);
        else if (e == "ddcd-lower") {  // the same device, its identifier in other letter case
            pelmara->setDeviceUIID(kUdid.toLower());
            post(N::kDeviceConnected);
            pelmara->setDeviceUIID(kUdid);
        } else if (e == "ddcd-other") {
            pelmara->setDeviceUIID(QStringLiteral("another-device"));
            post(N::kDeviceConnected);
            pelmara->setDeviceUIID(kUdid);
        } else if (e == "dddd")
            post(N::kDeviceDisconnected);
        else
            ADD_FAILURE() << "unknown event " << e.toStdString();
    }
    // Selects one calendar record and erases; the restore is requested and
    // its result left to the test. Events given are posted while the erase
    // is held inside its calendar deletion.
    void eraseUntilRestoring(const QStringList& whileDeleting = {}) {
        datas->cal_rmder->at(0)->setIsSelected(true);
        if (!whileDeleting.isEmpty())
            cleaner->holdAt(QStringLiteral("delSomeCalendar"));
        sheet->slotEraseNow();
        if (!whileDeleting.isEmpty()) {
            ASSERT_TRUE(pumpUntil([this] { return cleaner->isHeld(); }));
            for (const QString& e : whileDeleting)
                postEvent(e);
            ASSERT_EQ(sheet->state(), QNEraseData::State::Deleting);
            ASSERT_EQ(shownView(), sheet->mainView);
            cleaner->release();
        }
        ASSERT_TRUE(pumpUntil([this] { return sheet->state() != QNEraseData::State::Deleting; }));
        ASSERT_EQ(sheet->state(), QNEraseData::State::Restoring);
        ASSERT_TRUE(pumpUntil([this] { return pelmara->callCount("restoreWithTaskID") == 1; }));
    }
    QWidget* shownView() const { return sheet->contentStack->currentWidget(); }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
    std::shared_ptr<HoldingCleaner> cleaner;
    QNBackupDatasRef datas;
    platform::Window window;
    ScriptedAlerts alerts;
    std::shared_ptr<QNEraseData> sheet;
    QList<int> codes;
};

// The view and state over the restore's result and the device's return.
struct EventCase {
    const char* name;
    QStringList whileDeleting;  // posted while the erase is still deleting
    QStringList events;         // posted once the restore was requested (see postEvent)
    QNEraseData::State state;
    int view;  // 0 main, 1 next step, 2 done
    QString alert;  // the informative text of the one alert shown; empty for none
};

// GoogleTest finds this function by overload lookup and uses it to print the parameter, so a
// failure shows the case's name instead of raw bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class ReviewSheetEvents : public ReviewSheet, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ReviewSheetEvents, DoneOnlyAfterSuccessAndTheDevicesReturn) {
    const EventCase& c = GetParam();
    open();
    eraseUntilRestoring(c.whileDeleting);
    for (const QString& e : c.events)
        postEvent(e);
    EXPECT_EQ(sheet->state(), c.state);
    // The order has to match the numbers in EventCase::view: 0 main, 1 next step, 2 done.
    QWidget* views[] = {sheet->mainView, sheet->nextProcess, sheet->eraseThoroughly};
    EXPECT_EQ(shownView(), views[c.view]);
    if (c.alert.isEmpty()) {
        EXPECT_TRUE(alerts.shown.isEmpty());
    } else {
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].messageText, "Erase");
        EXPECT_EQ(alerts.shown[0].informativeText, c.alert);
    }
    // No case in the table may end the sheet. In particular, a disconnect during the deletion or
    // the restore is expected, whereas the same event sends the user back when the sheet is idle.
    EXPECT_TRUE(codes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReviewSheetEvents,
    ::testing::Values(
        EventCase{"SuccessThenDevice", {}, {"dddd", "ok", "ddcd"}, QNEraseData::State::Done, 2, {}},
        EventCase{"DeviceThenSuccess", {}, {"dddd", "ddcd", "ok"}, QNEraseData::State::Done, 2, {}},
        EventCase{"SuccessOnly", {}, {"ok"}, QNEraseData::State::WaitingForDevice, 1, {}},
        EventCase{"DeviceOnly", {}, {"ddcd"}, QNEraseData::State::Restoring, 0, {}},
        EventCase{"OtherDeviceBack", {}, {"ok", "ddcd-other"}, QNEraseData::State::WaitingForDevice, 1, {}},
        EventCase{"SameDeviceBackInOtherLetterCase", {}, {"ok", "ddcd-lower"}, QNEraseData::State::Done, 2, {}},
        EventCase{"Failure", {}, {"fail"}, QNEraseData::State::Reviewing, 0, "Error: 7"},
        EventCase{"FailureThenDevice", {}, {"fail", "ddcd"}, QNEraseData::State::Reviewing, 0, "Error: 7"},
        EventCase{"ResultWithoutUserInfo", {}, {"bare"}, QNEraseData::State::Reviewing, 0, "Error: 0"},
        EventCase{"DisconnectWhileRestoring", {}, {"dddd"}, QNEraseData::State::Restoring, 0, {}},
        // The device's return counts only once the restore was requested.
        EventCase{"DeviceWhileDeletingThenSuccess", {"ddcd"}, {"ok"}, QNEraseData::State::WaitingForDevice, 1, {}},
        EventCase{"DeviceWhileDeletingThenSuccessAndDevice", {"ddcd"}, {"ok", "ddcd"}, QNEraseData::State::Done, 2,
                  {}},
        EventCase{"DisconnectWhileDeleting", {"dddd"}, {}, QNEraseData::State::Restoring, 0, {}}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

// The deletion has already happened when the restore fails, so the erased record must leave the
// review list: 3 calendar records become 2. A result that carries no error code is reported as 0.
TEST_F(ReviewSheet, FailedRestoreShowsItsCodeAndTrimsTheErasedRecords) {
    open();
    eraseUntilRestoring();
    post(N::kRestoreResult, {{N::kRestoreResultSuccess, false}});
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "Erase");
    EXPECT_EQ(alerts.shown[0].informativeText, "Error: 0");
    EXPECT_EQ(datas->cal_rmder->size(), 2);
    // A second run asks for the next restore.
    datas->cal_rmder->at(0)->setIsSelected(true);
    sheet->slotEraseNow();
    ASSERT_TRUE(pumpUntil([this] { return pelmara->callCount("restoreWithTaskID") == 2; }));
    // The first argument of the request is the task id. The second run has to ask with 2, not
    // reuse the id of the failed restore.
    EXPECT_EQ(pelmara->callsOf("restoreWithTaskID").last().args.value(0).toLongLong(), 2);
}

// The same two notifications mean different things depending on the state, so one sheet is taken
// through reviewing, restoring and done. A disconnect counts as a reason to leave only when no
// erase is under way.
TEST_F(ReviewSheet, DeviceEventsWhileIdleAndBusy) {
    open();
    post(N::kDeviceConnected);  // reviewing: nothing
    EXPECT_EQ(sheet->state(), QNEraseData::State::Reviewing);
    EXPECT_TRUE(codes.isEmpty());
    eraseUntilRestoring();
    post(N::kDeviceDisconnected);  // busy: nothing
    EXPECT_TRUE(codes.isEmpty());
    post(N::kRestoreResult, {{N::kRestoreResultSuccess, true}});
    post(N::kDeviceConnected);
    ASSERT_EQ(sheet->state(), QNEraseData::State::Done);
    post(N::kDeviceDisconnected);  // done view: goes back
    // The sheet ends with the back code here even though the erase was complete; the done code
    // comes from the button, as DoneEndsWithDone shows.
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
}

TEST_F(ReviewSheet, DisconnectWhileReviewingGoesBack) {
    open();
    post(N::kDeviceDisconnected);
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
}

// codes must hold the done code alone, so this also proves that neither the result nor the
// device's return ended the sheet before the click.
TEST_F(ReviewSheet, DoneEndsWithDone) {
    open();
    eraseUntilRestoring();
    post(N::kRestoreResult, {{N::kRestoreResultSuccess, true}});
    post(N::kDeviceConnected);
    sheet->btnDone->click();
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnDone});
}

TEST_F(ReviewSheet, BackDuringTheDeletionsRequestsNoRestore) {
    open();
    datas->cal_rmder->at(0)->setIsSelected(true);
    sheet->slotEraseNow();
    // Checked without pumping: the state has to change inside slotEraseNow() itself, which also
    // puts the following slotBack() firmly in the deletion phase.
    ASSERT_EQ(sheet->state(), QNEraseData::State::Deleting);
    sheet->slotBack();
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
    // Lets the abandoned deletion finish and its main-thread follow-up run. Without this, the
    // count of 0 would hold simply because the restore could not have been requested yet.
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_EQ(pelmara->callCount("restoreWithTaskID"), 0);
}

TEST_F(ReviewSheet, BackDuringTheRestoreCancelsIt) {
    open();
    eraseUntilRestoring();
    sheet->slotBack();
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
    EXPECT_EQ(pelmara->callCount("cancelBackupRestore"), 1);
    // A late success plus the device's return is exactly what would normally lead to Done, so a
    // cancelled sheet has to ignore it.
    post(N::kRestoreResult, {{N::kRestoreResultSuccess, true}});
    post(N::kDeviceConnected);
    EXPECT_NE(sheet->state(), QNEraseData::State::Done);
}

// A failed deletion or write-back stops the run before the restore.
TEST_F(ReviewSheet, FailedDeletionStopsTheRun) {
    // The two names cover an early and a late failure: one deletion in the middle of the run, and
    // the final step after all deletions. Each pass gets a fresh cleaner, so one failure setting
    // and one call record never leak into the next pass.
    for (const QString& failing : {QStringLiteral("delSomeCalendar"), QStringLiteral("finishClean")}) {
        SCOPED_TRACE(failing.toStdString());
        cleaner = std::make_shared<HoldingCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        cleaner->setFailing(failing);
        alerts.shown.clear();
        pelmara->clearCalls();
        open();
        datas->cal_rmder->at(0)->setIsSelected(true);
        // A second kind is selected so that there is something left to skip. When the calendar
        // deletion fails, neither the Safari history deletion nor finishClean may follow.
        datas->shis->at(0)->setIsSelected(true);
        sheet->slotEraseNow();
        ASSERT_TRUE(pumpUntil([this] { return sheet->state() != QNEraseData::State::Deleting; }));
        EXPECT_EQ(sheet->state(), QNEraseData::State::Reviewing);
        EXPECT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(pelmara->callCount("restoreWithTaskID"), 0);
        if (failing == "delSomeCalendar") {
            EXPECT_FALSE(cleaner->callNames().contains("delSomeSafariHistory"));
            EXPECT_FALSE(cleaner->callNames().contains("finishClean"));
        }
        // The sheet must be usable again after a failure, with the erase button enabled while the
        // records are still selected.
        EXPECT_TRUE(sheet->btnEraseNow->isEnabled());
        // Both passes share the same records, so the flags are cleared for the next one.
        datas->cal_rmder->at(0)->setIsSelected(false);
        datas->shis->at(0)->setIsSelected(false);
    }
}

// Each kind shows its own area: choosing Safari cookies or cache, with
// records or without, never leaves the previous kind's records on screen.
TEST_F(ReviewSheet, CookiesAndCacheShowTheirOwnArea) {
    datas->cach.reset();  // no cache records; two cookies
    open();
    for (const QString key : {"scook", "cach"}) {
        SCOPED_TRACE(key.toStdString());
        sheet->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex("cal_rmder"));
        QWidget* calendar = sheet->pane("cal_rmder")->paneView();
        ASSERT_TRUE(calendar && calendar->isVisibleTo(sheet->window()));
        sheet->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(key));
        QWidget* own = sheet->pane(key)->paneView();
        ASSERT_TRUE(own);
        EXPECT_TRUE(own->isVisibleTo(sheet->window()));
        EXPECT_FALSE(calendar->isVisibleTo(sheet->window()));
        const auto* note = qobject_cast<QLabel*>(own);
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->text().contains(sheet->privateDataTitle(key))) << note->text().toStdString();
    }
}

// Wholesale only when the selection holds every record the search found.
TEST_F(ReviewSheet, WholeKindOnlyWhenEveryFoundRecordIsSelected) {
    open();
    for (const auto& g : *datas->msg)
        g->isSelected = true;
    for (const auto& r : *datas->cal_rmder)
        r->setIsSelected(true);
    datas->chis->at(0)->setIsSelected(true);
    for (const auto& r : *datas->shis)
        r->setIsSelected(true);
    datas->searchedCounts.remove("shis");  // search did not run: count unknown
    // Looking up a key with operator[] creates a default Step if the sheet gave none, so a kind
    // without a step can be checked like the others.
    QHash<QString, QNEraseData::Step> steps;
    for (const auto& s : sheet->collectSteps())
        steps.insert(s.key, s);
    EXPECT_FALSE(steps["msg"].all);  // a fifth message joined no conversation
    // Only the two conversation flags were set, yet all 4 messages are in the step: a selected
    // conversation brings in its records whatever their own flags say.
    EXPECT_EQ(steps["msg"].records.size(), 4);
    EXPECT_TRUE(steps["cal_rmder"].all);
    EXPECT_FALSE(steps["chis"].all);
    EXPECT_EQ(steps["chis"].records.size(), 1);
    EXPECT_FALSE(steps["shis"].all);
    EXPECT_EQ(steps["shis"].records.size(), 2);
    // Zero selected equals zero found, but this must not count as the whole kind being selected.
    EXPECT_FALSE(steps["nt"].all);  // none found
    EXPECT_TRUE(steps["nt"].records.isEmpty());

    // Runs the same selection for real, to show that the all flag decides between the delAll and
    // delSome calls of the cleaner.
    sheet->slotEraseNow();
    ASSERT_TRUE(pumpUntil([this] { return sheet->state() != QNEraseData::State::Deleting; }));
    const QStringList calls = cleaner->callNames();
    EXPECT_TRUE(calls.contains("delSomeMessage"));
    EXPECT_FALSE(calls.contains("delAllMessage"));
    EXPECT_TRUE(calls.contains("delAllCalendar"));
    EXPECT_TRUE(calls.contains("delSomeCallHistory"));
    EXPECT_TRUE(calls.contains("finishClean"));
}

// The row boxes of the data-type list follow the records' selection.
TEST_F(ReviewSheet, RowBoxesAreThreeState) {
    datas->cach = std::make_shared<QNBackupRecordList>(records("cach", 2));
    open();
    struct Case {
        QString key;
        QList<bool> selected;
        int state;
    };
    const QList<Case> cases{{"cal_rmder", {true, true, true}, 1},
                            {"cal_rmder", {true, false, false}, -1},
                            {"cal_rmder", {false, false, false}, 0},
                            {"scook", {true, true}, 1},
                            {"scook", {false, true}, -1}};
    // Each case writes the flag of every record in its list, so it does not depend on the case
    // before it.
    for (const Case& c : cases) {
        auto list = datas->records(c.key);
        for (int i = 0; i < c.selected.size(); ++i)
            list->at(i)->setIsSelected(c.selected[i]);
        EXPECT_EQ(sheet->dataSourceState(c.key), c.state) << c.key.toStdString();
    }
    EXPECT_EQ(sheet->dataSourceState("nt"), 0);  // no records
    EXPECT_FALSE(sheet->dataSourceIsValid("nt"));
    // A conversation kind's row selects every conversation.
    sheet->clickSelectItem(QNEraseData::mainTableViewIndex("msg"), true);
    EXPECT_EQ(sheet->dataSourceState("msg"), 1);
    for (const auto& g : *datas->msg)
        for (const auto& r : g->data)
            EXPECT_TRUE(r->isSelected());
    // The cookie row selects and clears every cookie.
    sheet->clickSelectItem(QNEraseData::mainTableViewIndex("scook"), false);
    EXPECT_EQ(sheet->dataSourceState("scook"), 0);
    // The cookie and cache rows each select their own records only.
    struct Click {
        const char* key;
        bool on;
        int cookieState;
        int cacheState;
    };
    // These run in order and build on each other. Both kinds start at 0; after "cach" on and
    // "scook" on both are 1, then each is cleared alone. A click that touched the other list would
    // show up in the other state column.
    const Click clicks[] = {
        {"cach", true, 0, 1},
        {"scook", true, 1, 1},
        {"cach", false, 1, 0},
        {"scook", false, 0, 0},
    };
    for (const Click& c : clicks) {
        sheet->clickSelectItem(QNEraseData::mainTableViewIndex(c.key), c.on);
        EXPECT_EQ(sheet->dataSourceState("scook"), c.cookieState) << c.key << " " << c.on;
        EXPECT_EQ(sheet->dataSourceState("cach"), c.cacheState) << c.key << " " << c.on;
    }
    datas->cach->at(1)->setIsSelected(true);
    EXPECT_EQ(sheet->dataSourceState("cach"), -1);
    EXPECT_EQ(sheet->dataSourceState("scook"), 0);
    // Out-of-range rows are ignored.
    sheet->clickSelectItem(-1, true);
    sheet->clickSelectItem(14, true);
    // There are 13 rows, so valid indexes run from 0 to 12, and both -1 and 14 fall outside.
    EXPECT_EQ(sheet->privateDataTableView->numberOfRows(), 13);
    // Cache 2, calendar 3 and 2 each for calls, cookies and Safari history make 11. The last 2 are
    // the conversations, each counted once; counting the four messages instead would give 15. That
    // the total equals the number of rows is a coincidence.
    EXPECT_EQ(sheet->recordCount(), 2 + 3 + 2 + 2 + 2 + 2);
}

// A pane with a combo box of its own, registered for a kind from outside the
// sheet, as a grid pane registers itself from its own file.
class ComboPane : public QNEraseDataPane {
public:
    ComboPane(QNEraseData& sheet, const QString& key, QStringList items)
        : QNEraseDataPane(sheet, key), items_(std::move(items)) {}
    // The box does not exist before this call, and windowDidLoad() uses it without a check, so the
    // two have to run in this order.
    void awakeFromNib() override { box = std::make_unique<platform::ComboBox>(); }
    void windowDidLoad() override {
        box->setDataSource(&sheet());
        box->setDelegate(&sheet());
        box->reloadData();
    }
    // Cuts the box's links to the sheet while the box still exists, so it cannot call back into a
    // sheet that is going away.
    void dealloc() override {
        box->setDataSource(nullptr);
        box->setDelegate(nullptr);
    }
    // The null test matters: before awakeFromNib() box is null too, and a plain comparison would
    // make the pane claim a call that has no box.
    bool ownsComboBox(const platform::ComboBox* b) const override { return b && b == box.get(); }
    qint64 numberOfItems(platform::ComboBox* b) override {
        asked << b;
        return items_.size();
    }
    QVariant objectValue(platform::ComboBox* b, qint64 index) override {
        asked << b;
        // Any index outside the list gives an invalid QVariant, which is also what the sheet is
        // expected to return for a box without an owner.
        return index >= 0 && index < items_.size() ? QVariant(items_[index]) : QVariant();
    }
    void comboBoxSelectionDidChange(platform::ComboBox* b) override { changed << b; }
    void updateUI_checkAll(bool) override {}
    int allDataCheckState() override { return 0; }
    bool isAvailable() override { return false; }

    std::unique_ptr<platform::ComboBox> box;
    QList<platform::ComboBox*> asked;
    QList<platform::ComboBox*> changed;

private:
    QStringList items_;
};

TEST_F(ReviewSheet, ComboBoxCallsGoToThePaneThatOwnsTheBox) {
    // The library's panes come back afterwards.
    struct Restore {
        QNEraseDataPaneRegistry::Factory photos = QNEraseDataPaneRegistry::find("pveo");
        QNEraseDataPaneRegistry::Factory attachments = QNEraseDataPaneRegistry::find("msgAtt");
        ~Restore() {
            QNEraseDataPaneRegistry::add("pveo", photos);
            QNEraseDataPaneRegistry::add("msgAtt", attachments);
        }
    } restore;
    QNEraseDataPaneRegistry::add("pveo", [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<ComboPane>(s, "pveo", QStringList{"2015-01", "2015-02", "2015-03"});
    });
    QNEraseDataPaneRegistry::add("msgAtt", [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<ComboPane>(s, "msgAtt", QStringList{"May", "June"});
    });
    open();
    auto* photos = dynamic_cast<ComboPane*>(sheet->pane("pveo"));
    auto* attachments = dynamic_cast<ComboPane*>(sheet->pane("msgAtt"));
    ASSERT_TRUE(photos && attachments);
    platform::ComboBox* photoBox = photos->box.get();
    platform::ComboBox* attachBox = attachments->box.get();
    // Each box got its own pane's items, and no pane was asked about the other's box.
    ASSERT_EQ(photoBox->count(), 3);
    EXPECT_EQ(photoBox->itemText(2), "2015-03");
    ASSERT_EQ(attachBox->count(), 2);
    EXPECT_EQ(attachBox->itemText(0), "May");
    EXPECT_FALSE(photos->asked.isEmpty());
    EXPECT_FALSE(photos->asked.contains(attachBox));
    EXPECT_FALSE(attachments->asked.contains(photoBox));

    attachBox->selectItemAtIndex(1);
    EXPECT_EQ(attachments->changed, QList<platform::ComboBox*>{attachBox});
    EXPECT_TRUE(photos->changed.isEmpty());

    // A box no pane owns, and no box at all: no items, no value, no call.
    platform::ComboBox stray;
    photos->asked.clear();
    attachments->asked.clear();
    for (platform::ComboBox* box : {&stray, static_cast<platform::ComboBox*>(nullptr)}) {
        EXPECT_EQ(sheet->numberOfItemsInComboBox(box), 0);
        EXPECT_FALSE(sheet->comboBox_objectValueForItemAtIndex(box, 0).isValid());
        sheet->comboBoxSelectionDidChange(box);
    }
    EXPECT_TRUE(photos->asked.isEmpty());
    EXPECT_TRUE(attachments->asked.isEmpty());
    EXPECT_EQ(photos->changed.size(), 0);
    EXPECT_EQ(attachments->changed.size(), 1);
}

TEST_F(ReviewSheet, NothingSelectedDoesNothing) {
    open();
    pump();
    EXPECT_FALSE(sheet->isEraseNowEnabled());
    // Calling the slot directly goes around the disabled button, so the slot itself has to refuse
    // an empty selection.
    sheet->slotEraseNow();
    EXPECT_EQ(sheet->state(), QNEraseData::State::Reviewing);
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_TRUE(cleaner->callNames().isEmpty());
}

// Erase now with the locating service on shows the warning and deletes
// nothing; try again runs the whole action, gate included, once more.
TEST_F(ReviewSheet, LocatingServiceGatesEraseNow) {
    struct Case {
        const char* name;
        bool tryAgain;           // else cancel
        bool serviceOnAtTheEnd;  // the service when the warning ends
        bool runs;
    };
    const Case cases[] = {
        {"try again with the service off", true, false, true},
        {"try again with the service still on", true, true, false},
        {"cancel", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cleaner = std::make_shared<HoldingCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        pelmara->setFindiPhoneEnabled(true);
        open();
        datas->cal_rmder->at(0)->setIsSelected(true);
        sheet->slotEraseNow();
        pump();
        auto* warning = dynamic_cast<QNFindiPhoneWarning*>(sheet->attachedSheet());
        ASSERT_NE(warning, nullptr);
        // Draining the queue while the warning is still up makes the empty call list proof that no
        // deletion was started behind it.
        platform::dispatch::waitForGlobalQueue();
        pump();
        EXPECT_EQ(sheet->state(), QNEraseData::State::Reviewing);
        EXPECT_TRUE(cleaner->callNames().isEmpty());

        // Has to come before the click, because trying again checks the service anew.
        pelmara->setFindiPhoneEnabled(c.serviceOnAtTheEnd);
        QTest::mouseClick(c.tryAgain ? warning->btnTryAgain : warning->btnCancel, Qt::LeftButton);
        pump();
        if (c.runs) {
            ASSERT_TRUE(pumpUntil([this] { return pelmara->callCount("restoreWithTaskID") == 1; }));
            EXPECT_TRUE(cleaner->callNames().contains("delSomeCalendar"));
            EXPECT_EQ(sheet->attachedSheet(), nullptr);
        } else {
            platform::dispatch::waitForGlobalQueue();
            pump();
            EXPECT_EQ(sheet->state(), QNEraseData::State::Reviewing);
            EXPECT_TRUE(cleaner->callNames().isEmpty());
            // Still on: the warning comes again; cancelled: the review is back.
            auto* again = dynamic_cast<QNFindiPhoneWarning*>(sheet->attachedSheet());
            // With the service still on, trying again must end in a new warning; with it off after
            // a cancel, no sheet may be attached. In both cases the flag equals the expected
            // answer.
            EXPECT_EQ(again != nullptr, c.serviceOnAtTheEnd);
        }
        EXPECT_TRUE(codes.isEmpty());
        // In the running case the erase has gone on to request a restore, so background work is
        // finished and delivered before its sheet is destroyed. The calls are then cleared,
        // because the wait above looks for exactly one restore request.
        platform::dispatch::waitForGlobalQueue();
        pump();
        sheet.reset();
        pump();
        pelmara->clearCalls();
        datas->cal_rmder->at(0)->setIsSelected(false);
    }
}

// A zero in either argument gives no dictionary. A first value above the second is passed on
// unchanged: 15 with 14 stays 15 and is not cut down to 14.
TEST(ReviewProgress, Dictionary) {
    EXPECT_FALSE(QNEraseData::restoreDBPrgDictionary(0, 14));
    EXPECT_FALSE(QNEraseData::restoreDBPrgDictionary(1, 0));
    EXPECT_EQ(QNEraseData::restoreDBPrgDictionary(15, 14)->value("qnrddbc").toInt(), 15);
}

}  // namespace

namespace {
// Every image the sheet names is in the resources.
TEST(ReviewImages, EveryNamedImageExists) {
    QStringList names{"erasePrivateN", "erasePrivateD", "eraseWaiting", "eraseDone"};
    // Every data type needs both an "_n" and an "_s" image, so adding a type without them fails
    // here. EXPECT is used so that one run lists all missing names.
    for (const QString& key : QNEraseData::dataSourceTypeList())
        names << QNEraseData::privateDataImgName(key) + "_n" << QNEraseData::privateDataImgName(key) + "_s";
    for (const QString& name : names)
        EXPECT_FALSE(platform::namedPixmap(name).isNull()) << name.toStdString();
}
}  // namespace

#include "Kestrine/privatedata/QNPrivateDataSheetsInstaller.h"

namespace {
// The launcher makes the review sheet from the backup sheet's result.
TEST(ReviewRegistration, TheLauncherMakesTheReviewSheet) {
    const QNPrivateDataSheetFactories saved = QNPrivateDataSheetFactories::shared();
    QNPrivateDataSheetsInstaller::install();
    auto datas = std::make_shared<QNBackupDatas>();
    ASSERT_TRUE(QNPrivateDataSheetFactories::shared().makeEraseData);
    auto sheet = QNPrivateDataSheetFactories::shared().makeEraseData(true, datas);
    auto* review = dynamic_cast<QNEraseData*>(sheet.get());
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->dataSource(), datas);
    // Every kind has a pane of its own; only cookies and cache, which list
    // nothing, go as a whole through their row.
    for (const QString& key : QNBackupDatas::keys()) {
        ASSERT_NE(review->pane(key), nullptr) << key.toStdString();
        const bool whole = key == "scook" || key == "cach";
        EXPECT_EQ(dynamic_cast<QNEraseDataWholeKindPane*>(review->pane(key)) != nullptr, whole) << key.toStdString();
    }
    sheet.reset();
    QNPrivateDataSheetFactories::shared() = saved;
}
}  // namespace

#include "Kestrine/review/QNFlatListPane.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

namespace {
// The text of a cell; a check cell reads "on" or "off".
QString cellText(QNFlatListPane* pane, const QString& column, qint64 row) {
    QWidget* cell = pane->viewFor(pane->tableView(), column, row);
    QString text;
    if (auto* box = qobject_cast<platform::CheckBox*>(cell))
        text = box->state() == platform::kCheckStateOn ? "on" : "off";
    else if (auto* label = qobject_cast<QLabel*>(cell))
        text = label->text();
    delete cell;
    return text;
}

QString labelText(QNEraseDataPane* pane, const char* name) {
    auto* label = pane->paneView()->findChild<QLabel*>(QString::fromLatin1(name));
    // The placeholder keeps a missing label from passing as an empty one, since several cases
    // expect empty text.
    return label ? label->text() : QStringLiteral("<no label>");
}

// What the flat panes show of their records.
TEST_F(ReviewSheet, FlatPanesShowTheirRecords) {
    datas->cal_rmder->at(0)->setValue("location", QStringLiteral("  Harbour\r\nClinic  "));
    datas->chis->at(0)->setValue("callInSeconds", 3725u);
    datas->chis->at(0)->setValue("phoneNumber", QByteArray("+4477"));
    datas->chis->at(1)->setValue("phoneNumber", QByteArray("\xff\xfe"));
    datas->shis->at(0)->setValue("url", QStringLiteral("https://example.org/a?b=1"));
    datas->shis->at(0)->setIsSelected(true);
    datas->shis->at(1)->setValue("title", QVariant());  // nil title, no url
    open();
    struct Case {
        const char* key;
        const char* column;
        qint64 row;
        QString text;
    };
    const Case cases[] = {
        {"cal_rmder", "location", 0, "HarbourClinic"},
        {"chis", "time", 0, "01:02:05"},
        {"chis", "phone", 0, "+4477"},
        {"chis", "name", 0, "+4477"},
        {"chis", "name", 1, ""},  // not UTF-8
        {"shis", "title", 0, "shis 0"},
        {"shis", "url", 0, "https://example.org/a?b=1"},
        {"shis", "check", 0, "on"},
        {"shis", "title", 1, ""},
        {"shis", "url", 1, ""},
        {"shis", "check", 1, "off"},
        // Rows outside the list give an empty cell, not a crash.
        {"cal_rmder", "title", -1, ""},
        {"cal_rmder", "title", 3, ""},
        {"shis", "url", 2, ""},
    };
    for (const Case& c : cases) {
        auto* pane = dynamic_cast<QNFlatListPane*>(sheet->pane(c.key));
        ASSERT_TRUE(pane) << c.key;
        EXPECT_EQ(cellText(pane, c.column, c.row), c.text) << c.key << " " << c.column << " " << c.row;
    }
}

// The calendar's detail labels follow the selected row.
TEST_F(ReviewSheet, CalendarDetailsFollowTheSelection) {
    datas->cal_rmder->at(0)->setValue("summary", QStringLiteral("Dentist"));
    open();
    auto* cal = dynamic_cast<QNFlatListPane*>(sheet->pane("cal_rmder"));
    ASSERT_TRUE(cal);
    struct Case {
        qint64 row;  // -1: no row selected
        QString title;
        QString note;
    };
    const Case cases[] = {
        {1, "", "cal_rmder 1"},  // no summary
        {0, "Dentist", "cal_rmder 0"},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        if (c.row < 0)
            cal->tableView()->deselectAll();
        else
            cal->tableView()->selectRow(c.row);
        EXPECT_EQ(labelText(cal, "calendarTitle"), c.title) << c.row;
        EXPECT_EQ(labelText(cal, "calendarNote"), c.note) << c.row;
    }
}

// The notes pane shows the selected note's date, title and images.
TEST_F(ReviewSheet, NoteDetailsFollowTheSelection) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto image = [&dir](const QString& name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    };
    const QString wide = image("wide.png", 480, 240);
    const QString small = image("small.png", 100, 50);
    QFile notAnImage(dir.filePath("broken.png"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("not an image");
    notAnImage.close();
    auto part = [](const QVariantMap& values) { return record("ntPart", values); };
    const QNBackupRecordList parts{
        part({{"thumbFilePath", small}, {"parentAttachment", QStringLiteral("attachment")}}),  // not shown
        part({{"thumbFilePath", wide}}),
        part({{"thumbFilePath", dir.filePath("missing.png")}}),
        part({{"thumbFilePath", notAnImage.fileName()}}),
        part({}),
        part({{"thumbFilePath", small}}),
    };
    datas->nt = std::make_shared<QNBackupRecordList>(QNBackupRecordList{
        record("nt", {{"groupTitle", "Shopping <b>list</b>"},
                      {"groupModifyDate", "2015-03-01 12:34:56"},
                      {"backupNoteParts", QVariant::fromValue(parts)}}),
        record("nt", {{"groupModifyDate", ""}}),
    });
    open();
    auto* notes = dynamic_cast<QNFlatListPane*>(sheet->pane("nt"));
    ASSERT_TRUE(notes);
    auto* text = notes->paneView()->findChild<QTextBrowser*>("noteTextView");
    ASSERT_TRUE(text);
    struct Case {
        qint64 row;  // -1: no row selected
        QString time;
        QString title;
        QString textBefore;  // the text view's text up to its first image
        QList<QSize> images;
    };
    const Case cases[] = {
        {0, "2015-03-01", "Shopping <b>list</b>", "Shopping <b>list</b>\n\n", {{240, 120}, {100, 50}}},
        {1, "", "", "", {}},
        {-1, "", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        if (c.row < 0)
            notes->tableView()->deselectAll();
        else
            notes->tableView()->selectRow(c.row);
        // Pictures are decoded off the main thread and added once all are in.
        settle();
        EXPECT_EQ(labelText(notes, "labelNoteTime"), c.time);
        EXPECT_EQ(labelText(notes, "labelNoteTitle"), c.title);
        QTextDocument* doc = text->document();
        EXPECT_EQ(doc->toPlainText().section(QChar::ObjectReplacementCharacter, 0, 0), c.textBefore);
        QList<QSize> shown;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto f = b.begin(); !f.atEnd(); ++f)
                if (f.fragment().charFormat().isImageFormat()) {
                    const QString name = f.fragment().charFormat().toImageFormat().name();
                    shown << doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().size();
                }
        EXPECT_EQ(shown, c.images);
    }
    // The pane's captions.
    const struct {
        const char* name;
        const char* text;
    } captions[] = {{"labelNoteDetailText", "Details"},
                    {"labelNoteTimeText", "Modified:"},
                    {"labelNoteTitleText", "Title:"},
                    {"labelNoteNoteText", "Note:"}};
    for (const auto& caption : captions)
        EXPECT_EQ(labelText(notes, caption.name), caption.text) << caption.name;
}

// Check-all boxes follow the records; a mixed box selects every record.
TEST_F(ReviewSheet, CheckAllBoxOfAFlatPane) {
    open();
    auto* cal = dynamic_cast<QNFlatListPane*>(sheet->pane("cal_rmder"));
    ASSERT_TRUE(cal);
    cal->clickItem(1, true);
    EXPECT_EQ(cal->checkAllBox()->state(), platform::kCheckStateMixed);
    EXPECT_EQ(sheet->dataSourceState("cal_rmder"), -1);
    cal->slotCheckAll();  // mixed reads as on
    for (const auto& r : *datas->cal_rmder)
        EXPECT_TRUE(r->isSelected());
    EXPECT_EQ(cal->checkAllBox()->state(), platform::kCheckStateOn);
    for (qint64 row = 0; row < 3; ++row)
        cal->clickItem(row, false);
    EXPECT_EQ(cal->checkAllBox()->state(), platform::kCheckStateOff);
    EXPECT_EQ(sheet->dataSourceState("cal_rmder"), 0);
    // Pumps before reading the button's state, so that an update queued by the clicks has been
    // handled.
    pump();
    EXPECT_FALSE(sheet->isEraseNowEnabled());
    // The data-type row selects and clears the pane's records.
    sheet->clickSelectItem(QNEraseData::mainTableViewIndex("cal_rmder"), true);
    EXPECT_EQ(cal->checkAllBox()->state(), platform::kCheckStateOn);
    pump();
    EXPECT_TRUE(sheet->isEraseNowEnabled());
}
}  // namespace

#include "platform/media/ImageCodec.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>

namespace {
// The pictures a note's text shows, in order.
QList<QImage> picturesOf(QTextBrowser* text) {
    QList<QImage> out;
    QTextDocument* doc = text->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                out << doc->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name())).value<QImage>();
        }
    return out;
}

// A note's pictures (JPEG 2000 ones too, whatever their names say) are
// decoded off the main thread and shown under its text; those of a note
// that is no longer selected when they arrive are dropped.
TEST_F(ReviewSheet, NotePicturesAreDecodedOffTheMainThreadForTheNoteShown) {
    QTemporaryDir dir;
    auto picture = [&](const char* name, QColor colour) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        QFile file(path);
        // Every file holds JPEG 2000 data although the names end in .jpg, .png and .heic, so
        // decoding must go by the contents. The local QFile closes when the lambda returns, so the
        // data is written out before a note uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(platform::media::encodeJpeg2000(image)) > 0);
        return path;
    };
    auto note = [](const char* title, const QStringList& pictures) {
        QNBackupRecordList parts;
        for (const QString& path : pictures)
            parts << record("ntAtt", {{"thumbFilePath", path}});
        return record("nt", {{"groupTitle", title}, {"backupNoteParts", QVariant::fromValue(parts)}});
    };
    const QColor red(220, 30, 30), blue(30, 30, 220);
    datas->nt = std::make_shared<QNBackupRecordList>(QNBackupRecordList{
        note("Red", {picture("red.jpg", red)}), note("Blue", {picture("blue.png", blue), picture("blue.heic", blue)})});
    datas->searchedCounts["nt"] = 2;
    open();
    auto* notes = dynamic_cast<QNFlatListPane*>(sheet->pane("nt"));
    ASSERT_TRUE(notes);
    auto* text = notes->paneView()->findChild<QTextBrowser*>();
    ASSERT_TRUE(text);

    notes->tableView()->selectRow(0);
    EXPECT_TRUE(text->toPlainText().startsWith("Red"));
    // The text appears at once, but the pictures must not. Nothing has been pumped since the row
    // was selected, so a picture here would have been decoded inside the selection call.
    EXPECT_TRUE(picturesOf(text).isEmpty());  // not decoded on the main thread
    // Again without pumping, so the red picture's result cannot have been delivered yet. When it
    // is, note 1 is the selected one, and the result must be dropped: two pictures are expected,
    // not three.
    notes->tableView()->selectRow(1);  // before the red picture arrives
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_TRUE(text->toPlainText().startsWith("Blue"));
    const QList<QImage> shown = picturesOf(text);
    ASSERT_EQ(shown.size(), 2);
    for (const QImage& image : shown) {
        ASSERT_FALSE(image.isNull());
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // The blue pictures were filled with red 30 and blue 220, so the limits of 90 and 180
        // leave room for small colour changes in coding. The red picture, with red 220 and blue
        // 30, would fail both checks.
        EXPECT_LT(centre.red(), 90);
        EXPECT_GT(centre.blue(), 180);
    }
}
}  // namespace
