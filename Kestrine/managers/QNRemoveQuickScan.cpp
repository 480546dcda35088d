/*
 * Lists the result categories of a scan with their sizes and opens a cleaning sheet for the one
 * clicked. dicResource_ holds the lists that both the figures and the sheets work from. A click
 * finds its category through the button's tag, and the matching method opens a child window on
 * that list. When the child ends, its remaining list replaces the one in dicResource_, and then
 * the total, the two labels and that one row are refreshed. The list must be stored before the
 * refresh, since the sizes are computed from it each time and not kept per row.
 */
#include "Kestrine/managers/QNRemoveQuickScan.h"

#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/managers/QNQuickScanTableViewItem.h"
#include "Kestrine/managers/QNRemoveApp.h"
#include "Kestrine/managers/QNRemoveLargeFiles.h"
#include "Kestrine/managers/QNRemovePhotos.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/scan/QNRemoveJunk.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNRemoveQuickScan.h"

namespace {

// One level, from 0 (black) to 1 (white), for all three channels.
QColor grey(double g) {
    return QColor::fromRgbF(float(g), float(g), float(g), 1.0f);
}

const QString kCellIdentifier = QStringLiteral("quickscantableviewitem");

// Type names are compared without regard to case, so "photos" and "Photos" are the same type here.
bool sameType(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A negative size counts as 0. Cast directly, -1 would become 18446744073709551615 and ruin the
// sum.
quint64 nonNegative(qint64 bytes) {
    return bytes > 0 ? quint64(bytes) : 0;
}

}  // namespace

QNRemoveQuickScan::QNRemoveQuickScan(const QNScanResult& result)
    : textColor(Qt::white),
      attachedTextColor(grey(0.6)),
      cleanTextColor(QColor::fromRgbF(29 / 255.0f, 157 / 255.0f, 238 / 255.0f, 1.0f)),
      dicResource_(result),
      scanTypes_{kJunkFiles, kTempFiles, kPhotos, kLargeFiles, kApps} {
    // A lost device closes this sheet as Back does. The handler holds a bare this, so the observer
    // is tied to life_.
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { slotBack(); });
    // Computed in the body because it reads both dicResource_ and scanTypes_, which must be set
    // first. The two totals start equal; updateUIafterReleaseEx() later lowers the current one,
    // while this one stays as the figure at opening.
    totalFilesSize_ = totalFileSize();
    currentTotalFileSize_ = totalFilesSize_;
}

// The token goes first, so that a refresh still waiting on the main thread is dropped instead of
// reaching a destroyed window. The table keeps a plain pointer to its delegate, so that is cleared
// as well.
QNRemoveQuickScan::~QNRemoveQuickScan() {
    life_.reset();
    disconnected_.remove();
    if (scanTableView)
        scanTableView->setDelegate(nullptr);
}

void QNRemoveQuickScan::registerWithLauncher() {
    QNFeatureSheetFactories::shared().makeRemoveQuickScan =
        [](const QVariant& result) -> std::shared_ptr<QNFeatureSheet> {
        // A QVariant of another type gives a default QNScanResult, and the sheet then opens on
        // that.
        return std::make_shared<QNRemoveQuickScan>(result.value<QNScanResult>());
    };
}

// ---- figures --------------------------------------------------------------------------

quint64 QNRemoveQuickScan::filesTypeSize(const QString& type) const {
    // Adds up the sizes from the current lists on each call, so the answer follows what the child
    // sheets have removed. A list the scan did not deliver counts as 0. Entries of 300, -1 and 200
    // bytes give 500.
    quint64 total = 0;
    if (type.isEmpty())
        return 0;
    if (sameType(type, kJunkFiles)) {
        if (!dicResource_.junkFiles)
            return 0;
        // Junk has two levels, categories and their entries; null ones are skipped on both.
        for (const auto& category : *dicResource_.junkFiles) {
            if (!category || !category->jlk)
                continue;
            for (const auto& entry : *category->jlk) {
                if (entry)
                    total += nonNegative(entry->st_size);
            }
        }
    } else if (sameType(type, kPhotos)) {
        if (!dicResource_.photos)
            return 0;
        for (const auto& group : *dicResource_.photos) {
            if (!group)
                continue;
            for (const auto& item : group->mDataSource()) {
                // A group's source can hold other kinds of item; as() gives null for those and
                // they add nothing.
                const auto photo = item.as<QNPhotoItem>();
                // Photos marked as deleted may still be in the list but no longer take up space.
                if (photo && !photo->isDeleted())
                    total += nonNegative(photo->numOriginalFileSize());
            }
        }
    } else if (sameType(type, kLargeFiles)) {
        if (!dicResource_.largeFiles)
            return 0;
        for (const auto& item : *dicResource_.largeFiles) {
            // A large file is either a device file record or a library item, and each keeps its
            // size under a different call. A library item is also tested for its deleted mark.
            if (const auto* record = std::get_if<std::shared_ptr<QNDeviceFileRecord>>(&item)) {
                if (*record)
                    total += nonNegative((*record)->fileSize());
            } else if (const auto* photo = std::get_if<std::shared_ptr<QNPhotoItem>>(&item)) {
                if (*photo && !(*photo)->isDeleted())
                    total += nonNegative((*photo)->numOriginalFileSize());
            }
        }
    } else if (sameType(type, kApps)) {
        if (!dicResource_.apps)
            return 0;
        for (const auto& entry : *dicResource_.apps)
            total += QNRemoveApp::diskUsageOf(entry);
    }
    return total;
}

