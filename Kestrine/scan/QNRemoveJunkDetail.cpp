/*
 * Shows one junk category's entries in a table with check boxes and exports or removes the checked
 * ones. The entry list is shared with the category it came from, so a tick or a removal made here
 * is seen there too. A run passes through claim(), a preparing step that gathers the checked
 * entries, and launch(), which hands the runner a worker body and handlers for start, progress,
 * stop and back. The worker notes deletions in removeJunkList_; stopDeleteItems() then takes them
 * out of the shown list, and both stop handlers release the claim.
 */
#include "Kestrine/scan/QNRemoveJunkDetail.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/scan/QNJunkEntryKey.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/data/Path.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNRemoveJunkDetail.h"

namespace {

// The same ids name the columns, pick the view factories and choose the branch that fills a cell.
const QString kColumnCheck = QStringLiteral("check");
const QString kColumnName = QStringLiteral("filename");
const QString kColumnSize = QStringLiteral("filesize");

}  // namespace

// The list is settled here, before any window is loaded, so the table has its rows from the first
// query. A disconnected device is handled exactly like a click on Back.
QNRemoveJunkDetail::QNRemoveJunkDetail(const QNJunkCategoryList& junks, const QString& itemType)
    : textColor(Qt::white),
      attachedTextColor(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f)),
      exportFolder_(kExportRootKey, QStandardPaths::DocumentsLocation) {
    prepareInitJunkList(junks, itemType);
    filesType_ = itemType;
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { slotBack(); });
}

QNRemoveJunkDetail::~QNRemoveJunkDetail() {
    // The life token and the observation go first, because the disconnect handler captures this
    // object. The table holds a plain pointer to it as delegate, which must be cleared as well.
    life_.reset();
    disconnected_.remove();
    if (tableViewItems)
        tableViewItems->setDelegate(nullptr);
}

// Takes over the category's own list, not a copy, which is what lets removals here reach the
// opener. The key is compared without regard to case, and the first match wins.
void QNRemoveJunkDetail::prepareInitJunkList(const QNJunkCategoryList& junks, const QString& itemType) {
    if (!junks.isEmpty() && !itemType.isEmpty()) {
        for (const auto& category : junks) {
            // Categories with an empty list are passed over too, so a later one with the same key
            // and some entries can still match.
            if (!category || category->jtk.isEmpty() || !category->jlk || category->jlk->isEmpty())
                continue;
            if (category->jtk.compare(itemType, Qt::CaseInsensitive) == 0) {
                junkList_ = category->jlk;
                break;
            }
        }
    }
    // With no match the window gets an empty list of its own; slotCheckAll() and stopDeleteItems()
    // dereference junkList_ without a null test and rely on this.
    if (!junkList_)
        junkList_ = std::make_shared<QNJunkEntryList>();
}

// ---- window ---------------------------------------------------------------------------

