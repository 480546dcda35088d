/*
 * Lists apps by size, largest first, and uninstalls the checked ones on a batch worker. Each entry
 * of appList_ carries its own size and check mark under two added keys, which sorting, cells and
 * buttons all read. A run claims the runner, copies the checked entries, and posts a begin and an
 * end message per app to the main thread; its stop step then releases the runner and prunes the
 * removed apps from the list. loadWindow must run before windowDidLoad, which uses the widgets it
 * sets.
 */
#include "Kestrine/managers/QNRemoveApp.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/scan/QNAppEntry.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNRemoveApp.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace {

QColor grey(double g) {
    return QColor::fromRgbF(float(g), float(g), float(g), 1.0f);
}

QString text(const char* key) {
    return platform::localizedString(QString::fromLatin1(key));
}

// The app column: icon and name side by side.
class AppNameCell : public QWidget {
public:
    AppNameCell() {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->setSpacing(8);
        icon = new QLabel(this);
        icon->setFixedSize(32, 32);
        // Icons of other sizes are scaled to the fixed 32 by 32 square.
        icon->setScaledContents(true);
        name = new platform::Label(this);
        layout->addWidget(icon);
        layout->addWidget(name, 1);
    }
    // Both children are owned by the cell through Qt's parent link, so these pointers live as long
    // as it does.
    QLabel* icon;
    platform::Label* name;
};

}  // namespace

QNRemoveApp::QNRemoveApp(const QNAppEntryList& apps)
    : textColor(Qt::white), attachedTextColor(grey(0.6)), appList_(apps) {
    // Losing the device acts like a click on Back, so a running batch is wound down in the same
    // way.
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { clickBack(); });
}

QNRemoveApp::~QNRemoveApp() {
    // The observer's callback captures a bare `this`, so its ties are cut before anything else in
    // the object goes away.
    life_.reset();
    disconnected_.remove();
    // The table holds this object as its delegate and must not call it after destruction. The
    // pointer is null when the window was never loaded.
    if (mAppTableView)
        mAppTableView->setDelegate(nullptr);
}

void QNRemoveApp::registerWithLauncher() {
    // The sheet has to be made as a shared_ptr, because clickRemove locks weak_from_this. A
    // variant holding some other type gives an empty list.
    QNFeatureSheetFactories::shared().makeRemoveApp = [](const QVariant& apps) -> std::shared_ptr<QNFeatureSheet> {
        return std::make_shared<QNRemoveApp>(apps.value<QNAppEntryList>());
    };
}

quint64 QNRemoveApp::diskUsageOf(const QNAppEntry& entry) {
    // A missing, unreadable or negative number counts as 0, so it cannot wrap to a huge unsigned
    // size: static 1000 and dynamic -5 give 1000.
    const auto bytes = [&entry](const char* key) -> quint64 {
        const QVariant value = entry.value(QString::fromLatin1(key));
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        return ok && n > 0 ? quint64(n) : 0;
    };
    return bytes("StaticDiskUsage") + bytes("DynamicDiskUsage");
}

// ---- window ---------------------------------------------------------------------------

