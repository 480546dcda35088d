/*
 * Holds the large-file manager's data and window: it files the items by extension, shows one
 * filter's list at a time and keeps the ticks, buttons and select-all box in step. The constructor
 * builds the extension index first and the filter titles from it, so one combo box position serves
 * both lists. After that, currentFileRecordList is where the table, the select-all box and the run
 * buttons get their items. The lists share pointers to the same items, so a tick set under one
 * filter also shows under the others. loadWindow makes the controls, and windowDidLoad then
 * connects them to the data. An export or delete run switches the controls through enableUI.
 */
#include "Kestrine/managers/QNRemoveLargeFiles.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/managers/QNLargeFilesCellView.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNRemoveLargeFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

QString text(const char* key) {
    return platform::localizedString(QString::fromLatin1(key));
}

// The extension the item is filed under: its device path's, lower-cased.
QString pathExtension(const QString& path) {
    // Only the last path part is searched, so a dot in a folder name does not count.
    // "/a.b/IMG.JPG" gives "jpg", while "/a.b/IMG" and "IMG." both give an empty string.
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1).toLower();
}

// An empty reference yields an empty path, which pathExtension turns into an empty extension.
QString itemPath(const QNLargeFileItem& item) {
    if (const auto* r = std::get_if<std::shared_ptr<QNDeviceFileRecord>>(&item))
        return *r ? (*r)->stSrcFilePath() : QString();
    if (const auto* p = std::get_if<std::shared_ptr<QNPhotoItem>>(&item))
        return *p ? (*p)->deviceFilePath() : QString();
    return {};
}

}  // namespace

QNRemoveLargeFiles::QNRemoveLargeFiles(const QNLargeFileList& largeFiles)
    : textColor(Qt::white),
      attachedTextColor(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f)),
      exportFolder_(QNMakeManagerExportFolder()) {
    // The title and the priority list must be set before fixLargeFiles, which builds the index
    // from both, and initComboxFilters must follow it. The index stays at -1 if there are no
    // items, which makes currentFileRecordList answer null.
    mAllTitle = text("all.title");
    arrFileExtPriority_ = setupFileExtPriority();
    fileExtCurrentIndex_ = -1;
    fixLargeFiles(largeFiles);
    initComboxFilters();
    // A lost device takes the same way out as the Back button, so a run in progress is handled
    // alike in both cases.
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { slotBack(); });
}

QNRemoveLargeFiles::~QNRemoveLargeFiles() {
    // The life token and the observation go first, so that a disconnect notice does not call into
    // a half-destroyed object. The table and combo box hold plain pointers to this object, which
    // are cleared for the same reason; the checks cover a window that was not loaded.
    life_.reset();
    disconnected_.remove();
    if (largeFileTableView)
        largeFileTableView->setDelegate(nullptr);
    if (largeFileComboBox) {
        largeFileComboBox->setDelegate(nullptr);
        largeFileComboBox->setDataSource(nullptr);
    }
}

void QNRemoveLargeFiles::registerWithLauncher() {
    QNFeatureSheetFactories::shared().makeRemoveLargeFiles =
        [](const QVariant& largeFiles) -> std::shared_ptr<QNFeatureSheet> {
        // make_shared is required, since launchRun needs weak_from_this to yield an owner. A
        // variant that holds no such list converts to an empty one, and the window then opens with
        // nothing to show.
        return std::make_shared<QNRemoveLargeFiles>(largeFiles.value<QNLargeFileList>());
    };
}

// The address of the item behind either kind of pointer, or null for an empty reference. It serves
// as the key for deleted items and as the sender of tick notifications, so it has to be the same
// for each copy of the pointer.
const void* QNRemoveLargeFiles::identity(const QNLargeFileItem& item) {
    return std::visit([](const auto& p) -> const void* { return p.get(); }, item);
}

bool QNRemoveLargeFiles::isSelected(const QNLargeFileItem& item) {
    // An empty reference counts as not selected, which keeps it out of runs and button states.
    return std::visit([](const auto& p) { return p && p->isSelected(); }, item);
}

void QNRemoveLargeFiles::setIsSelected(const QNLargeFileItem& item, bool selected) {
    std::visit(
        [selected](const auto& p) {
            if (p)
                p->setIsSelected(selected);
        },
        item);
}

// ---- the extension index --------------------------------------------------------------

