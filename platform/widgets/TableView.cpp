#include "platform/widgets/TableView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <set>

namespace platform {

namespace {
const char* const kIdentifierProperty = "platformCellIdentifier";
const char* const kAdoptedProperty = "platformCellAdopted";
}  // namespace

// ---- TableRowView ---------------------------------------------------------

TableRowView::TableRowView(QWidget* parent) : QWidget(parent) {}

void TableRowView::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void TableRowView::setSelectionHighlightStyle(SelectionHighlightStyle style) {
    if (highlightStyle_ == style)
        return;
    highlightStyle_ = style;
    update();
}

void TableRowView::setSelectedFillColor(const QColor& color) {
    selectedFill_ = color;
    update();
}

void TableRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawSelection(p);
}

void TableRowView::drawSelection(QPainter& painter) {
    if (!selected_ || highlightStyle_ == SelectionHighlightStyle::None)
        return;
    painter.fillRect(rect(), selectedFill_.isValid() ? selectedFill_ : palette().color(QPalette::Highlight));
}

// ---- TableViewDelegate defaults -------------------------------------------

double TableViewDelegate::tableView_heightOfRow(TableView* table, qint64) {
    return table->rowHeight();
}

TableRowView* TableViewDelegate::tableView_rowViewForRow(TableView*, qint64) {
    return nullptr;
}

bool TableViewDelegate::tableView_shouldSelectRow(TableView*, qint64) {
    return true;
}

void TableViewDelegate::tableViewSelectionDidChange(TableView*) {}

// ---- Header ---------------------------------------------------------------

class TableView::Header : public QWidget {
public:
    explicit Header(TableView* table) : QWidget(table), table_(table) {}
    int preferredHeight() const { return fontMetrics().height() + 6; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(rect().bottomLeft(), rect().bottomRight());
        const int n = table_->numberOfColumns();
        for (int c = 0; c < n; ++c) {
            const int x = table_->columnX(c), w = table_->columnWidth(c);
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(QRect(x + 4, 0, w - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       table_->columns_[size_t(c)].title);
            if (c + 1 < n) {
                p.setPen(palette().color(QPalette::Mid));
                p.drawLine(x + w - 1, 3, x + w - 1, height() - 4);
            }
        }
    }

private:
    TableView* table_;
};

// ---- TableView ------------------------------------------------------------

TableView::TableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(true);
    header_ = new Header(this);
    header_->hide();
    prefix_.assign(1, 0.0);
}

TableView::~TableView() {
    // Cells and row views are children of the viewport and go with it.
    delegate_ = nullptr;
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    delegate_ = delegate;
    reloadData();
}

// Columns -------------------------------------------------------------------

void TableView::addTableColumn(const TableColumn& column) {
    columns_.push_back(column);
    header_->update();
    reloadData();
}

void TableView::setTableColumns(const std::vector<TableColumn>& columns) {
    columns_ = columns;
    header_->update();
    reloadData();
}

int TableView::columnWithIdentifier(const QString& identifier) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].identifier == identifier)
            return int(i);
    return -1;
}

void TableView::setHeaderVisible(bool visible) {
    headerVisible_ = visible;
    updateHeaderGeometry();
    updateScrollRange();
    syncMaterialized();
}

void TableView::setColumnTitle(int column, const QString& title) {
    if (column < 0 || column >= numberOfColumns())
        return;
    columns_[size_t(column)].title = title;
    header_->update();
}

void TableView::updateHeaderGeometry() {
    const int h = headerVisible_ ? header_->preferredHeight() : 0;
    setViewportMargins(0, h, 0, 0);
    header_->setVisible(headerVisible_);
    if (headerVisible_) {
        const QRect vp = viewport()->geometry();
        header_->setGeometry(vp.x(), vp.y() - h, vp.width(), h);
    }
}

int TableView::columnWidth(int column) const {
    if (columns_.empty())
        return viewport()->width();
    if (column < 0 || column >= numberOfColumns())
        return 0;
    if (column + 1 == numberOfColumns()) {
        int used = 0;
        for (int c = 0; c < column; ++c)
            used += columns_[size_t(c)].width;
        return std::max(columns_[size_t(column)].width, viewport()->width() - used);
    }
    return columns_[size_t(column)].width;
}