QWidget* QNRemoveApp::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNRemoveApp>();
    ui_->setupUi(w);
    mAppTableView = ui_->mAppTableView;
    checkBoxAll = ui_->checkBoxAll;
    btnRemove = ui_->btnRemove;
    btnBack = ui_->btnBack;
    delPrgIndicator = ui_->delPrgIndicator;
    labelDelResult = ui_->labelDelResult;

    // The order matters: the titles are set by column index 1 to 3, and the check-all box redraws
    // column 0.
    mAppTableView->setTableColumns({
        {kColumnCheck, QString(), 40},
        {kColumnApp, QString(), 360},
        {kColumnVersion, QString(), 120},
        {kColumnSize, QString(), 100},
    });
    mAppTableView->setHeaderVisible(true);
    mAppTableView->setRowHeight(40);
    mAppTableView->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    // Each column id gets one view type, and the cell code casts to that type by the same id.
    mAppTableView->registerViewFactory(kColumnCheck, [] {
        auto* box = new platform::CheckBox;
        box->setAllowsMixedState(false);
        return box;
    });
    mAppTableView->registerViewFactory(kColumnApp, [] { return new AppNameCell; });
    mAppTableView->registerViewFactory(kColumnVersion, [] { return new platform::Label; });
    mAppTableView->registerViewFactory(kColumnSize, [] { return new platform::Label; });
    initTableViewUI();

    checkBoxAll->setAllowsMixedState(false);
    checkBoxAll->raise();  // sits in the table's header, over the check-box column
    checkBoxAll->setAction([this](platform::CheckBox* box) { slotCheckBoxAll(box); });
    btnRemove->setAction([this](platform::Button*) { clickRemove(); });
    btnBack->setAction([this](platform::Button*) { clickBack(); });
    btnRemove->setBordered(false);
    btnBack->setBordered(false);
    btnBack->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    return w;
}

void QNRemoveApp::initTableViewUI() {
    const QString table = QStringLiteral("TableViewLocal");
    const QString titles[] = {QStringLiteral("devApps.colApp"), QStringLiteral("devApps.colVersion"),
                              QStringLiteral("colSize")};
    // Column 1 takes titles[0] and column 3 takes titles[2]. Column 0 stays untitled, since the
    // check-all box lies over its header.
    for (int column = 1; column < 4 && column < mAppTableView->numberOfColumns(); ++column)
        mAppTableView->setColumnTitle(column, platform::localizedString(titles[column - 1], table));
}

void QNRemoveApp::windowDidLoad() {
    btnRemove->setTitle(text("remove.title"));
    btnBack->setTitle(text("back.title"));
    updateCheckBoxAllState();
    updateRemoveEnabled();
    delPrgIndicator->setHidden(true);
    labelDelResult->setStringValue(QString());
    labelDelResult->setHidden(true);
    // Sizes, marks and order are settled before the table gets its delegate, so the first rows it
    // asks for are already the final ones.
    fixAppList();
    mAppTableView->setDelegate(this);
    // Repeated now that the entries carry their marks and the list is in its final form.
    updateCheckBoxAllState();
    updateRemoveEnabled();
    NSControlUtility::updateTextColor_title_fontSize(btnBack, Qt::black, text("back.title"), 12);
}

void QNRemoveApp::fixAppList() {
    if (appList_.isEmpty())
        return;
    std::vector<QNAppEntry> prepared;
    prepared.reserve(size_t(appList_.size()));
    // Taken by value, so the two keys are added to a copy while appList_ is being walked.
    for (QNAppEntry entry : appList_) {
        // Worked out once and stored, so the sort and the size column use the same number.
        entry.insert(kDiskUsage, QVariant::fromValue<quint64>(diskUsageOf(entry)));
        // No app starts out checked, whatever the incoming entry held under this key.
        entry.insert(kRmAppItem, false);
        prepared.push_back(std::move(entry));
    }
    // Larger first, and equal sizes keep their incoming order: sizes 5, 9, 5 become 9, 5, 5 with
    // the earlier 5 still ahead.
    std::stable_sort(prepared.begin(), prepared.end(), [](const QNAppEntry& a, const QNAppEntry& b) {
        return a.value(kDiskUsage).toULongLong() > b.value(kDiskUsage).toULongLong();
    });
    appList_ = QNAppEntryList(prepared.begin(), prepared.end());
}

// ---- table ----------------------------------------------------------------------------

qint64 QNRemoveApp::numberOfRowsInTableView(platform::TableView*) {
    return appList_.size();
}

