#include "Kestrine/shell/AppDelegateToolbar.h"

#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNToolbarItem.h"
#include "Kestrine/shell/Vellory.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"
#include "platform/widgets/Window.h"

#include <QApplication>
#include <QDebug>
#include <QPalette>

#include <exception>

namespace {

// One row per toolbar item. The identifier must be a decimal number, because selectToolbarItem
// parses it into mSelectToolBarItemIndex. A new row also needs a case in toolBarItemIsSwitched, or
// the selection could not leave that item by a click.
struct ToolbarItemEntry {
    const char* identifier;
    qint64 tag;
    const char* image;
    const char* titleKey;
    void (AppDelegateToolbar::*action)();
};

// Row order is toolbar order: initUI_ToolBar walks the table and puts "100" at position 1 and so
// on up to "103" at position 4.
const ToolbarItemEntry kToolbarItems[] = {
    {"100", 100, "clickFreeSpace", "1ClickFreeUp.title", &AppDelegateToolbar::clickFreeUpSpace},
    {"101", 101, "eraseAllData", "eraseAllData.title", &AppDelegateToolbar::eraseAllData},
    {"102", 102, "erasePrivateData", "erasePrivateData.title", &AppDelegateToolbar::erasePrivateData},
    {"103", 103, "erasePrivateData", "erasePrivateFragments.title", &AppDelegateToolbar::erasePrivateFragments},
};

// Scan type names used at both ends of a scan: launchScanResource hands them to the scan sheet,
// and scanTypeStop compares against them to choose the result sheet. They are not the notification
// names, which look like "StopJunkFiles".
const QString kJunkFiles = QStringLiteral("JunkFiles");
const QString kTempFiles = QStringLiteral("TempFiles");
const QString kPhotos = QStringLiteral("Photos");
const QString kLargeFiles = QStringLiteral("LargeFiles");
const QString kApps = QStringLiteral("Apps");

}  // namespace

// Built on first use and the same object from then on. The reference is mutable, so its function
// members can be assigned through it; launchers test a member before calling it, and an empty one
// means no sheet.
QNFeatureSheetFactories& QNFeatureSheetFactories::shared() {
    static QNFeatureSheetFactories factories;
    return factories;
}

QNPrivateDataSheetFactories& QNPrivateDataSheetFactories::shared() {
    static QNPrivateDataSheetFactories factories;
    return factories;
}

AppDelegateToolbar::AppDelegateToolbar(Host host) : host_(std::move(host)) {}

AppDelegateToolbar::~AppDelegateToolbar() {
    // The token goes first: completions and calls queued by later() hold only a weak reference to
    // it, so from here on they find it expired and do not touch this object.
    alive_.reset();
    unregisterScanDeviceNotifications();
    for (auto& [sheet, live] : live_)
        *live = false;
}

// A host without the callback counts as not connected, which makes the user actions return without
// effect.
bool AppDelegateToolbar::deviceConnected() const {
    return host_.deviceDidConnected && host_.deviceDidConnected();
}

platform::Window* AppDelegateToolbar::mainWindow() const {
    return host_.window ? host_.window() : nullptr;
}

// ---- Toolbar ----

void AppDelegateToolbar::initUI_ToolBar() {
    platform::Window* window = mainWindow();
    mToolbar = std::make_unique<QNToolbar>(window ? window->toolbar() : nullptr);
    mToolbar->setDisplayMode(QNToolbarDisplayMode::IconOnly);
    // Set before the insertions, because those name an item by identifier only, and
    // toolbar_itemForItemIdentifier is what turns an identifier into an item.
    mToolbar->setDelegate(this);
    int position = 1;  // position 0 holds the interface file's own first item
    for (const auto& entry : kToolbarItems)
        mToolbar->insertItemWithItemIdentifier(QString::fromLatin1(entry.identifier), position++);
    // Gives the switching rule its starting point; with the index still 0, toolBarItemIsSwitched
    // would refuse a move to any item.
    selectToolbarItem(QStringLiteral("100"));
}