QWidget* QNRemoveJunkDetail::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNRemoveJunkDetail>();
    ui_->setupUi(w);
    btnCheckAll = ui_->btnCheckAll;
    tableViewItems = ui_->tableViewItems;
    prgIndicator = ui_->prgIndicator;
    prgLabel = ui_->prgLabel;
    btnExport = ui_->btnExport;
    btnRemove = ui_->btnRemove;
    btnOpen = ui_->btnOpen;
    btnBack = ui_->btnBack;

    tableViewItems->setTableColumns({
        {kColumnCheck, QString(), 36},
        {kColumnName, platform::localizedString(QStringLiteral("junkDetail.fileName.title")), 430},
        {kColumnSize, platform::localizedString(QStringLiteral("junkDetail.fileSize.title")), 120},
    });
    tableViewItems->setHeaderVisible(true);
    tableViewItems->setRowHeight(26);
    tableViewItems->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    // Factories are registered under the column ids, since the cell method asks for its view by
    // column id.
    tableViewItems->registerViewFactory(kColumnCheck, [] {
        auto* box = new platform::CheckBox;
        box->setAllowsMixedState(false);
        return box;
    });
    for (const QString& id : {kColumnName, kColumnSize})
        tableViewItems->registerViewFactory(id, [] { return new platform::Label; });

    btnCheckAll->setAllowsMixedState(false);
    btnCheckAll->setAction([this](platform::CheckBox* box) { slotCheckAll(box); });
    btnExport->setAction([this](platform::Button*) { slotExport(); });
    btnRemove->setAction([this](platform::Button*) { slotRemove(); });
    btnOpen->setAction([this](platform::Button*) { slotOpen(); });
    btnBack->setAction([this](platform::Button*) { slotBack(); });
    for (platform::Button* b : {btnExport.data(), btnRemove.data(), btnOpen.data(), btnBack.data()})
        b->setBordered(false);
    btnBack->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    btnOpen->setImage(platform::namedPixmap(QStringLiteral("erasePrivateN")));
    using NSControlUtility::updateTextColor_title_fontSize;
    // Titles have to be in place before any button is styled: styleButton() reads the title back
    // from the button and sets it again with the colour.
    btnCheckAll->setTitle(platform::localizedString(QStringLiteral("selectAll.title")));
    btnExport->setTitle(platform::localizedString(QStringLiteral("export.title")));
    btnRemove->setTitle(platform::localizedString(QStringLiteral("remove.title")));
    btnOpen->setTitle(platform::localizedString(QStringLiteral("open.title")));
    updateTextColor_title_fontSize(btnBack, QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f),
                                   platform::localizedString(QStringLiteral("back.title")), 12);
    return w;
}

// The outlets used here are filled by loadWindow(), so that has to run first. Progress stays
// hidden until a run reports an item, and Open until an export has ended.
void QNRemoveJunkDetail::windowDidLoad() {
    QNCommonUtilities::setWindowBackground(window(), QNCommonUtilities::winBackgroundColor());
    tableViewItems->setDelegate(this);
    updateCheckBoxAllState();
    updateCpRmButtonState();
    prgIndicator->setHidden(true);
    prgLabel->setHidden(true);
    btnOpen->setHidden(true);
    NSControlUtility::updateTextColor_title_fontSize(btnOpen, textColor, btnOpen->title(), 12);
}

// ---- table ----------------------------------------------------------------------------

qint64 QNRemoveJunkDetail::numberOfRowsInTableView(platform::TableView*) {
    return junkList_ ? junkList_->size() : 0;
}

QWidget* QNRemoveJunkDetail::tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                                              qint64 row) {
    QWidget* view = table->makeViewWithIdentifier(columnId);
    // A row outside the list gets its view back unfilled, so a query that no longer fits the list
    // reads nothing from it.
    if (!view || !junkList_ || row < 0 || row >= junkList_->size())
        return view;
    const std::shared_ptr<QNJunkEntry> entry = junkList_->at(row);
    const QString id = columnId.isNull() ? QStringLiteral("") : columnId;
    if (id.compare(kColumnCheck, Qt::CaseInsensitive) == 0) {
        if (auto* box = qobject_cast<platform::CheckBox*>(view)) {
            // The box carries the entry itself and not its row number, so a click still finds the
            // right entry after removals have shifted the rows.
            box->setRepresentedObject(entry);
            box->setAction([this](platform::CheckBox* sender) { clickSelectItem(sender); });
            box->setState(entry && itemIsSelected(*entry) ? platform::kCheckStateOn : platform::kCheckStateOff);
        }
    } else if (id.compare(kColumnName, Qt::CaseInsensitive) == 0) {
        if (auto* label = qobject_cast<platform::Label*>(view); label && entry && !entry->srcPath.isEmpty())
            label->setStringValue(platform::path::lastPathComponent(entry->srcPath));
    } else if (id.compare(kColumnSize, Qt::CaseInsensitive) == 0) {
        if (auto* label = qobject_cast<platform::Label*>(view); label && entry)
            label->setStringValue(QNCommonUtilities::sizeFormat(quint64(entry->st_size)));
    }
    return view;
}

// ---- selection ------------------------------------------------------------------------