QWidget* QNRemoveApp::tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                                       qint64 row) {
    // A row outside the list still returns the view, just not filled in.
    QWidget* view = table->makeViewWithIdentifier(columnId);
    if (!view || row < 0 || row >= appList_.size())
        return view;
    const QNAppEntry& entry = appList_.at(row);
    // The casts below rely on the view types registered in loadWindow for these ids; a change
    // there has to be matched here.
    if (columnId.compare(kColumnCheck, Qt::CaseInsensitive) == 0) {
        auto* box = static_cast<platform::CheckBox*>(view);
        // The row's entry by its identifier: the list is reordered and pruned,
        // so a row number would go stale.
        box->setRepresentedObject(entry.value(QStringLiteral("CFBundleIdentifier")).toString());
        // The tag is the quick way to the entry; clickSelectItem trusts it only when the
        // identifier agrees.
        box->setTag(row);
        box->setAction([this](platform::CheckBox* b) { clickSelectItem(b); });
        box->setState(entry.value(kRmAppItem).toBool() ? platform::kCheckStateOn : platform::kCheckStateOff);
    } else if (columnId.compare(kColumnApp, Qt::CaseInsensitive) == 0) {
        auto* cell = static_cast<AppNameCell*>(view);
        const QImage icon = entry.value(QStringLiteral("appIcon")).value<QImage>();
        // An app without an icon sets an empty pixmap, which clears any picture the cell showed
        // before.
        cell->icon->setPixmap(icon.isNull() ? QPixmap() : QPixmap::fromImage(icon));
        // An app that tells no name is still shown by what it does tell.
        const QString name = entry.value(QStringLiteral("CFBundleName")).toString();
        cell->name->setStringValue(name.isEmpty() ? QNAppEntryKeys::progressName(entry) : name);
    } else if (columnId.compare(kColumnVersion, Qt::CaseInsensitive) == 0) {
        static_cast<platform::Label*>(view)->setStringValue(
            entry.value(QStringLiteral("CFBundleShortVersionString")).toString());
    } else if (columnId.compare(kColumnSize, Qt::CaseInsensitive) == 0) {
        static_cast<platform::Label*>(view)->setStringValue(
            QNCommonUtilities::sizeFormat(entry.value(kDiskUsage).toULongLong()));
    }
    return view;
}

// ---- checking -------------------------------------------------------------------------

void QNRemoveApp::updateCheckBoxAllState() {
    if (!checkBoxAll)
        return;
    if (isRunningRemove() || appList_.isEmpty())
        checkBoxAll->setEnabled(false);
    else
        checkBoxAll->setEnabled(true);
    // An empty list counts as not all checked, so the box is off rather than on when there is
    // nothing to choose.
    bool all = !appList_.isEmpty();
    // One unchecked entry decides it: 4 of 5 checked shows the box off, not mixed.
    for (const auto& entry : appList_) {
        if (!entry.value(kRmAppItem).toBool()) {
            all = false;
            break;
        }
    }
    checkBoxAll->setState(all ? platform::kCheckStateOn : platform::kCheckStateOff);
}

void QNRemoveApp::styleRemove(bool enabled) {
    btnRemove->setImage(platform::namedPixmap(enabled ? QStringLiteral("erasePrivateN") : QStringLiteral("erasePrivateD")));
    // The button's current title is passed back in, so only colour and size change.
    NSControlUtility::updateTextColor_title_fontSize(btnRemove, enabled ? textColor : attachedTextColor,
                                                     btnRemove->title(), 12);
}

void QNRemoveApp::updateRemoveEnabled() {
    if (!btnRemove)
        return;
    bool any = false;
    for (const auto& entry : appList_) {
        if (entry.value(kRmAppItem).toBool()) {
            any = true;
            break;
        }
    }
    // Remove needs entries, no running batch and at least one check mark.
    const bool enabled = !appList_.isEmpty() && !isRunningRemove() && any;
    btnRemove->setEnabled(enabled);
    styleRemove(enabled);
}

