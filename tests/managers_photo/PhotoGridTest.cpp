#include "Kestrine/managers/QNPhotoItemCells.h"
#include "Kestrine/managers/QNPhotoItemsMapper.h"
#include "Kestrine/managers/QNPhotoThumbnailCache.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/CheckBox.h"
#include "tests/managers_photo/PhotoTestSupport.h"

#include <QLabel>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList paths(int n, const QString& folder = "100APPLE") {
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral("/DCIM/%1/IMG_%2.JPG").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
    return list;
}

// Row sizes of the layout: -1 for a title row, else the items of an item row.
QList<int> shape(const QNPhotoItemsMapper& mapper) {
    QList<int> rows;
    for (quint64 r = 0; r < mapper.numberOfRows(); ++r) {
        const auto* row = mapper.dataAtRow(qint64(r));
        rows.append(row->index() == 0 ? -1 : int(std::get<1>(*row).size()));
    }
    return rows;
}

TEST(PhotoGridMapper, GroupsBecomeTitleRowsAndRowsOfSix) {
    struct Case {
        int count;
        QList<int> rows;
    };
    const Case cases[] = {{0, {}}, {1, {-1, 1}}, {6, {-1, 6}}, {7, {-1, 6, 1}}, {12, {-1, 6, 6}}, {13, {-1, 6, 6, 1}}};
    for (const Case& c : cases) {
        QNPhotoItemsMapper mapper;
        mapper.updatePhotoVideoList({photoGroup("2024-01-01", paths(c.count))});
        EXPECT_EQ(shape(mapper), c.rows) << c.count;
    }
}

TEST(PhotoGridMapper, TitlesOffsetsAndNames) {
    QNPhotoItemsMapper mapper;
    auto first = photoGroup("2024-01-02", paths(13));
    auto empty = photoGroup("2024-01-03", {});
    auto second = photoGroup("", paths(2, "101APPLE"));
    mapper.updatePhotoVideoList({first, empty, second});
    EXPECT_EQ(shape(mapper), (QList<int>{-1, 6, 6, 1, -1, 2}));
    EXPECT_EQ(mapper.numberOfTitleRows(), 2u);
    EXPECT_EQ(mapper.titleAtTitleRows(0), "2024-01-02");
    EXPECT_EQ(mapper.titleAtTitleRows(1), "");
    EXPECT_EQ(mapper.titleAtTitleRows(2), "");
    const std::pair<qint64, double> ys[] = {{0, 0.0}, {1, 320.0}, {2, 448.0}, {5, 448.0}, {6, 0.0}, {-1, 0.0}};
    for (const auto& [k, y] : ys)
        EXPECT_DOUBLE_EQ(mapper.yCoordinateAtRow(k), y) << k;

    // Every item of a group carries the names of the group's header.
    const QString groupRecv = first->valueOfHeaderForKey("qngcrnk").toString();
    EXPECT_TRUE(groupRecv.startsWith("qngcrnk_") && groupRecv.endsWith("_pi"));
    EXPECT_EQ(itemOf(first, 12)->groupCheckRecvNotificationName(), groupRecv);
    EXPECT_EQ(itemOf(second, 0)->checkAllSendNotificationName(), mapper.checkAllSendNotificationName());
    EXPECT_FALSE(empty->valueOfHeaderForKey("qngcrnk").isValid());

    // A rebuild moves the grid-wide names on; an empty list keeps them.
    const QString before = mapper.checkAllSendNotificationName();
    mapper.updatePhotoVideoList({first});
    EXPECT_NE(mapper.checkAllSendNotificationName(), before);
    const QString kept = mapper.checkAllSendNotificationName();
    mapper.updatePhotoVideoList({});
    EXPECT_EQ(mapper.numberOfRows(), 0u);
    EXPECT_EQ(mapper.checkAllSendNotificationName(), kept);
}

QRgb centre(const QLabel* label) {
    const QImage image = label->pixmap().toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

// A table hands one cell to row after row: the cell never shows the
// thumbnail of an item it no longer shows.
TEST(PhotoGridCell, AReusedCellNeverShowsAnotherItemsThumbnail) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeImage(dir.filePath("red.png"), Qt::red));
    ASSERT_TRUE(writeImage(dir.filePath("blue.png"), Qt::blue));
    QNPhotoThumbnailCache cache;
    auto group = photoGroup("d", paths(3));
    auto a = itemOf(group, 0), b = itemOf(group, 1), none = itemOf(group, 2);
    a->setLocalThumbFilePath(dir.filePath("red.png"));
    b->setLocalThumbFilePath(dir.filePath("blue.png"));

    QNPhotoItemViewCellView cell(&cache);
    cell.updatePhotoItemList({a});
    cell.updatePhotoItemList({b});  // rebound before a's thumbnail is read
    EXPECT_TRUE(cell.slotShowsPlaceholder(0));
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(cell.slotItem(0), b);
    EXPECT_EQ(QColor(centre(cell.imageView(0))), QColor(Qt::blue));

    // Bound to an item without a thumbnail: a placeholder, not the last image.
    cell.updatePhotoItemList({none});
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(cell.slotShowsPlaceholder(0));
    EXPECT_EQ(cell.imageView(0)->pixmap().toImage(), QNPhotoItemViewCellView::placeholder().toImage());

    // Decoded once each, however often the items are bound.
    cell.updatePhotoItemList({a, b});
    cell.updatePhotoItemList({b, a});
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(cache.decodeCount(), 2);
    EXPECT_EQ(QColor(centre(cell.imageView(0))), QColor(Qt::blue));
    EXPECT_EQ(QColor(centre(cell.imageView(1))), QColor(Qt::red));
    // Unused slots stay hidden and carry no item.
    EXPECT_TRUE(cell.checkBox(2)->parentWidget()->isHidden());
    EXPECT_FALSE(cell.checkBox(2)->representedAs<QNPhotoItemPtr>());
}

