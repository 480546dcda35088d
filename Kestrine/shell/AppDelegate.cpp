#include "Kestrine/shell/AppDelegate.h"
#include "Kestrine/shell/QNBackupFolder.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNDeviceStorage.h"
#include "Kestrine/shell/QNHyperlinkButton.h"
#include "Kestrine/shell/QNPelmaraSettings.h"
#include "Kestrine/shell/QNRingProgressBarView.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NamedImage.h"
#include "platform/core/Updater.h"
#include "platform/core/Workspace.h"
#include "platform/data/Path.h"
#include "platform/data/TemporaryDirectory.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"

#include "ui_MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;

// Shared with the worker thread, which may outlive a tick's owner.
struct AppDelegate::TimerState {
    std::atomic<bool> appWillTerminated{false};
    // Set once the watchdog warning has been raised in this run.
    std::atomic<bool> isContinueWarning{false};
};

namespace {

QString tr_(const char* key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

QColor systemLabelColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QPixmap pixmapOrEmpty(const char* name)
{
    return platform::namedPixmap(QString::fromLatin1(name));
}

}  // namespace

AppDelegate::AppDelegate(platform::Window* window, QObject* parent)
    : QObject(parent),
      window_(window),
      ui_(std::make_unique<Ui::MainWindow>()),
      viewsHolder_(std::make_unique<QWidget>()),
      timerState_(std::make_shared<TimerState>()),
      lifeToken_(platform::makeLifeToken()),
      weakToken_(lifeToken_)
{
    ui_->setupUi(viewsHolder_.get());

    connectIOSView = ui_->connectIOSView;
    connectingDevice = ui_->connectingDevice;
    deviceTrustView = ui_->deviceTrustView;
    click1FreeSpace = ui_->click1FreeSpace;
    deviceRecognizedView = ui_->deviceRecognizedView;
    mLabelTotal = ui_->mLabelTotal;
    mLabelUsed = ui_->mLabelUsed;
    mLabelFree = ui_->mLabelFree;
    mLabelDeviceInfo = ui_->mLabelDeviceInfo;
    mRingProgressBar = ui_->mRingProgressBar;
    btnJunk = ui_->btnJunk;
    btnTemp = ui_->btnTemp;
    btnPhotos = ui_->btnPhotos;
    btnLarge = ui_->btnLarge;
    btnApps = ui_->btnApps;
    btnQuickScan = ui_->btnQuickScan;
    toolbarLeadingItem = ui_->toolbarLeadingItem;

    exitHandler_ = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    quitHandler_ = [] { QCoreApplication::quit(); };

    if (window_) {
        window_->setWindowTitle(tr_("mainWindow.title"));
        window_->resize(980, 640);
        window_->setMinimumSize(900, 600);
    }
}

AppDelegate::~AppDelegate()
{
    // Queued main-thread calls check the token before they touch this object.
    lifeToken_.reset();
    timerState_->appWillTerminated.store(true);
    removeEventObservers();
    if (window_ && window_->delegate() == this)
        window_->setDelegate(nullptr);
}

// ---- Start-up ----

void AppDelegate::applicationWillFinishLaunching()
{
    clearTempData();
    initUI();
    observeEvents();
    switchConnectIOSView();
    if (window_)
        window_->setDelegate(this);
}

void AppDelegate::applicationDidFinishLaunching()
{
    releaseScanControllers();
    if (window_)
        window_->setDelegate(this);

    mPelmaraDelegate_ = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (mPelmaraDelegate_)
        mPelmaraDelegate_->applicationDidFinishLaunching();

    registerCustomNotifications();
    updateDiskInfoUI();

    if (startsTimerWorker_) {
        // The worker runs for good; it reaches this object only through main-thread calls.
        auto state = timerState_;
        std::weak_ptr<const void> token = weakToken_;
        AppDelegate* self = this;
        platform::dispatch::globalAsync([state, token, self] { runTimerLoop(state, token, self); });
    }

    platform::Updater::shared().checkForUpdatesInBackground();
    updateMenuCheckUpdate();
}

void AppDelegate::initUI()
{
    // The interface file's first toolbar item, then the tool items.
    if (window_ && toolbarLeadingItem && window_->toolbar()) {
        if (auto* logo = ui_->appLogoImg)
            logo->setPixmap(pixmapOrEmpty("appLogo").scaled(logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        NSControlUtility::updateTextColor_title_fontSize(ui_->appNameLabel, QNCommonUtilities::textColor(),
                                                         tr_("mainWindow.title"), 18);
        window_->toolbar()->addWidget(toolbarLeadingItem);
        toolbarLeadingItem = nullptr;
    }
    setupToolbar();
    initUI_Texts();

    connect(ui_->btnDeviceRecognize, &QPushButton::clicked, this, [this] { slotJumpRecognize(); });
    connect(ui_->btnBackDeviceRecognize, &QPushButton::clicked, this, [this] { slotJumpConnView(); });

    const std::pair<QPushButton*, void (AppDelegate::*)()> actions[] = {
        {ui_->btnJunk, &AppDelegate::clickJunkFiles},     {ui_->iconJunk, &AppDelegate::clickJunkFiles},
        {ui_->btnTemp, &AppDelegate::clickTempFiles},     {ui_->iconTemp, &AppDelegate::clickTempFiles},
        {ui_->btnPhotos, &AppDelegate::clickPhotos},      {ui_->iconPhotos, &AppDelegate::clickPhotos},
        {ui_->btnLarge, &AppDelegate::clickLargeFiles},   {ui_->iconLarge, &AppDelegate::clickLargeFiles},
        {ui_->btnApps, &AppDelegate::clickApps},          {ui_->iconApps, &AppDelegate::clickApps},
        {ui_->btnQuickScan, &AppDelegate::clickQuickScan},
    };
    for (const auto& [button, action] : actions)
        connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
}

void AppDelegate::initUI_Texts()
{
    using namespace NSControlUtility;
    const QColor primary = QNCommonUtilities::textColor();
    const QColor secondary = QNCommonUtilities::attachedColor();
    Ui::MainWindow& u = *ui_;

    // Home view.
    updateTextColor_title_fontSize(u.txtRefreshMobile, primary, tr_("quickCleanMobile.title"), 22);
    updateTextColor_title_fontSize(u.txtRefreshMobileTip, secondary, tr_("quickCleanMobile.toolTips"), 16);
    updateTextColor_title_fontSize(u.btnJunk, secondary, tr_("junkFiles.title"), 14);
    updateTextColor_title_fontSize(u.btnTemp, secondary, tr_("tempFiles.title"), 14);
    updateTextColor_title_fontSize(u.btnPhotos, secondary, tr_("photos.title"), 14);
    updateTextColor_title_fontSize(u.btnLarge, secondary, tr_("largeFiles.title"), 14);
    updateTextColor_title_fontSize(u.btnApps, secondary, tr_("apps.title"), 14);
    updateTextColor_title_fontSize(u.btnQuickScan, Qt::white, tr_("quickScan.title"), 18);

    // Connect view.
    u.btnDeviceRecognize->installInternalClick(tr_("devNotRecognized.text"));
    updateTextColor_title_fontSize(u.labelConnDevice, primary, tr_("connectDev2PC.text"), 22);
    updateTextColor_title_fontSize(u.labelConnNote, primary,
                                   QStringLiteral("%1:").arg(tr_("connectDev2PC.note.text")), 16);
    updateTextColor_title_fontSize(u.labelConnNote1, secondary, tr_("connectDev2PC.note1.text"), 12);
    updateTextColor_title_fontSize(u.labelConnNote2, secondary, tr_("connectDev2PC.note2.text"), 12);

    // Connecting view.
    u.connectingTooltips->setStringValue(tr_("connectingDev.text"));

    // Trust view.
    updateTextColor_title_fontSize(u.txtTrustTitle, primary, tr_("devTrust.title"), 32);
    updateTextColor_title_fontSize(u.txtTrustTooltip, secondary, tr_("devTrust.tooltips"), 16);
    updateTextColor_title_fontSize(u.txtTrustStepTitle, primary, tr_("devTrustStep.title"), 18);
    updateTextColor_title_fontSize(u.txtTrustStep1, secondary, tr_("devTrustStep1.text"), 16);
    updateTextColor_title_fontSize(u.txtTrustStep2, secondary, tr_("devTrustStep2.text"), 16);

    // Not-recognised view.
    const QColor label = systemLabelColor();
    updateTextColor_title(u.btnBackDeviceRecognize, label, tr_("back.title"));
    updateTextColor_title_fontSize(u.labelDeviceRecognize, label, tr_("devicenotrecognized.title"), 24);
    updateTextColor_title_fontSize(u.labelRecongizeErr1, label, tr_("devicenotrecognized.unplug.title"), 13);
    updateTextColor_title_fontSize(u.labelRecongizeErr2, label, tr_("devicenotrecognized.check.title"), 13);
    updateTextColor_title_fontSize(u.labelRecongizeErr3, label, tr_("devicenotrecognized.itunes.title"), 13);
    const QColor stepGrey = QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f);
    for (platform::Label* step : {u.labelRecSn1, u.labelRecSn2, u.labelRecSn3}) {
        // The step numbers keep the text of the interface file.
        step->setStringValue(step->text());
        updateTextColor(step, stepGrey);
    }

    for (platform::Label* l : {u.labelConnDevice, u.labelConnNote, u.labelConnNote1, u.labelConnNote2,
                               u.txtTrustTitle, u.txtTrustTooltip, u.txtTrustStepTitle, u.txtTrustStep1,
                               u.txtTrustStep2, u.labelRecSn1, u.labelRecSn2, u.labelRecSn3})
        l->setSelectable(false);

    // Pictures and the look of the home view. The connect picture is animated:
    // its signal waves grow while the view is shown.
    u.connect2DeviceImg->setPixmap(pixmapOrEmpty("connectDevice"));
    connectAnimation_ = new QTimer(this);
    connectAnimation_->setInterval(600);
    connect(connectAnimation_, &QTimer::timeout, this, [this] {
        QLabel* picture = ui_->connect2DeviceImg;
        if (!picture->isVisible())
            return;
        static const char* const frames[] = {"connectDevice0", "connectDevice1", "connectDevice"};
        connectFrame_ = (connectFrame_ + 1) % 3;
        picture->setPixmap(pixmapOrEmpty(frames[connectFrame_]));
    });
    connectAnimation_->start();
    u.connectingImg->setPixmap(pixmapOrEmpty("connectingDevice"));
    u.trustDeviceImg->setPixmap(pixmapOrEmpty("trustDevice"));
    const std::pair<platform::Button*, const char*> icons[] = {
        {u.iconJunk, "junkFiles"},   {u.iconTemp, "tempFiles"}, {u.iconPhotos, "photos"},
        {u.iconLarge, "largeFiles"}, {u.iconApps, "apps"},
    };
    for (const auto& [button, name] : icons) {
        button->setImage(pixmapOrEmpty(name));
        button->setImagePosition(platform::ImagePosition::ImageOnly);
        button->setBordered(false);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
    }
    for (platform::Button* b : {u.btnJunk, u.btnTemp, u.btnPhotos, u.btnLarge, u.btnApps}) {
        b->setBordered(false);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    for (QFrame* tile : {u.tileJunk, u.tileTemp, u.tilePhotos, u.tileLarge, u.tileApps})
        tile->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #e1e4e8;"
                                           " border-radius: 10px; }").arg(tile->objectName()));
    u.btnQuickScan->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgb(22, 171, 235); border: none; border-radius: 28px; }"
        "QPushButton:hover { background-color: rgb(18, 155, 214); }"
        "QPushButton:pressed { background-color: rgb(14, 136, 190); }"));
    u.homeDevicePanel->setStyleSheet(
        QStringLiteral("QFrame#homeDevicePanel { background: rgb(246, 248, 250); border-right: 1px solid #e1e4e8; }"));
}