quint64 QNRemoveQuickScan::totalFileSize() const {
    quint64 total = 0;
    // Runs over the same types as the table, so the total is the sum of the sizes shown in the
    // rows.
    for (const auto& type : scanTypes_)
        total += filesTypeSize(type);
    return total;
}

// ---- window ---------------------------------------------------------------------------

QWidget* QNRemoveQuickScan::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNRemoveQuickScan>();
    ui_->setupUi(w);
    scanTableView = ui_->scanTableView;
    labelTotal = ui_->labelTotal;
    labelRelease = ui_->labelRelease;
    btnScan = ui_->btnScan;
    btnBack = ui_->btnBack;
    ui_->labelTotalDesc->setStringValue(platform::localizedString(QStringLiteral("quickScan.total.text")));
    ui_->labelReleaseDesc->setStringValue(platform::localizedString(QStringLiteral("quickScan.release.text")));

    scanTableView->setTableColumns({{QStringLiteral("quickscan"), QString(), 600}});
    btnScan->setAction([this](platform::Button*) { slotScan(); });
    btnBack->setAction([this](platform::Button*) { slotBack(); });
    btnScan->setBordered(false);
    btnBack->setBordered(false);
    btnScan->setImage(platform::namedPixmap(QStringLiteral("erasePrivateN")));
    btnBack->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    return w;
}

void QNRemoveQuickScan::windowDidLoad() {
    initUI();
}

// The cell factory is registered before the delegate is set, so that the table can build its rows
// as soon as it asks for them.
void QNRemoveQuickScan::initUI() {
    scanTableView->registerViewFactory(kCellIdentifier, [] { return new QNQuickScanTableViewItem; });
    scanTableView->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    scanTableView->setDelegate(this);
    updateUI_TotalFilesSize();
    updateUI_ReleaseFilesSize();
    using NSControlUtility::updateTextColor_title_fontSize;
    // The title colour is chosen from the button's state at this moment; a later change of that
    // state would need this call again.
    updateTextColor_title_fontSize(btnScan, btnScan->isEnabled() ? textColor : attachedTextColor,
                                   platform::localizedString(QStringLiteral("scan.title")), 12);
    updateTextColor_title_fontSize(btnBack, Qt::black, platform::localizedString(QStringLiteral("back.title")), 12);
}

void QNRemoveQuickScan::sizeLabel(platform::Label* label, quint64 bytes, const QString& key) {
    if (!label)
        return;
    // Both fonts start from the label's own, so family and weight stay and just the pixel size
    // differs: 16 for the figure, 12 for the words after it.
    QFont big = label->font();
    big.setPixelSize(16);
    QFont small = label->font();
    small.setPixelSize(12);
    platform::TextAttributes number;
    number.font = big;
    number.foregroundColor = QColor::fromRgbF(241 / 255.0f, 78 / 255.0f, 106 / 255.0f, 1.0f);
    platform::TextAttributes rest;
    rest.font = small;
    rest.foregroundColor = grey(0.4);
    platform::AttributedString text(QNCommonUtilities::sizeFormat(bytes), number);
    text.append(QStringLiteral(" %1").arg(platform::localizedString(key)), rest);
    label->setAttributedStringValue(text);
}