int TableView::columnX(int column) const {
    int x = 0;
    for (int c = 0; c < column && c < numberOfColumns(); ++c)
        x += columns_[size_t(c)].width;
    return x;
}

// Cells ---------------------------------------------------------------------

void TableView::registerViewFactory(const QString& identifier, CellFactory factory) {
    factories_.insert(identifier, std::move(factory));
}

QWidget* TableView::makeViewWithIdentifier(const QString& identifier) {
    auto pooled = pool_.find(identifier);
    if (pooled != pool_.end() && !pooled->empty()) {
        QWidget* cell = pooled->back();
        pooled->pop_back();
        ++stats_.cellsReused;
        return cell;
    }
    auto factory = factories_.find(identifier);
    if (factory == factories_.end() || !*factory)
        return nullptr;
    QWidget* cell = (*factory)();
    if (!cell)
        return nullptr;
    setCellIdentifier(cell, identifier);
    cell->hide();
    cell->setParent(viewport());
    adoptCell(cell);
    return cell;
}

void TableView::setCellIdentifier(QWidget* cell, const QString& identifier) {
    if (cell)
        cell->setProperty(kIdentifierProperty, identifier);
}

QString TableView::cellIdentifier(const QWidget* cell) {
    return cell ? cell->property(kIdentifierProperty).toString() : QString();
}

void TableView::adoptCell(QWidget* cell) {
    if (!cell->property(kAdoptedProperty).toBool()) {
        cell->setProperty(kAdoptedProperty, true);
        ++stats_.cellsCreated;
    }
}

void TableView::recycleCell(QWidget* cell, bool deferHide) {
    if (!cell)
        return;
    const QString id = cellIdentifier(cell);
    if (id.isEmpty()) {
        // Not reusable: goes later, since it may be inside its own event.
        cell->hide();
        cell->setParent(viewport());
        cell->deleteLater();
        return;
    }
    if (deferHide) {
        // Likely handed out again in the same pass, in the same row view:
        // hidden and moved out only if not (see hideUnusedPooled).
        unhiddenPooled_.push_back(cell);
    } else {
        cell->hide();
        if (cell->parentWidget() != viewport())
            cell->setParent(viewport());
    }
    auto& list = pool_[id];
    if (std::find(list.begin(), list.end(), cell) == list.end())
        list.push_back(cell);
}

// Rows ----------------------------------------------------------------------

void TableView::setRowHeight(double height) {
    rowHeight_ = std::max(0.0, height);
    noteHeightOfRowsChanged();
}

double TableView::rowPitch(qint64 row) const {
    return heights_[size_t(row)] + spacing_.height();
}

void TableView::rebuildHeights(bool rereadCount) {
    qint64 n = qint64(heights_.size());
    if (rereadCount)
        n = delegate_ ? std::max<qint64>(0, delegate_->numberOfRowsInTableView(this)) : 0;
    heights_.assign(size_t(n), rowHeight_);
    if (delegate_) {
        for (qint64 r = 0; r < n; ++r) {
            const double h = delegate_->tableView_heightOfRow(this, r);
            heights_[size_t(r)] = std::isfinite(h) && h > 0 ? h : 0.0;
        }
    }
    rebuildPrefix(0);
}

void TableView::rebuildPrefix(qint64 fromRow) {
    const size_t n = heights_.size();
    prefix_.resize(n + 1);
    if (fromRow <= 0) {
        prefix_[0] = 0.0;
        fromRow = 0;
    }
    for (size_t r = size_t(fromRow); r < n; ++r)
        prefix_[r + 1] = prefix_[r] + heights_[r] + spacing_.height();
}

void TableView::reloadData() {
    if (inSync_) {
        if (!reloadQueued_) {
            reloadQueued_ = true;
            QMetaObject::invokeMethod(this, [this] {
                reloadQueued_ = false;
                reloadData();
            }, Qt::QueuedConnection);
        }
        return;
    }
    discardAllRows();
    rebuildHeights(true);
    if (selectedRow_ >= numberOfRows())
        setSelectedInternal(-1, true);
    updateScrollRange();
    syncMaterialized();
}