// ---- Events ----

void AppDelegate::observeEvents()
{
    removeEventObservers();
    // Posted on any thread; the main-thread twin runs while this object lives.
    auto observe = [&](const QString& name, void (AppDelegate::*twin)()) {
        eventObservations_.push_back(platform::observeOnMainThread(
            name, nullptr, weakToken_, [this, twin](const platform::Notification&) { (this->*twin)(); }));
    };
    observe(QNPelmaraNotifications::kDeviceConnecting, &AppDelegate::deviceWillConnectingEx);
    observe(QNPelmaraNotifications::kDeviceConnected, &AppDelegate::deviceDidConnectingEx);
    observe(QNPelmaraNotifications::kDeviceDisconnected, &AppDelegate::deviceDidDisconnectedEx);
    observe(QNPelmaraNotifications::kDeviceNotTrusted, &AppDelegate::deviceIsNotTrustedEx);
    observe(QNGuardNotifications::kForbiddenRevcDeviceDisconnected, &AppDelegate::recvForbiddenRevcDeviceDisconnectedEx);
    observe(QNGuardNotifications::kAllowRevcDeviceDisconnected, &AppDelegate::recvAllowRevcDeviceDisconnectedEx);
}

void AppDelegate::removeEventObservers()
{
    for (auto& observation : eventObservations_)
        observation.remove();
    eventObservations_.clear();
}

