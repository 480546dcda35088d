/*
 * Checks how a device file record takes its type, dates, names and thumbnail from device
 * attributes or a media item, and how it behaves when several threads use it. The plain cases
 * build a record and read it back. The thumbnail cases write a PDF to a temporary folder, ask the
 * record for a thumbnail, wait for the shared ThumbnailQueue to go idle and only then read the
 * results. Completion is seen through the record's own notification, counted by an observer.
 * Because queue and notification center are shared by the whole process, the fixture waits for an
 * idle queue before and after each test.
 */
#include "MediaTestSupport.h"

#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ThumbnailQueue.h"
#include "tools/QNDemoMedia.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using namespace mediatest;
using platform::media::ThumbnailQueue;

namespace {

// The device-side values stay fixed, so tests using this helper differ only in the local path. A
// null or nonexistent path gives a record without a local copy, which
// WithoutALocalCopyItPostsAtOnceAndAnswersNo relies on.
std::shared_ptr<QNDeviceFileRecord> pdfRecord(const QString& local) {
    return QNDeviceFileRecord::buildDeviceFileRecordFromRemote({{"st_size", "1000"},
                                                                {"st_birthtime", "1500000000000000000"},
                                                                {"st_mtime", "1500000000000000000"},
                                                                {"srcPath", "/Books/book.pdf"},
                                                                {"dstPath", local}});
}

// Counts the thumbnail notifications of one record and notes whether the latest came on the main
// thread. The callback captures this and may run on a worker, hence the atomics. The observation
// is declared last: members are initialised in declaration order, so both counters exist before
// the observer is registered, and they are destroyed after it.
struct Posts {
    explicit Posts(const std::shared_ptr<QNDeviceFileRecord>& record)
        : observation(platform::NotificationCenter::defaultCenter().addObserver(
              record->LoadThumbImgNotification(), record.get(), [this](const platform::Notification&) {
                  // Stored before the count is raised, so a reader that sees the new count also
                  // sees the thread flag belonging to it.
                  onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                  count.fetch_add(1);
              })) {}
    std::atomic<int> count{0};
    std::atomic<bool> onMain{false};
    platform::Observation observation;
};

// Queue work can outlast the call that started it. Waiting in SetUp keeps jobs of an earlier test
// out of the counts. Waiting in TearDown lets jobs finish while their folder still exists, since
// gtest runs TearDown before the fixture's members, and with them the temporary folder, are
// destroyed.
class RecordThumbTest : public ::testing::Test {
protected:
    void SetUp() override { ThumbnailQueue::shared().waitUntilIdle(); }
    void TearDown() override { ThumbnailQueue::shared().waitUntilIdle(); }
    QTemporaryDir dir;
};

}  // namespace

TEST(DeviceFileRecordTypeTest, TypeByLowerCasedExtension) {
    // Every extension of the four lists (14 + 3 + 1 + 27 = 45), written out
    // here on their own, in lower and in upper case.
    const struct {
        qint64 type;
        QStringList extensions;
    } lists[] = {
        {0, {"m4a", "m4b", "m4p", "m4r", "mp3", "aax", "aa", "flac", "aac", "ac3", "aif", "aiff", "amr", "au"}},
        {1, {"m4v", "mov", "mp4"}},
        {2, {"pdf"}},
        {3, {"jpg", "jpeg", "png", "tif", "tiff", "gif", "bmp", "dib", "rle", "emf", "jpe", "jif", "pcx", "dcx",
             "pic", "tga", "tiffxif", "wmf", "jfif", "cr2", "ico", "ithmb", "nef", "raw", "svg", "wbmp", "webp"}},
    };
    for (const auto& list : lists) {
        for (const QString& extension : list.extensions) {
            // Both spellings must give the same type, so the 45 extensions make 90 paths. For
            // example, file.m4a and file.M4A both have to answer 0.
            for (const QString& written : {extension, extension.toUpper()}) {
                const QString path = QStringLiteral("/Media/Folder/file.") + written;
                EXPECT_EQ(QNDeviceFileRecord::deviceFileRecType(path), list.type) << path.toStdString();
            }
        }
    }
}

