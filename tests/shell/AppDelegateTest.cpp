#include "Kestrine/shell/AppDelegate.h"
#include "Kestrine/shell/AppDelegateToolbar.h"
#include "Kestrine/shell/KestrineMainMenu.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "Kestrine/shell/QNRingProgressBarView.h"
#include "Kestrine/shell/QNToolbar.h"
#include "ShellTestSupport.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/Updater.h"
#include "platform/data/TemporaryDirectory.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/ShowsWholeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr quint64 GiB = 1024ull * 1024 * 1024;

// A launched application delegate over a fake device framework, without the
// event loop: events are posted by the fake and the main queue is drained.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
        device = std::make_shared<FakePelmaraDelegate>();
        device->setDeviceUIID(QStringLiteral("00008030-001A2B3C4D5E"));
        QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
        window = std::make_unique<platform::Window>();
        app = std::make_unique<AppDelegate>(window.get());
        app->setStartsTimerWorker(false);
        app->setExitHandler([this](int status) { exits.push_back(status); });
        app->setQuitHandler([this] { ++quits; });
        reselected = std::make_unique<QSignalSpy>(app.get(), &AppDelegate::toolbarItemReselected);
    }
    void TearDown() override
    {
        reselected.reset();
        app.reset();
        window.reset();
        platform::dispatch::drainMainQueue();
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNPelmaraSettings::defaultPelmaraSettings()->clear();
    }

    void launch()
    {
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
    }
    void post(const QString& event)
    {
        if (event == QLatin1String("frdd"))
            QNCommonUtilities::postForbiddenRevcDeviceDisconnected();
        else if (event == QLatin1String("ardd"))
            QNCommonUtilities::postAllowRevcDeviceDisconnected();
        else
            device->postEvent(event);
        platform::dispatch::drainMainQueue();
    }
    QWidget* content() const { return window->contentView(); }
    QString selectedItem() { return app->toolbarHalf().toolbar()->selectedIdentifier(); }

    std::shared_ptr<FakePelmaraDelegate> device;
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<QSignalSpy> reselected;
    std::vector<int> exits;
    int quits = 0;
};

TEST_F(ShellFixture, StartsOnTheConnectViewAsDelegateAndSendsTheLaunchCallOnce)
{
    launch();
    EXPECT_EQ(content(), app->connectIOSView.data());
    EXPECT_EQ(window->delegate(), app.get());
    EXPECT_FALSE(app->deviceWillConnected());
    EXPECT_FALSE(app->deviceDidConnected());
    EXPECT_EQ(device->callCount(QStringLiteral("applicationDidFinishLaunching")), 1);
    EXPECT_EQ(app->pelmaraDelegate(), device);
    EXPECT_EQ(selectedItem(), QStringLiteral("100"));
}

TEST_F(ShellFixture, EventsAreObservedBeforeTheLaunchCallSoEarlyEventsCount)
{
    device->setHook(QStringLiteral("applicationDidFinishLaunching"),
                    [this](const FakePelmaraDelegate::Call&) { device->postEvent(QStringLiteral("ddcd")); });
    launch();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(content(), app->click1FreeSpace.data());
    EXPECT_TRUE(app->deviceDidConnected());
}

// One row: events in order, then the content view and the flags.
struct StateCase {
    const char* name;
    QStringList events;
    const char* view;  // "connect", "connecting", "trust", "home", "recognised"
    bool willConnect;
    bool didConnect;
    bool guard;
    int reselections;  // disconnections that sent the toolbar back to "100"
};

class StateTable : public ShellFixture, public ::testing::WithParamInterface<StateCase> {};

QWidget* viewNamed(AppDelegate& app, const QString& name)
{
    if (name == QLatin1String("connect"))
        return app.connectIOSView;
    if (name == QLatin1String("connecting"))
        return app.connectingDevice;
    if (name == QLatin1String("trust"))
        return app.deviceTrustView;
    if (name == QLatin1String("home"))
        return app.click1FreeSpace;
    return app.deviceRecognizedView;
}

