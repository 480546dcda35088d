#include "Kestrine/managers/QNRemovePhotos.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/managers/QNPhotoItemCells.h"
#include "Kestrine/managers/QNPhotoOperations.h"
#include "Kestrine/managers/QNPhotoThumbnailCache.h"
#include "Kestrine/scan/QNScanResult.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/data/Path.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/SheetCodes.h"

#include <QFileInfo>
#include <QScrollBar>

#include "ui_QNRemovePhotos.h"

namespace {

const QString kItemCell = QStringLiteral("photoitemcellview");
const QString kTitleCell = QStringLiteral("photoitemtitlecellview");

QColor grey(double g) {
    return QColor::fromRgbF(float(g), float(g), float(g), 1.0f);
}

}  // namespace

QNRemovePhotos::QNRemovePhotos(const QNItemContainerList& photos, QNPhotoThumbnailCache* cache)
    : exportFolder_(QNMakeManagerExportFolder()), cache_(cache ? cache : &QNPhotoThumbnailCache::shared()) {
    // Null groups are dropped here, so the later loops over remainPhotos_ use a group without
    // checking it.
    for (const auto& group : photos) {
        if (group)
            remainPhotos_.append(group);
    }
    // Losing the device acts like a press on Back. The handler holds a bare this, so the observer
    // is tied to life_ and must not outlast the window.
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { slotBack(); });
}

// The token goes first so that no notification handler can start on a half-destroyed window; then
// both observers are removed. The widgets hold plain pointers to this window, so those are cleared
// while the widgets still exist. The QPointers are null if the window was never loaded or its
// widgets are already gone.
QNRemovePhotos::~QNRemovePhotos() {
    life_.reset();
    disconnected_.remove();
    checkAllRecv_.remove();
    if (photoTableView)
        photoTableView->setDelegate(nullptr);
    if (photoComboBox) {
        photoComboBox->setDataSource(nullptr);
        photoComboBox->setDelegate(nullptr);
    }
}

void QNRemovePhotos::registerWithLauncher() {
    // A QVariant that holds no photo group list gives an empty list, so the sheet still opens,
    // with its check-all box disabled and nothing to run.
    QNFeatureSheetFactories::shared().makeRemovePhotos = [](const QVariant& photos) -> std::shared_ptr<QNFeatureSheet> {
        return std::make_shared<QNRemovePhotos>(photos.value<QNPhotoGroupList>());
    };
}

// ---- window ---------------------------------------------------------------------------

QWidget* QNRemovePhotos::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNRemovePhotos>();
    ui_->setupUi(w);
    photoCheckAll = ui_->photoCheckAll;
    photoComboBox = ui_->photoComboBox;
    photoTableView = ui_->photoTableView;
    prgIndicator = ui_->prgIndicator;
    prgLabel = ui_->prgLabel;
    btnBack = ui_->btnBack;
    btnOpen = ui_->btnOpen;
    btnExport = ui_->btnExport;
    btnDelete = ui_->btnDelete;

    photoTableView->setTableColumns({{QStringLiteral("photos"), QString(), 680}});
    photoTableView->setHeaderVisible(false);
    prgLabel->setTextColor(grey(0.4));

    btnBack->setAction([this](platform::Button*) { slotBack(); });
    btnExport->setAction([this](platform::Button*) { slotExport(); });
    btnDelete->setAction([this](platform::Button*) { slotDelete(); });
    btnOpen->setAction([this](platform::Button*) { slotOpen(); });
    return w;
}

void QNRemovePhotos::windowDidLoad() {
    using NSControlUtility::updateTextColor_title_fontSize;
    updateTextColor_title_fontSize(btnBack, grey(0.4), platform::localizedString(QStringLiteral("back.title")), 12);
    btnExport->setTitle(platform::localizedString(QStringLiteral("export.title")));
    btnDelete->setTitle(platform::localizedString(QStringLiteral("delete.title")));
    photoCheckAll->setTitle(platform::localizedString(QStringLiteral("selectAll.title")));
    photoCheckAll->setAllowsMixedState(true);
    photoCheckAll->setAction([this](platform::CheckBox*) { clickPhotoCheckAll(); });

    // The factory captures the cache pointer itself, so making a cell does not go through the
    // window.
    QNPhotoThumbnailCache* cache = cache_;
    photoTableView->registerViewFactory(kItemCell, [cache] { return new QNPhotoItemViewCellView(cache); });
    photoTableView->registerViewFactory(kTitleCell, [] { return new QNPhotoItemTitleCellView; });
    // Fills the mapper before the combo box and the table are connected to it. The table has no
    // delegate yet, so this call skips the table reload.
    updatePhotoData();
    photoComboBox->setDataSource(this);
    photoComboBox->setDelegate(this);
    photoComboBox->setEditable(false);
    photoTableView->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    prgIndicator->hide();
    prgLabel->hide();
    updateCheckBoxAllState();
    updateCpRmButtonState();
    // Stays hidden until an export has ended without being cancelled; stopExportItems() shows it.
    btnOpen->hide();
    btnOpen->setImage(platform::namedPixmap(QStringLiteral("erasePrivateN.png")));  // white title needs the coloured face
    updateTextColor_title_fontSize(btnOpen, QNManagerTextColor(), platform::localizedString(QStringLiteral("open.title")), 12);
    photoComboBox->reloadData();
    refreshComboBox();
    // Connected late on purpose: by now the mapper is filled and both cell factories are
    // registered, so a row request can be answered.
    photoTableView->setDelegate(this);
    updateCheckBoxAllState();
}

