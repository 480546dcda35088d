/*
 * Runs one review grid: a select-all box, a date box and a table of thumbnails, all fed from the
 * sheet's date groups for this pane's key. awakeFromNib() builds the widgets and the mapper, and
 * updateData() then lays the groups out and listens for the name on which cells report clicks.
 * Selection lives in the records themselves: a click on the select-all box writes them first and
 * then posts a notification for the cells, while a cell's post comes back through
 * updateCheckAll(). The sheet is the delegate of table and date box, so dealloc() has to detach it
 * from both.
 */
#include "Kestrine/review/QNReviewGridPane.h"

#include "Kestrine/review/QNMapAttach2TableView.h"
#include "Kestrine/review/QNMapPhoto2TableView.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Localization.h"
#include "platform/media/ImageCache.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/TableView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

const QString QNReviewGridPane::kTitleCell = QStringLiteral("titlecellview");
const QString QNReviewGridPane::kItemCell = QStringLiteral("cellview");

namespace {
// Thumbnails cover the slots' 76-pixel squares; a grid of tens of thousands
// of pictures keeps at most this many bytes of them.
constexpr qint64 kThumbnailBytes = 64ll * 1024 * 1024;
constexpr int kThumbnailSide = QNReviewGridItemCell::kThumbSide;
}  // namespace

// The base class is initialised before the members, so config.key is read before config is moved
// from.
QNReviewGridPane::QNReviewGridPane(QNEraseData& sheet, Config config)
    : QNEraseDataPane(sheet, config.key), config_(std::move(config)),
      thumbnails_(std::make_shared<platform::media::ImageCache>(kThumbnailBytes, kThumbnailSide,
                                                                platform::media::ImageCache::Scale::Fill)) {}

// The observer's callback captures this, so it must not outlive the pane.
QNReviewGridPane::~QNReviewGridPane() { bottom2TopCheckAll_.remove(); }

// Folds "shows no records" and "has no groups" into one null result, so callers need a single
// test. The returned reference also keeps the list alive while a caller walks it.
QNDateGroupListRef QNReviewGridPane::list() const {
    if (!config_.showsRecords)
        return nullptr;
    QNDateGroupListRef l = sheet().dataSource()->dateGroups(key());
    return l && !l->isEmpty() ? l : nullptr;
}

// Photo grids use one fixed name; attachment grids use the name copied from the mapper in
// updateData(), which changes with each layout that has rows.
QString QNReviewGridPane::bottom2TopCheckAllName() const {
    return config_.grid == Grid::Photos ? QNReviewGridStyle::photo().bareBottom2TopCheckAll : b2tCheckAllName_;
}

QString QNReviewGridPane::top2BottomCheckAllName() const {
    return config_.grid == Grid::Photos ? QNReviewGridStyle::photo().bareTop2BottomCheckAll : t2bCheckAllName_;
}

