#include "platform/widgets/TableView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace platform;

namespace {

// Rows are model values; each cell is a pooled label showing "item <value>".
class ModelDelegate : public TableViewDelegate {
public:
    std::vector<int> model;
    std::function<double(qint64)> height = [](qint64) { return 20.0; };
    std::vector<std::pair<QString, qint64>> asked;
    int selectionChanges = 0;
    std::function<TableRowView*(qint64)> rowView;

    qint64 numberOfRowsInTableView(TableView*) override { return qint64(model.size()); }
    double tableView_heightOfRow(TableView*, qint64 row) override { return height(row); }
    QWidget* tableView_viewForTableColumn_row(TableView* table, const QString& column, qint64 row) override {
        asked.emplace_back(column, row);
        auto* label = qobject_cast<QLabel*>(table->makeViewWithIdentifier(QStringLiteral("cell")));
        if (label)
            label->setText(QStringLiteral("%1 item %2").arg(column).arg(model[size_t(row)]));
        return label;
    }
    TableRowView* tableView_rowViewForRow(TableView*, qint64 row) override {
        return rowView ? rowView(row) : nullptr;
    }
    void tableViewSelectionDidChange(TableView*) override { ++selectionChanges; }
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.setFrameShape(QFrame::NoFrame);
        table.registerViewFactory(QStringLiteral("cell"), [] { return new QLabel; });
        table.addTableColumn({QStringLiteral("c0"), QStringLiteral("Name"), 100});
        table.resize(300, 200);
        table.show();
        QApplication::processEvents();
    }

    void load(int rows) {
        delegate.model.resize(size_t(rows));
        for (int i = 0; i < rows; ++i)
            delegate.model[size_t(i)] = i;
        table.setDelegate(&delegate);
        delegate.asked.clear();
        table.resetStats();
    }

    QString textAt(qint64 row, int column = 0) {
        auto* label = qobject_cast<QLabel*>(table.viewAtColumn_row(column, row));
        return label ? label->text() : QString();
    }

    TableView table;
    ModelDelegate delegate;
};

TEST_F(TableViewTest, OnlyVisibleRowsAreMaterialised) {
    load(1000);
    ASSERT_EQ(table.viewport()->height(), 200);
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(0), qint64(9)));
    EXPECT_EQ(table.viewAtColumn_row(0, 10), nullptr);
    EXPECT_EQ(textAt(9), QStringLiteral("c0 item 9"));

    table.scrollToY(1000);
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(50), qint64(59)));
    EXPECT_EQ(textAt(50), QStringLiteral("c0 item 50"));
    EXPECT_EQ(table.viewAtColumn_row(0, 9), nullptr);
    // No row outside the visible rect was ever asked for.
    for (const auto& [column, row] : delegate.asked)
        EXPECT_TRUE(row >= 50 && row <= 59) << row;
}

TEST_F(TableViewTest, CellsAreReusedWhileScrolling) {
    load(1000);
    for (int y = 0; y <= 19800; y += 37)
        table.scrollToY(y);
    // The first screenful (10 cells) plus one for a partly visible row serves every row.
    EXPECT_LE(table.stats().cellsCreated, 1);
    EXPECT_LE(table.stats().rowViewsCreated, 1);
    EXPECT_GT(table.stats().cellsReused, 500);
}

struct BoundaryCase {
    double y;
    qint64 row;
};

TEST_F(TableViewTest, MixedHeightsAndBinarySearchAtBoundaries) {
    delegate.height = [](qint64 row) { return row % 2 == 0 ? 32.0 : 96.0; };
    load(10);
    EXPECT_DOUBLE_EQ(table.contentHeight(), 5 * 32.0 + 5 * 96.0);
    const BoundaryCase cases[] = {
        {0.0, 0},     {31.999, 0}, {32.0, 1},  {127.999, 1}, {128.0, 2},
        {160.0, 3},   {639.999, 9}, {640.0, -1}, {-0.001, -1}, {1e9, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.rowAtPoint(QPointF(5, c.y)), c.row) << "y=" << c.y;

    EXPECT_EQ(table.rectOfRow(3), QRectF(0, 160, 300, 96));
    EXPECT_TRUE(table.rectOfRow(10).isNull());
    EXPECT_EQ(table.rowsInRange(32, 128), std::make_pair(qint64(1), qint64(1)));
    EXPECT_EQ(table.rowsInRange(31, 129), std::make_pair(qint64(0), qint64(2)));
    EXPECT_EQ(table.rowsInRange(640, 700), std::make_pair(qint64(-1), qint64(-1)));

    // Scrolled exactly to a row's top, that row is the first materialised;
    // [128, 328) ends inside row 5 (288..384).
    table.scrollToY(128);
    EXPECT_EQ(table.visibleRect(), QRectF(0, 128, 300, 200));
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(2), qint64(5)));
    // Scrolled so the view ends exactly at a row's top, that row stays out.
    table.scrollToY(56);  // [56, 256)
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(1), qint64(3)));
    table.scrollToY(128);
    EXPECT_EQ(table.rowViewAtRow(2)->geometry(), QRect(0, 0, 300, 32));
    EXPECT_EQ(table.viewAtColumn_row(0, 3)->height(), 96);
}