TEST(DeviceFileRecordTypeTest, OnlyAWholeListedExtensionOfTheLastComponentCounts) {
    // The near misses rule out looser matching. "tiffx" and "xif" are pieces of the listed
    // "tiffxif", and "m4" and "a" are beginnings of listed entries, yet all give -1. In
    // "/a/b.mp3.zip" the last suffix decides, in "/a.mp3/b" the dot belongs to a folder, and
    // "/a/.mp3" is a name that starts with a dot and has no extension.
    const struct {
        const char* path;
        qint64 type;
    } cases[] = {
        {"/Books/x.PDF", 2}, {"/a/b.Mp3", 0}, {"/a/b.heic", -1}, {"/a/b.mpg", -1}, {"/a/b.tiffx", -1},
        {"/a/b.xif", -1}, {"/a/b", -1}, {"/a/b.", -1}, {"/a/.mp3", -1}, {"", -1}, {"/a/b.mp3.zip", -1},
        {"/a.mp3/b", -1}, {"/a/b.m4", -1}, {"/a/b.a", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QNDeviceFileRecord::deviceFileRecType(c.path), c.type) << c.path;
}

TEST(DeviceFileRecordTest, IdsAndNotificationNamesFollowOneAnother) {
    auto a = QNDeviceFileRecord::create();
    auto b = QNDeviceFileRecord::create();
    // Consecutive numbers hold only while nothing else creates records between the two calls, so
    // this check must stay single-threaded. The overlapping case below asks for uniqueness alone.
    EXPECT_EQ(b->itemID(), a->itemID() + 1);
    // The notification name carries the record's id, so two records never share a name and an
    // observer of one isn't woken by the other.
    EXPECT_EQ(a->LoadAliasNotification(), QStringLiteral("laan___%1").arg(a->itemID()));
    EXPECT_EQ(b->LoadThumbImgNotification(), QStringLiteral("ldtin___%1").arg(b->itemID()));
    EXPECT_EQ(b->checkChangedOutsideNotification(), QStringLiteral("ccon___%1").arg(b->itemID()));
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(a->isPreparedAlias());
    EXPECT_FALSE(a->isPreparedThumbImage());
    EXPECT_EQ(a->mDeviceFileRecType(), -1);
    EXPECT_TRUE(a->isEqual(a.get()));
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    // The same file twice: two records, never equal.
    EXPECT_FALSE(pdfRecord("/tmp/x.pdf")->isEqual(pdfRecord("/tmp/x.pdf").get()));
}

TEST(DeviceFileRecordTest, IdsStayUniqueWhenScansOverlap) {
    // A stopped scan's late worker and the next scan may build records at once.
    std::vector<std::vector<quint64>> ids(4);
    // The four lists were all allocated before the first thread starts and the outer vector
    // doesn't grow afterwards. Each thread keeps a reference to its own list, so no lock is needed
    // around push_back.
    std::vector<std::thread> threads;
    for (auto& list : ids)
        threads.emplace_back([&list] {
            for (int i = 0; i < 2000; ++i)
                list.push_back(QNDeviceFileRecord::create()->itemID());
        });
    for (auto& t : threads)
        t.join();
    // A set drops duplicates, so its size equals the number of ids handed out, 4 x 2000 = 8000,
    // only if no id was given twice.
    std::set<quint64> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 8000u);
}