bool QNRemoveJunkDetail::allItemsIsSelected() const {
    // An empty list counts as not all selected; otherwise the check-all box would be ticked with
    // nothing below it. A null entry also makes the answer false, whereas someItemsIsSelected()
    // just skips it.
    if (!junkList_ || junkList_->isEmpty())
        return false;
    for (const auto& entry : *junkList_) {
        if (!entry || !itemIsSelected(*entry))
            return false;
    }
    return true;
}

bool QNRemoveJunkDetail::someItemsIsSelected() const {
    if (!junkList_)
        return false;
    for (const auto& entry : *junkList_) {
        if (entry && itemIsSelected(*entry))
            return true;
    }
    return false;
}

// The tick is written into the shared entry, turning an absent "si" into a definite true or false.
// Check-all and the two action buttons depend on the whole list and are worked out again after it.
void QNRemoveJunkDetail::clickSelectItem(platform::CheckBox* sender) {
    if (!sender)
        return;
    if (const auto* entry = sender->representedAs<std::shared_ptr<QNJunkEntry>>(); entry && *entry)
        (*entry)->si = sender->state() == platform::kCheckStateOn;
    updateCheckBoxAllState();
    updateCpRmButtonState();
}

// Writes one state into every entry and reloads the table so that the row boxes follow. Ignored
// during a run.
void QNRemoveJunkDetail::slotCheckAll(platform::CheckBox* sender) {
    if (!sender || isExportingOrDeleting())
        return;
    const bool on = sender->state() == platform::kCheckStateOn;
    for (const auto& entry : *junkList_) {
        if (entry)
            entry->si = on;
    }
    tableViewItems->reloadData();
    // No scan of the list is needed, as all entries now have the same state: ticked with 5 entries
    // enables both buttons, unticked or with no entries disables them.
    const bool enabled = on && !junkList_->isEmpty();
    btnExport->setEnabled(enabled);
    btnRemove->setEnabled(enabled);
    updateBtnExportImg(enabled);
    updateBtnRemoveImg(enabled);
}

void QNRemoveJunkDetail::updateCheckBoxAllState() {
    const bool nonEmpty = junkList_ && !junkList_->isEmpty();
    // The current enabled state is part of the condition, so this can switch the box off but never
    // on again; enableUI(true) does that after a run.
    btnCheckAll->setEnabled(btnCheckAll->isEnabled() && !isExportingOrDeleting() && nonEmpty);
    btnCheckAll->setState(nonEmpty && allItemsIsSelected() ? platform::kCheckStateOn : platform::kCheckStateOff);
}

// One checked entry is enough to enable Export and Remove, and a run in progress disables both
// whatever is checked.
void QNRemoveJunkDetail::updateCpRmButtonState() {
    const bool enabled = !isExportingOrDeleting() && someItemsIsSelected();
    btnExport->setEnabled(enabled);
    btnRemove->setEnabled(enabled);
    updateBtnExportImg(enabled);
    updateBtnRemoveImg(enabled);
}

// Changes only the look, picture and text colour; callers set the enabled state themselves and
// must pass the same value here.
void QNRemoveJunkDetail::styleButton(platform::Button* button, bool enabled) {
    button->setImage(platform::namedPixmap(enabled ? QStringLiteral("erasePrivateN") : QStringLiteral("erasePrivateD")));
    NSControlUtility::updateTextColor_title_fontSize(button, enabled ? textColor : attachedTextColor, button->title(),
                                                     12);
}

void QNRemoveJunkDetail::updateBtnExportImg(bool enabled) {
    styleButton(btnExport, enabled);
}

void QNRemoveJunkDetail::updateBtnRemoveImg(bool enabled) {
    styleButton(btnRemove, enabled);
}

// ---- preparing a run ------------------------------------------------------------------

bool QNRemoveJunkDetail::isPreparedItems() {
    if (!junkList_ || junkList_->isEmpty())
        return false;
    // Starts afresh for each run, so entries unchecked since the last one drop out. The entries
    // are shared with junkList_, but the list is separate and keeps the order shown.
    selectJunkList_.clear();
    for (const auto& entry : *junkList_) {
        if (entry && itemIsSelected(*entry))
            selectJunkList_.append(entry);
    }
    return !selectJunkList_.isEmpty();
}