TEST_F(TableViewTest, ScrollToYIsClamped) {
    load(30);  // 600 points of rows in 200 points
    table.scrollToY(10000);
    EXPECT_DOUBLE_EQ(table.scrollOffset(), 400);
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(20), qint64(29)));
    table.scrollToY(-50);
    EXPECT_DOUBLE_EQ(table.scrollOffset(), 0);
}

TEST_F(TableViewTest, ReloadOfGivenRowsIgnoresOutOfRangeAndAsksOnlyLiveCells) {
    load(100);
    delegate.model[3] = 333;
    delegate.model[50] = 555;
    table.reloadDataForRowIndexes({-1, 3, 50, 100, 5000}, {-1, 0, 1, 7});
    EXPECT_EQ(delegate.asked, (std::vector<std::pair<QString, qint64>>{{QStringLiteral("c0"), 3}}));
    EXPECT_EQ(textAt(3), QStringLiteral("c0 item 333"));
    table.reloadDataForRowRange(-10, 100000, {0});
    EXPECT_EQ(delegate.asked.size(), 11u);
    table.scrollToY(50 * 20);
    EXPECT_EQ(textAt(50), QStringLiteral("c0 item 555"));
}

TEST_F(TableViewTest, ReloadOnAnEmptyTableIsHarmless) {
    load(0);
    table.reloadDataForRowIndexes({0, 1}, {0});
    table.removeRows({0});
    table.selectRow(0);
    EXPECT_EQ(table.numberOfRows(), 0);
    EXPECT_EQ(table.selectedRow(), -1);
    EXPECT_EQ(delegate.selectionChanges, 0);
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(-1), qint64(-1)));
}

TEST_F(TableViewTest, RemoveRowsShiftsLaterRowsAndTheSelection) {
    load(100);
    table.selectRow(5);
    delegate.selectionChanges = 0;
    delegate.model.erase(delegate.model.begin() + 3);
    delegate.model.erase(delegate.model.begin() + 1);
    table.removeRows({3, 1, 200, -4, 1});
    EXPECT_EQ(table.numberOfRows(), 98);
    EXPECT_EQ(textAt(0), QStringLiteral("c0 item 0"));
    EXPECT_EQ(textAt(1), QStringLiteral("c0 item 2"));
    EXPECT_EQ(textAt(2), QStringLiteral("c0 item 4"));
    // The bottom of the screen is filled with the next row.
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(0), qint64(9)));
    EXPECT_EQ(textAt(9), QStringLiteral("c0 item 11"));
    EXPECT_EQ(table.selectedRow(), 3);  // the same row (item 5), moved up
    EXPECT_TRUE(table.rowViewAtRow(3)->isSelected());
    EXPECT_FALSE(table.rowViewAtRow(5)->isSelected());
    EXPECT_EQ(delegate.selectionChanges, 1);
    EXPECT_DOUBLE_EQ(table.contentHeight(), 98 * 20.0);

    delegate.model.erase(delegate.model.begin() + 3);
    table.removeRows({3});
    EXPECT_EQ(table.selectedRow(), -1);
    EXPECT_EQ(delegate.selectionChanges, 2);
}

TEST_F(TableViewTest, SelectionChangeIsReportedForProgrammaticChanges) {
    load(50);
    int handlerCalls = 0;
    table.setSelectionChangedHandler([&](TableView* t) {
        ++handlerCalls;
        EXPECT_EQ(t, &table);
    });
    table.selectRowIndexes({4});
    EXPECT_EQ(table.selectedRow(), 4);
    EXPECT_EQ(delegate.selectionChanges, 1);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_TRUE(table.rowViewAtRow(4)->isSelected());

    table.selectRowIndexes({4});  // unchanged: not reported
    table.selectRowIndexes({-1, 50});  // nothing in range: unchanged
    EXPECT_EQ(delegate.selectionChanges, 1);
    EXPECT_EQ(table.selectedRow(), 4);

    table.selectRowIndexes({60, 7});
    EXPECT_EQ(table.selectedRow(), 7);
    EXPECT_FALSE(table.rowViewAtRow(4)->isSelected());
    table.deselectAll();
    EXPECT_EQ(table.selectedRow(), -1);
    EXPECT_EQ(delegate.selectionChanges, 3);
    EXPECT_EQ(handlerCalls, 3);
}

