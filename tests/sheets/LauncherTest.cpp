#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/QNToolbarItem.h"
#include "Kestrine/shell/Vellory.h"
#include "SheetsTestSupport.h"
#include "platform/core/Localization.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace sheets_test;
using platform::kSheetReturnBack;
using platform::kSheetReturnContinue;
using platform::kSheetReturnDone;

namespace {

// A feature sheet that records what the launcher does to it.
template <class Interface>
class FakeSheet : public platform::WindowController, public Interface {
public:
    explicit FakeSheet(int backCode = kSheetReturnBack) : backCode_(backCode) {}
    platform::WindowController* sheetWindowController() override { return this; }
    void endAsBack() override {
        ++endAsBackCalls;
        endSheetOnParent(backCode_);
    }
    // The sheet ends itself (done, back, continue); it still touches itself
    // afterwards, as a real controller does.
    void finish(int code) {
        endSheetOnParent(code);
        ++finishedCount;
    }
    bool attached() const { return sheetParent() != nullptr; }

    int endAsBackCalls = 0;
    int finishedCount = 0;

protected:
    QWidget* loadWindow() override { return new QWidget; }

private:
    int backCode_;
};

using FakeFeatureSheet = FakeSheet<QNFeatureSheet>;

class FakeScan : public FakeSheet<QNScanSheet> {
public:
    void setScanTypeArguments(const QStringList& t) override { types = t; }
    void run() override { ++runs; }
    bool isCanncelled() const override { return cancelled; }
    QVariant scanResultList(const QString& type) const override {
        if (cancelWhileReading)
            cancelled = true;
        return lists.value(type);
    }
    qint64 scanResultListCount(const QString& type) const override {
        const QVariant v = lists.value(type);
        return v.isValid() ? v.toStringList().size() : 0;
    }
    QVariant scanResult() const override { return QStringLiteral("whole result"); }

    QStringList types;
    int runs = 0;
    mutable bool cancelled = false;
    bool cancelWhileReading = false;  // Stop pressed between the end and the open
    QMap<QString, QVariant> lists;
};

class FakePrepare : public FakeSheet<QNPrepardEraseDataSheet> {
public:
    FakePrepare(bool fragments, bool flag)
        : FakeSheet(0), fragmentMode(fragments), isDelFiles(flag), datas(std::make_shared<QNBackupDatas>()) {}
    QNBackupDatasRef backupDatas() const override { return datas; }
    bool fragmentMode;
    bool isDelFiles;
    QNBackupDatasRef datas;
};

class FakeEraseData : public FakeSheet<QNEraseDataSheet> {
public:
    FakeEraseData(bool flag, QNBackupDatasRef source) : isDelFiles(flag), dataSource(std::move(source)) {}
    bool isDelFiles;
    QNBackupDatasRef dataSource;
};

class FakePanel : public FakeSheet<QNFragmentsPanelSheet> {
public:
    explicit FakePanel(QNPrivateFragmentItemList list) : items(std::move(list)) {}
    QNPrivateFragmentItemList items;
};

class RecordingAlerts : public platform::AlertPresenter {
public:
    int runModal(const platform::Alert& alert, QWidget*) override {
        ++shown;
        if (auto* label = qobject_cast<platform::Label*>(alert.accessoryView.data()))
            accessoryText = label->stringValue();
        return 0;
    }
    int shown = 0;
    QString accessoryText;
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNPelmaraDelegate::setDefaultPelmaraDelegate(std::make_shared<FakePelmaraDelegate>());
        auto& f = QNFeatureSheetFactories::shared();
        f.makeScanResource = [this] {
            auto s = std::make_shared<FakeScan>();
            scans.push_back(s);
            return s;
        };
        auto maker = [this](QString kind) {
            return [this, kind](const QVariant& list) {
                auto s = std::make_shared<FakeFeatureSheet>();
                opened << kind;
                openedWith << list;
                managers.push_back(s);
                return s;
            };
        };
        f.makeRemoveJunk = maker(QStringLiteral("junk"));
        f.makeRemovePhotos = maker(QStringLiteral("photos"));
        f.makeRemoveLargeFiles = maker(QStringLiteral("large"));
        f.makeRemoveApp = maker(QStringLiteral("apps"));
        f.makeRemoveQuickScan = maker(QStringLiteral("summary"));
        f.isAllParseRemoteDevice = [this] { return quickScan; };

