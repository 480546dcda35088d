#pragma once

#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "Kestrine/shell/QNRingProgressBarView.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/Window.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QNPelmaraDelegate;
class QTimer;

namespace Ui {
class MainWindow;
}

// The application delegate: start-up and shut-down, the main window's five
// content views and how the device events switch between them, the disk
// usage of the home view, and the timer worker (iTunes watchdog, trust poll).
// The toolbar and the launch of the feature sheets live in
// AppDelegate+Toolbar.cpp (region below).
//
// Construct it on the main thread with the main window; it builds the five
// content views from MainWindow.ui. The application (main.cpp) then calls
// applicationWillFinishLaunching(), shows the window, and calls
// applicationDidFinishLaunching(); tests call the same steps without a loop.
class AppDelegate : public QObject, public platform::WindowDelegate {
    Q_OBJECT
public:
    explicit AppDelegate(platform::Window* window, QObject* parent = nullptr);
    ~AppDelegate() override;

    // ---- Application callbacks (main thread) ----
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The termination steps; runs once (later calls do nothing).
    void applicationWillTerminate();
    // Closing the main window: restores the backup password, then ends the
    // process at once through the exit handler.
    void windowWillClose(platform::Window* window) override;

    // Quit from the menu: the termination steps, then the quit handler
    // (default: QCoreApplication::quit()).
    void terminate();

    // ---- Device and guard events, run on the main thread ----
    void deviceWillConnectingEx();
    void deviceDidConnectingEx();
    void deviceDidDisconnectedEx();
    void deviceIsNotTrustedEx();
    void recvForbiddenRevcDeviceDisconnectedEx();
    void recvAllowRevcDeviceDisconnectedEx();

    // ---- Interface actions and content switches ----
    void slotJumpRecognize();
    void slotJumpConnView();
    void switchConnectIOSView();
    void switchConnectingIOS();
    void switchClickFreeSpace();
    void switchDeviceRecognizedView();
    void switchDeviceTrustView();

    // ---- Disk usage, scratch folder, password restore ----
    void updateDiskInfoUI();
    static void clearTempData();
    void recoveriTunesBackupPWD();

    // ---- Timer worker ----
    // Runs the worker's run loop with both timers until both are invalidated
    // (call on a global-queue thread).
    void monitorTimers();
    // One watchdog tick (worker thread; tests call it directly). `timer` may be
    // nullptr. Answers how many applications were force-terminated.
    int killSyncApps(platform::RunLoop::Timer* timer);
    void killSyncAppsAlert();
    // One trust-poll tick (worker thread).
    void monitorTrustDevice(platform::RunLoop::Timer* timer);
    void mainThreadMonitorTrustDevice();
    static inline const QString kSyncAppBundleIdentifier = QStringLiteral("com.apple.iTunes");

    // ---- Menu retitle ----
    void updateMenuCheckUpdate();
    // `menu` is a QMenu or QMenuBar; nullptr means the main menu.
    void updateMenuTitle(QWidget* menu, const QString& oldName, const QString& newName);
    static inline const QString kCheckUpdatesMenuTitle = QStringLiteral("Check for Updates...");

    // ---- State ----
    platform::Window* window() const { return window_; }
    bool deviceWillConnected() const { return deviceWillConnected_; }
    bool deviceDidConnected() const { return deviceDidConnected_; }
    bool isForbiddenRevcDeviceDisconnected() const { return isForbiddenRevcDeviceDisconnected_; }
    bool appWillTerminated() const;
    bool isContinueWarning() const;
    std::shared_ptr<QNPelmaraDelegate> pelmaraDelegate() const { return mPelmaraDelegate_; }

    // The main menu (default: the window's menu bar).
    void setMainMenu(QWidget* menu);
    QWidget* mainMenu() const;

    using ExitHandler = std::function<void(int status)>;
    // Default: flush and end the process at once.
    void setExitHandler(ExitHandler handler);
    using QuitHandler = std::function<void()>;
    void setQuitHandler(QuitHandler handler);