void TableView::reloadDataForRowIndexes(const QList<qint64>& rows, const QList<int>& columns) {
    if (!delegate_ || live_.empty() || inSync_)
        return;
    const int nColumns = std::max(1, numberOfColumns());
    // A reload asked by the delegate meanwhile waits until this pass is done.
    inSync_ = true;
    for (qint64 row : rows) {
        if (row < liveFirst_ || row >= liveFirst_ + qint64(live_.size()))
            continue;
        for (int column : columns) {
            if (column < 0 || column >= nColumns)
                continue;
            fillCell(live_[size_t(row - liveFirst_)], row, column);
        }
    }
    inSync_ = false;
}

void TableView::reloadDataForRowRange(qint64 firstRow, qint64 lastRow, const QList<int>& columns) {
    if (live_.empty())
        return;
    // Only live rows have cells to reload; the rest are asked when they appear.
    const qint64 from = std::max(firstRow, liveFirst_);
    const qint64 to = std::min(lastRow, liveFirst_ + qint64(live_.size()) - 1);
    QList<qint64> rows;
    for (qint64 r = from; r <= to; ++r)
        rows.append(r);
    reloadDataForRowIndexes(rows, columns);
}

void TableView::noteHeightOfRowsChanged() {
    if (inSync_)
        return;
    rebuildHeights(false);
    updateScrollRange();
    syncMaterialized();
    layoutRows();
}

void TableView::noteNumberOfRowsChanged() {
    if (inSync_)
        return;
    rebuildHeights(true);
    const qint64 n = numberOfRows();
    while (!live_.empty() && liveFirst_ + qint64(live_.size()) > n) {
        recycleRow(live_.back());
        live_.pop_back();
    }
    if (live_.empty())
        liveFirst_ = -1;
    if (selectedRow_ >= n)
        setSelectedInternal(-1, true);
    updateScrollRange();
    syncMaterialized();
    layoutRows();
}

void TableView::removeRows(const QList<qint64>& rows) {
    if (inSync_)
        return;
    std::set<qint64, std::greater<qint64>> doomed;
    for (qint64 r : rows)
        if (r >= 0 && r < numberOfRows())
            doomed.insert(r);
    if (doomed.empty())
        return;
    qint64 selected = selectedRow_;
    for (qint64 r : doomed) {  // highest first
        if (!live_.empty()) {
            const qint64 lastLive = liveFirst_ + qint64(live_.size()) - 1;
            if (r >= liveFirst_ && r <= lastLive) {
                recycleRow(live_[size_t(r - liveFirst_)]);
                live_.erase(live_.begin() + (r - liveFirst_));
            } else if (r < liveFirst_) {
                --liveFirst_;
            }
            if (live_.empty())
                liveFirst_ = -1;
        }
        heights_.erase(heights_.begin() + r);
        if (r == selected)
            selected = -1;
        else if (selected > r)
            --selected;
    }
    for (size_t i = 0; i < live_.size(); ++i)
        live_[i].rowView->row_ = liveFirst_ + qint64(i);
    rebuildPrefix(0);
    if (selected != selectedRow_) {
        // Rows of the old number no longer exist: the row views follow the new one.
        selectedRow_ = -2;  // force the change through
        setSelectedInternal(selected, true);
    }
    updateScrollRange();
    syncMaterialized();
    layoutRows();
}

QWidget* TableView::viewAtColumn_row(int column, qint64 row) const {
    if (live_.empty() || row < liveFirst_ || row >= liveFirst_ + qint64(live_.size()))
        return nullptr;
    const LiveRow& live = live_[size_t(row - liveFirst_)];
    if (column < 0 || column >= int(live.cells.size()))
        return nullptr;
    return live.cells[size_t(column)];
}

TableRowView* TableView::rowViewAtRow(qint64 row) const {
    if (live_.empty() || row < liveFirst_ || row >= liveFirst_ + qint64(live_.size()))
        return nullptr;
    return live_[size_t(row - liveFirst_)].rowView;
}

qint64 TableView::rowForView(const QWidget* view) const {
    const QWidget* w = view;
    while (w && w->parentWidget() != viewport())
        w = w->parentWidget();
    if (!w)
        return -1;
    for (size_t i = 0; i < live_.size(); ++i)
        if (live_[i].rowView == w)
            return liveFirst_ + qint64(i);
    return -1;
}

int TableView::columnForView(const QWidget* view) const {
    const qint64 row = rowForView(view);
    if (row < 0)
        return -1;
    const LiveRow& live = live_[size_t(row - liveFirst_)];
    for (const QWidget* w = view; w; w = w->parentWidget())
        for (size_t c = 0; c < live.cells.size(); ++c)
            if (live.cells[c] == w)
                return int(c);
    return -1;
}

