/*
 * Runs the media library parser and the PDF book parser against a fake device and a fake cleaner,
 * and checks which records come out, in what order, and which files are copied where. Each test
 * puts files on the fake device, calls a parser with the fixture's context and then inspects the
 * records, the posted progress texts and the device's call log. Both parsers copy their list or
 * database into the scratch folder first and walk its entries afterwards. Cancellation and
 * progress go through callbacks in the context, so a test can stop a parser in the middle of a
 * walk.
 */
#include "MediaTestSupport.h"

#include "Kestrine/scan/QNLargeFileParser.h"
#include "platform/data/PropertyList.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mediatest;
namespace P = QNLargeFileParser;

namespace {

// Only path, title and size vary, since these decide whether an item becomes a record and what it
// is called. An empty path stands for an item with no file on the device.
std::shared_ptr<QNMediaItem> mediaItem(const QString& path, const QString& title, qint64 size = 10) {
    auto item = std::make_shared<QNMediaItem>();
    item->setStSrcFilePath(path);
    item->setTitle(title);
    item->setFileSize(size);
    item->setStBirthtime("2026-01-02 03:04:05");
    item->setStMtime("2026-01-02 03:04:05");
    return item;
}

// An invalid QVariant leaves its key out altogether, whereas an empty string stores the key with
// an empty value. The parser has to cope with both, so the tests use QVariant() for a missing
// field and "" for an empty one.
QVariantMap book(const QVariant& extension, const QVariant& path, const QVariant& name = {}) {
    QVariantMap b;
    if (extension.isValid())
        b.insert("Extension", extension);
    if (path.isValid())
        b.insert("Path", path);
    if (name.isValid())
        b.insert("Name", name);
    return b;
}

class LargeFileParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_shared<FakePelmaraDelegate>();
        cleaner = std::make_shared<FakeBackupCleaner>();
        // The parsers fetch device and cleaner through these process-wide defaults instead of
        // taking them as arguments, so both must be set before a parser is called.
        QNPelmaraDelegate::setDefaultPelmaraDelegate(device);
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
        // The trailing slash matters: expected paths are formed by appending a name directly to
        // scratch.
        scratch = sandbox.filePath("tmp/photos/");
        context.scratchRoot = scratch;
        // The callback reads the flag anew at each call, so a test can flip it while a parser is
        // running and the parser sees it at its next check.
        context.isCancelled = [this] { return cancelled; };
        context.postProgress = [this](const QString& text) { progress << text; };
    }
    void setBooks(const QVariantList& books) {
        // Binary: it carries every character, NUL and control characters too.
        device->setDeviceFile(P::kBookListDevicePath,
                              platform::plist::toData(QVariantMap{{"Books", books}}, platform::plist::Format::Binary));
    }
    // Gives one argument of each recorded call, in call order. For both copy calls, argument 0 is
    // the device path and argument 1 the local target. An index past the end gives an empty string
    // instead of failing.
    QStringList argsOf(const QString& call, int index = 0) const {
        QStringList out;
        for (const auto& c : device->callsOf(call))
            out << c.args.value(index).toString();
        return out;
    }

    // Constructed before SetUp replaces the shared defaults, and as the first member destroyed
    // after the sandbox and the fakes.
    DefaultsGuard guard;
    QTemporaryDir sandbox;
    QString scratch;
    std::shared_ptr<FakePelmaraDelegate> device;
    std::shared_ptr<FakeBackupCleaner> cleaner;
    QNScanParseContext context;
    bool cancelled = false;
    QStringList progress;
};

}  // namespace

TEST_F(LargeFileParserTest, PrepareOutFileFullPathJoinsTheLastComponentAndClearsTheWay) {
    ASSERT_TRUE(writeFile(scratch + "Books.plist", "stale"));
    // The call returns the target path and also deletes whatever holds that name, so it must not
    // be used merely to compute a path. Only the last component counts: "/Books/Books.plist" lands
    // directly in scratch, not in a "Books" subfolder.
    EXPECT_EQ(P::prepareOutFileFullPath(scratch, "/Books/Books.plist"), scratch + "Books.plist");
    EXPECT_FALSE(QFile::exists(scratch + "Books.plist"));
    // A folder in the way goes too (the copy needs the name).
    ASSERT_TRUE(QDir().mkpath(scratch + "MediaLibrary.sqlitedb/x"));
    EXPECT_EQ(P::prepareOutFileFullPath(scratch, P::kMediaLibraryDevicePath), scratch + "MediaLibrary.sqlitedb");
    EXPECT_FALSE(QFileInfo::exists(scratch + "MediaLibrary.sqlitedb"));
    // A missing folder or device path gives a null string, which callers have to check before they
    // copy.
    EXPECT_TRUE(P::prepareOutFileFullPath(QString(), "/a").isNull());
    EXPECT_TRUE(P::prepareOutFileFullPath(scratch, QString()).isNull());
    // Device names that are no file name are refused; none escapes the folder.
    const QSet<QString> outside = filesBelow(sandbox.path());
    for (const QString& name : hostileNames()) {
        const QString path = P::prepareOutFileFullPath(scratch, name);
        if (!path.isNull()) {
            EXPECT_TRUE(path.startsWith(scratch)) << name.toStdString();
        }
    }
    // The listing is the same as before the loop, so preparing these names neither created nor
    // removed anything in the sandbox.
    EXPECT_EQ(filesBelow(sandbox.path()), outside);
}