// The mapper has to exist before updateData(), which uses it unchecked, and the cell factories are
// registered before the sheet becomes the table's delegate.
void QNReviewGridPane::awakeFromNib() {
    if (!mapper_) {
        if (config_.grid == Grid::Photos)
            mapper_ = std::make_unique<QNMapPhoto2TableView>();
        else
            mapper_ = std::make_unique<QNMapAttach2TableView>();
    }
    auto* view = new QWidget;
    view->setObjectName(config_.name + QStringLiteral("View"));
    setPaneView(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    checkAll_ = new platform::CheckBox;
    checkAll_->setObjectName(config_.name + QStringLiteral("CheckAll"));
    // The mixed state shows a partial selection; clickCheckAll() turns it into on when the box is
    // clicked.
    checkAll_->setAllowsMixedState(true);
    checkAll_->setAction([this](platform::CheckBox* box) { clickCheckAll(box); });
    top->addWidget(checkAll_);
    if (config_.caption) {
        NSControlUtility::updateTextColor_title_fontSize(checkAll_, QNCommonUtilities::textColor(),
                                                         platform::localizedString(QStringLiteral("selectAll.title")), 13);
        caption_ = new platform::Label;
        caption_->setObjectName(QStringLiteral("label") + config_.name + QStringLiteral("CheckAll"));
        caption_->hide();
        top->addWidget(caption_);
    }
    top->addStretch(1);
    combo_ = new platform::ComboBox;
    combo_->setObjectName(config_.name + QStringLiteral("ComboBox"));
    combo_->setMinimumWidth(180);
    // As wide as its minimum width, not measured over every date: a grid of
    // thousands of days would shape all their texts when first shown. The
    // dates have no icons; a zero icon size keeps the box as high as its text.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setIconSize(QSize(0, 0));
    top->addWidget(combo_);
    layout->addLayout(top);

    table_ = new platform::TableView;
    table_->setObjectName(config_.name + QStringLiteral("TableView"));
    table_->setTableColumns({{QStringLiteral("grid"), QString(), 520}});
    table_->setHeaderVisible(false);
    const bool photos = config_.grid == Grid::Photos;
    const std::shared_ptr<platform::media::ImageCache> cache = thumbnails_;
    // The factories hold their own reference to the cache, not the pane, so cells of this table
    // share one cache that lives as long as a factory or cell needs it.
    table_->registerViewFactory(kItemCell, [photos, cache]() -> QWidget* {
        if (photos)
            return new QNPhotoViewCellView(cache);
        return new QNAttachContextCellView(cache);
    });
    table_->registerViewFactory(kTitleCell, [photos]() -> QWidget* {
        if (photos)
            return new QNPhotoTitleCellView;
        return new QNAttachTitleCellView;
    });
    layout->addWidget(table_, 1);

    updateData();
    combo_->setDataSource(&sheet());
    combo_->setDelegate(&sheet());
    combo_->setEditable(false);
    combo_->reloadData();
    updateComboText();
    // The mapper adds up row heights alone to find a row's position, so spacing between rows would
    // make scrolling to a date land too high.
    table_->setIntercellSpacing({0, 0});
    table_->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    // A photo grid gets its delegate later, in windowDidLoad().
    if (!photos)
        table_->setDelegate(&sheet());
}

void QNReviewGridPane::windowDidLoad() {
    if (config_.grid != Grid::Photos)
        return;
    table_->setDelegate(&sheet());
    // A count, while the reload below takes an inclusive range: 4 rows to fill the view means rows
    // 0 to 3.
    const qint64 n = initMaxVisibleRows();
    if (n > 0)
        table_->reloadDataForRowRange(0, n - 1, {0});
}

// Drops the observer and detaches the sheet, so neither widget calls it afterwards. The widgets
// may be gone already, hence the checks.
void QNReviewGridPane::dealloc() {
    bottom2TopCheckAll_.remove();
    if (table_)
        table_->setDelegate(nullptr);
    if (combo_) {
        combo_->setDataSource(nullptr);
        combo_->setDelegate(nullptr);
    }
}

void QNReviewGridPane::installNotifications() {
    // Removing first keeps it to one observation however often this runs.
    bottom2TopCheckAll_.remove();
    const QString name = bottom2TopCheckAllName();
    if (name.isEmpty())
        return;
    bottom2TopCheckAll_ = platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this](const platform::Notification&) { updateCheckAll(); });
}

// The order matters: the old observation goes first, the mapper then makes new names, an
// attachment grid copies them, and only then is the new observation set up. The box and the date
// text read list() directly, so they need no layout, but selectionChanged() runs here while the
// mapper still holds the previous rows.
void QNReviewGridPane::updateData() {
    bottom2TopCheckAll_.remove();
    updateCheckAll();
    updateComboText();
    const QNDateGroupListRef groups = list();
    // The mapper keeps no pointer to the list itself, only references to its records, so the local
    // reference need only last for this call.
    mapper_->updateList(groups.get());
    if (config_.grid == Grid::Attachments) {
        b2tCheckAllName_ = mapper_->b2tCheckAllNotificationName();
        t2bCheckAllName_ = mapper_->t2bCheckAllNotificationName();
    }
    installNotifications();
}

void QNReviewGridPane::reloadData() {
    // Records went out of the groups: the rows, the dates and the box follow.
    updateData();
    if (combo_) {
        combo_->reloadData();
        // Set again because the text depends on the index selected in the box, which is read after
        // its items were reloaded.
        updateComboText();
    }
    if (table_)
        table_->reloadData();
}

QWidget* QNReviewGridPane::viewFor(platform::TableView* table, const QString&, qint64 row) {
    if (!mapper_)
        return nullptr;
    if (QNReviewGridGroupRef group = mapper_->groupAtRow(row)) {
        // The cast holds because both factories registered under kTitleCell make classes derived
        // from QNReviewGridTitleCell; the same goes for kItemCell and QNReviewGridItemCell below.
        // A new factory has to keep to this.
        auto* cell = static_cast<QNReviewGridTitleCell*>(table->makeViewWithIdentifier(kTitleCell));
        if (cell)
            cell->updateUI(group);
        return cell;
    }
    if (const QNBackupRecordList* slice = mapper_->sliceAtRow(row)) {
        auto* cell = static_cast<QNReviewGridItemCell*>(table->makeViewWithIdentifier(kItemCell));
        if (cell)
            cell->updateList(*slice);
        return cell;
    }
    return nullptr;
}

double QNReviewGridPane::heightOfRow(platform::TableView*, qint64 row) {
    return mapper_ ? mapper_->heightOfRow(row) : QNReviewGridMapper::kOtherHeight;
}

qint64 QNReviewGridPane::numberOfItems(platform::ComboBox*) { return mapper_ ? mapper_->groupList().size() : 0; }

QVariant QNReviewGridPane::objectValue(platform::ComboBox*, qint64 index) {
    // The index comes from the box: checked against both ends.
    if (!mapper_ || index < 0 || index >= mapper_->groupList().size())
        return QString();
    const QString& title = mapper_->groupList().at(index).title;
    return title.isNull() ? QString() : title;
}

