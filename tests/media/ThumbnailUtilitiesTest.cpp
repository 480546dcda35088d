#include "MediaTestSupport.h"

#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/shell/NSImage+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/NamedImage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ThumbnailQueue.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tools/QNDemoMedia.h"

#include <QTemporaryDir>
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace mediatest;
using platform::media::ThumbnailQueue;

namespace {

QImage sized(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    return image;
}

// Counts the posts of one name and remembers on which thread they came.
struct PostCounter {
    explicit PostCounter(const QString& name, const void* object = nullptr)
        : observation(platform::NotificationCenter::defaultCenter().addObserver(
              name, object, [this](const platform::Notification& n) {
                  lastObject = n.object();
                  onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                  count.fetch_add(1);
              })) {}
    std::atomic<int> count{0};
    std::atomic<const void*> lastObject{nullptr};
    std::atomic<bool> onMain{false};
    platform::Observation observation;
};

}  // namespace

TEST(ThumbnailPathTest, NamesTheThumbnailBesideTheFile) {
    const struct {
        QString in, out;
    } cases[] = {
        {"/tmp/x/IMG_0001.MOV", "/tmp/x/IMG_0001_back_.jpg"},
        {"/a/b.c.mov", "/a/b.c_back_.jpg"},  // only the last extension goes
        {"/a/noext", "/a/noext_back_.jpg"},
        {"x.mov", "/x_back_.jpg"},  // "%@/%@" with an empty folder
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QNCommonUtilities::thumbFilePath(c.in), c.out) << c.in.toStdString();
    EXPECT_TRUE(QNCommonUtilities::thumbFilePath(QString()).isNull());
}

TEST(ThumbnailSizeTest, ScalesIntoASquareBox) {
    const struct {
        QSizeF size;
        double box;
        QSizeF imageUtility, commonUtility;
    } cases[] = {
        {{1024, 512}, 256, {256, 128}, {256, 128}},
        {{512, 1024}, 256, {128, 256}, {128, 256}},
        // A square: NSImage's helper takes the height branch, the common one
        // the width branch; both give the box.
        {{300, 300}, 256, {256, 256}, {256, 256}},
        {{0, 100}, 256, {0, 0}, {0, 0}},
        {{100, -1}, 256, {0, 0}, {0, 0}},
        {{100, 100}, 0, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSImageUtility::boxSize_andBoxSize(c.size, c.box), c.imageUtility);
        EXPECT_EQ(QNCommonUtilities::scaleSize(c.size, c.box), c.commonUtility);
    }
}

TEST(ThumbnailWriterTest, LargeImagesGetAScaledJpegSmallOnesAreWrittenWholeAsJpeg2000) {
    QTemporaryDir dir;
    const QString dst = dir.filePath("sub/folder/t_back_.jpg");

    // A wide and a tall image: scaled JPEGs of the boxed size.
    for (const auto& [in, out] : {std::pair{QSize(1024, 512), QSize(256, 128)}, {QSize(512, 1024), QSize(128, 256)}}) {
        ASSERT_TRUE(NSImageUtility::saveThumbImage_andBoxSize(sized(in.width(), in.height()), dst, 256));
        const QByteArray bytes = readAll(dst);
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8")) << "JPEG";
        EXPECT_EQ(offMain([&] { return platform::media::decodeImage(bytes); }).size(), out);
    }

    // 400 x 300 is below the 512 threshold: no scaled thumbnail, and the old
    // file is gone all the same.
    ASSERT_TRUE(QFile::exists(dst));
    EXPECT_FALSE(NSImageUtility::saveThumbImage_andBoxSize(sized(400, 300), dst, 256));
    EXPECT_FALSE(QFile::exists(dst));
    // The caller then writes it whole, as JPEG 2000 under the ".jpg" name.
    EXPECT_TRUE(QNCommonUtilities::saveThumbImage(sized(400, 300), 256, dst));
    const QByteArray whole = readAll(dst);
    EXPECT_TRUE(platform::media::isJpeg2000(whole));
    EXPECT_EQ(offMain([&] { return platform::media::readImage(dst); }).size(), QSize(400, 300));

    EXPECT_FALSE(QNCommonUtilities::saveThumbImage(QImage(), 256, dst));
    EXPECT_FALSE(QNCommonUtilities::saveThumbImage(sized(600, 600), 0, dst));
    EXPECT_FALSE(QNCommonUtilities::saveThumbImage(sized(600, 600), 256, QString()));
    EXPECT_FALSE(NSImageUtility::isPreparedImgFilePath(QString()));
}