void AppDelegate::deviceWillConnectingEx()
{
    switchConnectingIOS();
    deviceWillConnected_ = true;
    deviceDidConnected_ = false;
}

void AppDelegate::deviceDidConnectingEx()
{
    switchClickFreeSpace();
    deviceWillConnected_ = false;
    deviceDidConnected_ = true;
    updateDiskInfoUI();
}

void AppDelegate::deviceDidDisconnectedEx()
{
    switchConnectIOSView();
    deviceDidConnected_ = false;
    // While an erase or restore reboots the device, its sheet stays in charge.
    if (!isForbiddenRevcDeviceDisconnected_) {
        selectToolbarItem(QStringLiteral("100"));
        emit toolbarItemReselected(QStringLiteral("100"));
    }
}

void AppDelegate::deviceIsNotTrustedEx()
{
    switchDeviceTrustView();
}

void AppDelegate::recvForbiddenRevcDeviceDisconnectedEx()
{
    isForbiddenRevcDeviceDisconnected_ = true;
}

void AppDelegate::recvAllowRevcDeviceDisconnectedEx()
{
    isForbiddenRevcDeviceDisconnected_ = false;
}

// ---- Content views ----

void AppDelegate::setContent(QWidget* view)
{
    if (window_ && view)
        window_->setContentView(view);
}

