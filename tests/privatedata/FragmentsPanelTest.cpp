#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/privatedata/QNAppDataSettings.h"
#include "Kestrine/privatedata/QNFragmentTableCellView.h"
#include "Kestrine/privatedata/QNFragmentsPanel.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"
#include "PrivateDataTestSupport.h"
#include "platform/core/NamedImage.h"
#include "platform/core/UserDefaults.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <QLabel>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace privatedata_test;
namespace N = QNPelmaraNotifications;

namespace {

constexpr qint64 kMiB = 1048576;
const QString kUdid = QStringLiteral("00008101-0011AA22BB33CC44");
const QString kWhatsApp = QStringLiteral("net.whatsapp.WhatsApp");
const QString kKik = QStringLiteral("com.kik.chat");

std::shared_ptr<QNPrivateFragmentItem> item(const QString& id, quint64 size, bool erasable, bool checked = false) {
    auto i = std::make_shared<QNPrivateFragmentItem>(id, size);
    i->canBeErased = erasable;
    i->setIsChecked(checked);
    return i;
}

QNPrivateFragmentItemList items(int n) {
    QNPrivateFragmentItemList list;
    for (int i = 0; i < n; ++i)
        list << item(QStringLiteral("com.example.app%1").arg(i), 0, false);
    return list;
}

TEST(FragmentRows, RowsOfSixAndNothingPastTheEnd) {
    struct Case {
        int items;
        QList<quint64> counts;
    };
    for (const Case& c : {Case{18, {6, 6, 6}}, Case{13, {6, 6, 1}}, Case{12, {6, 6}}, Case{1, {1}}, Case{0, {}}}) {
        QNFragmentsPanel panel(items(c.items));
        SCOPED_TRACE(c.items);
        ASSERT_EQ(panel.tableViewRowCount(), quint64(c.counts.size()));
        for (qint64 row = 0; row < c.counts.size(); ++row) {
            EXPECT_EQ(panel.tableViewItemLocationAtRow(row), quint64(row) * 6);
            EXPECT_EQ(panel.tableViewItemCountAtRow(row), c.counts[row]);
        }
        for (qint64 outside : {qint64(-1), qint64(c.counts.size()), qint64(c.counts.size()) + 4}) {
            EXPECT_EQ(panel.tableViewItemLocationAtRow(outside), quint64(c.items));
            EXPECT_EQ(panel.tableViewItemCountAtRow(outside), 0u);
        }
    }
}

TEST(FragmentRows, PriorityOrderWithTwinsAndNamelessItems) {
    auto nameless1 = item(QStringLiteral("com.example.one"), 0, false);
    auto nameless2 = item(QStringLiteral("com.example.two"), 0, false);
    auto line = item(QStringLiteral("jp.naver.line"), 0, false);
    auto kik1 = item(kKik, 1, false);
    auto kik2 = item(kKik, 2, false);
    auto whatsapp = item(kWhatsApp, 0, false);
    whatsapp->fragmentName = "WHATSAPP";  // compared ignoring case
    const QNPrivateFragmentItemList sorted =
        QNFragmentsPanel::setupPriorityInAppFragmentList({nameless1, line, kik1, nameless2, kik2, whatsapp});
    EXPECT_EQ(sorted, (QNPrivateFragmentItemList{whatsapp, kik1, line, nameless1, nameless2, kik2}));
    EXPECT_TRUE(QNFragmentsPanel::setupPriorityInAppFragmentList({}).isEmpty());
}

TEST(FragmentTiles, TitlesIconsAndBoxes) {
    struct Case {
        quint64 size;
        bool erasable;
        const char* title;
    };
    for (const Case& c : {Case{2000000, true, "WhatsApp(195)"}, Case{10239, true, "WhatsApp"}, Case{10240, true, "WhatsApp(1)"},
                          Case{5000000, false, "WhatsApp"}}) {
        SCOPED_TRACE(c.title);
        const auto whatsapp = item(kWhatsApp, c.size, c.erasable, c.erasable);
        EXPECT_EQ(QNFragmentTableCellView::tileTitle(*whatsapp), c.title);
        QNFragmentTableCellView row;
        row.updateUI({whatsapp});
        ASSERT_EQ(row.arrTitle.size(), 8);
        EXPECT_EQ(row.arrTitle[0]->stringValue(), c.title);
        EXPECT_FALSE(row.arrTitle[0]->isHidden());
        EXPECT_EQ(row.arrBtnSelected[0]->isHidden(), !c.erasable);
        EXPECT_FALSE(row.arrImgView[0]->isHidden());  // "whatsapp_n" or "whatsapp_d"
        for (int i = 1; i < 8; ++i) {
            EXPECT_TRUE(row.arrTitle[i]->isHidden());
            EXPECT_TRUE(row.arrBtnSelected[i]->isHidden());
            EXPECT_TRUE(row.arrImgView[i]->isHidden());
        }
    }
    // Every tile image of the eighteen apps is in the resources.
    for (const QString& id : QNPrivateFragmentItem::fragmentIDs()) {
        const QNPrivateFragmentItem app(id, 0);
        EXPECT_FALSE(platform::namedPixmap(app.imgFileName).isNull()) << app.imgFileName.toStdString();
        EXPECT_FALSE(platform::namedPixmap(app.disableImgFileName).isNull()) << app.disableImgFileName.toStdString();
    }
}

TEST(FragmentTiles, ATickIsStoredAndPostedAndTheEnableNotificationReachesTheBoxes) {
    const auto kik = item(kKik, 3 * kMiB, true, true);
    QNFragmentTableCellView row;
    row.updateUI({kik, item(kWhatsApp, 2 * kMiB, true, false)});
    QList<QVariant> posted;
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        QNFragmentTableCellView::kAppCheckedNotification, nullptr,
        [&](const platform::Notification& n) { posted << n.payload(); });
    row.arrBtnSelected[0]->click();
    EXPECT_FALSE(kik->isChecked());
    row.arrBtnSelected[0]->click();
    EXPECT_TRUE(kik->isChecked());
    EXPECT_EQ(posted, (QList<QVariant>{false, true}));

    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QNFragmentTableCellView::kEnabledNotification, nullptr, {}, QVariant(false));
    pump();
    EXPECT_FALSE(row.arrBtnSelected[0]->isEnabled());
    center.post(QNFragmentTableCellView::kEnabledNotification, nullptr, {}, QVariant());
    pump();
    EXPECT_FALSE(row.arrBtnSelected[0]->isEnabled());
    center.post(QNFragmentTableCellView::kEnabledNotification, nullptr, {}, QVariant(true));
    pump();
    EXPECT_TRUE(row.arrBtnSelected[0]->isEnabled());
}