TEST(ThumbnailWriterTest, AFolderThatCannotBeMadeAnswersNo) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("file"), "x"));
    EXPECT_FALSE(NSImageUtility::isPreparedImgFilePath(dir.filePath("file/t_back_.jpg")));
    EXPECT_FALSE(QNCommonUtilities::saveThumbImage(sized(600, 600), 256, dir.filePath("file/t_back_.jpg")));
}

TEST(ThumbnailWriterTest, ScaleImageKeepsSmallImagesAndScalesOnTheBox) {
    const QImage square = sized(100, 100);
    const QImage same = QNCommonUtilities::scaleImage(square, 101);
    EXPECT_EQ(same.cacheKey(), square.cacheKey());
    const QImage drawn = QNCommonUtilities::scaleImage(square, 100);
    EXPECT_NE(drawn.cacheKey(), square.cacheKey());
    EXPECT_EQ(drawn.size(), QSize(100, 100));
    EXPECT_EQ(QNCommonUtilities::scaleImage(sized(400, 200), 100).size(), QSize(100, 50));
    EXPECT_TRUE(QNCommonUtilities::scaleImage(QImage(), 100).isNull());
    EXPECT_TRUE(QNCommonUtilities::scaleImage(sized(1000, 1), 100).isNull());  // a side of 0.1 pixels
}

TEST(PlaceholderTest, NamesAndImagesByType) {
    const struct {
        qint64 type;
        const char* name;
    } records[] = {{0, "music"}, {1, "video"}, {2, "pdf"}, {3, "image"}, {-1, "file"}, {7, "file"}};
    for (const auto& c : records) {
        auto record = QNDeviceFileRecord::create();
        record->setMDeviceFileRecType(c.type);
        EXPECT_EQ(QNCommonUtilities::defaultThumbNameOfDevFileRec(record.get()), c.name);
        EXPECT_FALSE(QNCommonUtilities::defaultThumbImgOfDevFileRec(record.get()).isNull()) << c.name;
    }
    const struct {
        qint64 type;
        const char* name;
    } photos[] = {{1, "video"}, {3, "image"}, {2, "file"}, {0, "file"}};
    for (const auto& c : photos) {
        QNPhotoItem item;
        item.setPhotoItemType(c.type);
        EXPECT_EQ(QNCommonUtilities::defaultThumbNameOfPhotoItem(&item), c.name);
        EXPECT_FALSE(QNCommonUtilities::defaultThumbImgOfPhotoItem(&item).isNull()) << c.name;
    }
    EXPECT_TRUE(QNCommonUtilities::defaultThumbNameOfDevFileRec(nullptr).isNull());
    EXPECT_TRUE(QNCommonUtilities::defaultThumbNameOfPhotoItem(nullptr).isNull());
    EXPECT_TRUE(QNCommonUtilities::defaultThumbImgOfDevFileRec(nullptr).isNull());
    EXPECT_FALSE(platform::namedImage("appstore.png").isNull());
}

class VideoThumbTest : public ::testing::Test {
protected:
    void SetUp() override { ThumbnailQueue::shared().waitUntilIdle(); }
    void TearDown() override { ThumbnailQueue::shared().waitUntilIdle(); }
    QTemporaryDir dir;
};