TEST(DeviceFileRecordTest, DatesFromNanosecondsInLocalTime) {
    // 1500000000000000000 ns is 1500000000 s, which is 2017-07-14 02:40:00 UTC. The expected text
    // is converted to local time here, so the test holds in whatever time zone it runs.
    const QString expected =
        QDateTime(QDate(2017, 7, 14), QTime(2, 40), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(QNDeviceFileRecord::formatDateFromRemote("1500000000000000000"), expected);
    EXPECT_EQ(QNDeviceFileRecord::formatDateFromRemote("0"),
              QDateTime::fromSecsSinceEpoch(0).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    // Garbage reads as its leading number (none: 0), never as "now".
    EXPECT_EQ(QNDeviceFileRecord::formatDateFromRemote("1500000000000000000xyz"), expected);
    // A null string is the one input here that means the current time, whereas "0" means the
    // epoch. The result is bracketed between two clock readings, because the clock moves on during
    // the call.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime now =
        QDateTime::fromString(QNDeviceFileRecord::formatDateFromRemote(QString()), "yyyy-MM-dd HH:mm:ss");
    // The text has whole seconds only, so parsing it back can lose almost a second. The extra
    // second of slack on this side absorbs that.
    EXPECT_GE(now, before.addSecs(-1));
    EXPECT_LE(now, QDateTime::currentDateTime().addSecs(1));
}

TEST(DeviceFileRecordTest, BuildsFromDeviceAttributes) {
    auto r = pdfRecord("/tmp/photos/Books/book.pdf");
    ASSERT_TRUE(r);
    // The birth time keeps the raw nanosecond text, while createDate and stMtime hold the
    // formatted local date. Code reading stBirthtime from a record built this way must not expect
    // a displayable date.
    EXPECT_EQ(r->stBirthtime(), "1500000000000000000");
    EXPECT_EQ(r->createDate(), QNDeviceFileRecord::formatDateFromRemote("1500000000000000000"));
    EXPECT_EQ(r->stMtime(), r->createDate());
    EXPECT_EQ(r->fileSize(), 1000);
    EXPECT_EQ(r->stSrcFilePath(), "/Books/book.pdf");
    EXPECT_EQ(r->stDstFilePath(), "/tmp/photos/Books/book.pdf");
    EXPECT_EQ(r->mDeviceFileRecType(), QNDeviceFileRecord::kTypePDF);
    EXPECT_FALSE(r->isPreparedThumbImage());
    // An empty attribute map gives no record at all, but a map that merely lacks the size still
    // gives one.
    EXPECT_FALSE(QNDeviceFileRecord::buildDeviceFileRecordFromRemote({}));
    // No size: 0.
    EXPECT_EQ(QNDeviceFileRecord::buildDeviceFileRecordFromRemote({{"srcPath", "/a.mp3"}})->fileSize(), 0);
}

TEST(DeviceFileRecordTest, BuildsPreparedFromAMediaItem) {
    auto item = std::make_shared<QNMediaItem>();
    item->setStSrcFilePath("/iTunes_Control/Music/F00/KQWE.mp3");
    item->setStBirthtime("2026-03-14 21:15:00");
    item->setStMtime("2026-03-15 08:00:00");
    item->setTitle("Harbour Lights");
    item->setFileSize(107345);
    auto r = QNDeviceFileRecord::buildDeviceFileRecFromMediaItem(item);
    ASSERT_TRUE(r);
    // A media item's dates are already formatted and are passed through unchanged, so here
    // stBirthtime and createDate are the same text, unlike in a record built from device
    // attributes.
    EXPECT_EQ(r->createDate(), "2026-03-14 21:15:00");
    EXPECT_EQ(r->stBirthtime(), "2026-03-14 21:15:00");
    EXPECT_EQ(r->stMtime(), "2026-03-15 08:00:00");
    EXPECT_EQ(r->fileSize(), 107345);
    EXPECT_EQ(r->mDeviceFileRecType(), QNDeviceFileRecord::kTypeAudio);
    EXPECT_TRUE(r->stDstFilePath().isNull());
    EXPECT_EQ(r->fileAlias(), "Harbour Lights");
    EXPECT_TRUE(r->isPreparedAlias());
    // Both prepared flags are set from the start, so such a record has nothing left to load and no
    // thumbnail job to wait for.
    EXPECT_TRUE(r->isPreparedThumbImage());
    // The title has no extension, so the one of the device path is appended: "Harbour Lights" and
    // "KQWE.mp3" give "Harbour Lights.mp3".
    EXPECT_EQ(r->placeHolderFileName(), "Harbour Lights.mp3");
    EXPECT_FALSE(QNDeviceFileRecord::buildDeviceFileRecFromMediaItem(nullptr));
}

TEST(DeviceFileRecordTest, DisplayNames) {
    const struct {
        const char* alias;
        const char* source;
        const char* placeholder;
        const char* output;
    } cases[] = {
        {"Annual report", "/Books/abc123.pdf", "Annual report.pdf", "Annual report.pdf"},
        {"", "/Books/abc123.pdf", "abc123.pdf", "abc123.pdf"},
        {"Live", "/Music/F00/XYZ", "Live", "Live"},
        // A "/" in a title cannot make a folder where the name is used.
        {"Day/Night Suite", "/Music/F01/PLMT.mp3", "Day/Night Suite.mp3", "Day_Night Suite.mp3"},
        {"../../../etc/passwd", "/Music/F01/PLMT.mp3", "../../../etc/passwd.mp3", ".._.._.._etc_passwd.mp3"},
        // Unusable as a name: the device file's own name is taken.
        {"..", "/Music/F01/PLMT", "..", "PLMT"},
        {".", "/Music/F01/PLMT", ".", "PLMT"},
    };
    // The placeholder is meant for display and keeps the title's characters; the output name
    // becomes a file name and has each "/" replaced by "_". An empty alias falls back to the
    // device file's own name, and a source without an extension adds none, so "Live" stays "Live".
    for (const auto& c : cases) {
        auto r = QNDeviceFileRecord::create();
        r->setFileAlias(QString::fromUtf8(c.alias));
        r->setStSrcFilePath(c.source);
        EXPECT_EQ(r->placeHolderFileName(), c.placeholder) << c.alias;
        EXPECT_EQ(r->outputFileName(), c.output) << c.alias;
    }
}

TEST(DeviceFileRecordTest, OutputNamesOfHostileTitlesAndPathsStayOneNameInsideTheFolder) {
    QTemporaryDir dir;
    const QStringList names = hostileNames();
    ASSERT_GT(names.size(), 20);
    for (const QString& title : names) {
        // Each name is tried in two roles: once as both title and device path, and once as title
        // over a harmless path. The second form shows that the title alone can't break the rule.
        for (const QString& source : {QStringLiteral("/Books/") + title, QStringLiteral("/Books/x.pdf")}) {
            auto r = QNDeviceFileRecord::create();
            r->setFileAlias(title);
            r->setStSrcFilePath(source);
            const QString name = r->outputFileName();
            if (name.isNull())
                continue;  // refused: nothing would be written
            EXPECT_FALSE(name.contains('/')) << title.toStdString();
            const auto joined = platform::path::safeJoin(dir.path(), name);
            ASSERT_TRUE(joined.has_value()) << title.toStdString();
            // Comparing the parent folder is stricter than checking a prefix: the joined path must
            // lie directly in the folder, neither above it nor in a subfolder.
            EXPECT_EQ(QFileInfo(*joined).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        }
    }
}

TEST_F(RecordThumbTest, APdfBookGetsAPageThumbnailOnAWorker) {
    const QString local = dir.filePath("Books/Field Guide.pdf");
    ASSERT_TRUE(writeFile(local, QNDemoMedia::pdf("Field Guide")));
    auto r = pdfRecord(local);
    Posts posts(r);
    // The return value only says that a job was queued. Path, flag and notification count are read
    // after waitUntilIdle, because before that the worker may still be changing them.
    EXPECT_TRUE(r->makePdfThumbFileAsynchronously());
    ThumbnailQueue::shared().waitUntilIdle();
    EXPECT_EQ(posts.count.load(), 1);
    // The notification arrives on the worker that ran the job, so an observer that touches widgets
    // has to switch to the main thread itself.
    EXPECT_FALSE(posts.onMain.load());
    EXPECT_TRUE(r->isPreparedThumbImage());
    // The thumbnail sits next to the local copy, with "_back_.jpg" in place of ".pdf".
    EXPECT_EQ(r->thumbImgFilePath(), dir.filePath("Books/Field Guide_back_.jpg"));
    const QByteArray bytes = readAll(r->thumbImgFilePath());
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));  // 612 x 792 points: a scaled JPEG
    // Decoding is refused on the main thread, where this test body runs, so the check goes through
    // offMain.
    const QImage thumb = offMain([&] { return platform::media::decodeImage(bytes); });
    // 612 x 792 points boxed into 256 (the page is drawn at thumbnail
    // resolution, so its width may round by a pixel).
    EXPECT_EQ(thumb.height(), 256);
    // The height is the longer side and becomes 256; the width is then 612 x 256 / 792 = 197.8,
    // which may come out as 197 or 198.
    EXPECT_NEAR(thumb.width(), 197, 1);
}

TEST_F(RecordThumbTest, ProtectedOrBrokenPdfsAreMarkedPreparedWithoutAThumbnail) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"open.pdf", QNDemoMedia::encryptedPdf("Open", "", "owner")},
        {"locked.pdf", QNDemoMedia::encryptedPdf("Locked", "1234", "owner")},
        {"broken.pdf", "%PDF-1.4 and then nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = dir.filePath(c.name);
        ASSERT_TRUE(writeFile(local, c.bytes));
        // A stale thumbnail from an earlier scan must not survive either.
        ASSERT_TRUE(writeFile(QNCommonUtilities::thumbFilePath(local), "stale"));
        auto r = pdfRecord(local);
        Posts posts(r);
        // A file that yields no thumbnail still gets a job and answers true, since the file is
        // there and protection or damage is found only by opening it.
        EXPECT_TRUE(r->makePdfThumbFileAsynchronously());
        ThumbnailQueue::shared().waitUntilIdle();
        EXPECT_EQ(posts.count.load(), 1);
        // Prepared means that the attempt is over, not that it succeeded. A caller tells the two
        // apart by the null thumbnail path.
        EXPECT_TRUE(r->isPreparedThumbImage());
        EXPECT_TRUE(r->thumbImgFilePath().isNull());
    }
}

