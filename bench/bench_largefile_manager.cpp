// Opens the large-file manager on 10,000 records, paints it, chooses each
// extension filter, checks all and scrolls through; then does the same with
// Qt's own QTableView over a minimal model of the same rows (48-point rows, an
// icon and three text columns) as the reference.
//
//   bench_largefile_manager [records]     (default 10000)
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.

#include "Kestrine/managers/QNLargeFilesCellView.h"
#include "Kestrine/managers/QNRemoveLargeFiles.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Record i takes entry i % 6, so record 8 is a book.pdf. The 6 in main is a literal and has to
// change together with this list.
const char* const kNames[] = {"song.mp3", "clip.mov", "book.pdf", "photo.jpg", "voice.m4a", "film.mp4"};

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// The queue is drained between two passes of the event loop because handlers in the first pass may
// queue main-queue work, and that work may post Qt events such as layouts, which the second pass
// delivers. This is one fixed round, so work queued later than that is not waited for.
void settle() {
    QCoreApplication::processEvents();
    platform::dispatch::drainMainQueue();
    QCoreApplication::processEvents();
}

// Column 0 answers only the decoration role and the other columns only the display role, so the
// view falls back to its defaults for fonts, colours and alignment. The parent index is ignored,
// which suits a flat table but not a tree.
class Model : public QAbstractTableModel {
public:
    explicit Model(int rows) : rows_(rows), icon_(40, 40) { icon_.fill(Qt::gray); }
    int rowCount(const QModelIndex&) const override { return rows_; }
    int columnCount(const QModelIndex&) const override { return 4; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == 0)
            return role == Qt::DecorationRole ? QVariant(icon_) : QVariant();
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 1: return QStringLiteral("record %1").arg(index.row());
        case 2: return QStringLiteral("MP3");
        // Uses the same sizes as the manager's records, row times 1000, so both sides format equal
        // numbers. Widening before the multiplication keeps large row numbers from overflowing
        // int.
        default: return QNCommonUtilities::sizeFormat(quint64(index.row()) * 1000);
        }
    }

private:
    int rows_;
    QPixmap icon_;
};

struct Figures {
    double openMs = 0;
    double scrollMs = 0;
    // The longest single scroll step, including its event handling and paint; an average would
    // hide one slow step.
    double worstStepMs = 0;
    int steps = 0;
};