void QNRemoveApp::clickSelectItem(platform::CheckBox* box) {
    // The worker has its own copy of the checked entries, so a change made during a run could not
    // affect it and is ignored.
    if (!box || isRunningRemove())
        return;
    const QString* identifier = box->representedAs<QString>();
    const qint64 row = box->tag();
    // The mark is stored only if the row is in range and still holds the app the box was filled
    // for. After rows were pruned, an old tag could otherwise mark a different app for removal.
    if (row >= 0 && row < appList_.size() && identifier &&
        appList_.at(row).value(QStringLiteral("CFBundleIdentifier")).toString() == *identifier)
        appList_[row].insert(kRmAppItem, box->state() == platform::kCheckStateOn);
    updateCheckBoxAllState();
    updateRemoveEnabled();
}

void QNRemoveApp::slotCheckBoxAll(platform::CheckBox* box) {
    if (!box || isRunningRemove())
        return;
    // A mixed box is taken as a wish to check everything, or as off when the list is empty.
    if (box->state() == platform::kCheckStateMixed)
        box->setState(appList_.isEmpty() ? platform::kCheckStateOff : platform::kCheckStateOn);
    const bool on = box->state() == platform::kCheckStateOn;
    for (auto& entry : appList_)
        entry.insert(kRmAppItem, on);
    // Only the check-box column is redrawn. The empty list is left out because its last row would
    // be -1.
    if (mAppTableView && !appList_.isEmpty())
        mAppTableView->reloadDataForRowRange(0, appList_.size() - 1, {0});
    // The check-all box needs no update here, since its own state is what was just applied.
    updateRemoveEnabled();
}

// ---- the run --------------------------------------------------------------------------

void QNRemoveApp::clickRemove() {
    // Busy from the click on, so a second click or a Back before the worker
    // starts is seen by it.
    if (!runner_.claim())
        return;
    // The strong reference goes to the runner with the run, as the steps and messages capture a
    // bare `this`. When there is none, the claim is given back, or later clicks would find the
    // runner busy.
    auto self = weak_from_this().lock();
    if (!self) {
        runner_.release();
        return;
    }
    // The set holds the removals of one run only.
    delAppList_.clear();
    // The checked entries, copied here: the worker never reads appList_.
    auto checked = std::make_shared<QNAppEntryList>();
    for (const auto& entry : appList_) {
        if (entry.value(kRmAppItem).toBool())
            checked->append(entry);
    }
    // The worker adds identifiers through this pointer, and the stop step reads them once the work
    // is over.
    auto* removed = &delAppList_;
    QNBatchRunner::Run run;
    run.start = [this] { startRemoveAppItems(); };
    run.work = [this, checked, removed](QNBatchRunner::Worker& worker) {
        const QString succeeded = text("succeeded.text");
        const QString failed = text("failed.text");
        const QString removeTitle = text("remove.title");
        const qint64 n = checked->size();
        qint64 successes = 0;
        // Counted from 1, so i out of n is directly the share finished once app i is done.
        for (qint64 i = 1; i <= n; ++i) {
            // Cancelling takes effect between apps; an uninstall already begun is finished first.
            if (worker.isCancelled())
                break;
            const QNAppEntry& entry = checked->at(i - 1);
            const QString identifier = entry.value(QStringLiteral("CFBundleIdentifier")).toString();
            if (identifier.isEmpty())
                continue;
            const QString name = entry.value(QStringLiteral("CFBundleName")).toString();
            QVariantMap begin{{QStringLiteral("item"), entry},
                              {QStringLiteral("info"), name.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(removeTitle, name)}};
            // Moved, not copied: the worker keeps no share of the message.
            platform::dispatch::mainAsync([this, begin = std::move(begin)] { beginRemovAppItem(begin); });
            // Asked for again with each app, so a delegate that has gone makes the uninstall count
            // as failed.
            const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
            if (device && device->uninstallApp(identifier)) {
                ++successes;
                // Only successes are noted, so an app that could not be removed stays in the list.
                removed->insert(identifier);
            }
            QVariantMap end{{QStringLiteral("item"), entry},
                            {QStringLiteral("total"), int(n)},
                            {QStringLiteral("index"), int(i)}};
            // Only the last app's message carries a summary: 3 checked and 2 removed gives the
            // succeeded text with 2 and the failed text with 1. When all went, it is the short
            // success text.
            if (i == n) {
                end.insert(QStringLiteral("info"),
                           successes == n ? QStringLiteral("%1!").arg(text("succeed.text"))
                                          : QStringLiteral("%1:%2 %3:%4").arg(succeeded).arg(successes).arg(failed).arg(n - successes));
            }
            platform::dispatch::mainAsync([this, end = std::move(end)] { endRemovAppItem(end); });
        }
    };
    run.stop = [this] { stopRemoveAppItems(); };
    run.back = [this] { clickBack(); };
    // The claim is already held, so this greys out Remove before the worker starts.
    updateRemoveEnabled();
    // Both are moved in: from here on the runner holds the reference and the steps.
    runner_.launch(std::move(self), std::move(run));
}