TEST_P(StateTable, EventsSwitchViewsAndFlags)
{
    launch();
    const StateCase& c = GetParam();
    for (const QString& event : c.events) {
        if (event == QLatin1String("jumpRecognize"))
            app->slotJumpRecognize();
        else if (event == QLatin1String("jumpConn"))
            app->slotJumpConnView();
        else
            post(event);
    }
    EXPECT_EQ(content(), viewNamed(*app, QString::fromLatin1(c.view)));
    EXPECT_EQ(app->deviceWillConnected(), c.willConnect);
    EXPECT_EQ(app->deviceDidConnected(), c.didConnect);
    EXPECT_EQ(app->isForbiddenRevcDeviceDisconnected(), c.guard);
    EXPECT_EQ(reselected->count(), c.reselections);
}

INSTANTIATE_TEST_SUITE_P(Events, StateTable, ::testing::Values(
    StateCase{"connecting", {"dwcg"}, "connecting", true, false, false, 0},
    StateCase{"connected", {"dwcg", "ddcd"}, "home", false, true, false, 0},
    StateCase{"connectedWithoutConnecting", {"ddcd"}, "home", false, true, false, 0},
    StateCase{"notTrusted", {"dwcg", "dint"}, "trust", true, false, false, 0},
    StateCase{"notTrustedAlone", {"dint"}, "trust", false, false, false, 0},
    StateCase{"notTrustedThenConnected", {"dint", "ddcd"}, "home", false, true, false, 0},
    StateCase{"disconnected", {"dwcg", "ddcd", "dddd"}, "connect", false, false, false, 1},
    StateCase{"disconnectKeepsWillConnect", {"dwcg", "dddd"}, "connect", true, false, false, 1},
    StateCase{"disconnectUnderGuard", {"ddcd", "frdd", "dddd"}, "connect", false, false, true, 0},
    StateCase{"guardLifted", {"ddcd", "frdd", "dddd", "ddcd", "ardd", "dddd"}, "connect", false, false, false, 1},
    StateCase{"guardAloneChangesNoView", {"ddcd", "frdd"}, "home", false, true, true, 0},
    StateCase{"recognisedHelp", {"jumpRecognize"}, "recognised", false, false, false, 0},
    StateCase{"backFromHelp", {"jumpRecognize", "jumpConn"}, "connect", false, false, false, 0},
    StateCase{"eventsActFromAnyView", {"jumpRecognize", "dwcg"}, "connecting", true, false, false, 0},
    StateCase{"companionGuardsDoNothing", {"ddcd", "frdc", "ardc"}, "home", false, true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellFixture, DisconnectWithoutGuardReturnsTheToolbarToHome)
{
    launch();
    post(QStringLiteral("ddcd"));
    app->toolbarHalf().selectToolbarItem(QStringLiteral("102"));
    ASSERT_EQ(selectedItem(), QStringLiteral("102"));
    post(QStringLiteral("dddd"));
    EXPECT_EQ(selectedItem(), QStringLiteral("100"));
    EXPECT_EQ(app->toolbarHalf().mSelectToolBarItemIndex, 100);
}

TEST_F(ShellFixture, DisconnectUnderGuardKeepsTheToolbarSelection)
{
    launch();
    post(QStringLiteral("ddcd"));
    app->toolbarHalf().selectToolbarItem(QStringLiteral("102"));
    post(QStringLiteral("frdd"));
    post(QStringLiteral("dddd"));
    EXPECT_EQ(content(), app->connectIOSView.data());
    EXPECT_FALSE(app->deviceDidConnected());
    EXPECT_EQ(selectedItem(), QStringLiteral("102"));
    EXPECT_EQ(app->toolbarHalf().mSelectToolBarItemIndex, 102);
}

TEST_F(ShellFixture, EventsFromAWorkerThreadAreHandledOnTheMainThread)
{
    launch();
    std::atomic<bool> posted{false};
    platform::dispatch::globalAsync([this, &posted] {
        device->postEvent(QStringLiteral("dwcg"));
        posted = true;
    });
    platform::dispatch::waitForGlobalQueue();
    ASSERT_TRUE(posted);
    EXPECT_FALSE(app->deviceWillConnected());  // not before the main thread runs it
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(app->deviceWillConnected());
    EXPECT_EQ(content(), app->connectingDevice.data());
}

// ---- trust poll ----

TEST_F(ShellFixture, TrustPollFinishesAConnectionOnlyFromTheTrustView)
{
    launch();
    device->setTrusted(true);
    post(QStringLiteral("dwcg"));
    app->mainThreadMonitorTrustDevice();  // connecting view: nothing
    EXPECT_FALSE(app->deviceDidConnected());
    post(QStringLiteral("dint"));
    device->setTrusted(false);
    app->mainThreadMonitorTrustDevice();  // not trusted yet
    EXPECT_EQ(content(), app->deviceTrustView.data());
    device->setTrusted(true);
    app->monitorTrustDevice(nullptr);     // the worker's tick hops to the main thread
    EXPECT_FALSE(app->deviceDidConnected());
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(content(), app->click1FreeSpace.data());
    EXPECT_TRUE(app->deviceDidConnected());
    EXPECT_FALSE(app->deviceWillConnected());
}

TEST_F(ShellFixture, TrustPollNeverLeavesATrustViewReachedWithoutConnecting)
{
    launch();
    device->setTrusted(true);
    post(QStringLiteral("dint"));
    app->mainThreadMonitorTrustDevice();
    EXPECT_EQ(content(), app->deviceTrustView.data());
    EXPECT_FALSE(app->deviceDidConnected());
}

TEST_F(ShellFixture, TrustPollWithoutDeviceFrameworkDoesNothing)
{
    launch();
    post(QStringLiteral("dwcg"));
    post(QStringLiteral("dint"));
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    app->mainThreadMonitorTrustDevice();
    EXPECT_EQ(content(), app->deviceTrustView.data());
}

// ---- disk usage ----

struct DiskCase {
    const char* name;
    QVariantMap info;
    const char* total;
    const char* used;
    const char* free;
    int ring;
    const char* device;
};

class DiskFigures : public ShellFixture, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskFigures, LabelsAndRing)
{
    const DiskCase& c = GetParam();
    launch();
    app->mLabelDeviceInfo->setStringValue(QStringLiteral("unchanged"));
    device->setDeviceInfo(c.info);
    post(QStringLiteral("ddcd"));
    EXPECT_EQ(app->mLabelTotal->stringValue(), QString::fromUtf8(c.total));
    EXPECT_EQ(app->mLabelUsed->stringValue(), QString::fromUtf8(c.used));
    EXPECT_EQ(app->mLabelFree->stringValue(), QString::fromUtf8(c.free));
    EXPECT_EQ(app->mRingProgressBar->progress(), c.ring);
    EXPECT_EQ(app->mLabelDeviceInfo->stringValue(), QString::fromUtf8(c.device));
}

QVariantMap disk(quint64 system, quint64 total, quint64 available, const char* name = "", const char* model = "")
{
    QVariantMap info{{"TotalSystemCapacity", system}, {"TotalDiskCapacity", total}, {"AmountDataAvailable", available}};
    if (*name)
        info.insert(QStringLiteral("DeviceName"), QString::fromUtf8(name));
    if (*model)
        info.insert(QStringLiteral("MarketingName"), QString::fromUtf8(model));
    return info;
}

INSTANTIATE_TEST_SUITE_P(Table, DiskFigures, ::testing::Values(
    DiskCase{"zeroTotal", disk(0, 0, 0, "Anna's phone"), "0B Total", "0B Used", "0B Available", 0, "Anna's phone"},
    // No name and no model: the line is cleared, never left at an earlier device's name.
    DiskCase{"missingKeys", QVariantMap{}, "0B Total", "0B Used", "0B Available", 0, ""},
    DiskCase{"threeQuarters", disk(16 * GiB, 48 * GiB, 16 * GiB, "Anna's phone", "iPhone 12"),
             "64GB Total", "48GB Used", "16GB Available", 75, "Anna's phone(iPhone 12)"},
    DiskCase{"truncatedNotRounded", disk(0, 1000, 1, "", "iPhone SE"), "1000B Total", "999B Used", "1B Available", 99,
             "(iPhone SE)"},
    DiskCase{"freeAboveTotal", disk(GiB, 9 * GiB, 12 * GiB, "Phone"), "10GB Total", "0B Used", "12GB Available", 0,
             "Phone"},
    DiskCase{"allFree", disk(0, 8 * GiB, 8 * GiB), "8GB Total", "0B Used", "8GB Available", 0, ""},
    DiskCase{"full", disk(GiB, 7 * GiB, 0), "8GB Total", "8GB Used", "0B Available", 100, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A long device name is shown whole: it wraps onto a second line.
TEST_F(ShellFixture, ALongDeviceNameIsShownWhole)
{
    launch();
    window->show();
    const char* names[] = {"Anna's phone", "Alexandra's work iPhone for the office", "Büro-iPhone von Maximilian Mustermann"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        device->setDeviceInfo(disk(GiB, 31 * GiB, 4 * GiB, name, "iPhone 13 Pro Max"));
        post(QStringLiteral("ddcd"));
        QCoreApplication::processEvents();
        EXPECT_EQ(app->mLabelDeviceInfo->stringValue(), QString::fromUtf8(name) + "(iPhone 13 Pro Max)");
        EXPECT_TRUE(showsWholeText(*app->mLabelDeviceInfo));
        post(QStringLiteral("dddd"));
    }
}

TEST_F(ShellFixture, DiskLabelsUseTheSecondaryColourAndTheirSizes)
{
    launch();
    device->setDeviceInfo(disk(GiB, 31 * GiB, 4 * GiB, "Phone", "iPhone 13"));
    post(QStringLiteral("ddcd"));
    const std::pair<platform::Label*, int> labels[] = {
        {app->mLabelTotal, 14}, {app->mLabelUsed, 12}, {app->mLabelFree, 12}, {app->mLabelDeviceInfo, 12}};
    for (const auto& [label, size] : labels) {
        const platform::TextAttributes a = label->attributedStringValue().attributesAt(0);
        ASSERT_TRUE(a.font && a.foregroundColor) << label->objectName().toStdString();
        EXPECT_EQ(a.font->pixelSize(), size) << label->objectName().toStdString();
        EXPECT_EQ(*a.foregroundColor, QNCommonUtilities::attachedColor());
    }
}

TEST_F(ShellFixture, NoDeviceFrameworkKeepsTheDiskTexts)
{
    launch();
    device->setDeviceInfo(disk(0, 8 * GiB, 2 * GiB));
    post(QStringLiteral("ddcd"));
    const QString before = app->mLabelTotal->stringValue();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    app->updateDiskInfoUI();
    EXPECT_EQ(app->mLabelTotal->stringValue(), before);
    EXPECT_EQ(app->mRingProgressBar->progress(), 75);
}

// ---- start-up texts ----

TEST_F(ShellFixture, ContentViewTextsComeFromTheirKeys)
{
    launch();
    Ui::MainWindow* ui = app->ui();
    (void)ui;
    const auto text = [](const char* key) { return platform::localizedString(QString::fromLatin1(key)); };
    EXPECT_NE(text("quickScan.title"), QStringLiteral("quickScan.title"));  // English texts are installed
    EXPECT_EQ(app->btnQuickScan->attributedTitle().string(), text("quickScan.title"));
    EXPECT_EQ(*app->btnQuickScan->attributedTitle().attributesAt(0).foregroundColor, QColor(Qt::white));
    EXPECT_EQ(app->btnJunk->attributedTitle().string(), text("junkFiles.title"));
    EXPECT_EQ(app->btnApps->attributedTitle().string(), text("apps.title"));
    auto* connNote = app->connectIOSView->findChild<platform::Label*>(QStringLiteral("labelConnNote"));
    ASSERT_NE(connNote, nullptr);
    EXPECT_EQ(connNote->stringValue(), text("connectDev2PC.note.text") + QLatin1Char(':'));
    EXPECT_FALSE(connNote->isSelectable());
    auto* trustTitle = app->deviceTrustView->findChild<platform::Label*>(QStringLiteral("txtTrustTitle"));
    ASSERT_NE(trustTitle, nullptr);
    EXPECT_EQ(trustTitle->attributedStringValue().attributesAt(0).font->pixelSize(), 32);
    auto* step = app->deviceRecognizedView->findChild<platform::Label*>(QStringLiteral("labelRecSn2"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->stringValue(), QStringLiteral("2"));
    EXPECT_EQ(*step->attributedStringValue().attributesAt(0).foregroundColor, QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
    auto* connecting = app->connectingDevice->findChild<platform::Label*>(QStringLiteral("connectingTooltips"));
    ASSERT_NE(connecting, nullptr);
    EXPECT_EQ(connecting->stringValue(), text("connectingDev.text"));
}

// ---- termination, password restore ----

struct RestoreCase {
    const char* name;
    bool encrypted;
    const char* rememberedId;
    const char* password;
    const char* attachedId;  // nullptr: no device attached
    bool restores;
};

class PasswordRestore : public ShellFixture, public ::testing::WithParamInterface<RestoreCase> {
protected:
    void arrange()
    {
        const RestoreCase& c = GetParam();
        device->setDeviceUIID(c.attachedId ? QString::fromLatin1(c.attachedId) : QString());
        QNPelmaraSettings* s = QNPelmaraSettings::defaultPelmaraSettings();
        s->setITunesBackupIsEncrypted(c.encrypted);
        s->setITunesBackupUIID(QString::fromLatin1(c.rememberedId));
        s->setITunesBackupEncryptedPWD(QString::fromLatin1(c.password));
    }
    void expectRestore()
    {
        const auto calls = device->callsOf(QStringLiteral("changeBackupPassword"));
        if (!GetParam().restores) {
            EXPECT_TRUE(calls.isEmpty());
            return;
        }
        ASSERT_EQ(calls.size(), 1);
        ASSERT_GE(calls[0].args.size(), 2);
        EXPECT_TRUE(calls[0].args[0].toString().isNull());
        EXPECT_EQ(calls[0].args[1].toString(), QString::fromLatin1(GetParam().password));
        // The record stays as it was.
        EXPECT_TRUE(QNPelmaraSettings::defaultPelmaraSettings()->iTunesBackupIsEncrypted());
    }
};

TEST_P(PasswordRestore, AtQuit)
{
    launch();
    arrange();
    app->terminate();
    expectRestore();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(exits.empty());
}

TEST_P(PasswordRestore, AtWindowClose)
{
    launch();
    window->show();
    arrange();
    window->close();
    expectRestore();
    EXPECT_EQ(exits, std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordRestore, ::testing::Values(
    RestoreCase{"sameDevice", true, "00008030-001A2B3C4D5E", "s3cret", "00008030-001A2B3C4D5E", true},
    RestoreCase{"caseDiffers", true, "00008030-001a2b3c4d5e", "s3cret", "00008030-001A2B3C4D5E", true},
    RestoreCase{"otherDevice", true, "00008030-FFFFFFFFFFFF", "s3cret", "00008030-001A2B3C4D5E", false},
    RestoreCase{"noDevice", true, "00008030-001A2B3C4D5E", "s3cret", nullptr, false},
    RestoreCase{"notTurnedOff", false, "00008030-001A2B3C4D5E", "s3cret", "00008030-001A2B3C4D5E", false},
    RestoreCase{"noPassword", true, "00008030-001A2B3C4D5E", "", "00008030-001A2B3C4D5E", false},
    RestoreCase{"noIdentifier", true, "", "s3cret", "00008030-001A2B3C4D5E", false}),
    [](const auto& info) { return std::string(info.param.name); });

class ScratchFolder : public ShellFixture {
protected:
    QString makePhotos()
    {
        const QString photos = platform::temporaryDirectory() + QStringLiteral("photos/");
        EXPECT_TRUE(QDir().mkpath(photos + QStringLiteral("DCIM")));
        QFile f(photos + QStringLiteral("Photos.sqlite"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return photos;
    }
};

TEST_F(ScratchFolder, LaunchAndQuitDeleteIt)
{
    QString photos = makePhotos();
    launch();
    EXPECT_FALSE(QFileInfo::exists(photos));
    photos = makePhotos();
    app->terminate();
    EXPECT_FALSE(QFileInfo::exists(photos));
    EXPECT_TRUE(app->appWillTerminated());
}

TEST_F(ScratchFolder, WindowCloseLeavesItAndEndsAtOnce)
{
    launch();
    const QString photos = makePhotos();
    window->show();
    window->close();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(QFileInfo::exists(photos));
    QDir(photos).removeRecursively();
}

TEST_F(ScratchFolder, ASymlinkInItsPlaceIsRemovedNotFollowed)
{
    const QString outside = QDir(QString::fromLocal8Bit(qgetenv("TMPDIR"))).filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile keep(outside + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString link = platform::temporaryDirectory() + QStringLiteral("photos");
    ASSERT_TRUE(QFile::link(outside, link));
    AppDelegate::clearTempData();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    QDir(outside).removeRecursively();
}

TEST_F(ScratchFolder, LaunchDeletesBackupStoreCopiesACrashLeftButNothingElse)
{
    const QString tmp = platform::temporaryDirectory();
    const QString left = tmp + QStringLiteral("backup-clean-AbC123");
    ASSERT_TRUE(QDir().mkpath(left + QStringLiteral("/HomeDomain")));
    QFile store(left + QStringLiteral("/HomeDomain/sms.db"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.close();
    const QString other = tmp + QStringLiteral("backup-keep");
    ASSERT_TRUE(QDir().mkpath(other));
    launch();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(other));
    QDir(other).removeRecursively();
}

TEST_F(ShellFixture, TerminationStopsObservingAndRunsOnce)
{
    launch();
    QNPelmaraSettings* s = QNPelmaraSettings::defaultPelmaraSettings();
    s->setITunesBackupIsEncrypted(true);
    s->setITunesBackupUIID(QStringLiteral("00008030-001A2B3C4D5E"));
    s->setITunesBackupEncryptedPWD(QStringLiteral("pw"));
    app->applicationWillTerminate();
    app->applicationWillTerminate();
    window->show();
    window->close();  // after a quit the window's close restores nothing more
    EXPECT_EQ(device->callCount(QStringLiteral("changeBackupPassword")), 1);
    post(QStringLiteral("ddcd"));
    EXPECT_EQ(content(), app->connectIOSView.data());
}

TEST_F(ShellFixture, QuitMenuItemRunsTheTerminationSteps)
{
    launch();
    QMenuBar bar;
    QMenu* menu = installMainMenu(&bar, app.get());
    ASSERT_NE(menu, nullptr);
    QAction* quit = menu->findChild<QAction*>(QStringLiteral("quitAction"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_TRUE(app->appWillTerminated());
    EXPECT_EQ(quits, 1);
}

// ---- watchdog ----

class Watchdog : public ShellFixture {
protected:
    FakeWorkspace workspace;
    RecordingAlertPresenter alerts;
};

TEST_F(Watchdog, TwoInstancesAreKilledWithOneWarning)
{
    launch();
    workspace.addProcess(101, QStringLiteral("com.apple.iTunes"));
    workspace.addProcess(102, QStringLiteral("org.example.editor"));
    workspace.addProcess(103, QStringLiteral("com.apple.iTunes"));
    EXPECT_EQ(app->killSyncApps(nullptr), 2);
    EXPECT_EQ(workspace.killed(), (QList<qint64>{101, 103}));
    EXPECT_TRUE(alerts.alerts.isEmpty());  // raised on the main thread, later
    platform::dispatch::drainMainQueue();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts[0].style, platform::AlertStyle::Informational);
    EXPECT_TRUE(alerts.alerts[0].messageText.isEmpty());
    EXPECT_EQ(alerts.alerts[0].informativeText, platform::localizedString(QStringLiteral("syncAppWarning.text")));
    EXPECT_EQ(alerts.alerts[0].parent, window.get());

    // Started again: killed again, but the user is not told twice.
    workspace.addProcess(104, QStringLiteral("com.apple.iTunes"));
    EXPECT_EQ(app->killSyncApps(nullptr), 1);
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(app->isContinueWarning());
}

TEST_F(Watchdog, OnlyTheExactIdentifierIsKilled)
{
    launch();
    workspace.addProcess(201, QStringLiteral("com.apple.iTunesHelper"));
    workspace.addProcess(202, QStringLiteral("COM.APPLE.ITUNES"));
    workspace.addProcess(203, QString());
    workspace.addProcess(204, QStringLiteral("iTunes"));
    EXPECT_EQ(app->killSyncApps(nullptr), 0);
    EXPECT_TRUE(workspace.killed().isEmpty());
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_FALSE(app->isContinueWarning());
}

TEST_F(Watchdog, AfterTerminationTheTimersInvalidateThemselves)
{
    launch();
    workspace.addProcess(301, QStringLiteral("com.apple.iTunes"));
    app->applicationWillTerminate();
    platform::RunLoop::Timer killTimer;
    platform::RunLoop::Timer trustTimer;
    EXPECT_EQ(app->killSyncApps(&killTimer), 0);
    app->monitorTrustDevice(&trustTimer);
    EXPECT_FALSE(killTimer.isValid());
    EXPECT_FALSE(trustTimer.isValid());
    EXPECT_TRUE(workspace.killed().isEmpty());
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(Watchdog, AWarningQueuedBeforeTerminationIsNotShown)
{
    launch();
    workspace.addProcess(401, QStringLiteral("com.apple.iTunes"));
    EXPECT_EQ(app->killSyncApps(nullptr), 1);
    app->applicationWillTerminate();
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(Watchdog, QueuedWorkForAGoneDelegateIsDropped)
{
    launch();
    workspace.addProcess(501, QStringLiteral("com.apple.iTunes"));
    app->killSyncApps(nullptr);
    app->monitorTrustDevice(nullptr);
    app.reset();
    platform::dispatch::drainMainQueue();  // must not touch the destroyed delegate
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

// The real process table: the kernel keeps only "com.apple.iTune" of both
// names, yet only the program named exactly "com.apple.iTunes" is killed.
TEST(WatchdogOnThisSystem, KillsTheRealProgramDespiteTheShortProcessName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string syncApp = copyOfProgram("/bin/sleep", folder, "com.apple.iTunes");
    const std::string helper = copyOfProgram("/bin/sleep", folder, "com.apple.iTunesHelper");
    ASSERT_FALSE(syncApp.empty());
    ASSERT_FALSE(helper.empty());
    ChildProcess syncChild;
    ChildProcess helperChild;
    ASSERT_TRUE(syncChild.start(syncApp, {"60"}));
    ASSERT_TRUE(helperChild.start(helper, {"60"}));

    RecordingAlertPresenter alerts;
    platform::Window window;
    AppDelegate app(&window);
    EXPECT_EQ(app.killSyncApps(nullptr), 1);
    ASSERT_TRUE(syncChild.waitForFinished(std::chrono::seconds(10)));
    EXPECT_TRUE(syncChild.killedBySignal());
    EXPECT_TRUE(helperChild.isRunning());
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(alerts.alerts.size(), 1u);

    // Gone now: the next round kills nothing and warns no more.
    EXPECT_EQ(app.killSyncApps(nullptr), 0);
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(helperChild.isRunning());
}

TEST(TimerWorker, RunLoopEndsOnceTerminationInvalidatesBothTimers)
{
    FakeWorkspace workspace;
    platform::Window window;
    AppDelegate app(&window);
    app.setStartsTimerWorker(false);
    std::atomic<bool> finished{false};
    platform::dispatch::globalAsync([&app, &finished] {
        app.monitorTimers();
        finished = true;
    });
    app.applicationWillTerminate();
    platform::dispatch::waitForGlobalQueue();  // returns once both timers stopped (within one 5-s tick)
    EXPECT_TRUE(finished);
    platform::dispatch::drainMainQueue();
}

// ---- menu retitle ----

class MenuRetitle : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        QMenu* appMenu = bar.addMenu(QStringLiteral("Kestrine"));
        check = appMenu->addAction(AppDelegate::kCheckUpdatesMenuTitle);
        other = appMenu->addAction(QStringLiteral("About Kestrine"));
        QMenu* more = appMenu->addMenu(QStringLiteral("More"));
        nested = more->addAction(QStringLiteral("Check for Updates... (beta)"));
        QMenu* deeper = more->addMenu(QStringLiteral("Deeper"));
        deepest = deeper->addAction(QStringLiteral("Check for Updates..."));
        top = bar.addMenu(AppDelegate::kCheckUpdatesMenuTitle);
        app->setMainMenu(&bar);
    }
    QMenuBar bar;
    QAction* check = nullptr;
    QAction* other = nullptr;
    QAction* nested = nullptr;
    QAction* deepest = nullptr;
    QMenu* top = nullptr;
};

TEST_F(MenuRetitle, ItemsBelowTheMainMenuAreRetitledTopLevelOnesNot)
{
    const QString text = platform::localizedString(QStringLiteral("checkUpdates.menuTitle"));
    ASSERT_NE(text, QStringLiteral("checkUpdates.menuTitle"));
    ASSERT_NE(text, AppDelegate::kCheckUpdatesMenuTitle);
    app->updateMenuCheckUpdate();
    EXPECT_EQ(check->text(), text);
    EXPECT_EQ(other->text(), QStringLiteral("About Kestrine"));
    // The step repeats on the submenus of retitled items: their own items are
    // left, the items of their submenus retitled.
    EXPECT_EQ(nested->text(), QStringLiteral("Check for Updates... (beta)"));
    EXPECT_EQ(deepest->text(), text);
    EXPECT_EQ(top->title(), AppDelegate::kCheckUpdatesMenuTitle);
}

TEST_F(MenuRetitle, NoTextLeavesTheMenuAlone)
{
    platform::removeTranslations();
    app->updateMenuCheckUpdate();
    platform::installTranslations(QStringLiteral(":/i18n"), QLocale(QLocale::English));
    EXPECT_EQ(check->text(), AppDelegate::kCheckUpdatesMenuTitle);
    EXPECT_EQ(nested->text(), QStringLiteral("Check for Updates... (beta)"));
}

TEST_F(MenuRetitle, LaunchRetitlesTheApplicationMenu)
{
    QMenuBar appBar;
    QMenu* menu = installMainMenu(&appBar, app.get());
    app->setMainMenu(&appBar);
    launch();
    QAction* action = menu->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), platform::localizedString(QStringLiteral("checkUpdates.menuTitle")));
}

// The menu's item is the user asking: it always answers, here that no
// update address is set up (the test sandbox has none).
TEST_F(MenuRetitle, CheckForUpdatesAnswersTheUser)
{
    QMenuBar appBar;
    QMenu* menu = installMainMenu(&appBar, app.get());
    QAction* action = menu->findChild<QAction*>(QStringLiteral("checkForUpdatesAction"));
    ASSERT_NE(action, nullptr);
    std::vector<platform::Updater::Result> told;
    platform::Updater::shared().setResultPresenter([&](platform::Updater::Result r) { told.push_back(r); });
    QSignalSpy finished(&platform::Updater::shared(), &platform::Updater::checkFinished);
    action->trigger();
    platform::Updater::shared().setResultPresenter({});
    ASSERT_EQ(finished.size(), 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front(), platform::Updater::Result::NotConfigured);
}

}  // namespace

namespace {

// Every content view fits the window's default size; with
// KESTRINE_SHELL_SCREENSHOTS set, the views are also saved there as pictures.
TEST_F(ShellFixture, EveryContentViewFitsTheDefaultWindow)
{
    launch();
    window->show();
    ASSERT_EQ(window->size(), QSize(980, 640));
    const QString shots = QString::fromLocal8Bit(qgetenv("KESTRINE_SHELL_SCREENSHOTS"));
    device->setDeviceInfo(disk(4 * GiB, 60 * GiB, 21 * GiB, "Anna's phone", "iPhone 13"));
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"connect", [] {}},
        {"connecting", [this] { post(QStringLiteral("dwcg")); }},
        {"trust", [this] { post(QStringLiteral("dint")); }},
        {"home", [this] { post(QStringLiteral("ddcd")); }},
        {"recognised", [this] { app->slotJumpRecognize(); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        QWidget* view = content();
        ASSERT_NE(view, nullptr) << name;
        const QSize need = view->minimumSizeHint();
        EXPECT_LE(need.width(), window->contentArea()->width()) << name;
        EXPECT_LE(need.height(), window->contentArea()->height()) << name;
        if (!shots.isEmpty())
            window->grab().save(QDir(shots).filePath(QStringLiteral("%1.png").arg(QLatin1String(name))));
    }
}

}  // namespace
