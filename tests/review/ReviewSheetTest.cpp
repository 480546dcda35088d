#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNEraseData.h"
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

#include <gtest/gtest.h>

namespace N = QNPelmaraNotifications;
using namespace privatedata_test;

namespace {

const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E");

QNBackupRecordList records(const QString& kind, int n) {
    QNBackupRecordList list;
    for (int i = 0; i < n; ++i)
        list << record(kind, {{"primaryKey", i + 1}, {"title", QStringLiteral("%1 %2").arg(kind).arg(i)}});
    return list;
}

QNConversationGroupRef group(const QNBackupRecordList& data, bool selected) {
    auto g = std::make_shared<QNConversationGroup>();
    g->data = data;
    g->isSelected = selected;
    return g;
}

class ReviewSheet : public ::testing::Test {
protected:
    void SetUp() override {
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(kUdid);
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        cleaner = std::make_shared<FakeBackupCleaner>();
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
    // Selects one calendar record and erases; the restore is requested and
    // its result left to the test.
    void eraseUntilRestoring() {
        datas->cal_rmder->at(0)->setIsSelected(true);
        sheet->slotEraseNow();
        ASSERT_TRUE(pumpUntil([this] { return sheet->state() != QNEraseData::State::Deleting; }));
        ASSERT_EQ(sheet->state(), QNEraseData::State::Restoring);
        ASSERT_TRUE(pumpUntil([this] { return pelmara->callCount("restoreWithTaskID") == 1; }));
    }
    QWidget* shownView() const { return sheet->contentStack->currentWidget(); }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
    std::shared_ptr<FakeBackupCleaner> cleaner;
    QNBackupDatasRef datas;
    platform::Window window;
    ScriptedAlerts alerts;
    std::shared_ptr<QNEraseData> sheet;
    QList<int> codes;
};

// The view and state over the restore's result and the device's return.
struct EventCase {
    const char* name;
    QStringList events;  // "ok", "fail", "bare" (result without user info), "ddcd", "ddcd-other", "dddd"
    QNEraseData::State state;
    int view;  // 0 main, 1 next step, 2 done
    int alerts;
};

class ReviewSheetEvents : public ReviewSheet, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ReviewSheetEvents, DoneOnlyAfterSuccessAndTheDevicesReturn) {
    const EventCase& c = GetParam();
    open();
    eraseUntilRestoring();
    for (const QString& e : c.events) {
        if (e == "ok")
            post(N::kRestoreResult, {{N::kRestoreResultSuccess, true}});
        else if (e == "fail")
            post(N::kRestoreResult, {{N::kRestoreResultSuccess, false}, {N::kRestoreResultErrorCode, 7}});
        else if (e == "bare")
            post(N::kRestoreResult);
        else if (e == "ddcd")
            post(N::kDeviceConnected);
        else if (e == "ddcd-other") {
            pelmara->setDeviceUIID(QStringLiteral("another-device"));
            post(N::kDeviceConnected);
            pelmara->setDeviceUIID(kUdid);
        } else if (e == "dddd")
            post(N::kDeviceDisconnected);
    }
    EXPECT_EQ(sheet->state(), c.state);
    QWidget* views[] = {sheet->mainView, sheet->nextProcess, sheet->eraseThoroughly};
    EXPECT_EQ(shownView(), views[c.view]);
    EXPECT_EQ(alerts.shown.size(), c.alerts);
    EXPECT_TRUE(codes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReviewSheetEvents,
    ::testing::Values(
        EventCase{"SuccessThenDevice", {"dddd", "ok", "ddcd"}, QNEraseData::State::Done, 2, 0},
        EventCase{"DeviceThenSuccess", {"dddd", "ddcd", "ok"}, QNEraseData::State::Done, 2, 0},
        EventCase{"SuccessOnly", {"ok"}, QNEraseData::State::WaitingForDevice, 1, 0},
        EventCase{"DeviceOnly", {"ddcd"}, QNEraseData::State::Restoring, 0, 0},
        EventCase{"OtherDeviceBack", {"ok", "ddcd-other"}, QNEraseData::State::WaitingForDevice, 1, 0},
        EventCase{"Failure", {"fail"}, QNEraseData::State::Reviewing, 0, 1},
        EventCase{"FailureThenDevice", {"fail", "ddcd"}, QNEraseData::State::Reviewing, 0, 1},
        EventCase{"ResultWithoutUserInfo", {"bare"}, QNEraseData::State::Reviewing, 0, 1},
        EventCase{"DisconnectWhileRestoring", {"dddd"}, QNEraseData::State::Restoring, 0, 0}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST_F(ReviewSheet, FailedRestoreShowsItsCodeAndTrimsTheErasedRecords) {
    open();
    eraseUntilRestoring();
    post(N::kRestoreResult, {{N::kRestoreResultSuccess, false}});
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown[0].informativeText.endsWith(": 0"));
    EXPECT_EQ(datas->cal_rmder->size(), 2);
    // A second run asks for the next restore.
    datas->cal_rmder->at(0)->setIsSelected(true);
    sheet->slotEraseNow();
    ASSERT_TRUE(pumpUntil([this] { return pelmara->callCount("restoreWithTaskID") == 2; }));
    EXPECT_EQ(pelmara->callsOf("restoreWithTaskID").last().args.value(0).toLongLong(), 2);
}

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
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
}

TEST_F(ReviewSheet, DisconnectWhileReviewingGoesBack) {
    open();
    post(N::kDeviceDisconnected);
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
}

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
    ASSERT_EQ(sheet->state(), QNEraseData::State::Deleting);
    sheet->slotBack();
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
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
    post(N::kRestoreResult, {{N::kRestoreResultSuccess, true}});
    post(N::kDeviceConnected);
    EXPECT_NE(sheet->state(), QNEraseData::State::Done);
}

// A failed deletion or write-back stops the run before the restore.
TEST_F(ReviewSheet, FailedDeletionStopsTheRun) {
    for (const QString& failing : {QStringLiteral("delSomeCalendar"), QStringLiteral("finishClean")}) {
        SCOPED_TRACE(failing.toStdString());
        cleaner = std::make_shared<FakeBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        cleaner->setFailing(failing);
        alerts.shown.clear();
        pelmara->clearCalls();
        open();
        datas->cal_rmder->at(0)->setIsSelected(true);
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
        EXPECT_TRUE(sheet->btnEraseNow->isEnabled());
        datas->cal_rmder->at(0)->setIsSelected(false);
        datas->shis->at(0)->setIsSelected(false);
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
    QHash<QString, QNEraseData::Step> steps;
    for (const auto& s : sheet->collectSteps())
        steps.insert(s.key, s);
    EXPECT_FALSE(steps["msg"].all);  // a fifth message joined no conversation
    EXPECT_EQ(steps["msg"].records.size(), 4);
    EXPECT_TRUE(steps["cal_rmder"].all);
    EXPECT_FALSE(steps["chis"].all);
    EXPECT_EQ(steps["chis"].records.size(), 1);
    EXPECT_FALSE(steps["shis"].all);
    EXPECT_EQ(steps["shis"].records.size(), 2);
    EXPECT_FALSE(steps["nt"].all);  // none found
    EXPECT_TRUE(steps["nt"].records.isEmpty());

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
    for (const Case& c : cases) {
        auto list = datas->records(c.key);
        for (int i = 0; i < c.selected.size(); ++i)
            list->at(i)->setIsSelected(c.selected[i]);
        EXPECT_EQ(sheet->dataSourceState(c.key), c.state) << c.key.toStdString();
    }
    EXPECT_EQ(sheet->dataSourceState("nt"), 0);  // no records
    EXPECT_FALSE(sheet->dataSourceIsValid("nt"));
    // Conversations without a pane of their own: the row selects the whole kind.
    sheet->clickSelectItem(QNEraseData::mainTableViewIndex("msg"), true);
    EXPECT_EQ(sheet->dataSourceState("msg"), 1);
    for (const auto& g : *datas->msg)
        for (const auto& r : g->data)
            EXPECT_TRUE(r->isSelected());
    // The cookie row selects and clears every cookie.
    sheet->clickSelectItem(QNEraseData::mainTableViewIndex("scook"), false);
    EXPECT_EQ(sheet->dataSourceState("scook"), 0);
    // Out-of-range rows are ignored.
    sheet->clickSelectItem(-1, true);
    sheet->clickSelectItem(14, true);
    EXPECT_EQ(sheet->privateDataTableView->numberOfRows(), 13);
    EXPECT_EQ(sheet->recordCount(), 2 + 3 + 2 + 2 + 2);
}

TEST_F(ReviewSheet, NothingSelectedDoesNothing) {
    open();
    pump();
    EXPECT_FALSE(sheet->isEraseNowEnabled());
    sheet->slotEraseNow();
    EXPECT_EQ(sheet->state(), QNEraseData::State::Reviewing);
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_TRUE(cleaner->callNames().isEmpty());
}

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
    // Flat kinds have panes of their own; the others select their whole kind.
    EXPECT_NE(dynamic_cast<QNEraseDataWholeKindPane*>(review->pane("kik")), nullptr);
    EXPECT_EQ(dynamic_cast<QNEraseDataWholeKindPane*>(review->pane("cal_rmder")), nullptr);
    sheet.reset();
    QNPrivateDataSheetFactories::shared() = saved;
}
}  // namespace

