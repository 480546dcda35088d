#include "MediaTestSupport.h"

#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/managers/QNLargeFilesCellView.h"
#include "Kestrine/managers/QNPhotoItemCells.h"
#include "Kestrine/managers/QNPhotoThumbnailCache.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/media/ImageCache.h"
#include "platform/media/ImageCodec.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mediatest;
namespace media = platform::media;

namespace {

void settle() {
    platform::dispatch::waitForGlobalQueue();
    platform::dispatch::drainMainQueue();
}

QImage solid(QColor colour, int width = 300, int height = 200) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QColor centreOf(const QLabel* label) {
    const QImage image = label->pixmap().toImage();
    if (image.isNull())
        return {};
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// What a row shows for a placeholder image.
QImage rowPicture(const QImage& image) {
    return QPixmap::fromImage(image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)).toImage();
}

class ThumbnailViewsTest : public ::testing::Test {
protected:
    void TearDown() override { settle(); }

    // A thumbnail as the thumbnail utility writes it for a picture that fits
    // its box: the whole image as JPEG 2000, under a ".jpg" name.
    QString thumbnail(const QString& name, QColor colour) {
        const QString path = dir.filePath(name + "_back_.jpg");
        EXPECT_TRUE(QNCommonUtilities::saveThumbImage(solid(colour), 256, path));
        EXPECT_TRUE(media::isJpeg2000(readAll(path))) << name.toStdString();
        return path;
    }
    std::shared_ptr<QNDeviceFileRecord> record(const QString& devicePath, const QString& thumb) {
        auto r = QNDeviceFileRecord::create();
        r->setStSrcFilePath(devicePath);
        r->setMDeviceFileRecType(QNDeviceFileRecord::deviceFileRecType(devicePath));
        r->setIsPreparedAlias(true);
        r->setIsPreparedThumbImage(true);
        if (!thumb.isEmpty())
            r->setThumbImgFilePath(thumb);
        return r;
    }
    std::shared_ptr<QNPhotoItem> photo(const QString& devicePath, const QString& thumb, qint64 type) {
        auto p = std::make_shared<QNPhotoItem>();
        p->setDeviceFilePath(devicePath);
        p->setPhotoItemType(type);
        p->setLocalThumbFilePath(thumb);
        return p;
    }
    QTemporaryDir dir;
};

}  // namespace

// Each view that shows a thumbnail file: a JPEG 2000 thumbnail is decoded off
// the main thread (the view shows its placeholder until the decoded picture
// reaches it) and then shown, not the placeholder.
TEST_F(ThumbnailViewsTest, AJpeg2000ThumbnailIsShownNotThePlaceholder) {
    const QColor red(220, 30, 30);
    const QString bookThumb = thumbnail("book", red);
    const QString videoThumb = thumbnail("clip", red);
    const QString photoThumb = thumbnail("IMG_0001", red);

    {
        SCOPED_TRACE("large-file row, record");
        auto r = record("/Books/book.pdf", bookThumb);
        QNLargeFilesCellView row;
        QSet<const void*> jobs{r.get()};
        row.updateUI(r, &jobs);
        EXPECT_EQ(row.imgView->pixmap().toImage(), rowPicture(QNCommonUtilities::defaultThumbImgOfDevFileRec(r.get())));
        settle();
        EXPECT_TRUE(near(centreOf(row.imgView), red)) << centreOf(row.imgView).name().toStdString();
        EXPECT_FALSE(row.isLoading());
    }
    {
        SCOPED_TRACE("large-file row, photo library video");
        auto p = photo("/DCIM/100APPLE/IMG_0002.MOV", videoThumb, QNPhotoItem::kTypeVideo);
        QNLargeFilesCellView row;
        QSet<const void*> jobs{p.get()};
        row.updateUIFromPhoto(p, &jobs);
        EXPECT_EQ(row.imgView->pixmap().toImage(), rowPicture(QNCommonUtilities::defaultThumbImgOfPhotoItem(p.get())));
        settle();
        EXPECT_TRUE(near(centreOf(row.imgView), red)) << centreOf(row.imgView).name().toStdString();
    }
    {
        SCOPED_TRACE("photo grid cell");
        QNPhotoThumbnailCache cache;
        auto p = photo("/DCIM/100APPLE/IMG_0001.JPG", photoThumb, QNPhotoItem::kTypeImage);
        QNPhotoItemViewCellView cell(&cache);
        cell.updatePhotoItemList({p});
        EXPECT_TRUE(cell.slotShowsPlaceholder(0));
        settle();
        EXPECT_FALSE(cell.slotShowsPlaceholder(0));
        EXPECT_TRUE(near(centreOf(cell.imageView(0)), red)) << centreOf(cell.imageView(0)).name().toStdString();
    }
}