QStringList QNRemoveLargeFiles::setupFileExtPriority() {
    // The order here is the order of the filters in the combo box. An extension that is not listed
    // gets no filter of its own.
    QStringList list;
    for (const char* group : {"m4a,m4b,m4p,m4r,mp3,aax,aa,flac,aac,ac3,aif,aiff,amr,au", "m4v,mov,mp4", "pdf",
                              "jpg,jpeg,png,tif,tiff,gif,bmp,dib,rle,emf,jpe,jif,pcx,dcx,pic,tga,tiffxif,wmf,jfif,"
                              "cr2,ico,ithmb,nef,raw,svg,wbmp,webp"})
        list += QString::fromLatin1(group).split(QLatin1Char(','));
    return list;
}

void QNRemoveLargeFiles::fixLargeFiles(const QNLargeFileList& items) {
    largeFiles_.clear();
    remainLargeFiles_.clear();
    selectedLargeFiles_.clear();
    largeFileExt_.clear();
    dicFileExt2FileList_.clear();
    if (items.isEmpty())
        return;
    // Items are first grouped by extension, then the groups are picked out in priority order. For
    // a.MOV, b.mp3, c.xyz and a file without extension, largeFileExt_ becomes all, mp3, mov; the
    // last two files show under the first filter alone.
    QHash<QString, QNLargeFileList> scratch;
    for (const auto& item : items) {
        if (!identity(item))
            continue;  // an empty reference files nothing and shows nothing
        const QString key = pathExtension(itemPath(item));
        if (!key.isEmpty())
            scratch[key].append(item);
        largeFiles_.append(item);
        remainLargeFiles_.append(item);
    }
    allKey_ = mAllTitle.toLower();
    // Position 0 is reserved for the list of all items, and currentFileRecordList relies on that.
    largeFileExt_ = {allKey_};
    fileExtCurrentIndex_ = 0;
    for (const QString& ext : arrFileExtPriority_) {
        // Each group is taken out once it is filed, so the loop can stop as soon as nothing is
        // left to place.
        if (scratch.isEmpty())
            break;
        auto it = scratch.find(ext);
        if (it == scratch.end())
            continue;
        largeFileExt_.append(ext);
        dicFileExt2FileList_.insert(ext, it.value());
        scratch.erase(it);
    }
}

void QNRemoveLargeFiles::initComboxFilters() {
    filters_.clear();
    // Entry i here belongs to entry i of largeFileExt_, which is why the loop starts at 1. An
    // extension "mov" gets the title ".MOV" but keeps its lower-case form as the key.
    filters_.append({{QStringLiteral("title"), mAllTitle.toUpper()}, {QStringLiteral("pathExt"), QStringLiteral("*.*")}});
    for (qsizetype i = 1; i < largeFileExt_.size(); ++i)
        filters_.append({{QStringLiteral("title"), QStringLiteral(".%1").arg(largeFileExt_.at(i).toUpper())},
                         {QStringLiteral("pathExt"), largeFileExt_.at(i)}});
}

// Returns a list by value, so the caller's copy does not change when a delete run filters the
// members. An unknown key gives an empty list.
QNLargeFileList QNRemoveLargeFiles::fileList(const QString& key) const {
    if (!key.isEmpty() && key == allKey_ && !largeFileExt_.isEmpty())
        return remainLargeFiles_;
    return dicFileExt2FileList_.value(key);
}

const QNLargeFileList* QNRemoveLargeFiles::currentFileRecordList() const {
    // Null means there is no valid filter, as with a window opened without items; a filter emptied
    // by deletes gives an empty list instead. The pointer leads into a member, so it must not be
    // kept across a change to the lists.
    if (fileExtCurrentIndex_ < 0 || fileExtCurrentIndex_ >= largeFileExt_.size())
        return nullptr;
    const QString& key = largeFileExt_.at(fileExtCurrentIndex_);
    if (key.isEmpty())
        return nullptr;
    if (fileExtCurrentIndex_ == 0)
        return &remainLargeFiles_;
    // constFind looks the key up without detaching the container or adding an entry.
    auto it = dicFileExt2FileList_.constFind(key);
    return it == dicFileExt2FileList_.cend() ? nullptr : &it.value();
}

bool QNRemoveLargeFiles::allCurrentLargeFileAreSelected() const {
    const auto* list = currentFileRecordList();
    // An empty list answers false, so the select-all box shows off rather than on when there is
    // nothing to tick.
    if (!list || list->isEmpty())
        return false;
    for (const auto& item : *list) {
        if (identity(item) && !isSelected(item))
            return false;
    }
    return true;
}