// ---- selection and refreshes ----------------------------------------------------------

bool QNRemovePhotos::allItemsIsSelected() const {
    // A group in state 1 has all its photos checked; one group in another state settles the
    // answer. An empty list gives true, which is why the check-all refreshes test for an empty
    // list first.
    for (const auto& group : remainPhotos_) {
        if (group->state() != 1)
            return false;
    }
    return true;
}

// A partly checked group counts too, since its state is not 0. An empty list gives false, which
// keeps Export and Delete disabled.
bool QNRemovePhotos::someItemsIsSelected() const {
    for (const auto& group : remainPhotos_) {
        if (group->state() != 0)
            return true;
    }
    return false;
}

void QNRemovePhotos::updatePhotoData() {
    updatePhotoCheckAll();
    refreshComboBox();
    mapper_.updatePhotoVideoList(remainPhotos_);
    checkAllRecv_.remove();
    checkAllRecvName_ = mapper_.checkAllRecvNotificationName();
    checkAllSendName_ = mapper_.checkAllSendNotificationName();
    if (!checkAllRecvName_.isEmpty()) {
        checkAllRecv_ = platform::NotificationCenter::defaultCenter().addObserver(
            checkAllRecvName_, nullptr, [this](const platform::Notification&) {
                // A group's title row recounts it only while on screen; the
                // window's answer must not depend on that.
                for (const auto& group : remainPhotos_)
                    group->updateState();
                updatePhotoCheckAll();
            });
    }
    if (photoComboBox)
        photoComboBox->reloadData();
    if (photoTableView && photoTableView->delegate() == this)
        photoTableView->reloadData();
}

// Shows three states. With two groups in states 1 and 0, not all are selected but some are, so the
// box gets -1 (mixed); with 1 and 1 it gets 1, with 0 and 0 it gets 0. During a run the box keeps
// its state but is disabled.
void QNRemovePhotos::updatePhotoCheckAll() {
    if (!photoCheckAll)
        return;
    if (remainPhotos_.isEmpty()) {
        photoCheckAll->setState(0);
        photoCheckAll->setEnabled(false);
    } else {
        photoCheckAll->setEnabled(!isExportingOrDeleting());
        photoCheckAll->setState(allItemsIsSelected() ? 1 : someItemsIsSelected() ? -1 : 0);
    }
    updateCpRmButtonState();
}

void QNRemovePhotos::updateCheckBoxAllState() {
    if (!photoCheckAll)
        return;
    if (remainPhotos_.isEmpty()) {
        photoCheckAll->setState(0);
        photoCheckAll->setEnabled(false);
        return;
    }
    photoCheckAll->setState(allItemsIsSelected() ? 1 : 0);
    if (isExportingOrDeleting())
        photoCheckAll->setEnabled(false);
}

// Both buttons need a checked photo and an idle runner.
void QNRemovePhotos::updateCpRmButtonState() {
    QNUpdateManagerButtons(btnExport, btnDelete, !isExportingOrDeleting() && someItemsIsSelected());
}

void QNRemovePhotos::clickPhotoCheckAll() {
    if (remainPhotos_.isEmpty())
        return;
    int state = photoCheckAll->state();
    // The box allows the mixed state, so a click can land on it. A click there means "check
    // everything": -1 becomes 1 before the groups are set.
    if (state == -1) {
        photoCheckAll->setState(1);
        state = 1;
    }
    for (const auto& group : remainPhotos_)
        group->setAllItemsChecked(state != 0);
    updateCpRmButtonState();
    // Posted after the groups have changed, so that a listener reading them finds the new state.
    // The name is empty when the mapper offers none.
    if (!checkAllSendName_.isEmpty())
        platform::NotificationCenter::defaultCenter().post(checkAllSendName_, photoCheckAll.data());
}

