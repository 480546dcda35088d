// The review sheet's photo grid over 50,000 photos and videos in 2,000 date
// groups, with thumbnail files on disk: open and paint, jump to the last
// date, scroll from top to bottom, check all and uncheck all; side by side
// with Qt's QListView in icon mode over a minimal model of the same 50,000
// items and the same thumbnails, opened and scrolled the same way.
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "Kestrine/privatedata/QNEraseData.h"
#include "bench/BenchGrid.h"
#include "Kestrine/review/QNMapPhoto2TableView.h"
#include "Kestrine/review/QNReviewGridPane.h"
#include "platform/core/Dispatch.h"
#include "platform/media/ImageCache.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ComboBox.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int kPhotos = 50000;
// 50,000 items over 2,000 groups make 25 per group, and each of the 500 files serves 100 items.
constexpr int kGroups = 2000;
constexpr int kThumbFiles = 500;
constexpr int kStep = 200;
constexpr int kThumbSide = 120;

// The reference reads its thumbnails as the grid does: from the files, once each.
struct FilePictures {
    QStringList files;
    // Mutable because the call operator is const yet fills the cache on the first request for a
    // path.
    mutable QHash<QString, QPixmap> decoded;
    // Rows cycle through the files, so row 1203 of 500 files shows file 203. The list must not be
    // empty, since its size is the divisor.
    QVariant operator()(int row) const {
        const QString& path = files.at(row % files.size());
        auto it = decoded.find(path);
        // A miss decodes the file and stores the result, and later rows with the same path reuse
        // it. Expanding keeps the shorter side at 76: a 120 x 90 picture becomes 101 x 76 and
        // still covers the square.
        if (it == decoded.end())
            it = decoded.insert(path, QPixmap::fromImage(QImage(path).scaled(76, 76, Qt::KeepAspectRatioByExpanding,
                                                                             Qt::SmoothTransformation)));
        return *it;
    }
};

