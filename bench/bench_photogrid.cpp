// The photo manager's grid over 50,000 photos in date groups: open and paint,
// scroll from top to bottom, check all and uncheck all; side by side with
// Qt's QListView in icon mode over a minimal model of the same items with
// thumbnails of the same size, opened, painted and scrolled the same way.
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "Kestrine/managers/QNPhotoThumbnailCache.h"
#include "bench/BenchGrid.h"
#include "Kestrine/managers/QNRemovePhotos.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/CheckBox.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// The two counts divide evenly: 50,000 photos at 25 per group give 2,000 full groups.
constexpr int kPhotos = 50000;
constexpr int kPerGroup = 25;
constexpr int kThumbFiles = 64;
constexpr int kStep = 200;
constexpr int kThumbSide = 80;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // The directory and the files in it are deleted when this goes out of scope at the end of
    // main, so the thumbnails stay readable for the whole run.
    QTemporaryDir dir;
    QList<QPixmap> pixmaps;
    QStringList thumbFiles;
    for (int i = 0; i < kThumbFiles; ++i) {
        QImage image(kThumbSide, kThumbSide, QImage::Format_RGB32);
        // Steps of 37 around the 360 hues share no factor with 360, so the 64 files all get
        // different hues; file 10, for instance, gets 370 % 360 = 10.
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        const QString path = dir.filePath(QStringLiteral("t%1.jpg").arg(i));
        image.save(path, "JPG");
        thumbFiles << path;
        // The grid is given file paths, while the reference list is handed these ready pixmaps.
        pixmaps << QPixmap::fromImage(image);
    }
    QNItemContainerList groups;
    for (int i = 0; i < kPhotos; ++i) {
        // This also holds for i = 0, so groups.last() exists before the first addItem. Photo 60
        // lands in the third group, titled 2020-01-03.
        if (i % kPerGroup == 0) {
            groups << std::make_shared<QNItemContainer>();
            groups.last()->setTitle(QDate(2020, 1, 1).addDays(i / kPerGroup).toString(Qt::ISODate));
        }
        auto item = std::make_shared<QNPhotoItem>();
        // The folder changes every 1,000 photos, which keeps paths unique although the file number
        // wraps at 10,000: photo 12345 becomes /DCIM/112APPLE/IMG_2345.JPG.
        item->setDeviceFilePath(QStringLiteral("/DCIM/%1APPLE/IMG_%2.JPG").arg(100 + i / 1000).arg(i % 10000));
        item->setLocalThumbFilePath(thumbFiles.at(i % kThumbFiles));
        item->setPhotoItemType(i % 11 == 0 ? QNPhotoItem::kTypeVideo : QNPhotoItem::kTypeImage);
        groups.last()->addItem(item);
    }

    // ---- the photo manager
    double worstStall = 0;
    QElapsedTimer timer;
    QElapsedTimer step;
    timer.start();
    {
        // A mapper of its own, separate from the sheet's, times the layout alone. Its destruction
        // falls inside the timed span, because the clock is read after the scope closes.
        QNPhotoItemsMapper layout;
        layout.updatePhotoVideoList(groups);
    }
    const double layoutMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    // The sheet is given this cache's address, so the cache is declared first and therefore
    // destroyed after the sheet.
    QNPhotoThumbnailCache cache;
    auto sheet = std::make_shared<QNRemovePhotos>(groups, &cache);
    QWidget* window = sheet->window();
    window->resize(720, 560);
    window->show();
    // repaint() paints at once instead of queueing an update, so the paint cost is inside openMs.
    sheet->photoTableView->viewport()->repaint();
    QApplication::processEvents();
    const double openMs = timer.nsecsElapsed() / 1e6;
    worstStall = openMs;
    benchSettle();
    platform::TableView* table = sheet->photoTableView;
    const BenchScroll scroll = benchScrollTable(*table, kStep);
    worstStall = std::max(worstStall, scroll.worstStallMs);
    const double scrollMs = scroll.ms;
    const qint64 steps = scroll.steps;
    // One time covers both clicks, the first checking and the second unchecking, with a full paint
    // after each.
    timer.restart();
    sheet->photoCheckAll->click();
    table->viewport()->repaint();
    sheet->photoCheckAll->click();
    table->viewport()->repaint();
    const double checkMs = timer.nsecsElapsed() / 1e6;
    const auto stats = table->stats();

    // ---- the reference
    timer.restart();
    // The lambda holds pixmaps by reference, so the list must outlive the model. Row 130 shows
    // pixmap 130 % 64 = 2.
    BenchIconModel model(kPhotos, [&pixmaps](int row) { return QVariant(pixmaps.at(row % pixmaps.size())); });
    QListView list;
    benchOpenIconList(list, model, QSize(kThumbSide, kThumbSide), QSize(96, 96), QSize(720, 560));
    const double listOpenMs = timer.nsecsElapsed() / 1e6;
    const BenchScroll listScroll = benchScrollList(list, kStep);
    const double listScrollMs = listScroll.ms;
    const qint64 listSteps = listScroll.steps;

    out << "photos: " << kPhotos << " photos\n";
    out << "groups: " << groups.size() << " groups\n";
    out << "rows: " << table->numberOfRows() << " rows\n";
    out << "cell widgets created: " << stats.cellsCreated << " cells\n";
    out << "thumbnails decoded: " << cache.decodeCount() << " images\n";
    out << "grid layout (part of open): " << QString::number(layoutMs, 'f', 1) << " ms\n";
    out << "open: " << QString::number(openMs, 'f', 1) << " ms\n";
    out << "scroll: " << QString::number(scrollMs, 'f', 1) << " ms (" << steps << " steps of " << kStep << " px)\n";
    out << "check all and uncheck all: " << QString::number(checkMs, 'f', 1) << " ms\n";
    out << "worst main-thread stall: " << QString::number(worstStall, 'f', 1) << " ms\n";
    out << "listview open: " << QString::number(listOpenMs, 'f', 1) << " ms\n";
    out << "listview scroll: " << QString::number(listScrollMs, 'f', 1) << " ms (" << listSteps << " steps)\n";
    out << "ratio open/listview: " << QString::number(openMs / listOpenMs, 'f', 2) << "\n";
    // Scroll times are compared per step because the two sides may need different step counts: 600
    // ms over 300 steps against 200 ms over 200 steps gives 2.00. Above 1 the grid is the slower
    // one.
    out << "ratio scroll/listview: " << QString::number((scrollMs / steps) / (listScrollMs / listSteps), 'f', 2) << "\n";
    return 0;
}
