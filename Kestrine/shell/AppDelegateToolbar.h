#pragma once

#include "Kestrine/shell/QNFeatureSheets.h"
#include "Kestrine/shell/QNPrivateDataSheets.h"
#include "Kestrine/shell/QNToolbar.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace platform { class Window; }
class QNToolbarItem;
class Vellory;

// The toolbar half of the application delegate: the main toolbar and its
// switching rule, the actions of the toolbar and of the home view, and the
// launcher that creates, holds and runs every feature sheet on the main window
// and chains the private-data sheets by their return codes. AppDelegate owns
// one and forwards its actions to it (AppDelegate+Toolbar.cpp).
//
// A held sheet that is replaced is ended first (as its own Back would) and
// only then released, and its completion no longer acts; a controller released
// from its own completion is released after that completion has returned.
class AppDelegateToolbar : public QNToolbarDelegate {
public:
    // What it needs of the rest of the application delegate.
    struct Host {
        std::function<platform::Window*()> window;      // the main window
        std::function<bool()> deviceDidConnected;       // a device is connected and usable
        std::function<void()> switchClickFreeSpace;     // shows the home view
    };

    explicit AppDelegateToolbar(Host host);
    ~AppDelegateToolbar() override;
    AppDelegateToolbar(const AppDelegateToolbar&) = delete;
    AppDelegateToolbar& operator=(const AppDelegateToolbar&) = delete;

    // Toolbar set-up: items "100".."103" after the first item, "100" selected.
    void initUI_ToolBar();
    QNToolbar* toolbar() const { return mToolbar.get(); }

    // QNToolbarDelegate
    QNToolbarItem* toolbar_itemForItemIdentifier(QNToolbar* toolbar, const QString& identifier,
                                                 bool willBeInsertedIntoToolbar) override;
    std::optional<bool> validateToolbarItem(QNToolbarItem* item) override;

    // May the selection move to `identifier`? (May close a held erase-all sheet.)
    bool toolBarItemIsSwitched(const QString& identifier);
    void enableToolBarItems(bool enabled);
    // Selects an item: the toolbar's selection and mSelectToolBarItemIndex.
    void selectToolbarItem(const QString& identifier);

    // Toolbar actions.
    void clickFreeUpSpace();
    void eraseAllData();
    void erasePrivateData();
    void erasePrivateFragments();
    void eraseDeletedFiles();
    // Home-view actions.
    void clickJunkFiles();
    void clickTempFiles();
    void clickPhotos();
    void clickLargeFiles();
    void clickApps();
    void clickQuickScan();

    void launchScanResource(const QStringList& types);
    void erasePrivate(bool isDelFiles);
    void eraseFragments();
    // A boxed bool; an invalid QVariant counts as false.
    void openPrivateDataPanel(const QVariant& isDelFiles);
    void openFragmentsPanel();
    void donePrivateDataPanel();

    // Scan notifications.
    void registerCustomNotifications();
    void unregisterCustomNotifications();
    void registerScanDeviceNotifications();
    void unregisterScanDeviceNotifications();
    // Main-thread handlers; `scan` is the notification's object.
    void mainThreadScanJunkFilesStop(const void* scan);
    void mainThreadScanPhotosStop(const void* scan);
    void mainThreadScanLargeFilesStop(const void* scan);
    void mainThreadScanAppsStop(const void* scan);
    void mainThreadScanRemoteDeviceStop(const void* scan);
    // Start-up: drops a held scan sheet, junk cleaner, photo manager and app remover.
    void releaseScanControllers();

    qint64 mSelectToolBarItemIndex = 0;
    std::shared_ptr<QNScanSheet> mScanResource;
    std::shared_ptr<QNFeatureSheet> mRemoveJunk;
    std::shared_ptr<QNFeatureSheet> mRemovePhotos;
    std::shared_ptr<QNFeatureSheet> mRemoveLargeFiles;
    std::shared_ptr<QNFeatureSheet> mRemoveAppDlg;
    std::shared_ptr<QNFeatureSheet> removeQuickScan;
    std::shared_ptr<Vellory> mEraseAllData;
    std::shared_ptr<QNPrepardEraseDataSheet> mPrepareEraseData;
    std::shared_ptr<QNEraseDataSheet> mEraseData;
    std::shared_ptr<QNFragmentsPanelSheet> mFragmentsPanel;
    // The backups the review sheet and the fragment panel restore from, held
    // as long as those sheets are.
    std::shared_ptr<const void> mEraseDataFlow;
    std::shared_ptr<const void> mFragmentsPanelFlow;

private:
    using Completion = std::function<void(int)>;

    bool deviceConnected() const;
    platform::Window* mainWindow() const;
    // Begins `sheet` on the main window; `completion` runs only while the
    // sheet is still the one launched (not replaced since).
    void beginOnMainWindow(const std::shared_ptr<QNFeatureSheet>& sheet, Completion completion);
    // Ends a held sheet as its Back would, silences its completion and drops it.
    template <class T>
    void releaseSheet(std::shared_ptr<T>& held);
    // Drops `held` after the current completion has returned.
    template <class T>
    void releaseLater(std::shared_ptr<T>& held);
    // Drops a flow's hold after the current completion has returned.
    static void releaseFlowLater(std::shared_ptr<const void>& flow);
    // Queued on the main thread (performOnMainThread semantics).
    void later(std::function<void(AppDelegateToolbar&)> fn);
    std::shared_ptr<QNScanSheet> scanFor(const void* object) const;
    void scanTypeStop(const void* object, const QString& type);

    Host host_;
    std::unique_ptr<QNToolbar> mToolbar;
    std::vector<platform::Observation> scanObservations_;
    // Completion gates of the launched sheets, by sheet identity.
    std::vector<std::pair<const QNFeatureSheet*, std::shared_ptr<bool>>> live_;
    platform::LifeToken alive_ = platform::makeLifeToken();
};