// Geometry ------------------------------------------------------------------

double TableView::contentHeight() const {
    return prefix_.back();
}

QRectF TableView::rectOfRow(qint64 row) const {
    if (row < 0 || row >= numberOfRows())
        return {};
    return QRectF(0, prefix_[size_t(row)], viewport()->width(), rowPitch(row));
}

std::pair<qint64, qint64> TableView::rowsInRange(double top, double bottom) const {
    const qint64 n = numberOfRows();
    if (n == 0 || bottom <= top || bottom <= 0 || top >= contentHeight())
        return {-1, -1};
    top = std::max(0.0, top);
    // First row whose bottom lies below `top`; last row whose top lies above `bottom`.
    auto firstIt = std::upper_bound(prefix_.begin() + 1, prefix_.end(), top);
    auto lastIt = std::lower_bound(prefix_.begin(), prefix_.end() - 1, bottom);
    qint64 first = qint64(firstIt - prefix_.begin()) - 1;
    qint64 last = qint64(lastIt - prefix_.begin()) - 1;
    first = std::clamp<qint64>(first, 0, n - 1);
    last = std::clamp<qint64>(last, 0, n - 1);
    if (last < first)
        return {-1, -1};
    return {first, last};
}

qint64 TableView::rowAtPoint(const QPointF& point) const {
    if (point.y() < 0 || point.y() >= contentHeight())
        return -1;
    auto it = std::upper_bound(prefix_.begin() + 1, prefix_.end(), point.y());
    const qint64 row = qint64(it - prefix_.begin()) - 1;
    return row >= 0 && row < numberOfRows() ? row : -1;
}

QRectF TableView::visibleRect() const {
    return QRectF(0, scrollOffset(), viewport()->width(), viewport()->height());
}

double TableView::scrollOffset() const {
    return verticalScrollBar()->value();
}

void TableView::scrollToY(double y) {
    QScrollBar* bar = verticalScrollBar();
    const double clamped = std::clamp(y, 0.0, double(bar->maximum()));
    bar->setValue(int(std::lround(clamped)));
}

void TableView::scrollRowToVisible(qint64 row) {
    if (row < 0 || row >= numberOfRows())
        return;
    const double top = prefix_[size_t(row)], bottom = prefix_[size_t(row) + 1];
    const QRectF vis = visibleRect();
    if (top < vis.top())
        scrollToY(top);
    else if (bottom > vis.bottom())
        scrollToY(bottom - vis.height());
}

std::pair<qint64, qint64> TableView::materializedRows() const {
    if (live_.empty())
        return {-1, -1};
    return {liveFirst_, liveFirst_ + qint64(live_.size()) - 1};
}

void TableView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int vh = viewport()->height();
    const int max = std::max(0, int(std::ceil(contentHeight())) - vh);
    bar->setPageStep(std::max(1, vh));
    bar->setRange(0, max);  // may move the value, which re-syncs through scrollContentsBy
}

// Materialisation -----------------------------------------------------------

TableView::LiveRow TableView::makeRow(qint64 row) {
    LiveRow live;
    TableRowView* custom = delegate_ ? delegate_->tableView_rowViewForRow(this, row) : nullptr;
    if (custom) {
        live.rowView = custom;
        live.ownRowView = true;
        custom->setParent(viewport());
        ++stats_.rowViewsCreated;
    } else if (!rowViewPool_.empty()) {
        live.rowView = rowViewPool_.back();
        rowViewPool_.pop_back();
    } else {
        live.rowView = new TableRowView(viewport());
        ++stats_.rowViewsCreated;
    }
    TableRowView* rv = live.rowView;
    rv->row_ = row;
    rv->selected_ = row == selectedRow_;
    rv->highlightStyle_ = highlightStyle_;
    rv->selectedFill_ = selectedFill_;
    const int nColumns = std::max(1, numberOfColumns());
    live.cells.assign(size_t(nColumns), nullptr);
    placeRow(row, live);
    for (int c = 0; c < nColumns; ++c)
        fillCell(live, row, c);
    rv->show();
    rv->update();
    return live;
}