// Builds a new item from the matching table row, with the row's action bound to this object. An
// identifier outside the table yields null.
QNToolbarItem* AppDelegateToolbar::toolbar_itemForItemIdentifier(QNToolbar* toolbar, const QString& identifier,
                                                                 bool willBeInsertedIntoToolbar) {
    (void)toolbar;
    (void)willBeInsertedIntoToolbar;
    for (const auto& entry : kToolbarItems) {
        const QString own = QString::fromLatin1(entry.identifier);
        if (own.compare(identifier, Qt::CaseInsensitive) != 0)
            continue;
        auto action = entry.action;
        return QNToolbarItem::createToolbarItemWithIdentifier(
            own, platform::localizedString(QString::fromLatin1(entry.titleKey)),
            platform::namedPixmap(QString::fromLatin1(entry.image)), [this, action] { (this->*action)(); }, entry.tag);
    }
    return nullptr;
}

// Validity depends on the identifier alone: a known item is valid even with no device connected,
// since the actions make that check themselves. The result is always set, to false for a null
// item.
std::optional<bool> AppDelegateToolbar::validateToolbarItem(QNToolbarItem* item) {
    if (!item)
        return false;
    const QString id = item->itemIdentifier();
    for (const auto& entry : kToolbarItems)
        if (id == QString::fromLatin1(entry.identifier))
            return true;
    return false;
}

// Answers whether a click may move the selection, without moving it; the caller does that
// afterwards with selectToolbarItem. With 100 selected, "102" gives true, while "100" gives false
// because it is already selected.
bool AppDelegateToolbar::toolBarItemIsSwitched(const QString& identifier) {
    if (identifier.isEmpty())
        return false;
    if (mSelectToolBarItemIndex == identifier.toLongLong())
        return false;
    // Judged by the item being left, not the one being entered. A selected index without a case
    // here, such as the initial 0, blocks the switch.
    switch (mSelectToolBarItemIndex) {
    case 100:
    case 102:
    case 103:
        return true;
    case 101:
        // Leaving erase-all closes its sheet; its -1000 selects "100".
        if (mEraseAllData)
            mEraseAllData->closeWindow();
        return true;
    default:
        return false;
    }
}

void AppDelegateToolbar::enableToolBarItems(bool enabled) {
    if (!mToolbar)
        return;
    for (QNToolbarItem* item : mToolbar->items())
        item->setEnabled(enabled);
}

// Keeps the visible selection and the index in step. The index is updated even without a toolbar,
// so the switching rule still works; text that is not a number parses to 0.
void AppDelegateToolbar::selectToolbarItem(const QString& identifier) {
    if (mToolbar)
        mToolbar->setSelectedIdentifier(identifier);
    mSelectToolBarItemIndex = identifier.toLongLong();
}

// ---- Toolbar actions ----

void AppDelegateToolbar::clickFreeUpSpace() {
    if (!deviceConnected())
        return;
    // A click on the item already selected stops here, so the home view is not switched to again.
    if (!toolBarItemIsSwitched(QStringLiteral("100")))
        return;
    selectToolbarItem(QStringLiteral("100"));
    if (host_.switchClickFreeSpace)
        host_.switchClickFreeSpace();
}

void AppDelegateToolbar::eraseAllData() {
    if (!deviceConnected())
        return;
    if (!toolBarItemIsSwitched(QStringLiteral("101")))
        return;
    selectToolbarItem(QStringLiteral("101"));
    // Closes and silences an earlier sheet before the new one takes its place, so a late return
    // code from the old one cannot move the selection.
    releaseSheet(mEraseAllData);
    mEraseAllData = std::make_shared<Vellory>();
    beginOnMainWindow(mEraseAllData, [this](int code) {
        if (code == platform::kSheetReturnDone)
            selectToolbarItem(QStringLiteral("100"));
    });
    // The toolbar stays usable while this sheet is up.
    if (mToolbar)
        mToolbar->validateVisibleItems();
    enableToolBarItems(true);
}

void AppDelegateToolbar::erasePrivateData() {
    if (!deviceConnected())
        return;
    if (toolBarItemIsSwitched(QStringLiteral("102"))) {
        selectToolbarItem(QStringLiteral("102"));
        // False selects the plain private-data run; eraseDeletedFiles passes true through the same
        // chain.
        erasePrivate(false);
    } else if (!mPrepareEraseData) {
        // Reached when "102" is already selected but no preparation sheet is held, which is the
        // state after a finished erase. A click while the preparation sheet is still held does
        // nothing, so the sheet is not restarted under the user.
        erasePrivate(false);
    }
}