TEST_F(TableViewTest, ClickSelectsTheRowUnderTheMouse) {
    load(50);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(10, 45));
    EXPECT_EQ(table.selectedRow(), 2);
    QTest::mouseClick(table.viewAtColumn_row(0, 6), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(table.selectedRow(), 6);
    EXPECT_EQ(delegate.selectionChanges, 2);
}

TEST_F(TableViewTest, ReloadDataKeepsScrollAndDropsASelectionOutOfRange) {
    load(100);
    table.scrollToY(300);
    table.selectRow(80);
    delegate.model.resize(60);
    table.reloadData();
    EXPECT_DOUBLE_EQ(table.scrollOffset(), 300);
    EXPECT_EQ(table.selectedRow(), -1);
    EXPECT_EQ(table.numberOfRows(), 60);
    delegate.model.resize(5);
    table.reloadData();
    EXPECT_DOUBLE_EQ(table.scrollOffset(), 0);
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(0), qint64(4)));
}

TEST_F(TableViewTest, SelectedFillAndNoHighlightStyle) {
    load(10);
    const QColor fill(22, 171, 235);
    table.setSelectedRowFillColor(fill);
    table.selectRow(1);
    QImage image = table.rowViewAtRow(1)->grab().toImage();
    EXPECT_EQ(image.pixelColor(150, 10).rgb(), fill.rgb());

    table.setSelectionHighlightStyle(SelectionHighlightStyle::None);
    image = table.rowViewAtRow(1)->grab().toImage();
    EXPECT_NE(image.pixelColor(150, 10).rgb(), fill.rgb());
    EXPECT_TRUE(table.rowViewAtRow(1)->isSelected());
}

TEST_F(TableViewTest, CellControlReloadingItsOwnTableFromItsClickIsSafe) {
    table.registerViewFactory(QStringLiteral("box"), [] { return new QPushButton; });
    struct BoxDelegate : ModelDelegate {
        QWidget* tableView_viewForTableColumn_row(TableView* t, const QString&, qint64 row) override {
            auto* button = qobject_cast<QPushButton*>(t->makeViewWithIdentifier(QStringLiteral("box")));
            button->setText(QString::number(model[size_t(row)]));
            button->disconnect();
            QObject::connect(button, &QPushButton::clicked, t, [this, t, row] {
                model.erase(model.begin() + row);
                t->removeRows({row});
                t->reloadData();
            });
            return button;
        }
    } boxes;
    boxes.model = {0, 1, 2, 3, 4, 5};
    table.setDelegate(&boxes);
    auto* button = qobject_cast<QPushButton*>(table.viewAtColumn_row(0, 2));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(table.numberOfRows(), 5);
    auto* shown = qobject_cast<QPushButton*>(table.viewAtColumn_row(0, 2));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("3"));
    EXPECT_EQ(table.selectedRow(), -1);  // a click on a control does not select the row
    table.setDelegate(nullptr);
}

TEST_F(TableViewTest, ReloadAskedFromACellCallbackRunsAfterThePass) {
    load(30);
    struct Reloading : ModelDelegate {
        int reloads = 0;
        QWidget* tableView_viewForTableColumn_row(TableView* t, const QString& c, qint64 row) override {
            if (row == 3 && reloads++ == 0)
                t->reloadData();
            return ModelDelegate::tableView_viewForTableColumn_row(t, c, row);
        }
    } reloading;
    reloading.model = delegate.model;
    reloading.model[3] = 303;
    table.setDelegate(&reloading);
    EXPECT_EQ(textAt(3), QStringLiteral("c0 item 303"));
    reloading.model[4] = 404;
    reloading.asked.clear();
    QApplication::processEvents();  // the queued reload
    EXPECT_EQ(textAt(4), QStringLiteral("c0 item 404"));
    EXPECT_EQ(reloading.asked.size(), 10u);
    table.setDelegate(nullptr);
}

class MarkedRowView : public TableRowView {};

