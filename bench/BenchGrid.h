#pragma once

#include "platform/core/Dispatch.h"
#include "platform/widgets/TableView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>

#include <functional>
#include <vector>

// Shared by the grid benchmarks. The reference side: a minimal model of checkable
// items with a picture each, for Qt's QListView in icon mode.
class BenchIconModel : public QAbstractListModel {
public:
    using Picture = std::function<QVariant(int row)>;
    BenchIconModel(int rows, Picture picture) : rows_(rows), picture_(std::move(picture)), checked_(size_t(rows), false) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DecorationRole)
            return picture_(index.row());
        if (role == Qt::CheckStateRole)
            return checked_[size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
    }

private:
    int rows_;
    Picture picture_;
    std::vector<bool> checked_;
};

// Runs the workers, the main queue and the events until the thumbnails of the
// visible rows have come in.
inline void benchSettle() {
    for (int i = 0; i < 3; ++i) {
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        QApplication::processEvents();
    }
}

struct BenchScroll {
    double ms = 0;
    qint64 steps = 0;
    double worstStallMs = 0;
};

inline double benchMs(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Scrolls the table from top to bottom in steps of `step` pixels, painting each.
inline BenchScroll benchScrollTable(platform::TableView& table, int step) {
    const double maxOffset = std::max(0.0, table.contentHeight() - table.viewport()->height());
    BenchScroll r;
    QElapsedTimer all, one;
    all.start();
    for (double y = 0; y <= maxOffset + step; y += step) {
        one.start();
        table.scrollToY(y);
        table.viewport()->repaint();
        QApplication::processEvents();
        platform::dispatch::drainMainQueue();
        r.worstStallMs = std::max(r.worstStallMs, benchMs(one));
        ++r.steps;
    }
    r.ms = benchMs(all);
    return r;
}

// Shows the model in an icon-mode list of the given size and paints it once.
inline void benchOpenIconList(QListView& list, QAbstractItemModel& model, QSize icon, QSize grid, QSize size) {
    list.setViewMode(QListView::IconMode);
    list.setUniformItemSizes(true);
    list.setIconSize(icon);
    list.setGridSize(grid);
    list.setMovement(QListView::Static);
    list.setResizeMode(QListView::Adjust);
    list.setModel(&model);
    list.resize(size);
    list.show();
    list.viewport()->repaint();
    QApplication::processEvents();
}

// Scrolls the list as benchScrollTable does the table.
inline BenchScroll benchScrollList(QListView& list, int step) {
    QScrollBar* bar = list.verticalScrollBar();
    bar->setSingleStep(1);
    BenchScroll r;
    QElapsedTimer all, one;
    all.start();
    for (int y = 0; y <= bar->maximum() + step; y += step) {
        one.start();
        bar->setValue(y);
        list.viewport()->repaint();
        QApplication::processEvents();
        r.worstStallMs = std::max(r.worstStallMs, benchMs(one));
        ++r.steps;
    }
    r.ms = benchMs(all);
    return r;
}