bool QNRemoveLargeFiles::someCurrentLargeFileAreSelected() const {
    const auto* list = currentFileRecordList();
    if (!list)
        return false;
    for (const auto& item : *list) {
        if (isSelected(item))
            return true;
    }
    return false;
}

int QNRemoveLargeFiles::checkAllState() const {
    // The full case has to be tested first, because "some" is true then as well. Of 3 items, 3
    // ticked give on, 1 or 2 give mixed and 0 gives off.
    if (allCurrentLargeFileAreSelected())
        return platform::kCheckStateOn;
    return someCurrentLargeFileAreSelected() ? platform::kCheckStateMixed : platform::kCheckStateOff;
}

bool QNRemoveLargeFiles::checkStateIsEnabled() const {
    const auto* list = currentFileRecordList();
    return list && !list->isEmpty();
}

// ---- window ---------------------------------------------------------------------------

QWidget* QNRemoveLargeFiles::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNRemoveLargeFiles>();
    ui_->setupUi(w);
    largeFileComboBox = ui_->largeFileComboBox;
    largeFileTableView = ui_->largeFileTableView;
    btnBack = ui_->btnBack;
    btnExport = ui_->btnExport;
    btnDelete = ui_->btnDelete;
    btnOpen = ui_->btnOpen;
    prgIndicator = ui_->prgIndicator;
    mDelIndicator = ui_->mDelIndicator;
    prgLabel = ui_->prgLabel;

    btnBack->setAction([this](platform::Button*) { slotBack(); });
    btnExport->setAction([this](platform::Button*) { slotExport(); });
    btnDelete->setAction([this](platform::Button*) { slotDelete(); });
    btnOpen->setAction([this](platform::Button*) { slotOpen(); });
    for (auto* b : {btnBack.data(), btnExport.data(), btnDelete.data(), btnOpen.data()})
        b->setBordered(false);
    btnBack->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    btnOpen->setImage(platform::namedPixmap(QStringLiteral("erasePrivateN")));
    // A range of 0 to 0 turns a Qt progress bar into a busy mark with no percentage.
    mDelIndicator->setRange(0, 0);
    mDelIndicator->setTextVisible(false);
    // One column carries the whole row, and its own title is empty because initTableViewUI lays a
    // separate caption bar above the table.
    largeFileTableView->setTableColumns({{QStringLiteral("largefiles"), QString(), 632}});
    return w;
}

void QNRemoveLargeFiles::windowDidLoad() {
    // The flag is true once the set-up has been done, so a second call changes nothing.
    if (isFirstRun_)
        return;
    isFirstRun_ = true;
    btnBack->setTitle(text("back.title"));
    btnExport->setTitle(text("export.title"));
    btnDelete->setTitle(text("delete.title"));
    btnOpen->setTitle(text("open.title"));
    mDelIndicator->setHidden(true);
    // Must be registered before the table is reloaded, since the rows ask for their cells by this
    // identifier.
    largeFileTableView->registerViewFactory(kCellIdentifier, [] { return new QNLargeFilesCellView; });
    largeFileComboBox->setEditable(false);
    largeFileComboBox->setDataSource(this);
    largeFileComboBox->setDelegate(this);
    largeFileComboBox->reloadData();
    largeFileTableView->setIntercellSpacing(QSizeF(0, 0));
    largeFileTableView->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    largeFileTableView->setDelegate(this);
    prgIndicator->setHidden(true);
    prgLabel->setHidden(true);
    updateCheckBoxAllState();
    updateCpRmButtonState();
    btnOpen->setHidden(true);
    NSControlUtility::updateTextColor_title_fontSize(btnOpen, textColor, text("open.title"), 12);
    initTableViewUI();
    updateUI_largeFile_comboBox();
    largeFileTableView->reloadData();
    QNCommonUtilities::setWindowBackground(window(), QNCommonUtilities::winBackgroundColor());
    NSControlUtility::updateTextColor_title_fontSize(btnBack, Qt::black, text("back.title"), 12);
}