void AppDelegateToolbar::erasePrivateFragments() {
    if (!deviceConnected())
        return;
    if (toolBarItemIsSwitched(QStringLiteral("103"))) {
        selectToolbarItem(QStringLiteral("103"));
        eraseFragments();
    } else if (!mPrepareEraseData) {
        // The same reopening rule as in erasePrivateData. Both chains share mPrepareEraseData, so
        // a held preparation sheet of either kind blocks it.
        eraseFragments();
    }
}

void AppDelegateToolbar::eraseDeletedFiles() {
    if (!deviceConnected())
        return;
    // Leaves the toolbar selection alone and skips the switching rule, so a preparation sheet
    // already held is replaced.
    erasePrivate(true);
}

// ---- Home-view actions ----

void AppDelegateToolbar::clickJunkFiles() {
    if (deviceConnected())
        launchScanResource({kJunkFiles});
}

void AppDelegateToolbar::clickPhotos() {
    if (deviceConnected())
        launchScanResource({kPhotos});
}

void AppDelegateToolbar::clickLargeFiles() {
    if (deviceConnected())
        launchScanResource({kLargeFiles});
}

void AppDelegateToolbar::clickApps() {
    if (deviceConnected())
        launchScanResource({kApps});
}

void AppDelegateToolbar::clickQuickScan() {
    if (deviceConnected())
        launchScanResource({kJunkFiles, kTempFiles, kPhotos, kLargeFiles, kApps});
}

// Unlike its neighbours this starts no scan; it shows a localized text in a modal alert. Temp
// files are scanned only as part of clickQuickScan.
void AppDelegateToolbar::clickTempFiles() {
    if (!deviceConnected())
        return;
    // Created without a parent, so it belongs to this function until the alert's presenter takes
    // it over.
    auto* field = new platform::Label;
    field->setFixedSize(300, 17);
    field->setTextAlignment(platform::TextAlignment::Center);
    field->setBackgroundColor(QApplication::palette().color(QPalette::Button));
    field->setSelectable(false);
    NSControlUtility::updateTextColor_title_fontSize(field, QApplication::palette().color(QPalette::ButtonText),
                                                     platform::localizedString(QStringLiteral("tempFiles.tooltips")),
                                                     12);
    platform::Alert alert;
    alert.style = platform::AlertStyle::Warning;
    alert.messageText = QString("");
    alert.informativeText = QString("");
    alert.accessoryView = field;
    platform::AlertPresenter::shared().runModal(alert, mainWindow());
    if (alert.accessoryView)  // a presenter that did not take it
        delete alert.accessoryView.data();
}

// ---- Launching ----

void AppDelegateToolbar::beginOnMainWindow(const std::shared_ptr<QNFeatureSheet>& sheet, Completion completion) {
    platform::Window* window = mainWindow();
    platform::WindowController* controller = sheet ? sheet->sheetWindowController() : nullptr;
    if (!window || !controller)
        return;
    auto live = std::make_shared<bool>(true);
    // Drops the flags of sheets that have finished or been replaced. Entries are matched by
    // address, and a new sheet may be allocated where an old one was.
    std::erase_if(live_, [](const auto& entry) { return !*entry.second; });
    live_.emplace_back(sheet.get(), live);
    // The token is held weakly, so a sheet that outlives this object does not keep it alive, and
    // its completion can tell that the object is gone.
    std::weak_ptr<int> alive = alive_;
    controller->window();
    window->beginSheet(controller, [alive, live, completion = std::move(completion)](int code) {
        if (!*live || alive.expired())
            return;
        *live = false;
        if (completion)
            completion(code);
    });
}

template <class T>
void AppDelegateToolbar::releaseSheet(std::shared_ptr<T>& held) {
    if (!held)
        return;
    // The move empties the holder at once, so code that runs while the sheet is ending already
    // sees it as gone.
    std::shared_ptr<T> old = std::move(held);
    const QNFeatureSheet* identity = old.get();
    // The flag is cleared before endAsBack, because ending the sheet can deliver a return code,
    // and that code must not act on the sheet's successor.
    for (auto& [sheet, live] : live_)
        if (sheet == identity)
            *live = false;
    // Ended as its own Back would, and only then dropped.
    old->endAsBack();
    // The empty task exists for its capture: it holds the last reference until the main queue
    // reaches it, so the sheet is not destroyed while its own closing calls are still on the
    // stack.
    platform::dispatch::mainAsync([old] {});
}