// Both tables go through this loop with the same total and step, so their step counts match. The
// end is inclusive: a total of 480000 with a step of 240 gives 2001 steps. The step must be
// positive or the loop would not end.
template <class Step>
void scrollThrough(int total, int step, Figures& f, Step&& scrollTo) {
    QElapsedTimer all;
    all.start();
    for (int y = 0; y <= total; y += step) {
        QElapsedTimer one;
        one.start();
        scrollTo(y);
        f.worstStepMs = std::max(f.worstStepMs, ms(one));
        ++f.steps;
    }
    f.scrollMs = ms(all);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toUtf8());
    // Text that is not a number reads as 0 and is raised to 1, so the lists are not empty.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int step = 5 * 48;

    QNLargeFileList items;
    for (int i = 0; i < n; ++i) {
        auto r = QNDeviceFileRecord::create();
        const QString name = QString::fromLatin1(kNames[i % 6]);
        // The index in the path keeps paths distinct although names repeat: record 7 is
        // /Media/7/clip.mov.
        r->setStSrcFilePath(QStringLiteral("/Media/%1/%2").arg(i).arg(name));
        r->setMDeviceFileRecType(QNDeviceFileRecord::deviceFileRecType(name));
        r->setFileSize(qint64(i) * 1000);
        r->setIsSelected(false);
        r->setIsPreparedAlias(true);
        // Books still need their thumbnail (no local copy: the work ends at once).
        r->setIsPreparedThumbImage(!name.endsWith(QLatin1String(".pdf")));
        items << r;
    }

    platform::Window host;
    host.resize(1000, 700);
    host.show();
    {
        // Warm-up, untimed: Qt's fonts, style and pixmap caches load on first
        // use, which would otherwise be charged to whichever side runs first.
        auto warm = std::make_shared<QNRemoveLargeFiles>(items.mid(0, 20));
        host.beginSheet(warm.get(), [](int) {});
        settle();
        host.repaint();
        // The sheet was begun with a bare pointer, so it is ended while the shared pointer still
        // keeps the window alive.
        host.endSheet(warm.get(), -1001);
        QTableView view;
        Model model(20);
        view.setModel(&model);
        view.show();
        settle();
        view.repaint();
    }

    // ---- the manager
    Figures mgr;
    QElapsedTimer t;
    // The clock starts before the window is constructed, so the opening time covers construction,
    // the sheet, its events and the first paint. repaint() paints at once, where update() would
    // only schedule a paint that could fall outside the measurement.
    t.start();
    auto w = std::make_shared<QNRemoveLargeFiles>(items);
    host.beginSheet(w.get(), [](int) {});
    settle();
    host.repaint();
    mgr.openMs = ms(t);
    platform::TableView* table = w->largeFileTableView;

    t.restart();
    for (qint64 i = 0; i < qint64(w->filters().size()); ++i) {
        w->selectFilter(i);
        settle();
        table->repaint();
    }
    // Going back to the first filter keeps the last one chosen from deciding which rows are
    // checked and scrolled below. This step still counts towards the filter time.
    w->selectFilter(0);
    settle();
    const double filterMs = ms(t);

    t.restart();
    // Calls the click handler directly with its own button as the sender, so no mouse event has to
    // be made.
    w->clickLargeCheckAll(w->mLargeFilesTitleView->btnSelectAll);
    settle();
    table->viewport()->repaint();
    const double checkAllMs = ms(t);

    const int total = int(table->contentHeight());
    scrollThrough(total, step, mgr, [&](int y) {
        table->scrollToY(y);
        settle();
        table->viewport()->repaint();
    });
    // Read once the scroll has ended, so the counts include the views made while opening,
    // filtering and checking as well.
    const auto stats = table->stats();

    // ---- the reference
    Figures ref;
    QTableView view;
    // Equal sizes give both tables the same area to paint. The clock restarts after this, so the
    // reference's opening time covers the model, header set-up, show and first paint, but not the
    // construction of the view.
    view.resize(table->size());
    t.restart();
    Model model(n);
    view.setModel(&model);
    // Fixed sections take the default height set next, so rows are not measured from their
    // contents.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(48);
    view.verticalHeader()->hide();
    view.setIconSize(QSize(40, 40));
    view.show();
    settle();
    view.repaint();
    ref.openMs = ms(t);
    QScrollBar* bar = view.verticalScrollBar();
    bar->setSingleStep(1);
    scrollThrough(total, step, ref, [&](int y) {
        // A step of 240 moves the bar by 5 rows. Values past the end are clamped by the scroll
        // bar, so the last steps repaint the same bottom rows.
        bar->setValue(y / 48);  // per-item scrolling: one value per row
        settle();
        view.viewport()->repaint();
    });

    std::printf("records: %d\n", n);
    std::printf("open and paint: %.1f ms\n", mgr.openMs);
    std::printf("filter by each of %lld entries: %.1f ms\n", (long long)w->filters().size(), filterMs);
    std::printf("check all: %.1f ms\n", checkAllMs);
    std::printf("scroll through (%d steps): %.1f ms\n", mgr.steps, mgr.scrollMs);
    std::printf("worst main-thread stall: %.1f ms\n", mgr.worstStepMs);
    std::printf("row views created: %lld\n", (long long)stats.rowViewsCreated);
    std::printf("cell widgets created: %lld\n", (long long)stats.cellsCreated);
    std::printf("thumbnail jobs started: %lld\n", (long long)w->thumbnailJobsStarted());
    std::printf("tableview open and paint: %.1f ms\n", ref.openMs);
    std::printf("tableview scroll through (%d steps): %.1f ms\n", ref.steps, ref.scrollMs);
    std::printf("tableview worst stall: %.1f ms\n", ref.worstStepMs);
    // The lower bound keeps the division defined if the reference time comes out as zero.
    std::printf("ratio open/tableview: %.2f\n", mgr.openMs / std::max(0.001, ref.openMs));
    std::printf("ratio scroll/tableview: %.2f\n", mgr.scrollMs / std::max(0.001, ref.scrollMs));
    host.endSheet(w.get(), -1001);
    return 0;
}