void QNRemoveQuickScan::updateUI_TotalFilesSize() {
    // Shows what is still there, so the figure goes down after each successful cleaning.
    sizeLabel(labelTotal, currentTotalFileSize_, QStringLiteral("moreCanFreeUp.text"));
}

void QNRemoveQuickScan::updateUI_ReleaseFilesSize() {
    sizeLabel(labelRelease, releasedFileSize(), QStringLiteral("hasBeenReleased.text"));
}

// ---- table ----------------------------------------------------------------------------

qint64 QNRemoveQuickScan::numberOfRowsInTableView(platform::TableView*) {
    return scanTypes_.size();
}

double QNRemoveQuickScan::tableView_heightOfRow(platform::TableView*, qint64) {
    return QNQuickScanTableViewItem::tableViewHeight();
}

// Fills a row from its type's current size, so reloading the row is enough to show the result of a
// cleaning.
QWidget* QNRemoveQuickScan::tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                                             qint64 row) {
    // The scan table has one registered cell, whatever the column; another table would be asked
    // for a view named after its column.
    QWidget* view = table->makeViewWithIdentifier(table == scanTableView ? kCellIdentifier : columnId);
    auto* cell = qobject_cast<QNQuickScanTableViewItem*>(view);
    // A view of another class, or a row outside the list, is returned as it is, without content.
    if (!cell || row < 0 || row >= scanTypes_.size())
        return view;
    const QString type = scanTypes_.at(row);
    // Static, so the strings are built once, on the first call, and not for each row.
    static const struct {
        QString type, image, title;
    } kRows[] = {
        {kJunkFiles, QStringLiteral("junkFiles"), QStringLiteral("junkFiles.title")},
        {kTempFiles, QStringLiteral("tempFiles"), QStringLiteral("tempFiles.title")},
        {kPhotos, QStringLiteral("photos"), QStringLiteral("photos.title")},
        {kLargeFiles, QStringLiteral("largeFiles"), QStringLiteral("largeFiles.title")},
        {kApps, QStringLiteral("apps"), QStringLiteral("apps.title")},
    };
    QString image, title;
    for (const auto& r : kRows) {
        if (r.type == type) {
            image = r.image;
            title = r.title;
        }
    }
    // Set even when there is no image, so that a cell used before does not keep the picture of
    // another row.
    cell->privatedataImg->setPixmap(image.isEmpty() ? QPixmap() : platform::namedPixmap(image));
    const quint64 size = filesTypeSize(type);
    platform::AttributedString text(platform::localizedString(title) + QStringLiteral(":    "));
    platform::TextAttributes sizeAttributes;
    sizeAttributes.font = QFont();
    sizeAttributes.foregroundColor = QColor(255, 165, 0);
    text.append(QNCommonUtilities::sizeFormat(size), sizeAttributes);
    cell->privatedataTitle->setAttributedStringValue(text);

    platform::Button* done = cell->privateDone;
    // The tag carries the row to slotClickDoneClean(), so the action needs no row of its own. It
    // is set on each fill because a cell can serve different rows.
    done->setTag(row);
    done->setAction([this](platform::Button* b) { slotClickDoneClean(b); });
    // Size 0 turns the button into a disabled "done" mark; a larger size makes it an active
    // "clean" button. A category cleaned completely changes over at its next reload.
    done->setEnabled(size != 0);
    done->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    done->setImagePosition(platform::ImagePosition::ImageOverlaps);
    NSControlUtility::updateTextColor_title_fontSize(
        done, size != 0 ? cleanTextColor : attachedTextColor,
        platform::localizedString(size != 0 ? QStringLiteral("clean.Title") : QStringLiteral("done.title")), 12);
    return view;
}

// ---- cleaning -------------------------------------------------------------------------

void QNRemoveQuickScan::slotClickDoneClean(platform::Button* button) {
    if (!button)
        return;
    const qint64 row = button->tag();
    // The tag comes from outside this method, so it is checked before it is used as an index.
    if (row < 0 || row >= scanTypes_.size())
        return;
    const QString type = scanTypes_.at(row);
    if (sameType(type, kJunkFiles))
        doneCleanJunkFiles();
    else if (sameType(type, kPhotos))
        doneCleanPhotoFiles();
    else if (sameType(type, kLargeFiles))
        doneCleanLargeFiles();
    else if (sameType(type, kApps))
        doneCleanApps();
}