template <class T>
void AppDelegateToolbar::releaseLater(std::shared_ptr<T>& held) {
    if (!held)
        return;
    // Unlike releaseSheet this does not end the sheet, which has already returned its code. The
    // holder is null as soon as the call returns, and only the destruction waits.
    std::shared_ptr<T> old = std::move(held);
    const QNFeatureSheet* identity = old.get();
    for (auto& [sheet, live] : live_)
        if (sheet == identity)
            *live = false;
    // Possibly inside its own completion: dropped once that has returned.
    platform::dispatch::mainAsync([old] {});
}

void AppDelegateToolbar::releaseFlowLater(std::shared_ptr<const void>& flow) {
    if (flow)
        platform::dispatch::mainAsync([old = std::move(flow)] {});
}

void AppDelegateToolbar::later(std::function<void(AppDelegateToolbar&)> fn) {
    // The weak token guards the captured this: once the object is destroyed, the queued call is
    // not meant to run. Completions use this to open a following sheet after they have returned.
    platform::dispatch::performOnMainThread(std::weak_ptr<const void>(alive_), [this, fn = std::move(fn)] { fn(*this); });
}

void AppDelegateToolbar::launchScanResource(const QStringList& types) {
    if (types.isEmpty())
        return;
    // One scan is held at a time. Once the old one is replaced, scanFor no longer recognises it,
    // and its remaining notifications are ignored.
    releaseSheet(mScanResource);
    auto& factories = QNFeatureSheetFactories::shared();
    if (!factories.makeScanResource)
        return;
    mScanResource = factories.makeScanResource();
    if (!mScanResource)
        return;
    mScanResource->setScanTypeArguments(types);
    beginOnMainWindow(mScanResource, {});
    // Comes last: by now the types are set and mScanResource holds the scan, so a stop
    // notification posted during run() can already be matched by scanFor.
    mScanResource->run();
}

void AppDelegateToolbar::erasePrivate(bool isDelFiles) {
    releaseSheet(mPrepareEraseData);
    auto& factories = QNPrivateDataSheetFactories::shared();
    if (!factories.makePrepardEraseData)
        return;
    mPrepareEraseData = factories.makePrepardEraseData(isDelFiles);
    if (!mPrepareEraseData)
        return;
    beginOnMainWindow(mPrepareEraseData, [this, isDelFiles](int code) {
        // On Continue the preparation sheet stays held, because openPrivateDataPanel reads its
        // backup data. Other codes return the selection to "100".
        if (code == platform::kSheetReturnContinue)
            later([isDelFiles](AppDelegateToolbar& self) { self.openPrivateDataPanel(QVariant(isDelFiles)); });
        else
            selectToolbarItem(QStringLiteral("100"));
    });
}

void AppDelegateToolbar::openPrivateDataPanel(const QVariant& isDelFiles) {
    releaseSheet(mEraseData);
    const bool flag = isDelFiles.isValid() && isDelFiles.toBool();
    auto& factories = QNPrivateDataSheetFactories::shared();
    if (!factories.makeEraseData)
        return;
    QNBackupDatasRef datas = mPrepareEraseData ? mPrepareEraseData->backupDatas() : nullptr;
    mEraseData = factories.makeEraseData(flag, datas);
    mEraseDataFlow = mEraseData && mPrepareEraseData ? mPrepareEraseData->backupFlow() : nullptr;
    if (!mEraseData)
        return;
    beginOnMainWindow(mEraseData, [this](int code) {
        if (code == platform::kSheetReturnDone)
            later([](AppDelegateToolbar& self) { self.donePrivateDataPanel(); });
        else
            selectToolbarItem(QStringLiteral("100"));
        releaseLater(mPrepareEraseData);
        releaseLater(mEraseData);
        releaseFlowLater(mEraseDataFlow);
    });
}

void AppDelegateToolbar::donePrivateDataPanel() {
    erasePrivateData();
}