TEST_F(VideoThumbTest, ItemsWithNothingToMakePostAtOnce) {
    auto image = std::make_shared<QNPhotoItem>();
    image->setPhotoItemType(QNPhotoItem::kTypeImage);
    ASSERT_TRUE(writeFile(dir.filePath("a.jpg"), "x"));
    image->setLocalFilePath(dir.filePath("a.jpg"));
    auto missing = std::make_shared<QNPhotoItem>();
    missing->setPhotoItemType(QNPhotoItem::kTypeVideo);
    missing->setLocalFilePath(dir.filePath("gone.mov"));
    auto noCopy = std::make_shared<QNPhotoItem>();
    noCopy->setPhotoItemType(QNPhotoItem::kTypeVideo);
    for (const auto& item : {image, missing, noCopy}) {
        PostCounter posts(item->LoadThumbImgNotification(), item.get());
        QNCommonUtilities::makeVideoThumbFileAsynchronously(item);
        EXPECT_EQ(posts.count.load(), 1);  // before it returned
        EXPECT_TRUE(posts.onMain.load());
        EXPECT_TRUE(item->localThumbFilePath().isEmpty());
    }
    QNCommonUtilities::makeVideoThumbFileAsynchronously(nullptr);  // nothing, no crash
}

TEST_F(VideoThumbTest, ARotatedVideoGetsAnUprightThumbnailOnAWorker) {
    // Recorded on its side (wide frames, turned 90 by the display matrix).
    const QString movie = dir.filePath("DCIM/100APPLE/IMG_0007.MOV");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(movie).absolutePath()));
    ASSERT_TRUE(QNDemoMedia::writeVideo(movie, halves(640, 320), 90));
    auto item = std::make_shared<QNPhotoItem>();
    item->setPhotoItemType(QNPhotoItem::kTypeVideo);
    item->setLocalFilePath(movie);
    std::atomic<bool> thumbSetBeforePost{false};
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        item->LoadThumbImgNotification(), item.get(),
        [&](const platform::Notification&) { thumbSetBeforePost = !item->localThumbFilePath().isEmpty(); });
    PostCounter posts(item->LoadThumbImgNotification(), item.get());
    QNCommonUtilities::makeVideoThumbFileAsynchronously(item);
    ThumbnailQueue::shared().waitUntilIdle();
    EXPECT_EQ(posts.count.load(), 1);
    EXPECT_FALSE(posts.onMain.load());
    EXPECT_EQ(posts.lastObject.load(), item.get());
    EXPECT_TRUE(thumbSetBeforePost.load());
    EXPECT_EQ(item->localThumbFilePath(), dir.filePath("DCIM/100APPLE/IMG_0007_back_.jpg"));
    // 320 x 640 upright, boxed into 256: 128 x 256, red (the stored left) on top.
    const QImage thumb = offMain([&] { return platform::media::readImage(item->localThumbFilePath()); });
    ASSERT_EQ(thumb.size(), QSize(128, 256));
    EXPECT_TRUE(reddish(thumb.pixel(64, 20)));
    EXPECT_TRUE(bluish(thumb.pixel(64, 236)));
}

TEST_F(VideoThumbTest, AnItemWithoutANotificationNameIsStillProcessed) {
    const QString movie = dir.filePath("v.mov");
    ASSERT_TRUE(QNDemoMedia::writeVideo(movie, halves(64, 32), 0));
    auto item = std::make_shared<QNPhotoItem>();
    item->setPhotoItemType(QNPhotoItem::kTypeVideo);
    item->setLocalFilePath(movie);
    item->setLoadThumbImgNotification(QString());
    PostCounter anything{QString()};  // every name
    QNCommonUtilities::makeVideoThumbFileAsynchronously(item);
    ThumbnailQueue::shared().waitUntilIdle();
    EXPECT_EQ(item->localThumbFilePath(), dir.filePath("v_back_.jpg"));
    EXPECT_TRUE(platform::media::isJpeg2000(readAll(dir.filePath("v_back_.jpg"))));  // 64 x 32 is written whole
    EXPECT_EQ(anything.count.load(), 0);
}