void QNRemoveQuickScan::doneCleanJunkFiles() {
    // Without entries there is nothing to clean, and no sheet opens.
    if (!dicResource_.junkFiles || dicResource_.junkFiles->isEmpty())
        return;
    // The previous child is let go before its successor is built, so this window does not hold two
    // at once. The member then keeps the new child alive while its sheet is open, since
    // beginSheet() gets a plain pointer.
    mRemoveJunk.reset();
    mRemoveJunk = std::make_shared<QNRemoveJunk>(*dicResource_.junkFiles);
    // The return code is ignored: entries may have been removed however the sheet was closed, so
    // the list is taken back and the figures refreshed in each case.
    beginSheet(mRemoveJunk.get(), [this](int) {
        // The categories are shared: the cleaner pruned their entry lists.
        if (mRemoveJunk)
            dicResource_.junkFiles = mRemoveJunk->junks();
        updateUIafterRelease(kJunkFiles);
    });
}

void QNRemoveQuickScan::doneCleanPhotoFiles() {
    if (!dicResource_.photos || dicResource_.photos->isEmpty())
        return;
    mRemovePhotos.reset();
    mRemovePhotos = std::make_shared<QNRemovePhotos>(*dicResource_.photos);
    beginSheet(mRemovePhotos.get(), [this](int) {
        // The groups are shared: the manager took the deleted photos out of
        // them (it never marks them deleted) and dropped the groups it emptied
        // from its own list, which is what is left to show and to reopen with.
        if (mRemovePhotos)
            dicResource_.photos = mRemovePhotos->remainPhotos();
        updateUIafterRelease(kPhotos);
    });
}

void QNRemoveQuickScan::doneCleanLargeFiles() {
    if (!dicResource_.largeFiles || dicResource_.largeFiles->isEmpty())
        return;
    mRemoveLargeFiles.reset();
    mRemoveLargeFiles = std::make_shared<QNRemoveLargeFiles>(*dicResource_.largeFiles);
    // The manager's list leaves out the items it deleted. Taking it over lowers the size of this
    // row and is also what the next opening starts from.
    beginSheet(mRemoveLargeFiles.get(), [this](int) {
        if (mRemoveLargeFiles)
            dicResource_.largeFiles = mRemoveLargeFiles->remainLargeFilesList();
        updateUIafterRelease(kLargeFiles);
    });
}

void QNRemoveQuickScan::doneCleanApps() {
    if (!dicResource_.apps || dicResource_.apps->isEmpty())
        return;
    mRemoveAppDlg.reset();
    mRemoveAppDlg = std::make_shared<QNRemoveApp>(*dicResource_.apps);
    // Takes over the child's app list before the refresh, since the row's size is the sum of the
    // disk usage of its entries.
    beginSheet(mRemoveAppDlg.get(), [this](int) {
        if (mRemoveAppDlg)
            dicResource_.apps = mRemoveAppDlg->appList();
        updateUIafterRelease(kApps);
    });
}

// ---- refresh --------------------------------------------------------------------------

void QNRemoveQuickScan::updateUIafterRelease(const QString& type) {
    // Passes a weak reference to life_, so the refresh is dropped if this window is destroyed
    // before the main thread gets to it.
    platform::dispatch::performOnMainThread(std::weak_ptr<const void>(life_),
                                            [this, type] { updateUIafterReleaseEx(type); });
}

void QNRemoveQuickScan::updateUIafterReleaseEx(const QString& type) {
    // Must come before the two labels, which read it. With 500 bytes of junk and 300 of photos the
    // total is 800; once the junk is gone it is 300.
    currentTotalFileSize_ = totalFileSize();
    updateUI_TotalFilesSize();
    updateUI_ReleaseFilesSize();
    // The cleaned category is the one row that changed, so just that row is reloaded. indexOf()
    // gives -1 for a type not in the list, and the table is then left alone.
    const qint64 row = scanTypes_.indexOf(type);
    if (row >= 0 && scanTableView)
        scanTableView->reloadDataForRowIndexes({row}, {0});
}

// ---- ending ---------------------------------------------------------------------------

void QNRemoveQuickScan::slotScan() {
    // Ends the sheet with a different code from Back, which is how the opener tells a request to
    // go on from a plain return.
    endSheetOnParent(platform::kSheetReturnContinue);
}

void QNRemoveQuickScan::slotBack() {
    // Reached from the button and from the disconnect observer, so the opener sees the same code
    // for both.
    endSheetOnParent(platform::kSheetReturnBack);
}