    // ---- Outlets (owned by the window or by the views' holder) ----
    QPointer<QWidget> connectIOSView;
    QPointer<QWidget> connectingDevice;
    QPointer<QWidget> deviceTrustView;
    QPointer<QWidget> click1FreeSpace;
    QPointer<QWidget> deviceRecognizedView;
    QPointer<platform::Label> mLabelTotal;
    QPointer<platform::Label> mLabelUsed;
    QPointer<platform::Label> mLabelFree;
    QPointer<platform::Label> mLabelDeviceInfo;
    QPointer<QNRingProgressBarView> mRingProgressBar;
    QPointer<platform::Button> btnJunk;
    QPointer<platform::Button> btnTemp;
    QPointer<platform::Button> btnPhotos;
    QPointer<platform::Button> btnLarge;
    QPointer<platform::Button> btnApps;
    QPointer<platform::Button> btnQuickScan;
    // Every other control of the main interface file.
    Ui::MainWindow* ui() const { return ui_.get(); }
    // The widget the interface file's toolbar leading item sits in (placed
    // first in the toolbar), nullptr once taken.
    QPointer<QWidget> toolbarLeadingItem;

    // ---- Toolbar and sheet launcher (AppDelegate+Toolbar.cpp) ----
    // The shell calls: setupToolbar() at start-up (after the toolbar leading
    // item has been placed), selectToolbarItem("100") on a disconnection
    // without the guard, registerCustomNotifications() /
    // unregisterCustomNotifications() at launch / termination,
    // releaseScanControllers() at launch, and the home-view actions from the
    // buttons' clicks.
    void setupToolbar();
    void selectToolbarItem(const QString& identifier);
    void registerCustomNotifications();
    void unregisterCustomNotifications();
    void releaseScanControllers();
    void clickJunkFiles();
    void clickTempFiles();
    void clickPhotos();
    void clickLargeFiles();
    void clickApps();
    void clickQuickScan();
    // Toolbar actions and the deleted-files entry of the interface file.
    void clickFreeUpSpace();
    void eraseAllData();
    void erasePrivateData();
    void erasePrivateFragments();
    void eraseDeletedFiles();
    // The toolbar half itself: toolbar, switching rule, held sheets, chaining
    // (Kestrine/shell/AppDelegateToolbar.h). Made on first use.
    class AppDelegateToolbar& toolbarHalf();
    std::shared_ptr<class AppDelegateToolbar> mToolbarHalf;
    // ---- end toolbar ----

signals:
    // A disconnection without the guard sent the toolbar back to this item.
    void toolbarItemReselected(const QString& identifier);

public:
    // Tests: keep applicationDidFinishLaunching from starting the timer worker.
    void setStartsTimerWorker(bool starts) { startsTimerWorker_ = starts; }
    // The alert the watchdog showed last (main thread).
    const platform::Alert& lastSyncAppAlert() const { return alert_; }

private:
    struct TimerState;

    static void runTimerLoop(const std::shared_ptr<TimerState>& state, const std::weak_ptr<const void>& token,
                             AppDelegate* self);
    static int killSyncAppsStep(const std::shared_ptr<TimerState>& state, const std::weak_ptr<const void>& token,
                                AppDelegate* self, platform::RunLoop::Timer* timer);
    static void monitorTrustStep(const std::shared_ptr<TimerState>& state, const std::weak_ptr<const void>& token,
                                 AppDelegate* self, platform::RunLoop::Timer* timer);

    void initUI();
    void initUI_Texts();
    void observeEvents();
    void removeEventObservers();
    void setContent(QWidget* view);

    QPointer<platform::Window> window_;
    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<QWidget> viewsHolder_;
    QPointer<QWidget> mainMenu_;

    bool deviceWillConnected_ = false;
    bool deviceDidConnected_ = false;
    bool isForbiddenRevcDeviceDisconnected_ = false;
    bool terminationDone_ = false;
    std::shared_ptr<QNPelmaraDelegate> mPelmaraDelegate_;

    std::shared_ptr<TimerState> timerState_;
    std::vector<platform::Observation> eventObservations_;
    ExitHandler exitHandler_;
    QuitHandler quitHandler_;
    bool startsTimerWorker_ = true;
    QTimer* connectAnimation_ = nullptr;
    int connectFrame_ = 2;
    platform::Alert alert_;

    // Destroyed first: queued main-thread calls check it before touching this.
    platform::LifeToken lifeToken_;
    // Never reassigned, so threads may copy it.
    const std::weak_ptr<const void> weakToken_;
};