void AppDelegate::slotJumpRecognize()
{
    switchDeviceRecognizedView();
}

void AppDelegate::slotJumpConnView()
{
    switchConnectIOSView();
}

void AppDelegate::switchConnectIOSView()
{
    setContent(connectIOSView);
}

void AppDelegate::switchConnectingIOS()
{
    setContent(connectingDevice);
}

void AppDelegate::switchClickFreeSpace()
{
    setContent(click1FreeSpace);
}

void AppDelegate::switchDeviceRecognizedView()
{
    setContent(deviceRecognizedView);
}

void AppDelegate::switchDeviceTrustView()
{
    setContent(deviceTrustView);
}

// ---- Disk usage ----

void AppDelegate::updateDiskInfoUI()
{
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara)
        return;
    QNDeviceStorage::fromDeviceInfo(pelmara->deviceInfo())
        .showIn(mLabelTotal, mLabelUsed, mLabelFree, mLabelDeviceInfo, mRingProgressBar);
}

// ---- Scratch folder and password restore ----

void AppDelegate::clearTempData()
{
    // An unencrypted backup of private data never outlives its flow, not even a crash;
    // the backup cleaner drops its working copies of the backup's stores with it.
    if (auto cleaner = QNBackupCleaner::defaultBackupCleaner())
        cleaner->updateBackupRootDirPath(QString());
    QNBackupFolder::remove();
    const QString tmp = platform::temporaryDirectory();
    if (tmp.isNull())
        return;
    const QString photos = QStringLiteral("%1photos/").arg(tmp);
    const QFileInfo info(photos);
    if (info.exists() || info.isSymLink())
        platform::path::removeTreeConfined(tmp, photos);
    // Working copies of a backup's stores that a crash left behind hold private data too.
    const QStringList leftovers = QDir(tmp).entryList({QStringLiteral("backup-clean-*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : leftovers)
        platform::path::removeTreeConfined(tmp, tmp + name);
}

void AppDelegate::recoveriTunesBackupPWD()
{
    QNPelmaraSettings* settings = QNPelmaraSettings::defaultPelmaraSettings();
    if (!settings || !settings->iTunesBackupIsEncrypted())
        return;
    const QString password = settings->iTunesBackupEncryptedPWD();
    const QString uiid = settings->iTunesBackupUIID();
    if (password.isEmpty() || uiid.isEmpty())
        return;
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara)
        return;
    const QString attached = pelmara->deviceUIID();
    if (attached.isEmpty() || attached.compare(uiid, Qt::CaseInsensitive) != 0)
        return;
    int error = 0;
    pelmara->changeBackupPassword(QString(), password, &error);
}

// ---- Termination ----

void AppDelegate::applicationWillTerminate()
{
    if (terminationDone_)
        return;
    terminationDone_ = true;
    timerState_->appWillTerminated.store(true);
    removeEventObservers();
    unregisterCustomNotifications();
    recoveriTunesBackupPWD();
    clearTempData();
}

void AppDelegate::terminate()
{
    applicationWillTerminate();
    if (quitHandler_)
        quitHandler_();
}

void AppDelegate::windowWillClose(platform::Window*)
{
    // The process ends at once, but a device's backup encryption must not stay
    // off because the window was closed rather than quit.
    if (!terminationDone_)
        recoveriTunesBackupPWD();
    if (exitHandler_)
        exitHandler_(0);
}

bool AppDelegate::appWillTerminated() const
{
    return timerState_->appWillTerminated.load();
}

bool AppDelegate::isContinueWarning() const
{
    return timerState_->isContinueWarning.load();
}

void AppDelegate::setExitHandler(ExitHandler handler)
{
    exitHandler_ = std::move(handler);
}

void AppDelegate::setQuitHandler(QuitHandler handler)
{
    quitHandler_ = std::move(handler);
}

// ---- Timer worker ----

void AppDelegate::monitorTimers()
{
    runTimerLoop(timerState_, weakToken_, this);
}

void AppDelegate::runTimerLoop(const std::shared_ptr<TimerState>& state, const std::weak_ptr<const void>& token,
                               AppDelegate* self)
{
    platform::RunLoop loop;
    loop.addTimer(5000ms, [state, token, self](platform::RunLoop::Timer& t) { killSyncAppsStep(state, token, self, &t); });
    loop.addTimer(3000ms, [state, token, self](platform::RunLoop::Timer& t) { monitorTrustStep(state, token, self, &t); });
    loop.run();
}

int AppDelegate::killSyncApps(platform::RunLoop::Timer* timer)
{
    return killSyncAppsStep(timerState_, weakToken_, this, timer);
}

int AppDelegate::killSyncAppsStep(const std::shared_ptr<TimerState>& state, const std::weak_ptr<const void>& token,
                                  AppDelegate* self, platform::RunLoop::Timer* timer)
{
    if (state->appWillTerminated.load()) {
        if (timer)
            timer->invalidate();
        return 0;
    }
    platform::Workspace& workspace = platform::Workspace::shared();
    int terminated = 0;
    for (const platform::RunningApplication& app : workspace.runningApplications()) {
        if (app.bundleIdentifier.isEmpty() || app.bundleIdentifier != kSyncAppBundleIdentifier)
            continue;
        if (workspace.forceTerminate(app))
            ++terminated;
    }
    if (terminated > 0 && !state->isContinueWarning.exchange(true)) {
        platform::dispatch::performOnMainThread(token, [self] { self->killSyncAppsAlert(); });
    }
    return terminated;
}

void AppDelegate::killSyncAppsAlert()
{
    if (appWillTerminated())
        return;
    alert_ = platform::Alert();
    alert_.style = platform::AlertStyle::Informational;
    alert_.informativeText = tr_("syncAppWarning.text");
    platform::AlertPresenter::shared().runModal(alert_, window_);
}

void AppDelegate::monitorTrustDevice(platform::RunLoop::Timer* timer)
{
    monitorTrustStep(timerState_, weakToken_, this, timer);
}

void AppDelegate::monitorTrustStep(const std::shared_ptr<TimerState>& state, const std::weak_ptr<const void>& token,
                                   AppDelegate* self, platform::RunLoop::Timer* timer)
{
    if (state->appWillTerminated.load()) {
        if (timer)
            timer->invalidate();
        return;
    }
    platform::dispatch::performOnMainThread(token, [self] { self->mainThreadMonitorTrustDevice(); });
}

void AppDelegate::mainThreadMonitorTrustDevice()
{
    if (appWillTerminated() || !deviceWillConnected_ || deviceDidConnected_)
        return;
    if (!window_ || !deviceTrustView || window_->contentView() != deviceTrustView.data())
        return;
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (pelmara && pelmara->deviceIsTrusted())
        deviceDidConnectingEx();
}

// ---- Menu retitle ----

void AppDelegate::setMainMenu(QWidget* menu)
{
    mainMenu_ = menu;
}

QWidget* AppDelegate::mainMenu() const
{
    if (mainMenu_)
        return mainMenu_;
    return window_ ? window_->menuBar() : nullptr;
}

void AppDelegate::updateMenuCheckUpdate()
{
    const QString title = tr_("checkUpdates.menuTitle");
    // An untranslated key answers itself: that is no text.
    if (!title.isEmpty() && title != QLatin1String("checkUpdates.menuTitle"))
        updateMenuTitle(nullptr, kCheckUpdatesMenuTitle, title);
}

void AppDelegate::updateMenuTitle(QWidget* menu, const QString& oldName, const QString& newName)
{
    QWidget* root = menu ? menu : mainMenu();
    if (!root || oldName.isEmpty())
        return;
    for (QAction* top : root->actions()) {
        QMenu* submenu = top->menu();
        if (!submenu)
            continue;
        for (QAction* action : submenu->actions()) {
            QString title = action->text();
            action->setText(title.replace(oldName, newName));
        }
        for (QAction* action : submenu->actions()) {
            if (QMenu* deeper = action->menu())
                updateMenuTitle(deeper, oldName, newName);
        }
    }
}