        auto& p = QNPrivateDataSheetFactories::shared();
        p.makePrepardEraseData = [this](bool flag) {
            auto s = std::make_shared<FakePrepare>(false, flag);
            prepares.push_back(s);
            return s;
        };
        p.makePrepardEraseDataForFragments = [this] {
            auto s = std::make_shared<FakePrepare>(true, false);
            prepares.push_back(s);
            return s;
        };
        p.makeEraseData = [this](bool flag, QNBackupDatasRef source) {
            auto s = std::make_shared<FakeEraseData>(flag, source);
            reviews.push_back(s);
            return s;
        };
        p.makeFragmentsPanel = [this](const QNPrivateFragmentItemList& items) {
            auto s = std::make_shared<FakePanel>(items);
            panels.push_back(s);
            return s;
        };
        p.privateFragments = [this] { return fragmentItems; };

        AppDelegateToolbar::Host h;
        h.window = [this] { return &host.window; };
        h.deviceDidConnected = [this] { return connected; };
        h.switchClickFreeSpace = [this] { ++homeShown; };
        launcher = std::make_unique<AppDelegateToolbar>(std::move(h));
        host.window.toolbar()->addWidget(new QWidget);  // the interface file's first item
        launcher->initUI_ToolBar();
        launcher->registerCustomNotifications();
    }

    void TearDown() override {
        launcher.reset();
        scans.clear();
        managers.clear();
        prepares.clear();
        reviews.clear();
        panels.clear();
        pump();
        QNFeatureSheetFactories::shared() = {};
        QNPrivateDataSheetFactories::shared() = {};
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    }

    qint64 index() const { return launcher->mSelectToolBarItemIndex; }
    QString selection() const { return launcher->toolbar()->selectedIdentifier(); }
    int sheetsOnWindow() const { return int(host.window.sheets().size()); }
    // The held sheet as its fake type.
    template <class T, class H>
    static T* as(const std::shared_ptr<H>& held) {
        return dynamic_cast<T*>(held.get());
    }

    HostWindow host;
    bool connected = true;
    bool quickScan = false;
    int homeShown = 0;
    QNPrivateFragmentItemList fragmentItems;
    std::unique_ptr<AppDelegateToolbar> launcher;

    std::vector<std::shared_ptr<FakeScan>> scans;
    std::vector<std::shared_ptr<FakeFeatureSheet>> managers;
    QStringList opened;
    QVariantList openedWith;
    std::vector<std::shared_ptr<FakePrepare>> prepares;
    std::vector<std::shared_ptr<FakeEraseData>> reviews;
    std::vector<std::shared_ptr<FakePanel>> panels;
};

}  // namespace

// ---- Toolbar of the main window ----

TEST_F(LauncherTest, ToolbarHoldsFourItemsAfterTheLeadingOne) {
    QToolBar* bar = host.window.toolbar();
    ASSERT_EQ(bar->actions().size(), 5);
    const QList<QNToolbarItem*> items = launcher->toolbar()->items();
    ASSERT_EQ(items.size(), 4);
    const char* titles[] = {"1ClickFreeUp.title", "eraseAllData.title", "erasePrivateData.title",
                            "erasePrivateFragments.title"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->itemIdentifier(), QString::number(100 + i));
        EXPECT_EQ(items[i]->tag(), 100 + i);
        EXPECT_EQ(bar->widgetForAction(bar->actions().at(i + 1)), items[i]->view());
        EXPECT_EQ(items[i]->barItemTitleField->stringValue(), platform::localizedString(titles[i]));
    }
    EXPECT_EQ(selection(), QStringLiteral("100"));
    EXPECT_EQ(index(), 100);
    EXPECT_EQ(launcher->toolbar()->displayMode(), QNToolbarDisplayMode::IconOnly);
    EXPECT_EQ(launcher->toolbar_itemForItemIdentifier(launcher->toolbar(), QStringLiteral("104"), true), nullptr);
    std::unique_ptr<QNToolbarItem> lower(
        launcher->toolbar_itemForItemIdentifier(launcher->toolbar(), QStringLiteral("101"), true));
    EXPECT_TRUE(lower);
}