#include "Kestrine/review/QNFlatListPane.h"

#include <QLabel>

namespace {
QString cellText(QNFlatListPane* pane, const QString& column, qint64 row) {
    QWidget* cell = pane->viewFor(pane->tableView(), column, row);
    auto* label = qobject_cast<QLabel*>(cell);
    const QString text = label ? label->text() : QString();
    delete cell;
    return text;
}

// What the flat panes show of their records.
TEST_F(ReviewSheet, FlatPanesShowTheirRecords) {
    datas->cal_rmder->at(0)->setValue("location", QStringLiteral("  Harbour\r\nClinic  "));
    datas->chis->at(0)->setValue("callInSeconds", 3725u);
    datas->chis->at(0)->setValue("phoneNumber", QByteArray("+4477"));
    datas->chis->at(1)->setValue("phoneNumber", QByteArray("\xff\xfe"));
    open();
    auto* cal = dynamic_cast<QNFlatListPane*>(sheet->pane("cal_rmder"));
    auto* calls = dynamic_cast<QNFlatListPane*>(sheet->pane("chis"));
    ASSERT_TRUE(cal && calls);
    EXPECT_EQ(cellText(cal, "location", 0), "HarbourClinic");
    EXPECT_EQ(cellText(calls, "time", 0), "01:02:05");
    EXPECT_EQ(cellText(calls, "phone", 0), "+4477");
    EXPECT_EQ(cellText(calls, "name", 1), "");  // not UTF-8
    // Rows outside the list give an empty cell, not a crash.
    EXPECT_EQ(cellText(cal, "title", -1), "");
    EXPECT_EQ(cellText(cal, "title", 3), "");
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
    EXPECT_TRUE(picturesOf(text).isEmpty());  // not decoded on the main thread
    notes->tableView()->selectRow(1);  // before the red picture arrives
    platform::dispatch::waitForGlobalQueue();
    pump();
    EXPECT_TRUE(text->toPlainText().startsWith("Blue"));
    const QList<QImage> shown = picturesOf(text);
    ASSERT_EQ(shown.size(), 2);
    for (const QImage& image : shown) {
        ASSERT_FALSE(image.isNull());
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_LT(centre.red(), 90);
        EXPECT_GT(centre.blue(), 180);
    }
}
}  // namespace