TEST_F(LargeFileParserTest, MediaLibraryFilesThatAreOnTheDeviceInLibraryOrder) {
    device->setDeviceFile(P::kMediaLibraryDevicePath, "db");
    device->setDeviceFile("/iTunes_Control/Music/F00/B.mp3", "b");
    device->setDeviceFile("/iTunes_Control/Music/F00/A.m4v", "a");
    // Four items, two records. The second has no path and the third isn't on the device; both are
    // skipped without ending the walk. B comes before A, which shows that the library's order is
    // kept and not sorted by name.
    cleaner->setMediaItems({mediaItem("/iTunes_Control/Music/F00/B.mp3", "Second Song"),
                            mediaItem("", "Cloud only"),
                            mediaItem("/iTunes_Control/Music/F00/GONE.mp3", "Missing"),
                            mediaItem("/iTunes_Control/Music/F00/A.m4v", "")});
    const auto records = P::parseLargeFiles_mediaLib(context);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]->stSrcFilePath(), "/iTunes_Control/Music/F00/B.mp3");
    EXPECT_EQ(records[0]->fileAlias(), "Second Song");
    EXPECT_EQ(records[1]->mDeviceFileRecType(), QNDeviceFileRecord::kTypeVideo);
    // Progress is posted for kept items only and uses the display name. The last item has no
    // title, so it appears under its device file name, "A.m4v".
    EXPECT_EQ(progress, QStringList({"Second Song.mp3", "A.m4v"}));
    // The database is copied with the first-copy form into the scratch root;
    // the media files are never copied.
    EXPECT_EQ(argsOf("clickCopyRemoteFile"), QStringList({P::kMediaLibraryDevicePath}));
    EXPECT_EQ(argsOf("clickCopyRemoteFile", 1), QStringList({scratch + "MediaLibrary.sqlitedb"}));
    EXPECT_EQ(device->callCount("copyRemoteFile"), 0);
}

TEST_F(LargeFileParserTest, MediaLibraryFailuresGiveNoRecords) {
    // Not copyable.
    EXPECT_TRUE(P::parseLargeFiles_mediaLib(context).isEmpty());
    // From here on the copy succeeds, so an empty result in the next two checks comes from the
    // cleaner.
    device->setDeviceFile(P::kMediaLibraryDevicePath, "db");
    // No cleaner, or one that finds nothing.
    QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    EXPECT_TRUE(P::parseLargeFiles_mediaLib(context).isEmpty());
    QNBackupCleaner::setDefaultBackupCleaner(cleaner);
    EXPECT_TRUE(P::parseLargeFiles_mediaLib(context).isEmpty());
    // Stopped before the copy.
    cancelled = true;
    device->setDeviceFile("/M/a.mp3", "a");
    cleaner->setMediaItems({mediaItem("/M/a.mp3", "A")});
    // Forgets the copies of the earlier steps, so that the count of 0 speaks for the cancelled run
    // alone.
    device->clearCalls();
    EXPECT_TRUE(P::parseLargeFiles_mediaLib(context).isEmpty());
    EXPECT_EQ(device->callCount("clickCopyRemoteFile"), 0);
    // No device framework.
    QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
    // Cancellation is lifted again, which leaves the missing delegate as the only reason for
    // having no records.
    cancelled = false;
    EXPECT_TRUE(P::parseLargeFiles_mediaLib(context).isEmpty());
}

