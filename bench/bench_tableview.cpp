// Opens a photo-grid-like table (a 32-point title row, then five 96-point
// rows of six thumbnails, repeated), scrolls it from top to bottom in small
// steps and prints the wall times and how many widgets the table made.
//
//   bench_tableview [rows] [step]      (defaults 10000 rows, 40-point steps)
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.

#include "platform/widgets/CheckBox.h"
#include "platform/widgets/TableView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace platform;

namespace {

constexpr int kPerRow = 6;

class TitleCell : public QWidget {
public:
    TitleCell() {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        box = new CheckBox(this);
        title = new QLabel(this);
        layout->addWidget(box);
        layout->addWidget(title, 1);
    }
    CheckBox* box;
    QLabel* title;
};

class ItemCell : public QWidget {
public:
    explicit ItemCell(const QPixmap& thumb) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        for (int i = 0; i < kPerRow; ++i) {
            auto* image = new QLabel(this);
            image->setFixedSize(88, 88);
            image->setPixmap(thumb);
            images.push_back(image);
            auto* check = new CheckBox(image);
            check->move(2, 2);
            checks.push_back(check);
            layout->addWidget(image);
        }
        layout->addStretch(1);
    }
    std::vector<QLabel*> images;
    std::vector<CheckBox*> checks;
};

class GridDelegate : public TableViewDelegate {
public:
    explicit GridDelegate(qint64 rows) : rows_(rows), thumb_(88, 88) { thumb_.fill(QColor(90, 140, 200)); }

    static bool isTitle(qint64 row) { return row % 6 == 0; }

    qint64 numberOfRowsInTableView(TableView*) override { return rows_; }
    double tableView_heightOfRow(TableView*, qint64 row) override { return isTitle(row) ? 32.0 : 96.0; }
    QWidget* tableView_viewForTableColumn_row(TableView* table, const QString&, qint64 row) override {
        if (isTitle(row)) {
            auto* cell = static_cast<TitleCell*>(table->makeViewWithIdentifier(QStringLiteral("title")));
            cell->title->setText(QStringLiteral("Group %1 - 30 photos").arg(row / 6 + 1));
            cell->box->setState(int(row % 3) - 1);
            return cell;
        }
        auto* cell = static_cast<ItemCell*>(table->makeViewWithIdentifier(QStringLiteral("item")));
        for (int i = 0; i < kPerRow; ++i)
            cell->checks[size_t(i)]->setState((row + i) % 2 ? kCheckStateOn : kCheckStateOff);
        return cell;
    }
    const QPixmap& thumb() const { return thumb_; }

private:
    qint64 rows_;
    QPixmap thumb_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? std::max(1LL, std::atoll(argv[1])) : 10000;
    const int step = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;

    QElapsedTimer timer;
    timer.start();
    GridDelegate delegate(rows);
    TableView table;
    table.registerViewFactory(QStringLiteral("title"), [] { return new TitleCell; });
    table.registerViewFactory(QStringLiteral("item"), [&] { return new ItemCell(delegate.thumb()); });
    table.addTableColumn({QStringLiteral("grid"), QString(), 640});
    table.setSelectionHighlightStyle(SelectionHighlightStyle::None);
    table.resize(680, 560);
    table.show();
    table.setDelegate(&delegate);
    table.viewport()->repaint();
    QApplication::processEvents();
    const double openMs = timer.nsecsElapsed() / 1e6;
    const TableViewStats afterOpen = table.stats();

    timer.restart();
    table.reloadData();
    table.viewport()->repaint();
    const double reloadMs = timer.nsecsElapsed() / 1e6;

    const double height = table.contentHeight();
    const double maxOffset = std::max(0.0, height - table.viewport()->height());
    qint64 steps = 0;
    double worstStepMs = 0;
    QElapsedTimer stepTimer;
    timer.restart();
    for (double y = 0; y <= maxOffset + step; y += step) {
        stepTimer.start();
        table.scrollToY(y);
        table.viewport()->repaint();
        QApplication::processEvents();
        worstStepMs = std::max(worstStepMs, stepTimer.nsecsElapsed() / 1e6);
        ++steps;
    }
    const double scrollMs = timer.nsecsElapsed() / 1e6;

    // The table's own bookkeeping (materialise, reuse, place) without painting.
    timer.restart();
    qint64 logicSteps = 0;
    for (double y = maxOffset; y >= 0; y -= step) {
        table.scrollToY(y);
        ++logicSteps;
    }
    const double logicMs = timer.nsecsElapsed() / 1e6;
    const TableViewStats& s = table.stats();
    const auto [first, last] = table.materializedRows();

    std::printf("rows                     %lld (content height %.0f points)\n", static_cast<long long>(rows), height);
    std::printf("open (build+first paint) %.1f ms\n", openMs);
    std::printf("reloadData + paint       %.1f ms\n", reloadMs);
    std::printf("full scroll              %.1f ms in %lld steps of %d points (%.3f ms/step, worst %.2f ms)\n",
                scrollMs, static_cast<long long>(steps), step, scrollMs / double(steps), worstStepMs);
    std::printf("scroll back, no painting %.1f ms in %lld steps (%.3f ms/step)\n", logicMs,
                static_cast<long long>(logicSteps), logicMs / double(std::max<qint64>(1, logicSteps)));
    std::printf("cells on open            %lld\n", static_cast<long long>(afterOpen.cellsCreated));
    std::printf("cell widgets created     %lld\n", static_cast<long long>(s.cellsCreated));
    std::printf("row views created        %lld\n", static_cast<long long>(s.rowViewsCreated));
    std::printf("cell requests            %lld (reused from pool %lld)\n",
                static_cast<long long>(s.cellRequests), static_cast<long long>(s.cellsReused));
    std::printf("last rows on screen      %lld..%lld\n", static_cast<long long>(first), static_cast<long long>(last));
    return 0;
}
