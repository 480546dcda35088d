/*
 * Builds small device backups in a temporary folder, spoils them in some way, and checks what the
 * cleaner finds, deletes and writes back. The usual path is: shape the domain stores, call
 * makeBackup() to turn them into a backup, search, delete from working copies, then finishClean()
 * to write the result into the backup. Changes to a domain store must come before makeBackup(),
 * while changes to a stored file come after it and are followed by updateBackupRootDirPath(), so
 * that the cleaner reads the folder anew. Results are judged from the cleaner's answers and also
 * from the files on disk, through snapshot(), raw bytes or a separate database connection.
 */
#include "tests/backupcleaner/BackupFixture.h"

#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"
#include "platform/data/TemporaryDirectory.h"
#include "tests/support/RunawayQuery.h"
#include "tools/QNBackupFolderWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

using RecordList = QNBackupCleaner::RecordList;
using Cleaner = QNSqliteBackupCleaner;

// A domain and a path inside it together name one file of the backup; storedPath() turns the pair
// into the place where the backup keeps that file.
const QString kHome = QStringLiteral("HomeDomain");
const QString kSms = QStringLiteral("Library/SMS/sms.db");

// The fourteen searches, for the checks that hold for all of them.
QList<RecordList> searchAll(Cleaner& c)
{
    // Elements of a braced list are evaluated from left to right, so the searches run in the order
    // written. A cancel flag or a damaged store met by one search is therefore met by those after
    // it too.
    return {c.searchMessage(),     c.searchCalendar(),   c.searchCallHistory(), c.searchSafariCookie(), c.searchSafariCache(),
            c.searchSafariHistory(), c.searchPhotoVideo(), c.searchNote(),        c.searchMessageAttach(), c.searchNoteAttach(),
            c.searchKik(),         c.searchViber(),      c.searchLine(),        c.searchWhatsApp()};
}

bool anyDeletionSucceeds(Cleaner& c)
{
    // The chain stops at the first deletion that succeeds. Only a false result shows that every
    // call listed here was tried, so callers use this for backups where false is expected. There
    // is no photo deletion in the list, although photos are searched.
    return c.delAllMessage() || c.delAllCalendar() || c.delAllCallHistory() || c.delAllSafariCookie() || c.delAllSafariCache() ||
           c.delAllSafariHistory() || c.delAllNote() || c.delAllMessageAttach() || c.delAllNoteAttach() || c.delAllKik({}) ||
           c.delAllViber() || c.delAllLine() || c.delAllWhatsApp({});
}

class SafetyTest : public BackupFixture {};

}  // namespace