// Each slot's spinner turns until its thumbnail has loaded; a photo without
// a thumbnail keeps the placeholder, never its whole-file copy.
TEST(PhotoGridCell, SlotsSpinWhileLoadingAndOnlyThumbnailsAreShown) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeImage(dir.filePath("thumb.png"), Qt::blue));
    ASSERT_TRUE(writeImage(dir.filePath("whole.png"), Qt::red));
    QNPhotoThumbnailCache cache;
    auto group = photoGroup("d", paths(3));
    auto thumbed = itemOf(group, 0), wholeOnly = itemOf(group, 1), unreadable = itemOf(group, 2);
    thumbed->setLocalThumbFilePath(dir.filePath("thumb.png"));
    wholeOnly->setLocalFilePath(dir.filePath("whole.png"));
    unreadable->setLocalThumbFilePath(dir.filePath("missing.png"));

    QNPhotoItemViewCellView cell(&cache);
    cell.updatePhotoItemList({thumbed, wholeOnly, unreadable});
    EXPECT_TRUE(cell.slotIsLoading(0));
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_FALSE(cell.slotIsLoading(slot)) << slot;
    EXPECT_EQ(QColor(centre(cell.imageView(0))), QColor(Qt::blue));
    for (int slot : {1, 2}) {
        EXPECT_TRUE(cell.slotShowsPlaceholder(slot)) << slot;
        EXPECT_EQ(cell.imageView(slot)->pixmap().toImage(), QNPhotoItemViewCellView::placeholder().toImage()) << slot;
    }
    EXPECT_FALSE(cell.slotIsLoading(3));  // an empty slot has nothing to load
}

// A second scan replaces the scratch copies under the same names (another
// device, or names starting again at IMG_0001 after an erase): the grid shows
// the new pictures, and one unreadable before is read once it is replaced.
TEST(PhotoGridCell, ThumbnailsOfAReplacedScratchCopyAreReadAgain) {
    QTemporaryDir dir;
    const QString thumb = dir.filePath("IMG_0001_back_.jpg");
    const QString broken = dir.filePath("IMG_0002_back_.jpg");
    ASSERT_TRUE(writeImage(thumb, Qt::red));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not yet a picture");
    }
    QNPhotoThumbnailCache cache;  // one for the process, as the window's is
    const auto show = [&](const QString& path) {
        auto group = photoGroup("d", paths(1));
        itemOf(group, 0)->setLocalThumbFilePath(path);
        auto cell = std::make_unique<QNPhotoItemViewCellView>(&cache);
        cell->updatePhotoItemList({itemOf(group, 0)});
        platform::dispatch::waitForGlobalQueue();
        platform::dispatch::drainMainQueue();
        return cell->slotShowsPlaceholder(0) ? QColor() : QColor(centre(cell->imageView(0)));
    };
    EXPECT_EQ(show(thumb), QColor(Qt::red));
    EXPECT_FALSE(show(broken).isValid());

    ASSERT_TRUE(QFile::remove(thumb));
    ASSERT_TRUE(writeImage(thumb, Qt::blue));  // the next scan's copy
    ASSERT_TRUE(QFile::remove(broken));
    ASSERT_TRUE(writeImage(broken, Qt::green));
    EXPECT_EQ(show(thumb), QColor(Qt::blue));
    EXPECT_EQ(show(broken), QColor(Qt::green));
}

TEST(PhotoGridCell, ClicksMoveThroughTheGroupsNames) {
    QNPhotoThumbnailCache cache;
    QNPhotoItemsMapper mapper;
    auto group = photoGroup("d", paths(7));
    mapper.updatePhotoVideoList({group});
    QNPhotoItemTitleCellView title;
    title.updateUI(group);
    QNPhotoItemViewCellView row1(&cache), row2(&cache);
    row1.updatePhotoItemList(std::get<1>(*mapper.dataAtRow(1)));
    row2.updatePhotoItemList(std::get<1>(*mapper.dataAtRow(2)));
    EXPECT_EQ(title.checkAll()->state(), 0);

    row2.checkBox(0)->click();  // one item: the title shows mixed
    EXPECT_TRUE(itemOf(group, 6)->isSelected());
    EXPECT_EQ(title.checkAll()->state(), -1);

    title.checkAll()->click();  // mixed -> on: every item, both rows follow
    EXPECT_EQ(group->state(), 1);
    EXPECT_EQ(title.checkAll()->state(), 1);
    EXPECT_EQ(row1.checkBox(5)->state(), 1);

    title.checkAll()->click();  // on -> off
    EXPECT_EQ(group->state(), 0);
    EXPECT_EQ(row2.checkBox(0)->state(), 0);
}

}  // namespace
