// The toolbar half of the application delegate: AppDelegate's entry points,
// forwarded to its AppDelegateToolbar.
#include "Kestrine/shell/AppDelegate.h"
#include "Kestrine/shell/AppDelegateToolbar.h"

AppDelegateToolbar& AppDelegate::toolbarHalf() {
    if (!mToolbarHalf) {
        AppDelegateToolbar::Host host;
        host.window = [this] { return window(); };
        host.deviceDidConnected = [this] { return deviceDidConnected(); };
        host.switchClickFreeSpace = [this] { switchClickFreeSpace(); };
        mToolbarHalf = std::make_shared<AppDelegateToolbar>(std::move(host));
    }
    return *mToolbarHalf;
}

void AppDelegate::setupToolbar() {
    toolbarHalf().initUI_ToolBar();
}

void AppDelegate::selectToolbarItem(const QString& identifier) {
    toolbarHalf().selectToolbarItem(identifier);
}

void AppDelegate::registerCustomNotifications() {
    toolbarHalf().registerCustomNotifications();
}

void AppDelegate::unregisterCustomNotifications() {
    toolbarHalf().unregisterCustomNotifications();
}

void AppDelegate::releaseScanControllers() {
    toolbarHalf().releaseScanControllers();
}

void AppDelegate::clickJunkFiles() {
    toolbarHalf().clickJunkFiles();
}

void AppDelegate::clickTempFiles() {
    toolbarHalf().clickTempFiles();
}

void AppDelegate::clickPhotos() {
    toolbarHalf().clickPhotos();
}

void AppDelegate::clickLargeFiles() {
    toolbarHalf().clickLargeFiles();
}

void AppDelegate::clickApps() {
    toolbarHalf().clickApps();
}

void AppDelegate::clickQuickScan() {
    toolbarHalf().clickQuickScan();
}

void AppDelegate::clickFreeUpSpace() {
    toolbarHalf().clickFreeUpSpace();
}

void AppDelegate::eraseAllData() {
    toolbarHalf().eraseAllData();
}

void AppDelegate::erasePrivateData() {
    toolbarHalf().erasePrivateData();
}

void AppDelegate::erasePrivateFragments() {
    toolbarHalf().erasePrivateFragments();
}

void AppDelegate::eraseDeletedFiles() {
    toolbarHalf().eraseDeletedFiles();
}