// Rows a device had not yet folded into the database are found, and the
// written-back store carries no log beside it.
TEST_F(SafetyTest, RowsOnlyInTheWriteAheadLogAreSearchedAndDeleted)
{
    auto options = markedOptions();
    options.walOnlyMessages = 6;
    makeBackup(options);
    // Without a separate log in the backup the rest of the test would pass on the database file
    // alone and prove nothing about the log.
    ASSERT_TRUE(QFileInfo::exists(storedPath(kHome, kSms + QStringLiteral("-wal"))));
    // The database file alone does not hold the newest rows.
    EXPECT_FALSE(storedBytes(kHome, kSms).contains("[m59]"));

    // The count of 60 includes the six rows that exist only in the log, so a search that ignored
    // the log would come up short.
    const RecordList msgs = cleaner_->searchMessage();
    ASSERT_EQ(msgs.size(), 60);
    RecordList newest;
    // The brackets belong to the marker: they keep a search for one number from matching a longer
    // number that begins with the same digits.
    for (const auto& m : msgs)
        if (m->stringValue(QStringLiteral("text")).contains(QLatin1String("[m59]")))
            newest.append(m);
    ASSERT_EQ(newest.size(), 1);
    ASSERT_TRUE(cleaner_->delSomeMessage(newest));
    ASSERT_TRUE(cleaner_->finishClean());

    // A manifest object of the test's own reads the folder from disk, so the check does not depend
    // on what the cleaner remembers. Both the entry and the stored file have to go, because a log
    // that no longer matches its database must not be opened with it.
    QNBackupManifest manifest;
    ASSERT_TRUE(manifest.open(backup_));
    EXPECT_FALSE(manifest.find(kHome, kSms + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(storedPath(kHome, kSms + QStringLiteral("-wal"))));
    // A plain SQLite DELETE may leave the old text in free space within the file. Looking at raw
    // bytes therefore asks for more than a missing row: the text itself must be gone. Finding
    // "[m58]" shows that the neighbour survived and that markers can be found in these bytes at
    // all.
    const QByteArray bytes = storedBytes(kHome, kSms);
    EXPECT_FALSE(bytes.contains("[m59]"));
    EXPECT_TRUE(bytes.contains("[m58]"));
    cleaner_->updateBackupRootDirPath(backup_);
    EXPECT_EQ(cleaner_->searchMessage().size(), 59);
}

// The stores' own triggers call functions only the device has, whichever they
// are: deletions work with do-nothing stand-ins for exactly those, read from
// the store's schema, while built-in functions keep working. A trigger that
// refuses a deletion makes it fail whole.
TEST_F(SafetyTest, TriggerFunctionsOfTheDeviceAndAFailedDeletion)
{
    // after_delete_on_attachment calls delete_attachment_path(); a newer
    // trigger calls a function no list of ours could name.
    editDomainStore(kHome, kSms,
                    {QStringLiteral("CREATE TABLE qn_test_log (n INTEGER)"),
                     QStringLiteral("CREATE TRIGGER after_delete_on_message AFTER DELETE ON message BEGIN "
                                    "SELECT some_future_device_function(OLD.ROWID, OLD.guid); "
                                    "INSERT INTO qn_test_log VALUES (length(OLD.guid)); END")});
    makeBackup();
    const RecordList atts = cleaner_->searchMessageAttach();
    ASSERT_FALSE(atts.isEmpty());
    RecordList msgs = cleaner_->searchMessage();
    ASSERT_EQ(msgs.size(), 60);
    // Starts a fresh run, so the deletions below work on new copies and not on anything left by an
    // earlier run.
    cleaner_->prepareClean();
    // The attachment goes first and on its own, which fires the trigger on the attachment table
    // before the one on the message table is exercised.
    ASSERT_TRUE(cleaner_->delSomeMessageAttach({atts.first()}));
    ASSERT_TRUE(cleaner_->delSomeMessage({msgs.first(), msgs.last()}));
    ASSERT_TRUE(cleaner_->finishClean());
    cleaner_->updateBackupRootDirPath(backup_);
    EXPECT_EQ(cleaner_->searchMessage().size(), 58);
    {
        QNSqliteDatabase db;
        // Opens the stored file itself, read-only, so the checks see what finishClean() wrote and
        // cannot alter it.
        ASSERT_TRUE(db.open(storedPath(kHome, kSms), QNSqliteDatabase::Mode::ReadOnly));
        // The device's triggers stay, and the built-in length() was the real one.
        auto triggers = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"));
        ASSERT_TRUE(triggers.step());
        // One trigger is the one added above; the other two came with the store. A deletion that
        // got past the triggers by dropping them would lower this count.
        EXPECT_EQ(triggers.int64(0), 3);
        // Each deleted message makes the trigger log the length of its guid. The sample guid below
        // is 35 characters long, so two rows with n = 35 are expected. Had length() been replaced
        // by a do-nothing function, n would not equal 35 and the count would be 0.
        auto logged = db.prepare(QStringLiteral("SELECT count(*) FROM qn_test_log WHERE n = length(?1)"));
        logged.bind(1, QStringLiteral("MSG-00000000-4C1E-9A2B-000000000000"));
        ASSERT_TRUE(logged.step());
        EXPECT_EQ(logged.int64(0), 2);
    }

    // The stores edited above still hold the first trigger and its log table. Removing the folder
    // makes the next edit start from newly written stores.
    QDir(domains_).removeRecursively();
    editDomainStore(kHome, kSms,
                    {QStringLiteral("CREATE TRIGGER before_delete_on_message BEFORE DELETE ON message BEGIN "
                                    "SELECT RAISE(ABORT, 'refused'); END")});
    makeBackup();
    const auto before = snapshot();
    msgs = cleaner_->searchMessage();
    ASSERT_EQ(msgs.size(), 60);
    cleaner_->prepareClean();
    // RAISE(ABORT) undoes the statement that fired the trigger. Both a deletion of chosen records
    // and a deletion of the whole table must report the refusal.
    EXPECT_FALSE(cleaner_->delSomeMessage({msgs.first(), msgs.last()}));
    EXPECT_FALSE(cleaner_->delAllMessage());
    // Nothing was half done: the working copy still has every message.
    EXPECT_EQ(cleaner_->searchMessage().size(), 60);
    // A refused deletion leaves nothing to write back. That counts as success for finishClean(),
    // and the backup has to match the earlier snapshot.
    EXPECT_TRUE(cleaner_->finishClean());
    EXPECT_EQ(snapshot(), before);
}

// Records of another backup name stores this one does not have.
TEST_F(SafetyTest, RecordsOfAnotherBackupAreRefused)
{
    makeBackup();
    // The storeID is the domain, a hyphen and the path. Key 1 is an ordinary row number that the
    // real message store may well contain, so the record has to be turned down by its storeID;
    // matching on the key alone could delete the wrong message.
    auto stranger = std::make_shared<QNBackupRecord>(
        QStringLiteral("msg"), QVariantMap{{QStringLiteral("storeID"), QStringLiteral("HomeDomain-Library/SMS/other.db")},
                                           {QStringLiteral("primaryKey"), 1}});
    const auto before = snapshot();
    EXPECT_FALSE(cleaner_->delSomeMessage({stranger}));
    EXPECT_TRUE(cleaner_->delSomeMessage({}));  // nothing chosen: nothing to fail
    EXPECT_TRUE(cleaner_->finishClean());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(cleaner_->searchMessage().size(), 60);
}

// A damaged or missing store answers empty and NO; the others still work.
TEST_F(SafetyTest, CorruptOrMissingStores)
{
    struct Case {
        const char* name;
        // Receives the path of the stored file. An ASSERT inside such a function returns only from
        // that function, so a failed step is reported but the loop below carries on with the case.
        std::function<void(const QString& stored)> damage;
    };
    // The cases differ in how far a reader gets before noticing. Garbage fails at the signature,
    // whereas "header only" keeps exactly the 100 bytes of an SQLite header with nothing after it.
    // The last two cases leave no regular file to open.
    const Case cases[] = {
        {"garbage", [](const QString& p) { QFile f(p); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write(QByteArray(8192, 'x')); }},
        {"truncated", [](const QString& p) { QFile f(p); ASSERT_TRUE(f.open(QIODevice::ReadWrite)); f.resize(1500); }},
        {"header only", [](const QString& p) { QFile f(p); ASSERT_TRUE(f.open(QIODevice::ReadWrite)); f.resize(100); }},
        {"zero pages", [](const QString& p) {
             // Keeps the first 4096 bytes and blanks the rest at unchanged file size, so the
             // header still looks right and the damage shows only when later content is read.
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray b = f.readAll();
             for (int i = 4096; i < b.size(); ++i)
                 b[i] = 0;
             // readAll() leaves the position at the end of the file; without going back, the write
             // would append and leave the original content in place.
             f.seek(0);
             f.write(b);
         }},
        {"missing", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); ASSERT_TRUE(QDir().mkpath(p)); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QDir(domains_).removeRecursively();
        makeBackup();
        // Taken while the store is still sound. These records are offered for deletion after the
        // damage, to show that records from an earlier search do not make a deletion succeed on a
        // store that can no longer be read.
        const RecordList before = cleaner_->searchMessage();
        ASSERT_EQ(before.size(), 60);
        k.damage(storedPath(kHome, kSms));
        // Makes the cleaner look at the folder again, so that it meets the damaged file and not
        // something it read before.
        cleaner_->updateBackupRootDirPath(backup_);
        EXPECT_TRUE(cleaner_->searchMessage().isEmpty());
        EXPECT_TRUE(cleaner_->searchMessageAttach().isEmpty());
        EXPECT_FALSE(cleaner_->delSomeMessage(before));
        EXPECT_FALSE(cleaner_->delAllMessage());
        EXPECT_EQ(cleaner_->searchCalendar().size(), 10);
        // The calendar is the control: its deletion and the write-back must succeed in the same
        // run in which the message store failed.
        EXPECT_TRUE(cleaner_->delAllCalendar());
        EXPECT_TRUE(cleaner_->finishClean());
    }
    // Cookie files that are not cookie files.
    for (const QByteArray& bad : {QByteArray("cook"), QByteArray("cook\xff\xff\xff\xff"), QByteArray("nope"),
                                  QByteArray::fromHex("636f6f6b00000001000000ff")}) {
        // This works on the backup left by the last case above. Opening with WriteOnly empties the
        // file, so each sample becomes the whole content, and closing it puts the bytes on disk
        // before the cleaner looks.
        QFile f(storedPath(kHome, QStringLiteral("Library/Cookies/Cookies.binarycookies")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        cleaner_->updateBackupRootDirPath(backup_);
        EXPECT_TRUE(cleaner_->searchSafariCookie().isEmpty());
        EXPECT_FALSE(cleaner_->delAllSafariCookie());
    }
}

// A store damaged past its first pages answers as a damaged store: no
// records, not the ones before the damage.
TEST_F(SafetyTest, AStoreDamagedInTheMiddleAnswersNothing)
{
    // With 3000 messages the table spans many pages, so one page in the middle can be ruined while
    // the start of the file stays intact.
    auto options = markedOptions();
    options.messages = 3000;
    options.conversations = 30;
    makeBackup(options);
    ASSERT_EQ(cleaner_->searchMessage().size(), 3000);

    // Overwrite the page holding a message halfway through the table.
    const QString stored = storedPath(kHome, kSms);
    QFile f(stored);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    // An SQLite header holds the page size as two bytes at offset 16, high byte first: 0x10 0x00
    // gives 4096. The cast to uchar matters for bytes from 0x80 up, which a signed char would turn
    // negative.
    const int pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
    ASSERT_GE(pageSize, 512);
    // indexOf() gives -1 when the marker is absent, and the next assertion stops the test in that
    // case, before a page number is worked out from it.
    const qsizetype at = bytes.indexOf("[m1500]");
    ASSERT_GT(at, pageSize);
    // Integer division gives the zero-based page. With 4096-byte pages, a marker at 50000 lies on
    // page 12, which starts at byte 49152.
    const qint64 page = at / pageSize;
    // Pages 0 and 1 are spared, so the header and the start of the schema still read well and the
    // failure arises during the scan of the table.
    ASSERT_GT(page, 1);
    ASSERT_TRUE(f.seek(page * pageSize));
    // Filling the page from its first byte also destroys its page header, so SQLite finds a
    // malformed page and not just a message with odd text. Exactly one page is written, which
    // leaves the file size and the other pages as they were.
    ASSERT_EQ(f.write(QByteArray(pageSize, char(0xa5))), pageSize);
    f.close();

    cleaner_->updateBackupRootDirPath(backup_);
    EXPECT_TRUE(cleaner_->searchMessage().isEmpty());
    EXPECT_FALSE(cleaner_->delAllMessage());
    // The other stores answer as before.
    EXPECT_EQ(cleaner_->searchCalendar().size(), 10);
}

// The working copies of the stores hold the user's records: they go as soon as
// they are no longer needed. finishClean and prepareClean take away the copies
// they write or drop, a reset of the backup folder takes the working folder.
TEST_F(SafetyTest, WorkingCopiesAreRemoved)
{
    // A temporary folder of this test's own.
    struct Restore {
        // Remembers whether the variable was set at all, since an unset variable and an empty one
        // must be restored differently. The destructor also runs when an ASSERT leaves the test
        // early, so later tests do not inherit the changed value.
        bool had = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray value = qgetenv("TMPDIR");
        ~Restore() { had ? qputenv("TMPDIR", value) : qunsetenv("TMPDIR"); }
    } restore;
    const QString base = tmp_.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(base));
    qputenv("TMPDIR", QFile::encodeName(base));
    // Asked for only after TMPDIR has changed. The assertion below confirms that the change took
    // effect; otherwise the counts could include folders of other processes.
    const QString scratch = platform::temporaryDirectory();
    ASSERT_TRUE(scratch.startsWith(base + QLatin1Char('/'))) << scratch.toStdString();
    // Lists working folders by their name pattern, hidden entries included, so an empty folder
    // left behind is noticed even when it holds no files.
    const auto folders = [&scratch] {
        return QDir(scratch).entryList({QStringLiteral("backup-clean-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // Counts only files beneath a working folder and ignores anything else in the temporary
    // directory. next() has to come first, because filePath() describes the entry that was last
    // stepped to.
    const auto files = [&scratch] {
        int n = 0;
        QDirIterator it(scratch, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            n += it.filePath().contains(QLatin1String("/backup-clean-")) ? 1 : 0;
        }
        return n;
    };

    makeBackup();
    Cleaner& c = *cleaner_;
    const RecordList msgs = c.searchMessage();
    ASSERT_EQ(msgs.size(), 60);
    c.prepareClean();
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(0, 3)));
    ASSERT_TRUE(c.delAllCalendar());
    // Both stores share a single working folder. The file count is a lower bound because a copy
    // may have further files beside it.
    EXPECT_EQ(folders().size(), 1);
    EXPECT_GE(files(), 2);
    // A new run drops the copies the last one did not write.
    c.prepareClean();
    // Only files are counted here: the copies must be gone, but the working folder itself may stay
    // for the next deletion.
    EXPECT_EQ(files(), 0);
    // The same three records can be deleted again, because the first deletion existed only in the
    // dropped copy and never reached the backup.
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(0, 3)));
    EXPECT_GE(files(), 1);
    ASSERT_TRUE(c.finishClean());
    EXPECT_EQ(files(), 0);
    // The photo library is read from a copy with its log.
    EXPECT_FALSE(c.searchPhotoVideo().isEmpty());
    EXPECT_GE(files(), 1);
    // An empty path detaches the cleaner from the backup, and the working folder must go with it,
    // not just the files inside.
    c.updateBackupRootDirPath(QString());
    EXPECT_TRUE(folders().isEmpty());

    {
        // A cleaner that is destroyed without finishClean() or a reset has to remove its folder as
        // well. The count inside the block is 1 because the folder of the first cleaner is already
        // gone.
        Cleaner other;
        other.updateBackupRootDirPath(backup_);
        EXPECT_FALSE(other.searchPhotoVideo().isEmpty());
        EXPECT_EQ(folders().size(), 1);
    }
    EXPECT_TRUE(folders().isEmpty());
}

// A backup without Manifest.plist whose Manifest.db opens as plain SQLite is
// an unencrypted one: it is searched and edited.
TEST_F(SafetyTest, ABackupWithoutManifestPlistIsReadAsUnencrypted)
{
    makeBackup();
    ASSERT_TRUE(QFile::remove(backup_ + QStringLiteral("/Manifest.plist")));
    cleaner_->updateBackupRootDirPath(backup_);
    const RecordList msgs = cleaner_->searchMessage();
    ASSERT_FALSE(msgs.isEmpty());
    // Searching alone would not show that the backup is editable, so three records are deleted,
    // written back and then missed in a new reading of the folder.
    ASSERT_TRUE(cleaner_->delSomeMessage(msgs.mid(0, 3)));
    ASSERT_TRUE(cleaner_->finishClean());
    cleaner_->updateBackupRootDirPath(backup_);
    EXPECT_EQ(cleaner_->searchMessage().size(), msgs.size() - 3);
}

// No manifest, an unreadable one, an encrypted backup, no folder at all: every search empty, every deletion NO.
TEST_F(SafetyTest, UnusableBackupsAnswerNothing)
{
    struct Case {
        const char* name;
        std::function<void(const QString& backup)> spoil;
    };
    const Case cases[] = {
        {"encrypted", [](const QString& b) {
             // Only the flag changes. Manifest.db remains a readable plain database, so the
             // refusal has to come from the flag and not from a failure to open the database.
             ASSERT_TRUE(platform::plist::toFile(QVariantMap{{QStringLiteral("IsEncrypted"), true}}, b + QStringLiteral("/Manifest.plist"),
                                                 platform::plist::Format::Binary));
         }},
        {"unreadable Manifest.plist", [](const QString& b) {
             // Begins like a binary property list but cannot be parsed as one. Unlike a missing
             // Manifest.plist, which is accepted, one that is present and unreadable makes the
             // backup unusable.
             QFile f(b + QStringLiteral("/Manifest.plist"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("bplist00 not really");
         }},
        {"no Manifest.db", [](const QString& b) { ASSERT_TRUE(QFile::remove(b + QStringLiteral("/Manifest.db"))); }},
        {"Manifest.db without Files", [](const QString& b) {
             // The file stays a valid SQLite database, so opening it succeeds and the missing
             // table has to be noticed separately.
             QNSqliteDatabase db;
             ASSERT_TRUE(db.open(b + QStringLiteral("/Manifest.db"), QNSqliteDatabase::Mode::ReadWrite));
             ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE Files")));
         }},
        {"Manifest.db a link", [](const QString& b) {
             // The link leads to a perfectly good manifest outside the backup folder. Its content
             // gives no cause for refusal; being a link does.
             ASSERT_TRUE(QFile::rename(b + QStringLiteral("/Manifest.db"), b + QStringLiteral("/../elsewhere.db")));
             ASSERT_TRUE(QFile::link(b + QStringLiteral("/../elsewhere.db"), b + QStringLiteral("/Manifest.db")));
         }},
        {"no folder", [](const QString& b) { ASSERT_TRUE(QDir(b).removeRecursively()); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QDir(domains_).removeRecursively();
        // The link case moves the manifest beside the backup folder, where it would outlast that
        // folder. Removing it lets each case begin without it.
        QFile::remove(tmp_.filePath(QStringLiteral("backup/elsewhere.db")));
        makeBackup();
        k.spoil(backup_);
        cleaner_->updateBackupRootDirPath(backup_);
        for (const RecordList& r : searchAll(*cleaner_))
            EXPECT_TRUE(r.isEmpty());
        EXPECT_FALSE(anyDeletionSucceeds(*cleaner_));
        // An intact backup with nothing to write answers YES here, as other tests show. NO means
        // that there was no usable backup to finish.
        EXPECT_FALSE(cleaner_->finishClean());
    }
    Cleaner fresh;  // never given a folder
    for (const RecordList& r : searchAll(fresh))
        EXPECT_TRUE(r.isEmpty());
    EXPECT_FALSE(fresh.delAllMessage());
}

// Paths named by a database, and fileIDs and links of a hostile backup, never
// reach a file outside the backup, for reading or for deletion.
TEST_F(SafetyTest, HostileAttachmentPathsStayInsideTheBackup)
{
    const QStringList names = hostileNames();
    ASSERT_GE(names.size(), 30);
    // Lies beside the backup folder under the same temporary root, so a path with enough parent
    // steps really would arrive there.
    const QString outside = tmp_.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/Library/SMS/Attachments")));
    QFile sentinel(outside + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));
    sentinel.write("secret");
    sentinel.close();

    // One attachment row per hostile name, in the three forms a store may use.
    QStringList sql;
    // Row numbers start high to keep clear of the rows the store already has.
    int row = 1000;
    for (const QString& name : names) {
        for (const QString& prefix : {QStringLiteral("~/Library/SMS/Attachments/"), QStringLiteral("/var/mobile/Library/SMS/"), QString()}) {
            QString value = prefix + name;
            // Quotes are doubled before the zero character is replaced, since the replacement
            // brings quotes of its own that must stay single. A zero character cannot stand in SQL
            // text, so a name a, zero, b is written as 'a' || char(0) || 'b'.
            value.replace(QLatin1Char('\''), QStringLiteral("''"));
            value.replace(QChar(0), QStringLiteral("' || char(0) || '"));
            // The row number is filled in first and the name last, so a percent sign followed by a
            // digit inside a hostile name is not taken for a placeholder.
            sql << QStringLiteral("INSERT INTO attachment (ROWID, guid, filename, mime_type, transfer_name) VALUES (%1, 'G%1', '%2', 'image/jpeg', 'x%1')")
                       .arg(row)
                       .arg(value)
                << QStringLiteral("INSERT INTO message_attachment_join VALUES (1, %1)").arg(row);
            ++row;
        }
    }
    sql << QStringLiteral("INSERT INTO attachment (ROWID, guid, filename, mime_type) VALUES (5000, 'GL', '~/Library/SMS/Attachments/link.jpg', 'image/jpeg')")
        << QStringLiteral("INSERT INTO attachment (ROWID, guid, filename, mime_type) VALUES (5001, 'GB', '~/Library/SMS/Attachments/badid.jpg', 'image/jpeg')")
        << QStringLiteral("INSERT INTO message_attachment_join VALUES (2, 5000)") << QStringLiteral("INSERT INTO message_attachment_join VALUES (2, 5001)");
    editDomainStore(kHome, kSms, sql);
    makeBackup();

    // A stored file that is a link out of the backup, and an entry whose fileID is a path.
    {
        // The link is placed where the stored file for this entry belongs. The containing folder
        // may not exist yet, so it is created first.
        const QString link = storedPath(QStringLiteral("MediaDomain"), QStringLiteral("Library/SMS/Attachments/link.jpg"));
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(sentinel.fileName(), link));
        QNSqliteDatabase db;
        ASSERT_TRUE(db.open(backup_ + QStringLiteral("/Manifest.db"), QNSqliteDatabase::Mode::ReadWrite));
        // Listing the link in the manifest makes it reachable. Without the row the lookup would
        // simply miss, and the handling of links would go untested.
        auto st = db.prepare(QStringLiteral("INSERT INTO Files VALUES (?1, 'MediaDomain', ?2, 1, NULL)"));
        st.bind(1, QNBackupFolderWriter::fileID(QStringLiteral("MediaDomain"), QStringLiteral("Library/SMS/Attachments/link.jpg")))
            .bind(2, QStringLiteral("Library/SMS/Attachments/link.jpg"));
        ASSERT_TRUE(st.run());
        // Here the relative path is ordinary and the fileID itself climbs out of the backup, so
        // joining it to the folder unchecked would lead to the sentinel.
        auto bad = db.prepare(QStringLiteral("INSERT INTO Files VALUES ('../../../../../outside/secret.txt', 'MediaDomain', ?1, 1, NULL)"));
        bad.bind(1, QStringLiteral("Library/SMS/Attachments/badid.jpg"));
        ASSERT_TRUE(bad.run());
        // Entries whose own path leaves the domain are never looked up by it.
        auto dotted = db.prepare(QStringLiteral("INSERT INTO Files VALUES (?1, 'MediaDomain', ?2, 1, NULL)"));
        // The fileID has the regular form of 40 hexadecimal digits, which leaves the relative path
        // as the only irregular part of this entry.
        dotted.bind(1, QStringLiteral("ab").repeated(20)).bind(2, QStringLiteral("Library/SMS/Attachments/../../../outside/secret.txt"));
        ASSERT_TRUE(dotted.run());
    }
    cleaner_->updateBackupRootDirPath(backup_);
    const RecordList atts = cleaner_->searchMessageAttach();
    // Every hostile name was inserted in three forms, so 30 names must give at least 90 records.
    // Odd names may cost a record its file path but not make the record vanish.
    ASSERT_GE(atts.size(), names.size() * 3);
    for (const auto& a : atts) {
        for (const char* g : {"fileFullPath", "imgFileFullPath"}) {
            const QString p = a->stringValue(QString::fromLatin1(g));
            if (p.isEmpty())
                continue;
            // Both checks are needed: the first compares only the text of the paths, so a link
            // inside the backup that points elsewhere would pass it. An empty path means that no
            // file was resolved and is accepted.
            EXPECT_TRUE(platform::path::isLexicallyInside(backup_, p)) << p.toStdString();
            EXPECT_FALSE(QFileInfo(p).isSymLink()) << p.toStdString();
        }
    }
    for (const auto& m : cleaner_->searchMessage()) {
        const QString p = m->stringValue(QStringLiteral("fileFullPath"));
        EXPECT_TRUE(p.isEmpty() || platform::path::isLexicallyInside(backup_, p)) << p.toStdString();
    }
    // Attachments go before messages, so the hostile attachment rows are handled while their
    // messages still exist. The outside files are checked after finishClean(), when the whole run
    // is over.
    ASSERT_TRUE(cleaner_->delAllMessageAttach());
    ASSERT_TRUE(cleaner_->delAllMessage());
    ASSERT_TRUE(cleaner_->finishClean());
    EXPECT_TRUE(QFileInfo::exists(sentinel.fileName()));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/Library/SMS/Attachments")));
    QFile again(sentinel.fileName());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("secret"));
    // Nothing outside the backup folder changed or appeared.
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);  // domains, backup, outside
}

// Hostile names for the files a chat store or the browser cache names by itself.
TEST_F(SafetyTest, HostileFileNamesOfChatAndCacheStores)
{
    QStringList viber, cache, whatsapp, notes, kik, line;
    int row = 900;
    // The name is taken by value because it is escaped in place. As in the test above, quotes come
    // before the zero character, and the name is filled into each statement last.
    for (QString name : hostileNames()) {
        name.replace(QLatin1Char('\''), QStringLiteral("''"));
        name.replace(QChar(0), QStringLiteral("' || char(0) || '"));
        // Message and attachment share one number and refer to each other, so the hostile name can
        // be reached from a message as in a real store.
        viber << QStringLiteral("INSERT INTO ZATTACHMENT (Z_PK, Z_ENT, Z_OPT, ZMESSAGE, ZTYPE, ZNAME, ZFILENAME) VALUES (%1, 3, 1, %1, 'picture', '%2', '%2')")
                     .arg(row)
                     .arg(name)
              << QStringLiteral("INSERT INTO ZVIBERMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCONVERSATION, ZPHONENUMINDEX, ZATTACHMENT, ZSTATE, ZDATE) "
                                "VALUES (%1, 9, 1, 1, 1, %1, 'received', 800000000)").arg(row);
        line << QStringLiteral("INSERT INTO ZCHAT (Z_PK, Z_ENT, Z_OPT, ZMID) VALUES (%1, 3, 1, '%2')").arg(row).arg(name)
             << QStringLiteral("INSERT INTO ZMESSAGE (Z_PK, Z_ENT, Z_OPT, ZCHAT, ZCONTENTTYPE, ZTIMESTAMP, ZID) VALUES (%1, 5, 1, %1, 1, 0, '%2')").arg(row).arg(name);
        // The file name is stored as a BLOB, so the cleaner receives raw bytes here and not a text
        // value.
        cache << QStringLiteral("INSERT INTO cfurl_cache_response VALUES (%1, 0, 0, 0, 'https://x/%1', '2026-01-01 00:00:00', NULL)").arg(row)
              << QStringLiteral("INSERT INTO cfurl_cache_receiver_data VALUES (%1, 1, CAST('%2' AS BLOB))").arg(row).arg(name);
        // The three path columns carry the name in different forms: bare, after a parent step, and
        // below a Media folder. One row thus tries three ways of building a path.
        whatsapp << QStringLiteral("INSERT INTO ZWAMEDIAITEM (Z_PK, Z_ENT, Z_OPT, ZMESSAGE, ZFILESIZE, ZMEDIALOCALPATH, ZTHUMBNAILLOCALPATH, "
                                   "ZXMPPTHUMBPATH) VALUES (%1, 8, 1, %1, 1, '%2', '../%2', 'Media/%2')").arg(row).arg(name)
                 << QStringLiteral("INSERT INTO ZWAMESSAGE (Z_PK, Z_ENT, Z_OPT, ZISFROMME, ZMESSAGESTATUS, ZMESSAGETYPE, ZCHATSESSION, ZMEDIAITEM, "
                                   "ZMESSAGEDATE, ZSENTDATE, ZSTANZAID) VALUES (%1, 9, 1, 0, 8, 1, 1, %1, 800000000, 800000000, 'S%1')").arg(row);
        // Attachment, media and preview rows all live in one table, so offsets keep their keys
        // apart. Row 900 refers to media row 5900, and preview row 9900 points back to 900. The
        // ranges stay separate as long as there are fewer than 4000 names.
        notes << QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZNOTE, ZMEDIA, ZTYPEUTI) VALUES (%1, 5, 10, %2, 'public.jpeg')").arg(row).arg(row + 5000)
              << QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZIDENTIFIER, ZFILENAME, ZGENERATION1) VALUES (%1, 9, '%2', '%2', '%2')")
                     .arg(row + 5000)
                     .arg(name)
              << QStringLiteral("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZATTACHMENT, ZIDENTIFIER, ZGENERATION) VALUES (%1, 6, %2, '%3', '%3')")
                     .arg(row + 9000)
                     .arg(row)
                     .arg(name);
        kik << QStringLiteral("INSERT INTO ZKIKMESSAGE (Z_PK, Z_ENT, Z_OPT, ZTYPE, ZCHAT, ZUSER, ZTIMESTAMP) VALUES (%1, 2, 1, 1, 1, 1, 800000000)").arg(row)
            << QStringLiteral("INSERT INTO ZKIKATTACHMENT (Z_PK, Z_ENT, Z_OPT, ZFLAGS, ZTYPE, ZMESSAGE, ZCONTENT) VALUES (%1, 4, 1, 0, 1, %1, '%2')")
                   .arg(row)
                   .arg(name);
        ++row;
    }
    editDomainStore(QStringLiteral("AppDomainGroup-group.viber.share.container"), QStringLiteral("com.viber/database/Contacts.data"), viber);
    editDomainStore(QStringLiteral("AppDomainGroup-group.com.linecorp.line"),
                    QStringLiteral("Library/Application Support/PrivateStore/P_u4f1c2a/Messages/Line.sqlite"), line);
    editDomainStore(QStringLiteral("HomeDomain"), QStringLiteral("Library/Caches/com.apple.mobilesafari/Cache.db"), cache);
    editDomainStore(QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared"), QStringLiteral("ChatStorage.sqlite"), whatsapp);
    editDomainStore(QStringLiteral("AppDomainGroup-group.com.apple.notes"), QStringLiteral("NoteStore.sqlite"), notes);
    editDomainStore(QStringLiteral("AppDomainGroup-group.com.kik.chat"), QStringLiteral("cores/private/2f6c1d8e0b9a4c7d8e5f3a2b1c0d9e8f/kik.sqlite"), kik);
    makeBackup();
    // Asks each record for several path fields, whichever store it came from; an empty answer
    // passes. The field name is printed with a failure, since one record can offer several paths.
    const auto inside = [this](const RecordList& list) {
        for (const auto& r : list)
            for (const char* g : {"fileFullPath", "imgFileFullPath", "thumbFilePath", "localMediaItemFilePath", "localMediaItemThumbFilePath"}) {
                const QString p = r->stringValue(QString::fromLatin1(g));
                EXPECT_TRUE(p.isEmpty() || platform::path::isLexicallyInside(backup_, p)) << g << " " << p.toStdString();
            }
    };
    inside(cleaner_->searchViber());
    // The lower bounds of 30 on some searches guard against a hollow pass, in which hostile rows
    // were never read and so no path was ever built.
    EXPECT_GE(cleaner_->searchLine().size(), 30);
    inside(cleaner_->searchWhatsApp());
    inside(cleaner_->searchNoteAttach());
    const RecordList kikRecords = cleaner_->searchKik();
    EXPECT_GE(kikRecords.size(), 30);
    inside(kikRecords);
    EXPECT_GE(cleaner_->searchSafariCache().size(), 30);
    // Odd names must not block a deletion: the rows go, and files are removed only where a name
    // resolves inside the backup.
    EXPECT_TRUE(cleaner_->delAllViber());
    EXPECT_TRUE(cleaner_->delAllSafariCache());
    EXPECT_TRUE(cleaner_->delAllWhatsApp({}));
    EXPECT_TRUE(cleaner_->delAllNoteAttach());
    EXPECT_TRUE(cleaner_->delAllKik({}));
    EXPECT_TRUE(cleaner_->delAllLine());
    EXPECT_TRUE(cleaner_->finishClean());
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);  // domains, backup
}