void AppDelegateToolbar::eraseFragments() {
    releaseSheet(mPrepareEraseData);
    auto& factories = QNPrivateDataSheetFactories::shared();
    if (!factories.makePrepardEraseDataForFragments)
        return;
    mPrepareEraseData = factories.makePrepardEraseDataForFragments();
    if (!mPrepareEraseData)
        return;
    beginOnMainWindow(mPrepareEraseData, [this](int code) {
        if (code == platform::kSheetReturnContinue)
            later([](AppDelegateToolbar& self) { self.openFragmentsPanel(); });
        else
            selectToolbarItem(QStringLiteral("100"));
    });
}

void AppDelegateToolbar::openFragmentsPanel() {
    releaseSheet(mFragmentsPanel);
    auto& factories = QNPrivateDataSheetFactories::shared();
    if (!factories.makeFragmentsPanel)
        return;
    const QNPrivateFragmentItemList items =
        factories.privateFragments ? factories.privateFragments() : QNPrivateFragmentItemList{};
    mFragmentsPanel = factories.makeFragmentsPanel(items);
    mFragmentsPanelFlow = mFragmentsPanel && mPrepareEraseData ? mPrepareEraseData->backupFlow() : nullptr;
    if (!mFragmentsPanel)
        return;
    beginOnMainWindow(mFragmentsPanel, [this](int code) {
        if (code == platform::kSheetReturnDone)
            later([](AppDelegateToolbar& self) { self.erasePrivateFragments(); });
        else
            selectToolbarItem(QStringLiteral("100"));
        releaseLater(mPrepareEraseData);
        releaseLater(mFragmentsPanel);
        releaseFlowLater(mFragmentsPanelFlow);
    });
}

// ---- Scan notifications ----

void AppDelegateToolbar::registerCustomNotifications() {
    registerScanDeviceNotifications();
}

void AppDelegateToolbar::unregisterCustomNotifications() {
    unregisterScanDeviceNotifications();
}

void AppDelegateToolbar::registerScanDeviceNotifications() {
    // Makes repeated registration harmless: without it a second call would add a second set of
    // observers, and one stop would be handled twice.
    unregisterScanDeviceNotifications();
    using Handler = void (AppDelegateToolbar::*)(const void*);
    const std::pair<QString, Handler> handlers[] = {
        {QStringLiteral("StopJunkFiles"), &AppDelegateToolbar::mainThreadScanJunkFilesStop},
        {QStringLiteral("StopPhotos"), &AppDelegateToolbar::mainThreadScanPhotosStop},
        {QStringLiteral("StopLargeFiles"), &AppDelegateToolbar::mainThreadScanLargeFilesStop},
        {QStringLiteral("StopApps"), &AppDelegateToolbar::mainThreadScanAppsStop},
        {QStringLiteral("BeginRemoteStop"), &AppDelegateToolbar::mainThreadScanRemoteDeviceStop},
    };
    for (const auto& [name, handler] : handlers) {
        // No particular sender is named here; the handlers discard objects other than the held
        // scan through scanFor.
        scanObservations_.push_back(platform::observeOnMainThread(
            name, nullptr, alive_, [this, handler](const platform::Notification& n) { (this->*handler)(n.object()); }));
    }
}

void AppDelegateToolbar::unregisterScanDeviceNotifications() {
    for (auto& observation : scanObservations_)
        observation.remove();
    scanObservations_.clear();
}

// Returns a shared reference rather than a yes or no, so the handler keeps the scan alive even if
// mScanResource is replaced while its sheet closes. Null is rejected first, since it would
// otherwise match a scan that has no controller.
std::shared_ptr<QNScanSheet> AppDelegateToolbar::scanFor(const void* object) const {
    if (!object || !mScanResource)
        return nullptr;
    // The scan posts itself, as either of its two faces.
    if (object == static_cast<const void*>(mScanResource.get()) ||
        object == static_cast<const void*>(mScanResource->sheetWindowController()))
        return mScanResource;
    return nullptr;
}