TEST_F(LauncherTest, ValidationEnablesExactlyTheFourItems) {
    for (QNToolbarItem* item : launcher->toolbar()->items())
        EXPECT_EQ(launcher->validateToolbarItem(item), std::optional<bool>(true)) << item->itemIdentifier().toStdString();
    QNToolbarItem other(QStringLiteral("104"));
    EXPECT_EQ(launcher->validateToolbarItem(&other), std::optional<bool>(false));
    QNToolbarItem cased(QStringLiteral("10A"));
    EXPECT_EQ(launcher->validateToolbarItem(&cased), std::optional<bool>(false));
}

TEST_F(LauncherTest, Item103IsClickableLikeTheOthers) {
    launcher->toolbar()->validateVisibleItems();
    QNToolbarItem* item = launcher->toolbar()->itemWithIdentifier(QStringLiteral("103"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    host.window.show();
    QTest::mouseClick(item->barItemButton, Qt::LeftButton);
    EXPECT_EQ(selection(), QStringLiteral("103"));
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_TRUE(prepares[0]->fragmentMode);
}

// ---- The switching rule ----

TEST_F(LauncherTest, SwitchingRuleTable) {
    const QString targets[] = {QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("102"),
                               QStringLiteral("103"), QString(""), QString()};
    const qint64 currents[] = {100, 101, 102, 103, 104, 0};
    for (qint64 current : currents) {
        for (const QString& target : targets) {
            launcher->mEraseAllData.reset();
            launcher->mSelectToolBarItemIndex = current;
            bool expected = false;
            if (!target.isEmpty() && target.toLongLong() != current)
                expected = current >= 100 && current <= 103;
            EXPECT_EQ(launcher->toolBarItemIsSwitched(target), expected)
                << "current " << current << " target " << target.toStdString();
        }
    }
}

TEST_F(LauncherTest, LeavingEraseAllClosesItsSheetFirst) {
    GuardRecorder guards;
    launcher->eraseAllData();
    ASSERT_TRUE(launcher->mEraseAllData);
    Vellory* eraseAll = launcher->mEraseAllData.get();
    EXPECT_EQ(index(), 101);
    EXPECT_TRUE(host.window.hasSheet(eraseAll));
    // The toolbar stays usable while the sheet is up.
    for (QNToolbarItem* item : launcher->toolbar()->items())
        EXPECT_TRUE(item->isEnabled());

    // Same item again: nothing.
    EXPECT_FALSE(launcher->toolBarItemIsSwitched(QStringLiteral("101")));
    EXPECT_TRUE(host.window.hasSheet(eraseAll));

    launcher->erasePrivateData();
    EXPECT_FALSE(host.window.hasSheet(eraseAll));
    EXPECT_EQ(selection(), QStringLiteral("102"));
    EXPECT_EQ(index(), 102);
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_FALSE(prepares[0]->isDelFiles);
    EXPECT_TRUE(prepares[0]->attached());
}

TEST_F(LauncherTest, EraseAllEndingSelectsHomeAndLowersItsGuards) {
    auto fake = std::make_shared<FakePelmaraDelegate>();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(fake);
    GuardRecorder guards;
    launcher->eraseAllData();
    Vellory* eraseAll = launcher->mEraseAllData.get();
    eraseAll->doErase();  // as after the confirmation
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd"}));
    // Switching away while the erase waits for the device.
    launcher->clickFreeUpSpace();
    EXPECT_EQ(index(), 100);
    EXPECT_EQ(homeShown, 1);
    EXPECT_FALSE(host.window.hasSheet(eraseAll));
    EXPECT_EQ(guards.posts(), (QStringList{"frdc", "frdd", "ardd", "ardc"}));
}

TEST_F(LauncherTest, ReclickingTheSelectedItem) {
    launcher->clickFreeUpSpace();
    EXPECT_EQ(homeShown, 0) << "100 is already selected";
    launcher->clickJunkFiles();
    launcher->clickFreeUpSpace();
    EXPECT_EQ(homeShown, 0);
    EXPECT_TRUE(scans[0]->attached()) << "a sheet from the home view stays";

    launcher->eraseAllData();
    launcher->eraseAllData();
    EXPECT_EQ(index(), 101);

    launcher->erasePrivateData();  // closes erase-all, opens the backup sheet
    ASSERT_EQ(prepares.size(), 1u);
    launcher->erasePrivateData();  // selected and a backup sheet is held: nothing
    EXPECT_EQ(prepares.size(), 1u);
    prepares[0]->finish(0);  // Back: selects 100, the sheet stays held
    EXPECT_EQ(index(), 100);
    EXPECT_TRUE(launcher->mPrepareEraseData);
}

TEST_F(LauncherTest, EveryActionIsInertWithoutADevice) {
    connected = false;
    RecordingAlerts alerts;
    platform::AlertPresenter::setShared(&alerts);
    const std::pair<const char*, void (AppDelegateToolbar::*)()> actions[] = {
        {"clickFreeUpSpace", &AppDelegateToolbar::clickFreeUpSpace},
        {"eraseAllData", &AppDelegateToolbar::eraseAllData},
        {"erasePrivateData", &AppDelegateToolbar::erasePrivateData},
        {"erasePrivateFragments", &AppDelegateToolbar::erasePrivateFragments},
        {"eraseDeletedFiles", &AppDelegateToolbar::eraseDeletedFiles},
        {"clickJunkFiles", &AppDelegateToolbar::clickJunkFiles},
        {"clickTempFiles", &AppDelegateToolbar::clickTempFiles},
        {"clickPhotos", &AppDelegateToolbar::clickPhotos},
        {"clickLargeFiles", &AppDelegateToolbar::clickLargeFiles},
        {"clickApps", &AppDelegateToolbar::clickApps},
        {"clickQuickScan", &AppDelegateToolbar::clickQuickScan},
    };
    for (qint64 start : {100, 102}) {
        launcher->selectToolbarItem(QString::number(start));
        for (const auto& [name, action] : actions) {
            (launcher.get()->*action)();
            pump();
            EXPECT_EQ(index(), start) << name;
            EXPECT_EQ(selection(), QString::number(start)) << name;
        }
    }
    // Also through the toolbar's own buttons.
    host.window.show();
    for (QNToolbarItem* item : launcher->toolbar()->items())
        QTest::mouseClick(item->barItemButton, Qt::LeftButton);
    platform::AlertPresenter::setShared(nullptr);
    EXPECT_EQ(sheetsOnWindow(), 0);
    EXPECT_TRUE(scans.empty());
    EXPECT_TRUE(prepares.empty());
    EXPECT_FALSE(launcher->mEraseAllData);
    EXPECT_EQ(homeShown, 0);
    EXPECT_EQ(alerts.shown, 0);
}

TEST_F(LauncherTest, HomeButtonsLaunchTheirScans) {
    const std::pair<void (AppDelegateToolbar::*)(), QStringList> cases[] = {
        {&AppDelegateToolbar::clickJunkFiles, {"JunkFiles"}},
        {&AppDelegateToolbar::clickPhotos, {"Photos"}},
        {&AppDelegateToolbar::clickLargeFiles, {"LargeFiles"}},
        {&AppDelegateToolbar::clickApps, {"Apps"}},
        {&AppDelegateToolbar::clickQuickScan, {"JunkFiles", "TempFiles", "Photos", "LargeFiles", "Apps"}},
    };
    for (const auto& [action, types] : cases) {
        (launcher.get()->*action)();
        ASSERT_FALSE(scans.empty());
        EXPECT_EQ(scans.back()->types, types);
        EXPECT_EQ(scans.back()->runs, 1);
        EXPECT_TRUE(scans.back()->attached());
    }
    // Each new scan ended the one before (as its Stop would) before dropping it.
    for (size_t i = 0; i + 1 < scans.size(); ++i) {
        EXPECT_EQ(scans[i]->endAsBackCalls, 1);
        EXPECT_FALSE(scans[i]->attached());
    }
    EXPECT_EQ(sheetsOnWindow(), 1);
    EXPECT_EQ(index(), 100);
}

TEST_F(LauncherTest, TempFilesShowsItsExplanationAndScansNothing) {
    RecordingAlerts alerts;
    platform::AlertPresenter::setShared(&alerts);
    launcher->clickTempFiles();
    platform::AlertPresenter::setShared(nullptr);
    EXPECT_EQ(alerts.shown, 1);
    EXPECT_EQ(alerts.accessoryText, platform::localizedString(QStringLiteral("tempFiles.tooltips")));
    EXPECT_TRUE(scans.empty());
}

// ---- Scan stop notifications ----

TEST_F(LauncherTest, StopNotificationGatingTable) {
    struct Type {
        const char* stop;
        const char* type;
        const char* opens;
    };
    const Type types[] = {{"StopJunkFiles", "JunkFiles", "junk"},
                          {"StopPhotos", "Photos", "photos"},
                          {"StopLargeFiles", "LargeFiles", "large"},
                          {"StopApps", "Apps", "apps"}};
    for (const auto& t : types) {
        for (bool cancelled : {false, true}) {
            for (bool quick : {false, true}) {
                // 0: two entries, 1: empty list, 2: no list at all (nil).
                for (int listKind : {0, 1, 2}) {
                    const bool empty = listKind != 0;
                    opened.clear();
                    openedWith.clear();
                    launcher->clickJunkFiles();
                    FakeScan* scan = scans.back().get();
                    quickScan = quick;
                    scan->cancelled = cancelled;
                    const QVariant list = listKind == 2   ? QVariant()
                                          : listKind == 1 ? QVariant(QStringList{})
                                                          : QVariant(QStringList{"a", "b"});
                    if (listKind != 2)
                        scan->lists.insert(QString::fromLatin1(t.type), list);

                    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(t.stop),
                                                                       static_cast<QNScanSheet*>(scan));
                    EXPECT_TRUE(scan->attached()) << "handled on a later main-thread turn";
                    pump();

                    const bool acts = !cancelled && !quick;
                    const bool opens = acts && (!empty || QString::fromLatin1(t.type) != "JunkFiles");
                    const std::string where = std::string(t.stop) + (cancelled ? " cancelled" : "") +
                                              (quick ? " quick" : "") + (listKind == 1 ? " empty" : listKind == 2 ? " nil" : "");
                    EXPECT_EQ(scan->attached(), !acts) << where;
                    EXPECT_EQ(opened, opens ? QStringList{t.opens} : QStringList{}) << where;
                    if (opens) {
                        EXPECT_EQ(openedWith.value(0), list) << where;
                        EXPECT_TRUE(managers.back()->attached()) << where;
                    }
                    // Tidy up for the next case.
                    for (auto& m : managers)
                        m->endSheetOnParent(kSheetReturnBack);
                    scan->endSheetOnParent(kSheetReturnBack);
                }
            }
        }
    }
}

TEST_F(LauncherTest, QuickScanStopOpensTheSummaryOnly) {
    for (bool cancelled : {false, true}) {
        for (bool quick : {false, true}) {
            opened.clear();
            openedWith.clear();
            launcher->clickQuickScan();
            FakeScan* scan = scans.back().get();
            quickScan = quick;
            scan->cancelled = cancelled;
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("BeginRemoteStop"),
                                                               static_cast<platform::WindowController*>(scan));
            pump();
            const bool opens = !cancelled && quick;
            EXPECT_EQ(opened, opens ? QStringList{"summary"} : QStringList{}) << cancelled << quick;
            EXPECT_EQ(scan->attached(), !opens);
            if (opens) { {
                EXPECT_EQ(openedWith.value(0), QVariant(QStringLiteral("whole result")));
            }
            }
            for (auto& m : managers)
                m->endSheetOnParent(kSheetReturnBack);
            scan->endSheetOnParent(kSheetReturnBack);
        }
    }
}

