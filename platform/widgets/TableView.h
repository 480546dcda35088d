#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class TableView;

enum class SelectionHighlightStyle { Regular = 0, None = -1 };

// One row's background widget; the table lays the row's cells over it.
// A delegate may hand out its own subclass (tableView_rowViewForRow) to draw
// the selection differently.
class TableRowView : public QWidget {
    Q_OBJECT
public:
    explicit TableRowView(QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);  // repaints when it changes
    SelectionHighlightStyle selectionHighlightStyle() const { return highlightStyle_; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);
    // Fill used by the default drawing when selected; invalid = palette highlight.
    QColor selectedFillColor() const { return selectedFill_; }
    void setSelectedFillColor(const QColor& color);
    qint64 row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Default: fills the bounds with the selected fill when selected and the
    // highlight style is not None; otherwise nothing.
    virtual void drawSelection(QPainter& painter);

private:
    friend class TableView;
    bool selected_ = false;
    SelectionHighlightStyle highlightStyle_ = SelectionHighlightStyle::Regular;
    QColor selectedFill_;
    qint64 row_ = -1;
};

// Data source and delegate in one. Not owned by the table.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;

    virtual qint64 numberOfRowsInTableView(TableView* table) = 0;
    // The cell for (column, row): normally table->makeViewWithIdentifier(id).
    // The table takes ownership. nullptr leaves the cell empty.
    virtual QWidget* tableView_viewForTableColumn_row(TableView* table, const QString& columnId,
                                                     qint64 row) = 0;
    // Height of a row in points; default table->rowHeight().
    virtual double tableView_heightOfRow(TableView* table, qint64 row);
    // A row view of one's own (the table takes ownership); nullptr = default.
    virtual TableRowView* tableView_rowViewForRow(TableView* table, qint64 row);
    // Asked before a click selects a row.
    virtual bool tableView_shouldSelectRow(TableView* table, qint64 row);
    // After every change of the selection, from a click or from code.
    virtual void tableViewSelectionDidChange(TableView* table);
};

struct TableColumn {
    QString identifier;
    QString title;
    int width = 100;  // the last column stretches to fill the width
};

// Counters for benchmarks and tests.
struct TableViewStats {
    qint64 cellsCreated = 0;     // distinct cell widgets the table has been given or made
    qint64 cellsReused = 0;      // makeViewWithIdentifier answers taken from the pool
    qint64 cellRequests = 0;     // calls of tableView_viewForTableColumn_row
    qint64 rowViewsCreated = 0;  // row views made or handed out by the delegate
};