TEST_F(RecordThumbTest, WithoutALocalCopyItPostsAtOnceAndAnswersNo) {
    for (const QString& local : {QString(), dir.filePath("deleted.pdf")}) {
        auto r = pdfRecord(local);
        Posts posts(r);
        // Nothing is queued here. The notification is sent from inside the call, on the calling
        // thread, so the count can be read without waiting for the queue.
        EXPECT_FALSE(r->makePdfThumbFileAsynchronously());
        EXPECT_EQ(posts.count.load(), 1);
        EXPECT_TRUE(posts.onMain.load());
        // The flag is set even though there was nothing to draw, so the record counts as finished.
        EXPECT_TRUE(r->isPreparedThumbImage());
    }
    // Not a PDF: the same.
    auto song = QNDeviceFileRecord::buildDeviceFileRecordFromRemote({{"srcPath", "/a.mp3"}, {"dstPath", "/tmp"}});
    Posts posts(song);
    EXPECT_FALSE(song->makePdfThumbFileAsynchronously());
    EXPECT_EQ(posts.count.load(), 1);
    // checkNeededInfoAsynchronously does nothing for other types.
    song->checkNeededInfoAsynchronously();
    EXPECT_EQ(posts.count.load(), 1);
}

TEST_F(RecordThumbTest, OneJobPerRecordUnderRepeatedRequests) {
    const QString local = dir.filePath("book.pdf");
    ASSERT_TRUE(writeFile(local, QNDemoMedia::pdf("Book")));
    auto r = pdfRecord(local);
    // Hold the thumbnail file's key so the record's job waits in the queue
    // while the rows keep asking.
    std::promise<void> release;
    // A shared future can be copied into the job, so the job keeps its own handle on the shared
    // state.
    auto released = release.get_future().share();
    // Jobs with the same key run one after the other. This one takes the key of the thumbnail path
    // first and blocks, so the record's job has to queue behind it.
    ThumbnailQueue::shared().async(QNCommonUtilities::thumbFilePath(local), [released] { released.wait(); });
    Posts posts(r);
    std::vector<std::thread> rows;
    for (int t = 0; t < 4; ++t)
        rows.emplace_back([&] {
            // 4 threads x 50 calls make 200 requests while the job is still waiting. Only the
            // first may start a job, which thumbnailJobsStarted shows as 1.
            for (int i = 0; i < 50; ++i)
                r->checkNeededInfoAsynchronously();
        });
    for (auto& t : rows)
        t.join();
    EXPECT_EQ(r->thumbnailJobsStarted(), 1u);
    EXPECT_EQ(posts.count.load(), 0);
    // The release has to come before waitUntilIdle, as the queue can't become idle while the
    // blocking job waits for it.
    release.set_value();
    ThumbnailQueue::shared().waitUntilIdle();
    EXPECT_EQ(r->thumbnailJobsStarted(), 1u);
    EXPECT_EQ(posts.count.load(), 1);
    EXPECT_FALSE(r->thumbImgFilePath().isEmpty());
}