TEST_F(LauncherTest, SummaryScanAgainStartsANewQuickScanWhileConnected) {
    quickScan = true;
    for (int code : {kSheetReturnContinue, kSheetReturnBack, kSheetReturnDone}) {
        for (bool stillConnected : {true, false}) {
            connected = true;
            launcher->clickQuickScan();
            const size_t before = scans.size();
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("BeginRemoteStop"),
                                                               static_cast<QNScanSheet*>(scans.back().get()));
            pump();
            ASSERT_TRUE(launcher->removeQuickScan);
            connected = stillConnected;
            dynamic_cast<FakeFeatureSheet*>(launcher->removeQuickScan.get())->finish(code);
            EXPECT_EQ(scans.size(), before) << "deferred";
            pump();
            const bool again = code == kSheetReturnContinue && stillConnected;
            EXPECT_EQ(scans.size(), before + (again ? 1 : 0)) << code << stillConnected;
            if (again) {
                EXPECT_EQ(scans.back()->types.size(), 5);
            }
        }
    }
}

// Results of a scan stopped while the handler runs are never shown.
TEST_F(LauncherTest, ScanCancelledAfterItsSheetEndedOpensNothing) {
    launcher->clickLargeFiles();
    FakeScan* scan = scans.back().get();
    scan->lists.insert(QStringLiteral("LargeFiles"), QStringList{"x"});
    scan->cancelWhileReading = true;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("StopLargeFiles"),
                                                       static_cast<QNScanSheet*>(scan));
    pump();
    EXPECT_FALSE(scan->attached()) << "ended before the cancellation";
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(launcher->mRemoveLargeFiles);
}