// A view-based table. Only the rows that intersect the visible rect have row
// views and cells; cells with an identifier go back to a reuse pool when
// their row scrolls out or is reloaded. Row heights are kept as a prefix-sum
// array, so finding the rows of a rect is a binary search.
//
// Coordinates: "document" coordinates, y = 0 at the top of row 0 (as the
// platform's table view uses); visibleRect() is the part on screen.
class TableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CellFactory = std::function<QWidget*()>;
    using SelectionHandler = std::function<void(TableView*)>;

    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    void setDelegate(TableViewDelegate* delegate);  // not owned; reloads
    TableViewDelegate* delegate() const { return delegate_; }

    // Columns
    void addTableColumn(const TableColumn& column);
    void setTableColumns(const std::vector<TableColumn>& columns);
    const std::vector<TableColumn>& tableColumns() const { return columns_; }
    int numberOfColumns() const { return int(columns_.size()); }
    int columnWithIdentifier(const QString& identifier) const;  // -1 when absent
    // The width a column has now (the last one stretches); 0 out of range.
    int columnWidth(int column) const;
    void setHeaderVisible(bool visible);
    bool isHeaderVisible() const { return headerVisible_; }
    void setColumnTitle(int column, const QString& title);

    // Cells
    void registerViewFactory(const QString& identifier, CellFactory factory);
    // A pooled cell with this identifier, else a new one from its factory,
    // else nullptr. The answer is tagged with the identifier.
    QWidget* makeViewWithIdentifier(const QString& identifier);
    // Tags a cell made elsewhere so that it is pooled under `identifier`.
    static void setCellIdentifier(QWidget* cell, const QString& identifier);
    static QString cellIdentifier(const QWidget* cell);

    // Rows
    void setRowHeight(double height);  // used when the delegate gives none
    double rowHeight() const { return rowHeight_; }
    qint64 numberOfRows() const { return qint64(heights_.size()); }
    // Asked from inside a delegate callback of this table, the reload runs
    // right after the current pass, on the main queue.
    void reloadData();
    // Re-asks the cells of the given rows and columns; rows or columns out
    // of range are ignored. Heights stay as they were.
    void reloadDataForRowIndexes(const QList<qint64>& rows, const QList<int>& columns);
    void reloadDataForRowRange(qint64 firstRow, qint64 lastRow, const QList<int>& columns);
    // Re-reads the heights of every row (the row count stays).
    void noteHeightOfRowsChanged();
    // Re-reads the row count and every height; keeps live cells of rows
    // still in range.
    void noteNumberOfRowsChanged();
    // Takes rows out (the delegate's data must already be without them).
    // Out-of-range rows are ignored; later rows move up.
    void removeRows(const QList<qint64>& rows);

    QWidget* viewAtColumn_row(int column, qint64 row) const;  // live cell or nullptr
    TableRowView* rowViewAtRow(qint64 row) const;             // live row view or nullptr
    qint64 rowForView(const QWidget* view) const;              // row of a live cell (or child), -1
    int columnForView(const QWidget* view) const;

    // Geometry (document coordinates)
    double contentHeight() const;
    QRectF rectOfRow(qint64 row) const;  // null rect when out of range
    qint64 rowAtPoint(const QPointF& point) const;  // -1 when no row there
    // First and last row intersecting [top, bottom); {-1, -1} when none.
    std::pair<qint64, qint64> rowsInRange(double top, double bottom) const;
    QRectF visibleRect() const;
    double scrollOffset() const;
    // Scrolls so that y is at the top (clamped to the scrollable range).
    void scrollToY(double y);
    void scrollRowToVisible(qint64 row);
    // The rows that have row views now (first, last); {-1, -1} when none.
    std::pair<qint64, qint64> materializedRows() const;

    // Selection (single)
    qint64 selectedRow() const { return selectedRow_; }
    // Selects the first row given (out-of-range rows ignored); an empty list
    // deselects. Tells the delegate and the handler when it changed.
    void selectRowIndexes(const QList<qint64>& rows, bool byExtendingSelection = false);
    void selectRow(qint64 row);
    void deselectAll();
    bool isRowSelected(qint64 row) const { return row >= 0 && row == selectedRow_; }
    void setSelectionChangedHandler(SelectionHandler handler);
    bool allowsEmptySelection() const { return allowsEmptySelection_; }
    void setAllowsEmptySelection(bool allows);

    // Looks
    void setSelectionHighlightStyle(SelectionHighlightStyle style);
    SelectionHighlightStyle selectionHighlightStyle() const { return highlightStyle_; }
    void setSelectedRowFillColor(const QColor& color);  // invalid = palette highlight
    QColor selectedRowFillColor() const { return selectedFill_; }
    void setIntercellSpacing(const QSizeF& spacing);     // default 0 x 0
    QSizeF intercellSpacing() const { return spacing_; }
    void setBackgroundColor(const QColor& color);

    const TableViewStats& stats() const { return stats_; }
    void resetStats() { stats_ = {}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct LiveRow {
        TableRowView* rowView = nullptr;
        bool ownRowView = false;  // from the delegate: deleted, not pooled
        std::vector<QWidget*> cells;
    };
    class Header;

    void rebuildHeights(bool rereadCount);
    void rebuildPrefix(qint64 fromRow);
    void updateScrollRange();
    void layoutRows();
    void syncMaterialized();
    LiveRow makeRow(qint64 row);
    void fillCell(LiveRow& live, qint64 row, int column);
    // deferHide: the widgets stay shown until hideUnusedPooled.
    void recycleCell(QWidget* cell, bool deferHide = false);
    void recycleRow(LiveRow& live, bool deferHide = false);
    void hideUnusedPooled();
    void discardAllRows();
    void placeRow(qint64 row, LiveRow& live);
    int columnX(int column) const;
    void adoptCell(QWidget* cell);
    void setSelectedInternal(qint64 row, bool notify);
    void updateHeaderGeometry();
    double rowPitch(qint64 row) const;

    TableViewDelegate* delegate_ = nullptr;
    std::vector<TableColumn> columns_;
    Header* header_ = nullptr;
    bool headerVisible_ = false;

    std::vector<double> heights_;  // per row, without spacing
    std::vector<double> prefix_;   // prefix_[i] = top of row i; size rows + 1

    QHash<QString, CellFactory> factories_;
    QHash<QString, std::vector<QWidget*>> pool_;
    std::vector<TableRowView*> rowViewPool_;
    std::vector<TableRowView*> unhiddenRowViews_;
    std::vector<QWidget*> unhiddenPooled_;
    std::vector<LiveRow> live_;  // rows liveFirst_ .. liveFirst_ + live_.size() - 1
    qint64 liveFirst_ = -1;

    double rowHeight_ = 17.0;
    QSizeF spacing_{0, 0};
    SelectionHighlightStyle highlightStyle_ = SelectionHighlightStyle::Regular;
    QColor selectedFill_;
    qint64 selectedRow_ = -1;
    bool allowsEmptySelection_ = true;
    SelectionHandler selectionHandler_;
    TableViewStats stats_;
    bool inSync_ = false;
    bool reloadQueued_ = false;
};

}  // namespace platform