void TableView::fillCell(LiveRow& live, qint64 row, int column) {
    if (!delegate_)
        return;
    ++stats_.cellRequests;
    const QString id = columns_.empty() ? QString() : columns_[size_t(column)].identifier;
    QWidget* cell = delegate_->tableView_viewForTableColumn_row(this, id, row);
    QWidget* old = live.cells[size_t(column)];
    if (old && old != cell)
        recycleCell(old);
    live.cells[size_t(column)] = cell;
    if (!cell)
        return;
    // A pooled cell handed out again must not stay in the pool.
    const QString cellId = cellIdentifier(cell);
    if (!cellId.isEmpty()) {
        auto pooled = pool_.find(cellId);
        if (pooled != pool_.end())
            pooled->erase(std::remove(pooled->begin(), pooled->end(), cell), pooled->end());
    }
    adoptCell(cell);
    if (cell->parentWidget() != live.rowView)
        cell->setParent(live.rowView);
    const int x = columnX(column) + int(spacing_.width() / 2);
    const int w = columnWidth(column) - int(spacing_.width());
    const int y = int(spacing_.height() / 2);
    cell->setGeometry(x, y, std::max(0, w), int(std::lround(heights_[size_t(row)])));
    cell->show();
}

void TableView::recycleRow(LiveRow& live, bool deferHide) {
    // A delegate's own row view goes, and its cells with it out of sight.
    deferHide = deferHide && !live.ownRowView;
    for (QWidget* cell : live.cells)
        recycleCell(cell, deferHide);
    live.cells.clear();
    if (!live.rowView)
        return;
    live.rowView->row_ = -1;
    if (live.ownRowView) {
        live.rowView->hide();
        live.rowView->deleteLater();
    } else {
        if (deferHide)
            unhiddenRowViews_.push_back(live.rowView);
        else
            live.rowView->hide();
        rowViewPool_.push_back(live.rowView);
    }
    live.rowView = nullptr;
}

void TableView::hideUnusedPooled() {
    // Still pooled: not handed out again, so hidden now (and a cell taken
    // out of its row view). A widget shown again would be painted twice:
    // showing it schedules a repaint of its whole area.
    for (TableRowView* rv : unhiddenRowViews_)
        if (std::find(rowViewPool_.begin(), rowViewPool_.end(), rv) != rowViewPool_.end())
            rv->hide();
    unhiddenRowViews_.clear();
    for (QWidget* cell : unhiddenPooled_) {
        const auto pooled = pool_.constFind(cellIdentifier(cell));
        if (pooled == pool_.constEnd() || std::find(pooled->begin(), pooled->end(), cell) == pooled->end())
            continue;
        cell->hide();
        if (cell->parentWidget() != viewport())
            cell->setParent(viewport());
    }
    unhiddenPooled_.clear();
}

void TableView::discardAllRows() {
    for (auto& live : live_)
        recycleRow(live);
    live_.clear();
    liveFirst_ = -1;
}

void TableView::placeRow(qint64 row, LiveRow& live) {
    const double y = prefix_[size_t(row)] - scrollOffset();
    live.rowView->setGeometry(0, int(std::lround(y)), viewport()->width(),
                              int(std::lround(rowPitch(row))));
}

void TableView::layoutRows() {
    for (size_t i = 0; i < live_.size(); ++i) {
        const qint64 row = liveFirst_ + qint64(i);
        LiveRow& live = live_[i];
        placeRow(row, live);
        for (size_t c = 0; c < live.cells.size(); ++c) {
            if (QWidget* cell = live.cells[c]) {
                const int x = columnX(int(c)) + int(spacing_.width() / 2);
                const int w = columnWidth(int(c)) - int(spacing_.width());
                cell->setGeometry(x, int(spacing_.height() / 2), std::max(0, w),
                                  int(std::lround(heights_[size_t(row)])));
            }
        }
    }
}