// The panel over the fake device framework: WhatsApp and Kik offered, the
// restore answered by the test.
class FragmentsPanelFlow : public ::testing::Test {
protected:
    void SetUp() override {
        model().reset();
        pelmara = std::make_shared<FakePelmaraDelegate>();
        pelmara->setDeviceUIID(kUdid);
        pelmara->setApp(kWhatsApp, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(5 * kMiB)}});
        pelmara->setApp(kKik, {{"DynamicDiskUsage", QVariant::fromValue<qint64>(3 * kMiB)}});
        QNPelmaraDelegate::setDefaultPelmaraDelegate(pelmara);
        platform::UserDefaults::standard().removeValue(kUdid);
        model().parse();
        window.resize(900, 600);
    }
    void TearDown() override {
        platform::dispatch::waitForGlobalQueue();
        pump();
        panel.reset();
        pump();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        model().reset();
    }
    static QNPrivateFragments& model() { return QNPrivateFragments::defaultPrivateFragments(); }
    QNFragmentsPanel& open() {
        panel = QNFragmentsPanel::initFragmentsPanel(model().privateFragments());
        window.beginSheet(panel.get(), [this](int code) { codes << code; });
        pump();
        return *panel;
    }
    void eraseNow() {
        panel->slotEraseNow();
        platform::dispatch::waitForGlobalQueue();
        pump();
    }
    void postResult(bool success, std::optional<qint64> code = {}) {
        QVariantMap info{{N::kRestoreResultSuccess, success}};
        if (code)
            info.insert(N::kRestoreResultErrorCode, *code);
        platform::NotificationCenter::defaultCenter().post(N::kRestoreResult, pelmara.get(), info);
        pump();
    }
    void deviceBack(const QString& identifier = kUdid) {
        pelmara->postEvent(N::kDeviceDisconnected);
        pelmara->setDeviceUIID(identifier);
        pelmara->postEvent(N::kDeviceConnected);
        pump();
    }
    bool recordWritten() const { return QNAppDataSettings::loadDic(kUdid).has_value(); }

    std::shared_ptr<FakePelmaraDelegate> pelmara;
    platform::Window window;
    ScriptedAlerts alerts;
    std::shared_ptr<QNFragmentsPanel> panel;
    QList<int> codes;
};