bool QNRemoveJunkDetail::isPreparedExportDir() {
    return exportFolder_.prepareExportDir(window());
}

// The selection is checked first, so nobody is asked for a folder when there is nothing to export.
bool QNRemoveJunkDetail::prepareExport() {
    return isPreparedItems() && isPreparedExportDir();
}

// ---- runs -----------------------------------------------------------------------------

void QNRemoveJunkDetail::slotExport() {
    if (!runner_.claim())
        return;  // one run at a time
    // The claim is already held while the folder panel is up, so a second click on Export or
    // Remove cannot start another run behind it.
    if (!prepareExport()) {
        runner_.release();
        // Back (or the device gone) while the folder panel was up.
        if (isWillCloseWindow())
            slotBack();
        return;
    }
    launch(true);
}

void QNRemoveJunkDetail::slotRemove() {
    if (!runner_.claim())
        return;
    if (!prepareRemove()) {
        runner_.release();
        return;
    }
    launch(false);
}

// Builds the run for either job; the caller must already hold the claim. The handlers touch the
// window, while the work body gets its own copy of the selected list and the values it needs.
void QNRemoveJunkDetail::launch(bool exporting) {
    // Diagnostics entries go through the device's crash report calls, all other categories through
    // the ordinary file calls.
    const bool crash = filesType_.compare(QNJunkKeys::kDiagnostics, Qt::CaseInsensitive) == 0;
    QNBatchRunner::Run run;
    run.begin = [this](const QNPrgItem& item) { beginPrgItem(item); };
    run.end = [this](const QNPrgItem& item) { endPrgItem(item); };
    run.back = [this] { slotBack(); };
    // The inner function keeps a reference to the list it is given. In the work bodies that is the
    // list captured by the closure itself, which outlives the runList() call; passing a temporary
    // would leave the reference dangling.
    const auto name = [](const QNJunkEntryList& items) {
        return [&items](quint64 i) { return platform::path::lastPathComponent(items.at(qsizetype(i))->srcPath); };
    };
    if (exporting) {
        run.start = [this] { startExportItems(); };
        run.stop = [this] { stopExportItems(); };
        run.work = [items = selectJunkList_, folder = exportFolder_.exportDir(), crash, name](QNBatchRunner::Worker& worker) {
            const QNBatchTexts texts = QNBatchTexts::load(QStringLiteral("count.text"));
            QNExportWriter writer(folder);
            worker.runList(quint64(items.size()), QString(), texts, name(items), [&](quint64 i) {
                const QString srcPath = items.at(qsizetype(i))->srcPath;
                const auto copy = [&srcPath, crash](const QString& localPath) {
                    // Looked up for each item, so a missing delegate makes that item count as
                    // failed.
                    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
                    if (!device)
                        return false;
                    // The two calls take their paths in opposite order: local first for a crash
                    // report, device first for a plain file.
                    return crash ? device->copyCrashReport(localPath, srcPath)
                                 : device->clickCopyRemoteFile(srcPath, localPath);
                };
                return writer.exportFile(platform::path::lastPathComponent(srcPath), copy).has_value();
            });
        };
    } else {
        run.start = [this] { startDeleteItems(); };
        run.stop = [this] { stopDeleteItems(); };
        run.work = [this, items = selectJunkList_, crash, name](QNBatchRunner::Worker& worker) {
            const QNBatchTexts texts = QNBatchTexts::load();
            worker.runList(quint64(items.size()), QString(), texts, name(items), [&](quint64 i) {
                const auto& entry = items.at(qsizetype(i));
                const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
                if (!device)
                    return false;
                const bool gone = crash ? device->removeCrashFilePath(entry->srcPath)
                                        : device->launchAfcRemoveFilePath(entry->srcPath);
                // Only entries the device reports as removed are noted, so failed ones stay in the
                // table. junkList_ is left alone here because the table reads it while the worker
                // runs.
                if (gone) {
                    removeJunkList_.append(entry);
                    isRemovedSuccessfully_.store(true);
                }
                return gone;
            });
        };
    }
    // The strong reference passed to the runner keeps this window alive for the worker, whose
    // closures hold a bare pointer to it.
    auto self = weak_from_this().lock();
    if (!self) {  // not made with std::make_shared: nothing could keep it alive for the worker
        runner_.release();
        return;
    }
    runner_.launch(std::move(self), std::move(run));
}