TEST_F(LauncherTest, FailureWhileOpeningTheJunkCleanerIsContained) {
    QNFeatureSheetFactories::shared().makeRemoveJunk = [](const QVariant&) -> std::shared_ptr<QNFeatureSheet> {
        throw std::runtime_error("no window");
    };
    launcher->clickJunkFiles();
    FakeScan* scan = scans.back().get();
    scan->lists.insert(QStringLiteral("JunkFiles"), QStringList{"a"});
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("StopJunkFiles"), static_cast<QNScanSheet*>(scan));
    pump();
    EXPECT_FALSE(scan->attached()) << "the scan sheet was ended before";
    EXPECT_FALSE(launcher->mRemoveJunk);
    EXPECT_EQ(sheetsOnWindow(), 0);
}

TEST_F(LauncherTest, StopFromAnotherScanIsIgnored) {
    launcher->clickPhotos();
    FakeScan stranger;
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("StopPhotos"),
                                                       static_cast<QNScanSheet*>(&stranger));
    pump();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(scans.back()->attached());
}

TEST_F(LauncherTest, AfterUnregisteringStopsAreNotHeard) {
    launcher->clickApps();
    launcher->unregisterCustomNotifications();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("StopApps"),
                                                       static_cast<QNScanSheet*>(scans.back().get()));
    pump();
    EXPECT_TRUE(opened.isEmpty());
}