void QNRemovePhotos::enableUI(bool enabled) {
    if (photoCheckAll)
        photoCheckAll->setEnabled(enabled && !selectedsPhotos_.isEmpty());
    if (photoTableView)
        photoTableView->setEnabled(enabled);
    if (!enabled) {
        prgIndicator->setValue(0);
        prgLabel->setStringValue(QString());
    }
    prgIndicator->setHidden(!enabled);
    prgLabel->setHidden(!enabled);
}

void QNRemovePhotos::refreshComboBox() {
    if (!photoComboBox)
        return;
    QString text;
    if (!remainPhotos_.isEmpty()) {
        // The picker's old index can be past the end once a delete has emptied groups: index 4
        // with three groups left falls back to 0.
        qint64 index = photoComboBox->currentIndex();
        if (index < 0 || index >= remainPhotos_.size())
            index = 0;
        text = remainPhotos_.at(index)->title();
    }
    photoComboBox->setStringValue(text);
    // An empty text, from an empty list or an untitled group, disables the picker.
    photoComboBox->setEnabled(!text.isEmpty());
}

// ---- table and combo box --------------------------------------------------------------

qint64 QNRemovePhotos::numberOfRowsInTableView(platform::TableView*) {
    return qint64(mapper_.numberOfRows());
}

// A row is either a group title (first alternative of the variant) or a strip of photos (second).
// The static casts rely on the factories registered in windowDidLoad() under these two
// identifiers, so an identifier and its cell class must change together.
QWidget* QNRemovePhotos::tableView_viewForTableColumn_row(platform::TableView* table, const QString&, qint64 row) {
    const auto* data = mapper_.dataAtRow(row);
    if (!data)
        return nullptr;
    if (data->index() == 0) {
        auto* cell = static_cast<QNPhotoItemTitleCellView*>(table->makeViewWithIdentifier(kTitleCell));
        if (cell)
            cell->updateUI(std::get<0>(*data));
        return cell;
    }
    auto* cell = static_cast<QNPhotoItemViewCellView*>(table->makeViewWithIdentifier(kItemCell));
    if (cell)
        cell->updatePhotoItemList(std::get<1>(*data));
    return cell;
}

double QNRemovePhotos::tableView_heightOfRow(platform::TableView*, qint64 row) {
    return mapper_.heightOfRow(row);
}

qint64 QNRemovePhotos::numberOfItemsInComboBox(platform::ComboBox*) {
    return qint64(mapper_.numberOfTitleRows());
}

QVariant QNRemovePhotos::comboBox_objectValueForItemAtIndex(platform::ComboBox*, qint64 index) {
    return mapper_.titleAtTitleRows(index);
}

void QNRemovePhotos::comboBoxSelectionDidChange(platform::ComboBox* comboBox) {
    const qint64 k = comboBox->currentIndex();
    // The index counts titles, not table rows, and is -1 when nothing is chosen. The mapper turns
    // it into the height at which that group starts.
    if (k < 0 || k >= qint64(mapper_.numberOfTitleRows()))
        return;
    photoTableView->scrollToY(mapper_.yCoordinateAtRow(k));
    const QString title = mapper_.titleAtTitleRows(k);
    if (!title.isEmpty())
        comboBox->setStringValue(title);
}

// ---- runs -----------------------------------------------------------------------------

bool QNRemovePhotos::prepareItems() {
    if (remainPhotos_.isEmpty())
        return false;
    // A copy of what is checked at this moment; an empty result makes the caller give its claim
    // back.
    selectedsPhotos_ = QNSelectedPhotoItems(remainPhotos_);
    return !selectedsPhotos_.isEmpty();
}

void QNRemovePhotos::slotExport() {
    if (!runner_.claim())
        return;  // one run at a time, counted from this click
    // The order matters: with nothing checked the user is not asked for a folder, and without a
    // folder no run starts. Each failure ends in the same release of the claim.
    if (!prepareItems() || !exportFolder_.prepareExportDir(window()) || !launch(true))
        releaseUnstarted();
}

void QNRemovePhotos::slotDelete() {
    if (!runner_.claim())
        return;
    if (!prepareItems()) {
        releaseUnstarted();
        return;
    }
    // The previous run's result is kept until there is something new to delete.
    deletePhotos_.clear();
    if (!launch(false))
        releaseUnstarted();
}