void TableView::syncMaterialized() {
    if (inSync_)
        return;
    inSync_ = true;
    const QRectF vis = visibleRect();
    const auto [first, last] = rowsInRange(vis.top(), vis.bottom());
    if (first < 0) {
        discardAllRows();
        inSync_ = false;
        return;
    }
    // Rows leaving first, so that their cells are in the pool for the new ones.
    std::vector<LiveRow> next(size_t(last - first + 1));
    std::vector<bool> have(next.size(), false);
    for (size_t i = 0; i < live_.size(); ++i) {
        const qint64 row = liveFirst_ + qint64(i);
        if (row >= first && row <= last) {
            next[size_t(row - first)] = std::move(live_[i]);
            have[size_t(row - first)] = true;
        } else {
            recycleRow(live_[i], true);
        }
    }
    live_.clear();
    for (size_t i = 0; i < next.size(); ++i) {
        const qint64 row = first + qint64(i);
        if (have[i])
            placeRow(row, next[i]);
        else
            next[i] = makeRow(row);
    }
    live_ = std::move(next);
    liveFirst_ = first;
    hideUnusedPooled();
    // A widget shown posts a repaint of its area for later; taken in now, it
    // joins the repaint of this scroll instead of painting the rows again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    inSync_ = false;
}

// Selection -----------------------------------------------------------------

void TableView::setSelectedInternal(qint64 row, bool notify) {
    if (row == selectedRow_)
        return;
    selectedRow_ = row;
    for (size_t i = 0; i < live_.size(); ++i)
        live_[i].rowView->setSelected(liveFirst_ + qint64(i) == row);
    if (!notify)
        return;
    if (delegate_)
        delegate_->tableViewSelectionDidChange(this);
    if (selectionHandler_)
        selectionHandler_(this);
}

void TableView::selectRowIndexes(const QList<qint64>& rows, bool byExtendingSelection) {
    if (rows.isEmpty()) {
        if (!byExtendingSelection)
            deselectAll();
        return;
    }
    for (qint64 r : rows) {
        if (r >= 0 && r < numberOfRows()) {
            setSelectedInternal(r, true);
            return;
        }
    }
}

void TableView::selectRow(qint64 row) {
    selectRowIndexes({row});
}

void TableView::deselectAll() {
    setSelectedInternal(-1, true);
}

void TableView::setSelectionChangedHandler(SelectionHandler handler) {
    selectionHandler_ = std::move(handler);
}

void TableView::setAllowsEmptySelection(bool allows) {
    allowsEmptySelection_ = allows;
}

// Looks ---------------------------------------------------------------------

void TableView::setSelectionHighlightStyle(SelectionHighlightStyle style) {
    highlightStyle_ = style;
    for (auto& live : live_)
        live.rowView->setSelectionHighlightStyle(style);
}

void TableView::setSelectedRowFillColor(const QColor& color) {
    selectedFill_ = color;
    for (auto& live : live_)
        live.rowView->setSelectedFillColor(color);
}

void TableView::setIntercellSpacing(const QSizeF& spacing) {
    spacing_ = QSizeF(std::max(0.0, spacing.width()), std::max(0.0, spacing.height()));
    rebuildPrefix(0);
    updateScrollRange();
    syncMaterialized();
    layoutRows();
}

void TableView::setBackgroundColor(const QColor& color) {
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    viewport()->setPalette(p);
}

// Events --------------------------------------------------------------------

void TableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateHeaderGeometry();
    updateScrollRange();
    syncMaterialized();
    layoutRows();
}

void TableView::scrollContentsBy(int, int) {
    syncMaterialized();
    layoutRows();
}

bool TableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        updateScrollRange();
        syncMaterialized();
        layoutRows();
        return handled;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool TableView::eventFilter(QObject* watched, QEvent* event) {
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF doc(event->position().x(), event->position().y() + scrollOffset());
    const qint64 row = rowAtPoint(doc);
    if (row >= 0) {
        if (!delegate_ || delegate_->tableView_shouldSelectRow(this, row))
            setSelectedInternal(row, true);
    } else if (allowsEmptySelection_) {
        setSelectedInternal(-1, true);
    }
    event->accept();
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TableView::keyPressEvent(QKeyEvent* event) {
    const qint64 n = numberOfRows();
    qint64 target = -1;
    if (event->key() == Qt::Key_Down)
        target = selectedRow_ < 0 ? 0 : selectedRow_ + 1;
    else if (event->key() == Qt::Key_Up)
        target = selectedRow_ < 0 ? n - 1 : selectedRow_ - 1;
    else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (target >= 0 && target < n && (!delegate_ || delegate_->tableView_shouldSelectRow(this, target))) {
        setSelectedInternal(target, true);
        scrollRowToVisible(target);
    }
    event->accept();
}

}  // namespace platform