TEST_F(VideoThumbTest, RepeatedRequestsWhileOneRunsStartNoSecondJob) {
    const QString movie = dir.filePath("v.mov");
    ASSERT_TRUE(QNDemoMedia::writeVideo(movie, halves(64, 32), 0));
    auto item = std::make_shared<QNPhotoItem>();
    item->setPhotoItemType(QNPhotoItem::kTypeVideo);
    item->setLocalFilePath(movie);
    // Hold the thumbnail's key so the item's job waits in the queue.
    std::promise<void> release;
    auto released = release.get_future().share();
    ThumbnailQueue::shared().async(QNCommonUtilities::thumbFilePath(movie), [released] { released.wait(); });
    const auto before = ThumbnailQueue::shared().stats().submitted;
    PostCounter posts(item->LoadThumbImgNotification(), item.get());
    for (int i = 0; i < 25; ++i)
        QNCommonUtilities::makeVideoThumbFileAsynchronously(item);
    EXPECT_EQ(ThumbnailQueue::shared().stats().submitted - before, 1u);
    release.set_value();
    ThumbnailQueue::shared().waitUntilIdle();
    EXPECT_EQ(posts.count.load(), 1);
    EXPECT_FALSE(item->localThumbFilePath().isEmpty());
    // Once it is done a new request may run again.
    QNCommonUtilities::makeVideoThumbFileAsynchronously(item);
    ThumbnailQueue::shared().waitUntilIdle();
    EXPECT_EQ(posts.count.load(), 2);
}

class IthmbTest : public ::testing::Test {
protected:
    DefaultsGuard guard;
};

TEST_F(IthmbTest, WithoutADeviceFrameworkAnswersNo) {
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    EXPECT_FALSE(QNCommonUtilities::removeThumbnailsIthmbs());
}

TEST_F(IthmbTest, RemovesOnlyIthmbFilesOfTheThumbnailFolder) {
    auto device = std::make_shared<FakePelmaraDelegate>();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
    EXPECT_TRUE(QNCommonUtilities::removeThumbnailsIthmbs());  // empty listing
    EXPECT_EQ(device->callCount("removeFilePath"), 0);

    for (const char* p : {"/PhotoData/Thumbnails/3141.ithmb", "/PhotoData/Thumbnails/V2/x.ithmb",
                          "/PhotoData/Thumbnails/x.ithmbs", "/PhotoData/Thumbnails/thumbnailConfiguration",
                          "/PhotoData/Thumbnails/a.JPG"})
        device->setDeviceFile(p, "x");
    device->clearCalls();
    EXPECT_TRUE(QNCommonUtilities::removeThumbnailsIthmbs());
    QStringList removed;
    for (const auto& call : device->callsOf("removeFilePath"))
        removed << call.args.value(0).toString();
    removed.sort();
    EXPECT_EQ(removed, QStringList({"/PhotoData/Thumbnails/3141.ithmb", "/PhotoData/Thumbnails/V2/x.ithmb"}));
    EXPECT_EQ(device->callsOf("getDeviceFilesInfo").value(0).args.value(0).toString(), "/PhotoData/Thumbnails/");
}

TEST_F(IthmbTest, AListingThatPointsElsewhereRemovesNothingThere) {
    // A device that answers the listing with paths outside its thumbnail
    // folder (or climbing out of it) gets none of them removed.
    auto device = std::make_shared<FakePelmaraDelegate>();
    QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
    QStringList listing;
    for (const QString& name : hostileNames())
        listing << "/PhotoData/Thumbnails/" + name + ".ithmb" << name + ".ithmb";
    listing << "/PhotoData/Photos.sqlite.ithmb" << "/PhotoData/Thumbnails/../Photos.ithmb"
            << "/PhotoData/Thumbnails//x.ithmb";
    device->setHook("getDeviceFilesInfo", [](const FakePelmaraDelegate::Call&) {});
    // The fake lists its own files; feed it the hostile paths as files.
    for (const QString& p : listing)
        device->setDeviceFile(p, "x");
    device->clearCalls();
    QNCommonUtilities::removeThumbnailsIthmbs();
    for (const auto& call : device->callsOf("removeFilePath")) {
        const QString p = call.args.value(0).toString();
        EXPECT_TRUE(p.startsWith("/PhotoData/Thumbnails/")) << p.toStdString();
        const QString rest = p.mid(QStringLiteral("/PhotoData/Thumbnails/").size());
        for (const QString& part : rest.split('/')) {
            EXPECT_FALSE(part.isEmpty() || part == "." || part == "..") << p.toStdString();
            EXPECT_FALSE(part.contains(QChar(u'\0'))) << p.toStdString();
        }
    }
}