void QNRemovePhotos::releaseUnstarted() {
    runner_.release();
    // The device went while the folder panel was open: Back found the window
    // busy and left the closing to the end of the run, which is now.
    if (runner_.isWillCloseWindow())
        slotBack();
}

bool QNRemovePhotos::launch(bool exporting) {
    auto self = weak_from_this().lock();
    if (!self)
        return false;
    ++runCount_;
    // The worker's own fixed list: nothing the window does later changes it.
    const QNPhotoItemPtrList items = selectedsPhotos_;
    const QNBatchTexts texts = QNBatchTexts::load();
    const QString folder = exportFolder_.exportDir();
    const QString localDatabase = QNCommonUtilities::localPhotoSqliteFilePath();
    auto deleted = std::make_shared<QNPhotoItemPtrList>();
    QNManagerDeviceCalls* calls = &calls_;

    QNBatchRunner::Run run;
    run.start = [this] { enableUI(false); };
    run.begin = [this](const QNPrgItem& item) { beginPrgItem(item); };
    run.end = [this](const QNPrgItem& item) { endPrgItem(item); };
    run.work = [items, texts, folder, localDatabase, deleted, calls, exporting](QNBatchRunner::Worker& worker) {
        const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
        const auto nameOf = [&items](quint64 i) {
            return platform::path::lastPathComponent(items.at(qsizetype(i))->deviceFilePath());
        };
        if (exporting) {
            QNExportWriter writer(folder);
            worker.runList(quint64(items.size()), QString(), texts, nameOf, [&](quint64 i) {
                return QNPhotoOperations::exportPhotoItem(*calls, device.get(), *items.at(qsizetype(i)), writer);
            });
            return;
        }
        const quint64 n = quint64(items.size());
        auto tally = worker.runList(
            n, QString(), texts, nameOf,
            [&](quint64 i) {
                const auto& item = items.at(qsizetype(i));
                if (!QNPhotoOperations::deletePhotoItem(*calls, device.get(), *item))
                    return false;
                deleted->append(item);
                return true;
            },
            /*summaryLater=*/true);
        // Also after a cancel, for the photos removed before it.
        const auto cleaner = QNBackupCleaner::defaultBackupCleaner();
        const auto rewrite = QNPhotoOperations::rewritePhotoDatabase(device.get(), cleaner.get(), *deleted, localDatabase);
        if (rewrite.attempted && !rewrite.succeeded()) {
            // The device's library still lists them: not a delete that went well.
            const quint64 unlisted = std::min<quint64>(tally.succeeded, quint64(deleted->size()));
            tally.succeeded -= unlisted;
            tally.failed += unlisted;
        }
        worker.postSummary(tally, n, QString(), texts);
    };
    run.stop = [this, exporting, deleted] {
        if (exporting)
            stopExportItems();
        else
            stopDeleteItems(*deleted);
        if (onRunEnded)
            onRunEnded();
    };
    run.back = [this] { slotBack(); };
    runner_.launch(std::move(self), std::move(run));
    return true;
}

void QNRemovePhotos::beginPrgItem(const QNPrgItem& item) {
    QNManagerProgress::begin(prgIndicator, prgLabel, isCancelled(), item);
}

void QNRemovePhotos::endPrgItem(const QNPrgItem& item) {
    QNManagerProgress::end(prgIndicator, prgLabel, isCancelled(), item);
}

void QNRemovePhotos::stopExportItems() {
    runner_.release();
    enableUI(true);
    // A cancelled export does not bring the button up, but one shown by an earlier export stays.
    if (!isCancelled() && btnOpen && btnOpen->isHidden())
        btnOpen->show();
}

void QNRemovePhotos::stopDeleteItems(const QNPhotoItemPtrList& deleted) {
    deletePhotos_ = deleted;
    // With nothing deleted the groups are unchanged, so the rows and the scroll position are left
    // alone. Otherwise the groups are pruned first, because the refreshes after it read
    // remainPhotos_.
    if (!deletePhotos_.isEmpty()) {
        QNRemoveDeletedPhotos(remainPhotos_, deletePhotos_);
        updatePhotoData();
        updateCheckBoxAllState();
        updateCpRmButtonState();
    }
    enableUI(true);
    runner_.release();
}

void QNRemovePhotos::slotOpen() {
    const QString folder = exportFolder_.exportDir();
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        exportFolder_.reveal(window());
}

void QNRemovePhotos::slotBack() {
    // back() answers false while a run is busy, and the sheet then stays open until the run's end
    // calls this again.
    if (runner_.back())
        endSheetOnParent(platform::kSheetReturnBack);
}