// A row reused for another record never shows what was decoded for the one
// before, even when that picture arrives last.
TEST_F(ThumbnailViewsTest, ARowReboundToAnotherRecordDropsTheEarlierPicture) {
    const QColor red(220, 30, 30), blue(30, 30, 220);
    auto a = record("/Books/a.pdf", thumbnail("a", red));
    auto b = record("/Books/b.pdf", thumbnail("b", blue));
    auto none = record("/Books/c.pdf", QString());  // its work ended without a thumbnail
    QSet<const void*> jobs{a.get(), b.get(), none.get()};
    QNLargeFilesCellView row;

    row.updateUI(b, &jobs);
    settle();  // b's picture is cached now: the next binding shows it at once
    ASSERT_TRUE(near(centreOf(row.imgView), blue));

    row.updateUI(a, &jobs);  // a's decoding starts ...
    row.updateUI(b, &jobs);  // ... and the row moves on before it answers
    EXPECT_TRUE(near(centreOf(row.imgView), blue));
    settle();
    EXPECT_TRUE(near(centreOf(row.imgView), blue)) << centreOf(row.imgView).name().toStdString();

    // Bound to a record without a thumbnail: its placeholder, not a's picture.
    auto other = record("/Books/d.pdf", thumbnail("d", red));
    row.updateUI(other, &jobs);
    row.updateUI(none, &jobs);
    settle();
    EXPECT_EQ(row.imgView->pixmap().toImage(), rowPicture(QNCommonUtilities::defaultThumbImgOfDevFileRec(none.get())));
}

// The shared mechanism itself: one decoding per file, pictures only ever
// made smaller, a broken file remembered and a missing one tried again (a
// thumbnail may be being replaced when it is first asked for).
TEST_F(ThumbnailViewsTest, TheImageCacheDecodesOnceScalesDownAndRetriesOnlyMissingFiles) {
    const QString wide = dir.filePath("wide.jpg");
    ASSERT_TRUE(writeFile(wide, media::encodeJpeg2000(solid(Qt::green, 400, 100))));
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(solid(Qt::green, 30, 20).save(small));
    const QString broken = dir.filePath("broken.jpg");
    ASSERT_TRUE(writeFile(broken, "not a picture"));
    const QString missing = dir.filePath("later.jpg");

    const struct {
        media::ImageCache::Scale scale;
        QSize wide, small;
    } cases[] = {
        {media::ImageCache::Scale::Fit, {80, 20}, {30, 20}},
        {media::ImageCache::Scale::Fill, {320, 80}, {30, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale == media::ImageCache::Scale::Fit ? "fit" : "fill");
        QFile::remove(missing);
        media::ImageCache cache(8 * 1024 * 1024, 80, c.scale);
        QMap<QString, QImage> got;
        auto ask = [&](const QString& path) { cache.request(path, [&got, path](const QImage& i) { got[path] = i; }); };
        for (const QString& path : {wide, small, broken, missing, wide})
            ask(path);
        EXPECT_TRUE(got.isEmpty());  // nothing is decoded on the main thread
        settle();
        EXPECT_EQ(got.value(wide).size(), c.wide);
        EXPECT_EQ(got.value(small).size(), c.small);
        EXPECT_TRUE(got.contains(broken) && got.value(broken).isNull());
        EXPECT_TRUE(got.contains(missing) && got.value(missing).isNull());
        EXPECT_EQ(cache.decodeCount(), 4);

        got.clear();
        ASSERT_TRUE(writeFile(missing, media::encodeJpeg2000(solid(Qt::green, 40, 40))));
        for (const QString& path : {wide, broken, missing})
            ask(path);
        EXPECT_EQ(got.value(wide).size(), c.wide);  // cached: answered at once
        EXPECT_TRUE(got.contains(broken) && got.value(broken).isNull());
        settle();
        EXPECT_EQ(got.value(missing).size(), QSize(40, 40));
        EXPECT_EQ(cache.decodeCount(), 5);
    }
}