TEST_F(FragmentsPanelFlow, OffersTheTickedAppsFirstAndDisablesEraseNowWithoutTicks) {
    QNFragmentsPanel& p = open();
    ASSERT_EQ(p.appFragmentList().size(), 18);
    EXPECT_EQ(p.appFragmentList()[0]->fragmentID, kWhatsApp);
    EXPECT_EQ(p.tableViewRowCount(), 3u);
    EXPECT_TRUE(p.btnEraseNow->isEnabled());
    auto* row = qobject_cast<QNFragmentTableCellView*>(p.fragmentsTableView->viewAtColumn_row(0, 0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->arrTitle[0]->stringValue(), "WhatsApp(512)");
    EXPECT_EQ(row->arrTitle[3]->stringValue(), "Kik(307)");
    // Unticking both disables Erase now, and it then starts nothing.
    row->arrBtnSelected[0]->click();
    pump();
    EXPECT_TRUE(p.btnEraseNow->isEnabled());
    row->arrBtnSelected[3]->click();
    pump();
    EXPECT_FALSE(p.btnEraseNow->isEnabled());
    eraseNow();
    EXPECT_EQ(pelmara->callCount("restoreWithTaskID"), 0);
    row->arrBtnSelected[3]->click();
    pump();
    EXPECT_TRUE(p.btnEraseNow->isEnabled());
}

// What the panel shows after each order of the restore's events.
TEST_F(FragmentsPanelFlow, EventOrders) {
    enum class Step { Success, Failure, Back, OtherDeviceBack, Stop };
    struct Case {
        const char* what;
        QList<Step> steps;
        QNFragmentsPanel::State state;
        bool record;
    };
    const Case cases[] = {
        {"result, then the device", {Step::Success, Step::Back}, QNFragmentsPanel::State::Done, true},
        {"the device, then the result", {Step::Back, Step::Success}, QNFragmentsPanel::State::Done, true},
        {"failure", {Step::Failure}, QNFragmentsPanel::State::Idle, false},
        {"failure after the device came back", {Step::Back, Step::Failure, Step::Success}, QNFragmentsPanel::State::Idle,
         false},
        {"a late result after Stop", {Step::Stop, Step::Success, Step::Back}, QNFragmentsPanel::State::Idle, false},
        {"another device comes back", {Step::Success, Step::OtherDeviceBack}, QNFragmentsPanel::State::Waiting, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::UserDefaults::standard().removeValue(kUdid);
        pelmara->setDeviceUIID(kUdid);
        model().parse();
        codes.clear();
        alerts.shown.clear();
        QNFragmentsPanel& p = open();
        eraseNow();
        ASSERT_EQ(p.state(), QNFragmentsPanel::State::Restoring);
        EXPECT_EQ(pelmara->callsOf("restoreWithTaskID").last().args.value(0).toLongLong(), p.taskID());
        for (Step step : c.steps) {
            switch (step) {
            case Step::Success: postResult(true); break;
            case Step::Failure: postResult(false, 7); break;
            case Step::Back: deviceBack(); break;
            case Step::OtherDeviceBack: deviceBack(QStringLiteral("another-device")); break;
            case Step::Stop: p.slotStop(); break;
            }
        }
        EXPECT_EQ(p.state(), c.state);
        EXPECT_EQ(p.isRestoreingOrDeleting(), c.state == QNFragmentsPanel::State::Waiting);
        EXPECT_EQ(recordWritten(), c.record);
        QWidget* shown = p.contentStack->currentWidget();
        if (c.state == QNFragmentsPanel::State::Done)
            EXPECT_EQ(shown, p.eraseThoroughly.data());
        else if (c.state == QNFragmentsPanel::State::Waiting)
            EXPECT_EQ(shown, p.nextProcess.data());
        else
            EXPECT_EQ(shown, p.mainView.data());
        if (c.state == QNFragmentsPanel::State::Idle && !c.steps.contains(Step::Stop)) {
            ASSERT_EQ(alerts.shown.size(), 1);
            EXPECT_EQ(alerts.shown[0].informativeText, "Error: 7");
            EXPECT_TRUE(p.btnEraseNow->isEnabled());  // another try
        }
        panel.reset();
        pump();
    }
}

TEST_F(FragmentsPanelFlow, BackDuringARestoreTheDeviceWillNotCancelStaysBusy) {
    QNFragmentsPanel& p = open();
    eraseNow();
    EXPECT_FALSE(p.btnBack->isEnabled());
    pelmara->setCancelBackupRestoreAnswer(false);
    p.slotBack();
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_EQ(p.state(), QNFragmentsPanel::State::Restoring);
    // A second Erase now is refused while the restore runs.
    eraseNow();
    EXPECT_EQ(pelmara->callCount("restoreWithTaskID"), 1);
    pelmara->setCancelBackupRestoreAnswer(true);
    p.slotBack();
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
    EXPECT_FALSE(recordWritten());
}

TEST_F(FragmentsPanelFlow, RowsMadeDuringTheRestoreKeepTheirBoxesDisabled) {
    QNFragmentsPanel& p = open();
    eraseNow();
    p.fragmentsTableView->reloadData();
    pump();
    auto* row = qobject_cast<QNFragmentTableCellView*>(p.fragmentsTableView->viewAtColumn_row(0, 0));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->arrBtnSelected[0]->isEnabled());
    postResult(false, 1);
    EXPECT_TRUE(row->arrBtnSelected[0]->isEnabled());
}

TEST_F(FragmentsPanelFlow, LocatingServiceOnOpensTheWarningInsteadOfErasing) {
    pelmara->setFindiPhoneEnabled(true);
    QNFragmentsPanel& p = open();
    eraseNow();
    EXPECT_EQ(pelmara->callCount("restoreWithTaskID"), 0);
    EXPECT_NE(p.attachedSheet(), nullptr);
    EXPECT_EQ(p.state(), QNFragmentsPanel::State::Idle);
}

TEST_F(FragmentsPanelFlow, DeviceGoneEndsTheIdleAndTheDonePanelButNotTheRestoringOne) {
    QNFragmentsPanel& p = open();
    eraseNow();
    pelmara->postEvent(N::kDeviceDisconnected);
    pump();
    EXPECT_TRUE(codes.isEmpty());
    postResult(true);
    deviceBack();
    ASSERT_EQ(p.state(), QNFragmentsPanel::State::Done);
    pelmara->postEvent(N::kDeviceDisconnected);
    pump();
    EXPECT_EQ(codes, QList<int>{platform::kSheetReturnBack});
}

}  // namespace