void QNRemoveLargeFiles::initTableViewUI() {
    auto* bar = new QNLargeFilesTitleCellView(window());
    bar->btnSelectAll->setEnabled(checkStateIsEnabled());
    bar->btnSelectAll->setState(checkAllState());
    bar->btnSelectAll->setAction([this](platform::CheckBox* box) { clickLargeCheckAll(box); });
    // Directly above the table.
    const QRect table = largeFileTableView->geometry();
    // The bar's bottom edge meets the table's top: with the table at y = 100 and a bar 30 high, it
    // starts at y = 70. The position is worked out once, from the table's geometry at this moment.
    bar->setGeometry(table.x(), table.y() - bar->height(), table.width(), bar->height());
    const QString local = QStringLiteral("TableViewLocal");
    const std::pair<platform::Label*, QString> captions[] = {
        {bar->txtThumbImg, QStringLiteral("devLargeFiles.colThumbnail")},
        {bar->txtFileName, QStringLiteral("devLargeFiles.colName")},
        {bar->txtFormat, QStringLiteral("devLargeFiles.colFormat")},
        {bar->txtFileSize, QStringLiteral("colSize")},
    };
    for (const auto& [label, key] : captions) {
        const QString caption = platform::localizedString(key, local);
        // A result that is empty or equal to its key counts as no translation, and the label keeps
        // the text it already has.
        if (!caption.isEmpty() && caption != key)
            label->setStringValue(caption);
    }
    bar->show();
    mLargeFilesTitleView = bar;
}

// ---- table and combo box --------------------------------------------------------------

qint64 QNRemoveLargeFiles::numberOfRowsInTableView(platform::TableView* table) {
    if (table != largeFileTableView)
        return 0;
    const auto* list = currentFileRecordList();
    return list ? list->size() : 0;
}

double QNRemoveLargeFiles::tableView_heightOfRow(platform::TableView* table, qint64) {
    return table == largeFileTableView ? QNLargeFilesCellView::rowHeightOfTableView() : 16.0;
}

QWidget* QNRemoveLargeFiles::tableView_viewForTableColumn_row(platform::TableView* table, const QString&,
                                                              qint64 row) {
    const auto* list = currentFileRecordList();
    // The row is checked against the current list, as a request may come for a row that the list
    // no longer has.
    if (table != largeFileTableView || !list || row < 0 || row >= list->size())
        return nullptr;
    // The cast is unchecked and holds because the factory for kCellIdentifier makes this type;
    // another factory under the same identifier would break it.
    auto* cell = static_cast<QNLargeFilesCellView*>(table->makeViewWithIdentifier(kCellIdentifier));
    if (!cell)
        return nullptr;
    const QNLargeFileItem& item = list->at(row);
    // The box carries the item itself, not its row number, so a click finds the right item even
    // after a delete has shifted the rows.
    cell->btnSelect->setRepresentedObject(item);
    cell->btnSelect->setAction([this](platform::CheckBox* box) { clickSelectFileRecord(box); });
    if (const auto* r = std::get_if<std::shared_ptr<QNDeviceFileRecord>>(&item))
        cell->updateUI(*r, &thumbJobs_);
    else if (const auto* p = std::get_if<std::shared_ptr<QNPhotoItem>>(&item))
        cell->updateUIFromPhoto(*p, &thumbJobs_);
    return cell;
}

qint64 QNRemoveLargeFiles::numberOfItemsInComboBox(platform::ComboBox* comboBox) {
    return comboBox == largeFileComboBox ? filters_.size() : 0;
}

QVariant QNRemoveLargeFiles::comboBox_objectValueForItemAtIndex(platform::ComboBox* comboBox, qint64 index) {
    if (comboBox != largeFileComboBox || index < 0 || index >= filters_.size())
        return QString();
    return filters_.at(index).value(QStringLiteral("title"));
}

void QNRemoveLargeFiles::comboBoxSelectionDidChange(platform::ComboBox* comboBox) {
    if (comboBox != largeFileComboBox)
        return;
    const qint64 index = comboBox->indexOfSelectedItem();
    // With no entry selected the previous filter stays in force.
    if (index < 0)
        return;
    // Set before the reload, because the table asks for its rows through currentFileRecordList,
    // which goes by this index.
    fileExtCurrentIndex_ = index;
    largeFileTableView->reloadData();
    updateCheckBoxAllState();
    updateCpRmButtonState();
}

void QNRemoveLargeFiles::selectFilter(qint64 index) {
    // This does not touch fileExtCurrentIndex_; that is left to comboBoxSelectionDidChange.
    largeFileComboBox->selectItemAtIndex(index);
}