TEST_F(LargeFileParserTest, AStopDuringTheLibraryWalkEndsIt) {
    device->setDeviceFile(P::kMediaLibraryDevicePath, "db");
    QNBackupCleaner::MediaItemList items;
    for (int i = 0; i < 5; ++i) {
        device->setDeviceFile(QStringLiteral("/M/%1.mp3").arg(i), "x");
        items << mediaItem(QStringLiteral("/M/%1.mp3").arg(i), QStringLiteral("T%1").arg(i));
    }
    cleaner->setMediaItems(items);
    // Sets the flag from inside the second progress post. That item is still kept, so five items
    // give 2 records: a stop takes effect between items and what was gathered so far is returned.
    context.postProgress = [this](const QString& text) {
        progress << text;
        cancelled = progress.size() == 2;
    };
    EXPECT_EQ(P::parseLargeFiles_mediaLib(context).size(), 2);
}

TEST_F(LargeFileParserTest, PdfBooksOfTheBookList) {
    device->setDeviceFile("/Books/guide.pdf", "pdf-1", 1500000000000000000LL, 1500000000000000000LL);
    device->setDeviceFile("/Books/sub/manual.pdf", "pdf-22");
    device->setDeviceFile("/Books/upper.pdf", "x");
    device->setDeviceFile("/Books/novel.epub", "x");
    device->setDeviceFile("/Books/copyfails.pdf", "x");
    device->failOperation("copyRemoteFile", "/Books/copyfails.pdf");
    // Eight entries, of which the first and the last survive. The upper.pdf and novel.epub files
    // do exist on the device, so it is the Extension value that rules them out, and it must be
    // "pdf" in lower case. A missing Extension drops an entry even though its path is good.
    setBooks({book("pdf", "guide.pdf", "Field Guide"),
              book("PDF", "upper.pdf", "Upper case extension"),
              book("epub", "novel.epub", "A Novel"),
              book("pdf", "", "No path"),
              book(QVariant(), "guide.pdf"),
              book("pdf", "absent.pdf", "Not on the device"),
              book("pdf", "copyfails.pdf", "Copy fails"),
              book("pdf", "sub/manual.pdf")});
    const auto records = P::parseLargeFiles_pdf(context);
    ASSERT_EQ(records.size(), 2);

    EXPECT_EQ(records[0]->stSrcFilePath(), "/Books/guide.pdf");
    EXPECT_EQ(records[0]->fileAlias(), "Field Guide");
    EXPECT_EQ(records[0]->placeHolderFileName(), "Field Guide.pdf");
    // The size is that of the device file, the five bytes of "pdf-1"; the book list carries no
    // size.
    EXPECT_EQ(records[0]->fileSize(), 5);
    EXPECT_EQ(records[0]->stBirthtime(), "1500000000000000000");
    EXPECT_FALSE(records[0]->isPreparedThumbImage());
    // Copies land below the scratch root's own "Books" folder.
    EXPECT_EQ(records[0]->stDstFilePath(), scratch + "Books/guide.pdf");
    EXPECT_EQ(readAll(scratch + "Books/guide.pdf"), "pdf-1");

    EXPECT_EQ(records[1]->stSrcFilePath(), "/Books/sub/manual.pdf");
    // Without a Name the alias stays empty, and the display name comes from the last path
    // component, "manual.pdf" and not "sub/manual.pdf".
    EXPECT_TRUE(records[1]->fileAlias().isEmpty());
    EXPECT_EQ(records[1]->placeHolderFileName(), "manual.pdf");
    EXPECT_EQ(readAll(scratch + "Books/sub/manual.pdf"), "pdf-22");

    // The book whose copy fails posts no progress, so the texts match the records one to one.
    EXPECT_EQ(progress, QStringList({"Field Guide.pdf", "manual.pdf"}));
    EXPECT_EQ(argsOf("clickCopyRemoteFile"), QStringList({"/Books/Books.plist"}));
    EXPECT_EQ(argsOf("clickCopyRemoteFile", 1), QStringList({scratch + "Books.plist"}));
    // absent.pdf is missing from this list, so a file is looked up on the device before a copy is
    // tried. A failed copy drops only its own book and the walk goes on.
    EXPECT_EQ(argsOf("copyRemoteFile"), QStringList({"/Books/guide.pdf", "/Books/copyfails.pdf", "/Books/sub/manual.pdf"}));
}

TEST_F(LargeFileParserTest, ABookNamedLikeACopiedDatabaseCannotReplaceIt) {
    // The scan keeps the photo and media databases directly in the scratch
    // root; a book path of the same name lands in "Books" instead.
    ASSERT_TRUE(writeFile(scratch + "Photos.sqlite", "the photo database copy"));
    device->setDeviceFile("/Books/Photos.sqlite", "book bytes");
    // The Extension field says "pdf" although the path ends in ".sqlite". The field decides, so
    // the book is accepted and its copy really is made.
    setBooks({book("pdf", "Photos.sqlite", "Sneaky")});
    const auto records = P::parseLargeFiles_pdf(context);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(readAll(scratch + "Photos.sqlite"), "the photo database copy");
    EXPECT_EQ(readAll(scratch + "Books/Photos.sqlite"), "book bytes");
}