void QNRemoveJunkDetail::startExportItems() {
    enableUI(false);
}

// Open appears after an export that was not cancelled, even if some items failed, and later
// exports leave it visible.
void QNRemoveJunkDetail::stopExportItems() {
    enableUI(true);
    runner_.release();
    if (!isCancelled() && btnOpen->isHidden())
        btnOpen->setHidden(false);
}

void QNRemoveJunkDetail::startDeleteItems() {
    enableUI(false);
}

// Also handles a run that ended early: whatever was deleted up to then leaves the list, and the
// rest stays.
void QNRemoveJunkDetail::stopDeleteItems() {
    if (!removeJunkList_.isEmpty()) {
        // Matching is by path, size and selection. The removed entries are the same objects as
        // those in the list, so a tick changed meanwhile cannot spoil the match. The table must be
        // reloaded afterwards, as its row count and row numbers have changed.
        QNRemoveEqualJunkEntries(*junkList_, removeJunkList_);
        tableViewItems->reloadData();
        updateCheckBoxAllState();
        updateCpRmButtonState();
    }
    // Comes after updateCheckBoxAllState(), whose enabled state for the check-all box it replaces.
    enableUI(true);
    runner_.release();
}

// ---- progress -------------------------------------------------------------------------

void QNRemoveJunkDetail::showProgress(bool shown) {
    // Hidden equal to shown means the widget is in the wrong state; only then is it touched, which
    // spares a change on every item.
    if (prgIndicator->isHidden() == shown)
        prgIndicator->setHidden(!shown);
    if (prgLabel->isHidden() == shown)
        prgLabel->setHidden(!shown);
}

// A message that arrives after cancelling hides the progress instead of showing it again.
void QNRemoveJunkDetail::beginPrgItem(const QNPrgItem& item) {
    showProgress(!isCancelled());
    prgLabel->setStringValue(item.iri);
}

void QNRemoveJunkDetail::endPrgItem(const QNPrgItem& item) {
    showProgress(!isCancelled());
    const int total = int(item.prt);
    // Guards the division. With 3 of 8 items handled the bar gets 37, the fraction of 37.5 being
    // cut off.
    if (total > 0)
        prgIndicator->setValue(int(int(item.pri) * 100.0 / total));
    // An empty text leaves the previous label standing.
    if (!item.iri.isEmpty())
        prgLabel->setStringValue(item.iri);
}

// Locks the list and clears the progress for a run, or unlocks it afterwards. Export and Remove
// are not touched here; claim() turns their clicks away during a run.
void QNRemoveJunkDetail::enableUI(bool enabled) {
    if (!enabled) {
        btnCheckAll->setEnabled(false);
        tableViewItems->setEnabled(false);
        prgIndicator->setValue(0);
        prgLabel->setStringValue(QStringLiteral(""));
        prgIndicator->setHidden(true);
        prgLabel->setHidden(true);
        return;
    }
    btnCheckAll->setEnabled(!selectJunkList_.isEmpty());
    tableViewItems->setEnabled(true);
    // The progress is shown again at the end so that the last text, such as the run's summary, can
    // still be read.
    prgIndicator->setHidden(false);
    prgLabel->setHidden(false);
}

// ---- open and back --------------------------------------------------------------------

void QNRemoveJunkDetail::slotOpen() {
    exportFolder_.reveal(window());
}

// The runner decides whether the sheet may end now. Back, the disconnect notice and the run's back
// handler all come through here, so the sheet is closed in one place.
void QNRemoveJunkDetail::slotBack() {
    if (runner_.back())
        endSheetOnParent(platform::kSheetReturnBack);
}