// ---- Chaining of the private-data and fragment sheets ----

TEST_F(LauncherTest, PrivateDataChainingTable) {
    struct Case {
        const char* what;
        bool deletedFiles;
        int backupCode;
        std::optional<int> reviewCode;  // when a review sheet opens
        bool reviewOpens;
        qint64 indexAfter;
        bool freshFlow;
    };
    const Case cases[] = {
        {"back on backup", false, 0, std::nullopt, false, 100, false},
        {"backup done, review done", false, kSheetReturnContinue, kSheetReturnDone, true, 102, true},
        {"backup done, review back", false, kSheetReturnContinue, kSheetReturnBack, true, 100, false},
        {"deleted files, review done", true, kSheetReturnContinue, kSheetReturnDone, true, 102, true},
    };
    for (const auto& c : cases) {
        prepares.clear();
        reviews.clear();
        launcher->selectToolbarItem(QStringLiteral("100"));
        launcher->mPrepareEraseData.reset();
        if (c.deletedFiles)
            launcher->eraseDeletedFiles();
        else
            launcher->erasePrivateData();
        ASSERT_EQ(prepares.size(), 1u) << c.what;
        EXPECT_EQ(prepares[0]->isDelFiles, c.deletedFiles) << c.what;
        std::weak_ptr<FakePrepare> firstBackup = prepares[0];
        const QNBackupDatasRef datas = prepares[0]->datas;
        if (c.deletedFiles)
            launcher->selectToolbarItem(QStringLiteral("102"));  // as the interface file's entry leaves it

        prepares[0]->finish(c.backupCode);
        EXPECT_TRUE(reviews.empty()) << "opened on a later turn: " << c.what;
        pump();
        ASSERT_EQ(reviews.size(), c.reviewOpens ? 1u : 0u) << c.what;
        if (!c.reviewOpens) {
            EXPECT_EQ(index(), c.indexAfter) << c.what;
            EXPECT_TRUE(launcher->mPrepareEraseData) << "stays held: " << c.what;
            continue;
        }
        EXPECT_EQ(reviews[0]->dataSource, datas) << "the very same result: " << c.what;
        EXPECT_EQ(reviews[0]->isDelFiles, c.deletedFiles) << c.what;
        std::weak_ptr<FakeEraseData> review = reviews[0];
        prepares.clear();

        reviews[0]->finish(*c.reviewCode);
        reviews.clear();
        EXPECT_FALSE(launcher->mPrepareEraseData) << c.what;
        EXPECT_FALSE(launcher->mEraseData) << c.what;
        EXPECT_FALSE(review.expired()) << "not released inside its own completion: " << c.what;
        EXPECT_EQ(review.lock()->finishedCount, 1);
        pump();
        EXPECT_TRUE(review.expired()) << c.what;
        EXPECT_TRUE(firstBackup.expired()) << c.what;
        EXPECT_EQ(index(), c.indexAfter) << c.what;
        ASSERT_EQ(prepares.size(), c.freshFlow ? 1u : 0u) << c.what;
        if (c.freshFlow) {
            EXPECT_FALSE(prepares[0]->isDelFiles) << "a fresh flow never has the flag: " << c.what;
            EXPECT_FALSE(prepares[0]->fragmentMode);
            EXPECT_TRUE(prepares[0]->attached());
        }
    }
}