TEST_F(RecordThumbTest, TwoRecordsOfOneFileNeverRemoveEachOthersThumbnail) {
    // Two records share a local copy (and so a thumbnail path): their jobs
    // run one after the other, so when a record's job tells its rows that the
    // thumbnail is ready, the file is there and whole (another job would
    // first remove it, then write it anew).
    const QString local = dir.filePath("same.pdf");
    ASSERT_TRUE(writeFile(local, QNDemoMedia::pdf("Same")));
    const QString thumb = QNCommonUtilities::thumbFilePath(local);
    std::vector<std::shared_ptr<QNDeviceFileRecord>> records;
    for (int i = 0; i < 8; ++i)
        records.push_back(pdfRecord(local));
    // The observers capture these counters and the thumbnail path by reference and run on workers,
    // so the test must wait for the queue before its locals go out of scope.
    std::atomic<int> posted{0}, whole{0};
    std::vector<platform::Observation> observations;
    for (auto& r : records)
        observations.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            r->LoadThumbImgNotification(), r.get(), [&](const platform::Notification&) {
                // Posted on the job's thread, where decoding is allowed.
                posted.fetch_add(1);
                // readImage gives a null image on the main thread as well as for a missing or
                // partial file. A full count of 8 therefore shows both a whole file and a
                // notification sent off the main thread.
                if (!platform::media::readImage(thumb).isNull())
                    whole.fetch_add(1);
            }));
    // The peak is kept by the shared queue across tests, so it is reset here to measure only these
    // eight jobs.
    ThumbnailQueue::shared().resetPeak();
    for (auto& r : records)
        r->makePdfThumbFileAsynchronously();
    ThumbnailQueue::shared().waitUntilIdle();
    // All eight jobs use one key, so the highest number running at once has to be 1 even when more
    // workers are free.
    EXPECT_EQ(ThumbnailQueue::shared().stats().peakRunning, 1);  // never two at once
    EXPECT_EQ(posted.load(), 8);
    EXPECT_EQ(whole.load(), 8);
    for (auto& r : records)
        EXPECT_EQ(r->thumbImgFilePath(), thumb);
    EXPECT_FALSE(offMain([&] { return platform::media::readImage(thumb); }).isNull());
}