void QNRemoveApp::startRemoveAppItems() {
    delPrgIndicator->setValue(0);
    delPrgIndicator->setHidden(false);
    labelDelResult->setHidden(false);
    // The table and buttons stay locked until the stop step unlocks them.
    updateUIEnabled(false);
}

void QNRemoveApp::beginRemovAppItem(const QVariantMap& message) {
    if (message.isEmpty())
        return;
    labelDelResult->setStringValue(message.value(QStringLiteral("info")).toString());
}

void QNRemoveApp::endRemovAppItem(const QVariantMap& message) {
    if (message.isEmpty())
        return;
    const int total = message.value(QStringLiteral("total")).toInt();
    // The check keeps a missing total from dividing by zero. The percentage is cut, not rounded:
    // app 2 of 3 shows 66.
    if (total > 0)
        delPrgIndicator->setValue(int(message.value(QStringLiteral("index")).toInt() * 100.0 / total));
    const QString info = message.value(QStringLiteral("info")).toString();
    // Most end messages carry no text, and the label then keeps the name set by the begin message.
    if (!info.isEmpty())
        labelDelResult->setStringValue(info);
}

void QNRemoveApp::stopRemoveAppItems() {
    // Released first, because the two updates at the end ask whether a run is going and would
    // otherwise leave the controls disabled.
    runner_.release();
    updateUIEnabled(true);
    if (!delAppList_.isEmpty()) {
        // Matched by identifier rather than by row, as the set says nothing about positions.
        appList_.removeIf([this](const QNAppEntry& entry) {
            return delAppList_.contains(entry.value(QStringLiteral("CFBundleIdentifier")).toString());
        });
        delAppList_.clear();
        if (mAppTableView)
            mAppTableView->reloadData();
    }
    // updateUIEnabled looks only at whether the list is empty. These calls come after it to bring
    // Remove and check-all in line with the remaining marks.
    updateCheckBoxAllState();
    updateRemoveEnabled();
}

void QNRemoveApp::updateUIEnabled(bool enabled) {
    mAppTableView->setEnabled(enabled);
    checkBoxAll->setEnabled(enabled);
    // A coarse setting that ignores the check marks; the stop step refines it with
    // updateRemoveEnabled.
    btnRemove->setEnabled(enabled && !appList_.isEmpty());
    btnRemove->setImage(platform::namedPixmap(enabled ? QStringLiteral("erasePrivateN") : QStringLiteral("erasePrivateD")));
}

// Shared by the Back button, the disconnect observer and the run's own back step.
void QNRemoveApp::clickBack() {
    // While a run is going the worker finishes the app in hand, skips the rest
    // and closes the sheet from its stop step.
    if (runner_.back())
        endSheetOnParent(platform::kSheetReturnBack);
}