TEST_F(LauncherTest, FragmentChainingTable) {
    struct Case {
        const char* what;
        int backupCode;
        std::optional<int> panelCode;
        qint64 indexAfter;
        bool freshFlow;
    };
    const Case cases[] = {
        {"back on backup", 0, std::nullopt, 100, false},
        {"panel done", kSheetReturnContinue, kSheetReturnDone, 103, true},
        {"panel back", kSheetReturnContinue, kSheetReturnBack, 100, false},
    };
    fragmentItems = {nullptr, nullptr, nullptr};
    for (const auto& c : cases) {
        prepares.clear();
        panels.clear();
        launcher->selectToolbarItem(QStringLiteral("100"));
        launcher->mPrepareEraseData.reset();
        launcher->erasePrivateFragments();
        ASSERT_EQ(prepares.size(), 1u);
        EXPECT_TRUE(prepares[0]->fragmentMode);
        EXPECT_EQ(index(), 103);
        prepares[0]->finish(c.backupCode);
        pump();
        if (!c.panelCode) { {
            EXPECT_TRUE(panels.empty());
        }
            EXPECT_EQ(index(), c.indexAfter) << c.what;
            continue;
        }
        ASSERT_EQ(panels.size(), 1u) << c.what;
        EXPECT_EQ(panels[0]->items.size(), 3);
        prepares.clear();
        std::weak_ptr<FakePanel> panel = panels[0];
        panels[0]->finish(*c.panelCode);
        panels.clear();
        EXPECT_FALSE(launcher->mFragmentsPanel);
        EXPECT_FALSE(launcher->mPrepareEraseData);
        pump();
        EXPECT_TRUE(panel.expired());
        EXPECT_EQ(index(), c.indexAfter) << c.what;
        ASSERT_EQ(prepares.size(), c.freshFlow ? 1u : 0u) << c.what;
        if (c.freshFlow) {
            EXPECT_TRUE(prepares[0]->fragmentMode);
        }
    }
}

// A flow replaced while its sheet is still up: the old sheet is ended first
// (its completion no longer acts) and only then released.
TEST_F(LauncherTest, ReplacedAttachedSheetIsEndedBeforeRelease) {
    launcher->erasePrivateData();
    std::weak_ptr<FakePrepare> first = prepares[0];
    launcher->clickFreeUpSpace();  // 102 -> 100; the backup sheet stays up
    EXPECT_TRUE(prepares[0]->attached());
    launcher->erasePrivateData();  // 100 -> 102: a new flow
    EXPECT_EQ(prepares[0]->endAsBackCalls, 1);
    EXPECT_FALSE(prepares[0]->attached());
    EXPECT_EQ(index(), 102) << "the old sheet's 0 did not select 100";
    ASSERT_EQ(prepares.size(), 2u);
    EXPECT_TRUE(prepares[1]->attached());
    EXPECT_EQ(host.window.attachedSheet(), prepares[1].get()) << "not queued behind the old one";
    prepares.erase(prepares.begin());
    pump();
    EXPECT_TRUE(first.expired());
}

TEST_F(LauncherTest, EraseAllReturnCodes) {
    for (int code : {kSheetReturnDone, kSheetReturnBack}) {
        launcher->selectToolbarItem(QStringLiteral("100"));
        launcher->eraseAllData();
        ASSERT_TRUE(launcher->mEraseAllData);
        host.window.endSheet(launcher->mEraseAllData.get(), code);
        EXPECT_EQ(index(), code == kSheetReturnDone ? 100 : 101);
    }
}