void QNReviewGridPane::comboBoxSelectionDidChange(platform::ComboBox* comboBox) {
    if (!comboBox || !mapper_)
        return;
    const qint64 i = comboBox->indexOfSelectedItem();
    if (i < 0 || i >= mapper_->groupList().size())
        return;
    const QNReviewGridMapper::GroupListEntry& entry = mapper_->groupList().at(i);
    // Scrolls the date's title row to the top. If the first group has 7 records, it takes rows 0
    // to 2, and the second date is row 3 at 32 + 2 * 96 = 224.
    if (table_)
        table_->scrollToY(mapper_->yCoordinateAtRow(entry.row));
    comboBox->setStringValue(entry.title.isNull() ? QString() : entry.title);
}

// Shows the selected group's date, or the first group's while nothing is selected. The box's index
// can be used on the sheet's list because the mapper keeps one item per group, null ones included.
// With no text the box is disabled.
void QNReviewGridPane::updateComboText() {
    if (!combo_)
        return;
    QString text;
    if (const QNDateGroupListRef groups = list()) {
        qint64 i = combo_->indexOfSelectedItem();
        if (i < 0)
            i = 0;
        // The index comes from the box: checked against both ends.
        if (i < groups->size() && groups->at(i))
            text = groups->at(i)->title;
    }
    combo_->setStringValue(text.isNull() ? QString() : text);
    combo_->setEnabled(!text.isEmpty());
}

void QNReviewGridPane::updateCheckAll() {
    if (checkAll_) {
        const QNDateGroupListRef groups = list();
        // Disabled without records and while the sheet restores or deletes.
        checkAll_->setEnabled(groups && !sheet().isRestoreingOrDeleting());
        checkAll_->setState(groups ? allDataCheckState() : platform::kCheckStateOff);
    }
    refreshMainTableView();
}

void QNReviewGridPane::refreshMainTableView() { selectionChanged(); }

int QNReviewGridPane::allDataCheckState() {
    const QNDateGroupListRef groups = list();
    return groups ? QNSelectionState(*groups) : 0;
}

// Mixed counts as available too: one selected record is enough.
bool QNReviewGridPane::isAvailable() { return allDataCheckState() != 0; }

void QNReviewGridPane::clickCheckAll(platform::CheckBox* sender) {
    const QNDateGroupListRef groups = list();
    if (!groups || !sender) {
        if (config_.grid == Grid::Attachments)
            refreshMainTableView();
        return;
    }
    int s = sender->state();
    // A box that reads mixed counts as on, so a partial selection becomes a full one; only off
    // clears the records.
    if (s == platform::kCheckStateMixed) {
        sender->setState(platform::kCheckStateOn);
        s = platform::kCheckStateOn;
    }
    // The mapper's groups and slices refer to these same records, so the flags must be written
    // before the post for the cells to read the new selection.
    for (const QNDateGroupRef& g : *groups)
        if (g)
            for (const QNBackupRecordRef& r : g->data)
                if (r)
                    r->setIsSelected(s != platform::kCheckStateOff);
    // Every title row and item row of the grid follows the post.
    if (config_.grid == Grid::Photos) {
        refreshMainTableView();
        platform::NotificationCenter::defaultCenter().post(top2BottomCheckAllName(), sender);
    } else {
        if (!t2bCheckAllName_.isEmpty())
            platform::NotificationCenter::defaultCenter().post(t2bCheckAllName_, sender);
        refreshMainTableView();
    }
}

// Sets the box and then takes the same path as a click, so the records and cells follow. Does
// nothing while the grid has no rows.
void QNReviewGridPane::updateUI_checkAll(bool all) {
    if (!mapper_ || mapper_->numberOfRows() == 0 || !checkAll_)
        return;
    checkAll_->setState(all ? platform::kCheckStateOn : platform::kCheckStateOff);
    clickCheckAll(checkAll_);
}

// The flag reaches only the table. The box takes its state from the sheet's
// isRestoreingOrDeleting(), so that has to be up to date before this call.
void QNReviewGridPane::enableUI(bool enable) {
    if (table_)
        table_->setEnabled(enable);
    updateCheckAll();
}

// Counts the rows from the top of the table that fill the viewport, whatever the scroll position.
// For a height of 300 and a first group of 13 records, y runs 32, 128, 224, 320 and the result is
// 4. The body runs before the test, so a grid with rows gives at least 1 even at height 0.
qint64 QNReviewGridPane::initMaxVisibleRows() const {
    if (!table_ || !mapper_ || mapper_->numberOfRows() == 0)
        return 0;
    const double h = table_->viewport()->height();
    double y = 0;
    qint64 i = 0;
    do {
        y += mapper_->heightOfRow(i);
        ++i;
    } while (y < h && i < mapper_->numberOfRows());
    return i;
}