// Peak resident memory of the process so far, in MiB.
double peakMiB() {
    // Linux only: where this file can't be opened the function returns 0, as it does when the line
    // is not found.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The value is in kB after the label, so "VmHWM: 51200 kB" gives 51200 / 1024 = 50 MiB. It is
    // a high-water mark and does not fall when memory is freed.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double ms(const QElapsedTimer& t) { return benchMs(t); }

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QStringList thumbFiles;
    for (int i = 0; i < kThumbFiles; ++i) {
        QImage image(kThumbSide, kThumbSide * 3 / 4, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        const QString path = dir.filePath(QStringLiteral("t%1.jpg").arg(i));
        image.save(path, "JPG");
        thumbFiles << path;
    }
    auto datas = std::make_shared<QNBackupDatas>();
    datas->pveo = std::make_shared<QNDateGroupList>();
    const int perGroup = kPhotos / kGroups;
    for (int i = 0; i < kPhotos; ++i) {
        // True at i = 0 as well, so last() below always has a group to append to.
        if (i % perGroup == 0) {
            auto g = std::make_shared<QNDateGroup>();
            g->title = QDate(2019, 1, 1).addDays(i / perGroup).toString(Qt::ISODate);
            datas->pveo->append(g);
        }
        // Thumbnail paths repeat every 500 items, but primary keys run from 1 to 50,000 without
        // repeats.
        datas->pveo->last()->data << std::make_shared<QNBackupRecord>(
            QStringLiteral("pveo"), QVariantMap{{QStringLiteral("imgFilePath"), thumbFiles.at(i % kThumbFiles)},
                                                {QStringLiteral("isVideo"), i % 11 == 0},
                                                {QStringLiteral("primaryKey"), i + 1}});
    }
    // This is the number of items, not of date groups.
    datas->searchedCounts.insert(QStringLiteral("pveo"), kPhotos);

    // ---- the review sheet's photo grid
    QElapsedTimer timer, step;
    // Both sides warm up first on a few items of their own (fonts, styles,
    // the first widgets of each kind); the sheet without photos also tells
    // what the rest of the sheet costs.
    {
        // These pictures have their own cache, so the warm-up leaves the measured reference's
        // cache empty. The 24 rows need only 4 decodes.
        FilePictures fewPictures{thumbFiles.mid(0, 4), {}};
        BenchIconModel few(24, [&fewPictures](int row) { return fewPictures(row); });
        QListView warm;
        warm.setViewMode(QListView::IconMode);
        warm.setModel(&few);
        warm.show();
        QApplication::processEvents();
        warm.repaint();
        auto small = std::make_shared<QNBackupDatas>();
        // A new list holding only the first date group, 25 items. The group object itself is
        // shared with datas, not copied.
        small->pveo = std::make_shared<QNDateGroupList>(datas->pveo->mid(0, 1));
        auto warmSheet = QNEraseData::initWithIsDelFiles(false, small);
        warmSheet->window()->show();
        warmSheet->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(QStringLiteral("pveo")));
        QApplication::processEvents();
        warmSheet->window()->repaint();
        benchSettle();
    }
    timer.start();
    {
        // Opened at the same 980 x 640 as the measured sheet so the two loads can be compared. The
        // sheet is released before the clock is read, so that cost counts too.
        auto empty = QNEraseData::initWithIsDelFiles(false, std::make_shared<QNBackupDatas>());
        empty->window()->resize(980, 640);
        empty->window()->show();
        QApplication::processEvents();
        empty->window()->repaint();
    }
    const double emptySheetMs = ms(timer);
    benchSettle();
    timer.restart();
    {
        // Lays out the same groups in a separate object to get the layout time alone; the raw
        // pointer is only lent, as datas keeps the list.
        QNMapPhoto2TableView layout;
        layout.updatePhotoVideoList(datas->pveo.get());
    }
    const double layoutMs = ms(timer);
    timer.restart();
    // This span covers building and showing the sheet before the photo row is chosen, so it is
    // reported apart from the open time.
    auto sheet = QNEraseData::initWithIsDelFiles(false, datas);
    QWidget* window = sheet->window();
    window->resize(980, 640);
    window->show();
    QApplication::processEvents();
    const double sheetMs = ms(timer);
    // The grid pane opens: its row is chosen, the pane shown and painted.
    timer.restart();
    // Choosing the row comes before the pane is used, and its cost belongs to showMs together with
    // the first paint.
    sheet->selectPrivateDataIndexInTableView(QNEraseData::mainTableViewIndex(QStringLiteral("pveo")));
    auto* pane = dynamic_cast<QNReviewGridPane*>(sheet->pane(QStringLiteral("pveo")));
    platform::TableView* table = pane->tableView();
    QApplication::processEvents();
    table->viewport()->repaint();
    const double showMs = ms(timer);
    // The sum of two separate measurements: a 12 ms layout and 30 ms to show give 42 ms. The sheet
    // load stays out of it.
    const double openMs = layoutMs + showMs;
    // The sheet load and the showing of the grid are separate stretches of main-thread work, so
    // the longer one counts, not their sum.
    double worstStall = std::max(sheetMs, showMs);
    benchSettle();

    timer.restart();
    // Indexes start at 0, so the last date is the item count minus one.
    pane->comboBox()->selectItemAtIndex(pane->comboBox()->numberOfItems() - 1);
    table->viewport()->repaint();
    QApplication::processEvents();
    const double jumpMs = ms(timer);
    worstStall = std::max(worstStall, jumpMs);
    benchSettle();

    // The jump left the table at the far end. Going back to the top happens outside the timed
    // span, so the scroll run starts from the first row.
    table->scrollToY(0);
    benchSettle();
    const BenchScroll scroll = benchScrollTable(*table, kStep);
    worstStall = std::max(worstStall, scroll.worstStallMs);
    const qint64 steps = scroll.steps;
    const double scrollMs = scroll.ms;
    benchSettle();

    timer.restart();
    // Two passes, check and then uncheck. Each is timed by itself for the worst stall, while the
    // outer timer takes the total: passes of 8 and 5 ms give a stall candidate of 8 and a total of
    // about 13.
    for (int i = 0; i < 2; ++i) {
        step.start();
        pane->checkAllBox()->click();
        table->viewport()->repaint();
        QApplication::processEvents();
        worstStall = std::max(worstStall, ms(step));
    }
    const double checkMs = ms(timer);
    const qint64 decoded = pane->thumbnails().decodeCount();
    const qint64 rows = table->numberOfRows();
    const auto stats = table->stats();
    // Read before the reference is built, because the peak belongs to the whole process and would
    // otherwise include the list's memory.
    const double gridPeak = peakMiB();

    // ---- the reference
    timer.restart();
    // Starts with an empty cache inside the timed span, so the list pays for reading and scaling
    // its thumbnails during open and scroll.
    FilePictures pictures{thumbFiles, {}};
    // Captured by reference, so the decodes land in this one object and can be counted below; it
    // must outlive the model.
    BenchIconModel model(kPhotos, [&pictures](int row) { return pictures(row); });
    QListView list;
    benchOpenIconList(list, model, QSize(76, 76), QSize(88, 96), QSize(568, 430));
    const double listOpenMs = ms(timer);
    const BenchScroll listScroll = benchScrollList(list, kStep);
    const double listScrollMs = listScroll.ms;
    const qint64 listSteps = listScroll.steps;
    const double listStall = listScroll.worstStallMs;

    out << "photos and videos: " << kPhotos << " items\n";
    out << "date groups: " << datas->pveo->size() << " groups\n";
    out << "rows: " << rows << " rows\n";
    out << "cell widgets created: " << stats.cellsCreated << " cells\n";
    out << "thumbnails decoded: " << decoded << " images\n";
    out << "grid layout (part of open): " << QString::number(layoutMs, 'f', 1) << " ms\n";
    out << "grid shown and painted (part of open): " << QString::number(showMs, 'f', 1) << " ms\n";
    out << "open (layout + shown and painted): " << QString::number(openMs, 'f', 1) << " ms\n";
    out << "sheet load with the grid (not in open): " << QString::number(sheetMs, 'f', 1) << " ms\n";
    out << "sheet load without photos (not in open): " << QString::number(emptySheetMs, 'f', 1) << " ms\n";
    out << "jump to the last date: " << QString::number(jumpMs, 'f', 1) << " ms\n";
    out << "scroll: " << QString::number(scrollMs, 'f', 1) << " ms (" << steps << " steps of " << kStep << " px)\n";
    out << "check all and uncheck all: " << QString::number(checkMs, 'f', 1) << " ms\n";
    out << "worst main-thread stall: " << QString::number(worstStall, 'f', 1) << " ms\n";
    out << "peak memory after the grid: " << QString::number(gridPeak, 'f', 1) << " MiB\n";
    // Each path is stored once, so the cache size is the number of files decoded, at most 500.
    out << "listview thumbnails decoded: " << pictures.decoded.size() << " images\n";
    out << "listview open: " << QString::number(listOpenMs, 'f', 1) << " ms\n";
    out << "listview scroll: " << QString::number(listScrollMs, 'f', 1) << " ms (" << listSteps << " steps)\n";
    out << "listview worst stall: " << QString::number(listStall, 'f', 1) << " ms\n";
    out << "peak memory after both: " << QString::number(peakMiB(), 'f', 1) << " MiB\n";
    out << "ratio open/listview: " << QString::number(openMs / listOpenMs, 'f', 2) << "\n";
    // Compared per step, since the table and the list may take different numbers of steps to reach
    // the bottom.
    out << "ratio scroll/listview: " << QString::number((scrollMs / double(steps)) / (listScrollMs / double(listSteps)), 'f', 2)
        << "\n";
    // Gives up main's hold on the sheet while the application object, the data and the thumbnail
    // directory still exist.
    sheet.reset();
    return 0;
}