// Handles the end of a scan for one type: closes the scan sheet, then shows the result sheet for
// that type. During a quick scan it does nothing, and mainThreadScanRemoteDeviceStop shows one
// combined result instead.
void AppDelegateToolbar::scanTypeStop(const void* object, const QString& type) {
    std::shared_ptr<QNScanSheet> scan = scanFor(object);
    if (!scan)
        return;
    auto& factories = QNFeatureSheetFactories::shared();
    const bool quickScan = factories.isAllParseRemoteDevice && factories.isAllParseRemoteDevice();
    if (scan->isCanncelled() || quickScan)
        return;
    if (auto* controller = scan->sheetWindowController())
        controller->endSheetOnParent(platform::kSheetReturnDone);
    const QVariant list = scan->scanResultList(type);
    // Asked a second time because closing the sheet and fetching the list may have let a
    // cancellation in since the first check.
    if (scan->isCanncelled())
        return;

    if (type == kJunkFiles) {
        // Junk files get a result sheet only when something was found; the other types below open
        // theirs without looking at the count.
        if (!list.isValid() || scan->scanResultListCount(type) <= 0)
            return;
        try {
            releaseSheet(mRemoveJunk);
            if (factories.makeRemoveJunk)
                mRemoveJunk = factories.makeRemoveJunk(list);
            beginOnMainWindow(mRemoveJunk, {});
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("scanJunkFilesStop_exception_%1").arg(QString::fromUtf8(e.what()));
        }
        return;
    }
    // The remaining types differ only in holder and factory, so both are picked by address and the
    // shared steps follow once. This requires the holders to have exactly the type
    // shared_ptr<QNFeatureSheet>.
    std::shared_ptr<QNFeatureSheet>* held = nullptr;
    const std::function<std::shared_ptr<QNFeatureSheet>(const QVariant&)>* make = nullptr;
    if (type == kPhotos) {
        held = &mRemovePhotos;
        make = &factories.makeRemovePhotos;
    } else if (type == kLargeFiles) {
        held = &mRemoveLargeFiles;
        make = &factories.makeRemoveLargeFiles;
    } else if (type == kApps) {
        held = &mRemoveAppDlg;
        make = &factories.makeRemoveApp;
    } else {
        return;
    }
    releaseSheet(*held);
    // If the factory is empty the holder stays null after releaseSheet, and beginOnMainWindow then
    // does nothing.
    if (*make)
        *held = (*make)(list);
    beginOnMainWindow(*held, {});
}

void AppDelegateToolbar::mainThreadScanJunkFilesStop(const void* scan) {
    scanTypeStop(scan, kJunkFiles);
}

void AppDelegateToolbar::mainThreadScanPhotosStop(const void* scan) {
    scanTypeStop(scan, kPhotos);
}

void AppDelegateToolbar::mainThreadScanLargeFilesStop(const void* scan) {
    scanTypeStop(scan, kLargeFiles);
}

void AppDelegateToolbar::mainThreadScanAppsStop(const void* scan) {
    scanTypeStop(scan, kApps);
}

// The counterpart of scanTypeStop with the test reversed: it acts only during a quick scan, so a
// given stop leads to either the single-type sheet or the combined one.
void AppDelegateToolbar::mainThreadScanRemoteDeviceStop(const void* object) {
    std::shared_ptr<QNScanSheet> scan = scanFor(object);
    if (!scan)
        return;
    auto& factories = QNFeatureSheetFactories::shared();
    const bool quickScan = factories.isAllParseRemoteDevice && factories.isAllParseRemoteDevice();
    if (scan->isCanncelled() || !quickScan)
        return;
    if (auto* controller = scan->sheetWindowController())
        controller->endSheetOnParent(platform::kSheetReturnDone);
    if (scan->isCanncelled())
        return;
    releaseSheet(removeQuickScan);
    if (factories.makeRemoveQuickScan)
        removeQuickScan = factories.makeRemoveQuickScan(scan->scanResult());
    beginOnMainWindow(removeQuickScan, [this](int code) {
        // Continue starts the whole quick scan again, queued so that this completion returns
        // first. Other codes leave things as they are.
        if (code == platform::kSheetReturnContinue)
            later([](AppDelegateToolbar& self) { self.clickQuickScan(); });
    });
}

// Empty holders are skipped, so the call has no effect when none of these sheets is held. A held
// one is ended with its completion silenced, so no follow-up step starts from here.
void AppDelegateToolbar::releaseScanControllers() {
    releaseSheet(mScanResource);
    releaseSheet(mRemoveJunk);
    releaseSheet(mRemovePhotos);
    releaseSheet(mRemoveAppDlg);
}