TEST_F(TableViewTest, DelegateRowViewsAreUsedAndCellsFindTheirRow) {
    int made = 0;
    delegate.rowView = [&](qint64) {
        ++made;
        return new MarkedRowView;
    };
    load(20);
    EXPECT_EQ(made, 10);
    EXPECT_NE(dynamic_cast<MarkedRowView*>(table.rowViewAtRow(3)), nullptr);
    QWidget* cell = table.viewAtColumn_row(0, 7);
    EXPECT_EQ(table.rowForView(cell), 7);
    EXPECT_EQ(table.columnForView(cell), 0);
    EXPECT_EQ(table.rowForView(&table), -1);
}

TEST_F(TableViewTest, ColumnsGetTheirIdentifiersAndWidths) {
    table.addTableColumn({QStringLiteral("c1"), QStringLiteral("Size"), 60});
    table.setHeaderVisible(true);
    load(40);
    EXPECT_EQ(table.columnWithIdentifier(QStringLiteral("c1")), 1);
    EXPECT_EQ(table.columnWithIdentifier(QStringLiteral("none")), -1);
    EXPECT_EQ(textAt(2, 1), QStringLiteral("c1 item 2"));
    EXPECT_EQ(table.viewAtColumn_row(0, 0)->geometry(), QRect(0, 0, 100, 20));
    // The last column takes the rest of the width.
    EXPECT_EQ(table.viewAtColumn_row(1, 0)->geometry(), QRect(100, 0, 200, 20));
    EXPECT_LT(table.viewport()->height(), 200);  // the header takes its share
}

TEST_F(TableViewTest, HeightsAreReReadOnNote) {
    load(10);
    delegate.height = [](qint64) { return 50.0; };
    EXPECT_DOUBLE_EQ(table.contentHeight(), 200);
    table.noteHeightOfRowsChanged();
    EXPECT_DOUBLE_EQ(table.contentHeight(), 500);
    EXPECT_EQ(table.materializedRows(), std::make_pair(qint64(0), qint64(3)));
}

// Rows of two kinds of cell (titles and items, as a grid has) in pools of
// their own.
class TwoKindsDelegate : public ModelDelegate {
public:
    QWidget* tableView_viewForTableColumn_row(TableView* table, const QString&, qint64 row) override {
        const bool title = model[size_t(row)] % 5 == 0;
        auto* label =
            qobject_cast<QLabel*>(table->makeViewWithIdentifier(title ? QStringLiteral("title") : QStringLiteral("cell")));
        if (label)
            label->setText(QStringLiteral("%1 %2").arg(title ? "title" : "item").arg(model[size_t(row)]));
        return label;
    }
};

TEST_F(TableViewTest, AfterEveryScrollOnlyTheLiveRowsAreShownAndEveryPooledCellIsHidden) {
    TwoKindsDelegate two;
    two.height = [&two](qint64 row) { return two.model[size_t(row)] % 5 == 0 ? 12.0 : 30.0; };
    two.model.resize(400);
    for (int i = 0; i < 400; ++i)
        two.model[size_t(i)] = i;
    table.registerViewFactory(QStringLiteral("title"), [] { return new QLabel; });
    table.setDelegate(&two);
    // Forward and back, by steps that leave some rows and by jumps that leave all.
    for (const double y : {0.0, 45.0, 90.0, 400.0, 410.0, 3000.0, 2990.0, 100.0, 0.0, 1e9}) {
        table.scrollToY(y);
        const auto [first, last] = table.materializedRows();
        ASSERT_GE(first, 0) << y;
        int shownCells = 0, shownRowViews = 0;
        for (QLabel* label : table.viewport()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(table.viewport()))
                continue;
            ++shownCells;
            const qint64 row = table.rowForView(label);
            ASSERT_TRUE(row >= first && row <= last) << y << " " << label->text().toStdString();
            EXPECT_EQ(table.viewAtColumn_row(0, row), label) << y;
            const bool title = two.model[size_t(row)] % 5 == 0;
            EXPECT_EQ(label->text(), QStringLiteral("%1 %2").arg(title ? "title" : "item").arg(row)) << y;
            EXPECT_EQ(label->parentWidget(), table.rowViewAtRow(row)) << y;
        }
        for (TableRowView* rv : table.viewport()->findChildren<TableRowView*>())
            if (rv->isVisibleTo(table.viewport())) {
                ++shownRowViews;
                EXPECT_EQ(table.rowViewAtRow(rv->row()), rv) << y;
                EXPECT_EQ(rv->geometry().top(), int(table.rectOfRow(rv->row()).top() - table.scrollOffset())) << y;
            }
        EXPECT_EQ(shownCells, int(last - first + 1)) << y;
        EXPECT_EQ(shownRowViews, int(last - first + 1)) << y;
    }
    table.setDelegate(nullptr);
}

}  // namespace