void QNRemoveLargeFiles::updateUI_largeFile_comboBox() {
    if (!largeFileComboBox)
        return;
    const auto* list = currentFileRecordList();
    QString title;
    if (list && !list->isEmpty()) {
        const qint64 selected = largeFileComboBox->indexOfSelectedItem();
        // Without a usable selection the title falls back to the first filter, the one for all
        // items.
        const qint64 index = selected >= 0 && selected < filters_.size() ? selected : 0;
        title = filters_.value(index).value(QStringLiteral("title")).toString();
    }
    largeFileComboBox->setStringValue(title);
    // Goes by all remaining items, not the current filter, so the user can still leave a filter
    // whose last item was deleted.
    largeFileComboBox->setEnabled(!remainLargeFiles_.isEmpty());
}

// ---- checking -------------------------------------------------------------------------

void QNRemoveLargeFiles::clickSelectFileRecord(platform::CheckBox* box) {
    if (!box)
        return;
    const auto* item = box->representedAs<QNLargeFileItem>();
    if (!item || !identity(*item))
        return;
    // Only the on state selects; off and mixed both clear the tick.
    setIsSelected(*item, box->state() == platform::kCheckStateOn);
    updateCheckBoxAllState();
    updateCpRmButtonState();
}

void QNRemoveLargeFiles::clickLargeCheckAll(platform::CheckBox* box) {
    const auto* list = currentFileRecordList();
    if (!box || !list || list->isEmpty())
        return;
    int state = box->state();
    // A mixed box is taken as a request to tick everything: with 1 of 3 items ticked, the other 2
    // are ticked and the box ends up on.
    if (state == platform::kCheckStateMixed) {
        box->setState(platform::kCheckStateOn);
        state = platform::kCheckStateOn;
    }
    const bool target = state != platform::kCheckStateOff;
    auto& center = platform::NotificationCenter::defaultCenter();
    const QNLargeFileList items = *list;  // the posts may reach code that changes nothing here, but be safe
    for (const auto& item : items) {
        const void* id = identity(item);
        // Items already in the wanted state are skipped, so no notification goes out for them.
        if (!id || isSelected(item) == target)
            continue;
        setIsSelected(item, target);
        const QString name = std::visit(
            [](const auto& p) { return p ? QString(p->checkChangedOutsideNotification()) : QString(); }, item);
        // The post names the item as its sender, so that a cell showing it can follow a tick that
        // was not made in the cell itself.
        if (!name.isEmpty())
            center.post(name, id);
    }
    updateCpRmButtonState();
}

void QNRemoveLargeFiles::updateCheckBoxAllState() {
    // The caption bar is made late in windowDidLoad, and calls before that have nothing to update.
    if (!mLargeFilesTitleView)
        return;
    mLargeFilesTitleView->btnSelectAll->setState(checkAllState());
    mLargeFilesTitleView->btnSelectAll->setEnabled(checkStateIsEnabled() && !isExportingOrDeleting());
}

void QNRemoveLargeFiles::updateCpRmButtonState() {
    QNUpdateManagerButtons(btnExport, btnDelete, !isExportingOrDeleting() && someCurrentLargeFileAreSelected());
}

void QNRemoveLargeFiles::enableUI(bool enabled) {
    bool on = enabled;
    // selectedLargeFiles_ still holds the picks of the last run. If 3 were picked and 2 deleted, 1
    // is left and the buttons may come back, provided a ticked item is in the filter on show.
    bool exp = enabled && !selectedLargeFiles_.isEmpty();
    // A claimed run overrides the argument, so enableUI(true) has its full effect only after the
    // runner's release.
    if (isExportingOrDeleting()) {
        on = false;
        exp = false;
    }
    btnBack->setEnabled(enabled);
    QNUpdateManagerButtons(btnExport, btnDelete, exp && someCurrentLargeFileAreSelected());
    largeFileComboBox->setEnabled(on && !remainLargeFiles_.isEmpty());
    if (mLargeFilesTitleView)
        mLargeFilesTitleView->btnSelectAll->setEnabled(on && checkStateIsEnabled());
    // The cells are not reached one by one; each row view that listens gets the new state in this
    // post.
    platform::NotificationCenter::defaultCenter().post(QNLargeFilesCellView::kViewEnabledNotification, nullptr, {},
                                                       QVariant(on));
    // Cleared on the way into a run and not on the way out, so the text left by the last item can
    // still be read when the label is shown again.
    if (!enabled) {
        prgIndicator->setValue(0);
        prgLabel->setStringValue(QString());
    }
    prgIndicator->setHidden(!enabled);
    mDelIndicator->setHidden(enabled);
    prgLabel->setHidden(!enabled);
}