TEST_F(LargeFileParserTest, HostileBookPathsAndNamesStayInsideTheirFolders) {
    QVariantList books;
    QStringList names;
    // A property list cannot carry a NUL (the list reader cuts the string
    // there); those names are covered where a database hands them over.
    for (const QString& name : hostileNames())
        if (!name.contains(QChar(u'\0')))
            names << name;
    for (const QString& name : names) {
        // Each name is used as a bare path, as a path with ".pdf" added, and as the title of a
        // harmless book. The third form yields a record whatever happens to the other two, and the
        // last check counts on that.
        books << book("pdf", name, name) << book("pdf", name + ".pdf", name) << book("pdf", "ok.pdf", name);
        device->setDeviceFile("/Books/" + name, "hostile");
        device->setDeviceFile("/Books/" + name + ".pdf", "hostile");
    }
    device->setDeviceFile("/Books/ok.pdf", "fine");
    setBooks(books);
    // Taken before the parser runs, so the difference below holds only what the parser itself
    // created.
    const QSet<QString> before = filesBelow(sandbox.path());
    const auto records = P::parseLargeFiles_pdf(context);

    // Device side: every path asked for is below "/Books", component by component.
    for (const QString& call : {QStringLiteral("afcFileAttributes"), QStringLiteral("copyRemoteFile")})
        for (const QString& path : argsOf(call)) {
            ASSERT_TRUE(path.startsWith("/Books/")) << path.toStdString();
            // "/Books/" has 7 characters, so this splits the rest of the path. A doubled or
            // trailing slash shows up as an empty part and fails, just as "." and ".." do.
            for (const QString& part : path.mid(7).split('/'))
                EXPECT_FALSE(part.isEmpty() || part == "." || part == ".." || part.contains(QChar(u'\0')))
                    << path.toStdString();
        }
    // Local side: every copy below the scratch root's "Books" folder, and
    // nothing new anywhere else in the sandbox.
    for (const QString& local : argsOf("copyRemoteFile", 1))
        EXPECT_TRUE(local.startsWith(scratch + "Books/")) << local.toStdString();
    // The scratch folder and its parent may themselves be new, so "tmp" and "tmp/photos" are
    // allowed next to what lies below them.
    for (const QString& file : filesBelow(sandbox.path()) - before)
        EXPECT_TRUE(file == "tmp" || file == "tmp/photos" || file.startsWith("tmp/photos/")) << file.toStdString();
    // Each record's export name is one file name.
    for (const auto& r : records) {
        const QString name = r->outputFileName();
        if (!name.isNull()) {
            EXPECT_FALSE(name.contains('/') || name == "." || name == ".." || name.contains(QChar(u'\0')));
        }
    }
    EXPECT_GE(records.size(), names.size());  // the "ok.pdf" books at least
}

TEST_F(LargeFileParserTest, BookListFailuresAndStops) {
    EXPECT_TRUE(P::parseLargeFiles_pdf(context).isEmpty());  // no book list on the device
    // The list can now be copied but not parsed; the step after it parses but has a string where
    // the array belongs. Both count as an empty list.
    device->setDeviceFile(P::kBookListDevicePath, "not a property list");
    EXPECT_TRUE(P::parseLargeFiles_pdf(context).isEmpty());
    device->setDeviceFile(P::kBookListDevicePath,
                          platform::plist::toData(QVariantMap{{"Books", "not a list"}}, platform::plist::Format::Xml));
    EXPECT_TRUE(P::parseLargeFiles_pdf(context).isEmpty());

    QVariantList books;
    for (int i = 0; i < 4; ++i) {
        device->setDeviceFile(QStringLiteral("/Books/%1.pdf").arg(i), "x");
        books << book("pdf", QStringLiteral("%1.pdf").arg(i));
    }
    setBooks(books);
    // Stops at the first progress post. The first of the four books is kept and the other three
    // are never turned into records.
    context.postProgress = [this](const QString& text) {
        progress << text;
        cancelled = progress.size() == 1;
    };
    EXPECT_EQ(P::parseLargeFiles_pdf(context).size(), 1);
    // Cancelled before the start: not even the book list is copied. The call log is cleared first
    // so that earlier copies don't count.
    cancelled = true;
    device->clearCalls();
    EXPECT_TRUE(P::parseLargeFiles_pdf(context).isEmpty());
    EXPECT_EQ(device->callCount("clickCopyRemoteFile"), 0);
}