// A stop raised before a search ends it early; prepareClean lowers the flag.
TEST_F(SafetyTest, CancelFlag)
{
    makeBackup();
    cleaner_->setIsCancelled(true);
    // A stopped search may return nothing or part of the ten records; the test accepts either and
    // rules out only a full result.
    EXPECT_LT(cleaner_->searchCalendar().size(), 10);
    cleaner_->prepareClean();
    EXPECT_FALSE(cleaner_->isCancelled());
    EXPECT_EQ(cleaner_->searchCalendar().size(), 10);
}

// A store whose table is a view over an endless query: each search of it
// ends, by the work budget or by Stop, and answers nothing; the other stores
// still answer.
TEST_F(SafetyTest, ARunawayQueryEndsByItsBudgetOrByStop)
{
    // The stores are written explicitly first, because the message table has to exist before it
    // can be made endless, and makeBackup() then packs the altered store.
    writeDomains(markedOptions());
    ASSERT_TRUE(makeTableEndless(domainPath(kHome, kSms), QStringLiteral("message")));
    makeBackup();
    {
        // The lowered limit holds only within this block. The calendar search after the runaway
        // one still gets its full ten records, so the spent budget of one search does not starve
        // the next.
        ScopedWorkBudget budget(20'000'000);
        cleaner_->updateBackupRootDirPath(backup_);
        EXPECT_TRUE(cleaner_->searchMessage().isEmpty());
        EXPECT_EQ(cleaner_->searchCalendar().size(), 10);
    }
    cleaner_->updateBackupRootDirPath(backup_);
    // The search blocks the calling thread, so Stop has to come from another one. The delay gives
    // the search time to be under way when the flag goes up.
    std::thread stop([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cleaner_->setIsCancelled(true);
    });
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_TRUE(cleaner_->searchMessage().isEmpty());
    // Joining before prepareClean() settles the order. Otherwise the flag could be raised after
    // prepareClean() had lowered it, and the calendar search would be cut short.
    stop.join();
    cleaner_->prepareClean();
    EXPECT_EQ(cleaner_->searchCalendar().size(), 10);
}

// When the manifest cannot be written, finishClean answers NO and puts every
// store it had replaced back as it was.
TEST_F(SafetyTest, FailedWriteBackLeavesTheBackupAsItWas)
{
    makeBackup();
    const auto before = snapshot();
    // Three stores are changed, of two file kinds, so that there are several replacements to put
    // back when the manifest fails.
    ASSERT_TRUE(cleaner_->delAllMessage());
    ASSERT_TRUE(cleaner_->delAllCalendar());
    ASSERT_TRUE(cleaner_->delAllSafariCookie());
    {
        // The failure lasts only for this block and is lifted before the snapshot is taken, so the
        // comparison sees the folder under normal conditions.
        ScopedWriteBackFailure failure(backup_);
        EXPECT_FALSE(cleaner_->finishClean());
    }
    EXPECT_EQ(snapshot(), before);
}
