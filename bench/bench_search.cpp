// The fourteen searches of a backup (200,000 messages, 50,000 photos with
// their thumbnails) and a large message deletion, against the sqlite3
// command-line tool running the same queries and deletes on the same files.
// `bench_search --backup DIR` runs the searches on that backup, with the
// records and the time of each kind.
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "tools/QNBackupFolderWriter.h"
#include "tools/QNDemoPhotoLibrary.h"
#include "tools/QNDemoPrivateData.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

using RecordList = QNBackupCleaner::RecordList;

struct Search {
    const char* kind;
    std::function<RecordList(QNSqliteBackupCleaner&)> run;
};

const Search kSearches[] = {
    {"msg", &QNSqliteBackupCleaner::searchMessage},          {"cal_rmder", &QNSqliteBackupCleaner::searchCalendar},
    {"chis", &QNSqliteBackupCleaner::searchCallHistory},     {"scook", &QNSqliteBackupCleaner::searchSafariCookie},
    {"cach", &QNSqliteBackupCleaner::searchSafariCache},     {"shis", &QNSqliteBackupCleaner::searchSafariHistory},
    {"pveo", &QNSqliteBackupCleaner::searchPhotoVideo},      {"nt", &QNSqliteBackupCleaner::searchNote},
    {"msgAtt", &QNSqliteBackupCleaner::searchMessageAttach}, {"ntAtt", &QNSqliteBackupCleaner::searchNoteAttach},
    {"kik", &QNSqliteBackupCleaner::searchKik},              {"viber", &QNSqliteBackupCleaner::searchViber},
    {"line", &QNSqliteBackupCleaner::searchLine},            {"whatsapp", &QNSqliteBackupCleaner::searchWhatsApp},
};

QString stored(const QString& backup, const char* domain, const char* path)
{
    const QString id = QNBackupFolderWriter::fileID(QString::fromLatin1(domain), QString::fromUtf8(path));
    return backup + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
}

// The queries the searches run, store by store (the cookie file is no database).
struct CliQuery {
    const char* domain;
    const char* path;
    const char* sql;
};

const CliQuery kCliQueries[] = {
    {"HomeDomain", "Library/SMS/sms.db",
     "SELECT j.message_id, a.filename, coalesce(a.mime_type, a.uti, a.transfer_name, a.filename) FROM message_attachment_join j "
     "JOIN attachment a ON a.ROWID = j.attachment_id ORDER BY j.message_id, a.ROWID;"
     "SELECT ROWID, chat_identifier FROM chat;"
     "SELECT m.ROWID, m.text, NULL, m.date, m.is_from_me, h.id, NULL, coalesce((SELECT chat_id FROM chat_message_join WHERE "
     "message_id = m.ROWID LIMIT 1), (SELECT chat_id FROM chat_recoverable_message_join WHERE message_id = m.ROWID LIMIT 1)) "
     "FROM message m LEFT JOIN handle h ON h.ROWID = m.handle_id ORDER BY m.date, m.ROWID;"
     "SELECT ROWID, attributedBody FROM message WHERE text IS NULL OR text = '';"
     "SELECT a.ROWID, a.filename, coalesce(a.mime_type, a.uti, a.transfer_name, a.filename), a.created_date, a.transfer_name, a.total_bytes, "
     "(SELECT message_id FROM message_attachment_join WHERE attachment_id = a.ROWID LIMIT 1) FROM attachment a ORDER BY a.created_date, a.ROWID;"},
    {"HomeDomain", "Library/Calendar/Calendar.sqlitedb",
     "SELECT ci.ROWID, ci.summary, ci.description, ci.start_date, ci.end_date, ci.due_date, ci.entity_type, l.title, l.address, c.title FROM "
     "CalendarItem ci LEFT JOIN Location l ON l.ROWID = ci.location_id LEFT JOIN Calendar c ON c.ROWID = ci.calendar_id ORDER BY "
     "coalesce(ci.start_date, ci.due_date), ci.ROWID;"},
    {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
     "SELECT Z_PK, ZADDRESS, ZDATE, ZDURATION, ZORIGINATED, ZANSWERED, ZNAME, ZSERVICE_PROVIDER FROM ZCALLRECORD ORDER BY ZDATE DESC, Z_PK;"},
    {"HomeDomain", "Library/Caches/com.apple.mobilesafari/Cache.db",
     "SELECT r.entry_ID, r.request_key, r.time_stamp, d.isDataOnFS FROM cfurl_cache_response r LEFT JOIN cfurl_cache_receiver_data d ON "
     "d.entry_ID = r.entry_ID ORDER BY r.time_stamp, r.entry_ID;"},
    {"HomeDomain", "Library/Safari/History.db",
     "SELECT i.id, i.url, i.visit_count, (SELECT title FROM history_visits v WHERE v.history_item = i.id ORDER BY visit_time DESC LIMIT 1), "
     "(SELECT max(visit_time) FROM history_visits v WHERE v.history_item = i.id) AS last FROM history_items i ORDER BY last DESC, i.id;"},
    {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
     "SELECT a.Z_PK, a.ZNOTE, a.ZTYPEUTI, a.ZCREATIONDATE, a.ZPARENTATTACHMENT, a.ZTITLE, m.ZIDENTIFIER, m.ZFILENAME, (SELECT p.ZIDENTIFIER "
     "FROM ZICCLOUDSYNCINGOBJECT p WHERE p.ZATTACHMENT = a.Z_PK ORDER BY p.Z_PK LIMIT 1) FROM ZICCLOUDSYNCINGOBJECT a LEFT JOIN "
     "ZICCLOUDSYNCINGOBJECT m ON m.Z_PK = a.ZMEDIA WHERE a.ZNOTE IS NOT NULL AND a.ZTYPEUTI IS NOT NULL ORDER BY a.ZCREATIONDATE, a.Z_PK;"
     "SELECT n.Z_PK, n.ZTITLE1, n.ZMODIFICATIONDATE1, n.ZCREATIONDATE1, n.ZSNIPPET, d.ZDATA FROM ZICCLOUDSYNCINGOBJECT n LEFT JOIN ZICNOTEDATA d "
     "ON d.Z_PK = n.ZNOTEDATA WHERE n.ZNOTEDATA IS NOT NULL ORDER BY n.ZMODIFICATIONDATE1 DESC, n.Z_PK;"},
    {"HomeDomain", "Library/Notes/notes.sqlite",
     "SELECT n.Z_PK, n.ZTITLE, n.ZMODIFICATIONDATE, n.ZCREATIONDATE, n.ZSUMMARY, b.ZCONTENT FROM ZNOTE n LEFT JOIN ZNOTEBODY b ON b.ZOWNER = n.Z_PK;"},
    {"AppDomainGroup-group.com.kik.chat", "cores/private/2f6c1d8e0b9a4c7d8e5f3a2b1c0d9e8f/kik.sqlite",
     "SELECT ZMESSAGE, ZCONTENT FROM ZKIKATTACHMENT; SELECT m.Z_PK, m.ZUSER, m.ZTYPE, m.ZRECEIVEDTIMESTAMP, m.ZTIMESTAMP, m.ZBODY, "
     "u.ZDISPLAYNAME, u.ZUSERNAME FROM ZKIKMESSAGE m LEFT JOIN ZKIKUSER u ON u.Z_PK = m.ZUSER ORDER BY m.ZTIMESTAMP, m.Z_PK;"},
    {"AppDomainGroup-group.viber.share.container", "com.viber/database/Contacts.data",
     "SELECT m.Z_PK, m.ZSTATE, m.ZDATE, m.ZTEXT, m.ZMETADATA, coalesce(p.ZPHONE, p.ZCANONIZEDPHONENUM), mb.ZDISPLAYSHORTNAME, "
     "mb.ZDISPLAYFULLNAME, mb.ZNAME, a.Z_PK, a.ZTYPE, a.ZNAME, a.ZFILENAME, a.ZMETADATA, m.ZCONVERSATION FROM ZVIBERMESSAGE m "
     "LEFT JOIN ZMEMBER mb ON mb.Z_PK = coalesce(m.ZPHONENUMINDEX, (SELECT c.ZINTERLOCUTOR FROM ZCONVERSATION c WHERE c.Z_PK = m.ZCONVERSATION)) "
     "LEFT JOIN ZPHONENUMBER p ON p.Z_PK = (SELECT min(q.Z_PK) FROM ZPHONENUMBER q WHERE q.ZMEMBER = mb.Z_PK) "
     "LEFT JOIN ZATTACHMENT a ON a.Z_PK = m.ZATTACHMENT ORDER BY m.ZDATE, m.Z_PK;"},
    {"AppDomainGroup-group.com.linecorp.line", "Library/Application Support/PrivateStore/P_u4f1c2a/Messages/Line.sqlite",
     "SELECT m.Z_PK, m.ZCHAT, m.ZSENDER, m.ZCONTENTTYPE, m.ZTIMESTAMP, m.ZTEXT, (SELECT coalesce(u.ZCUSTOMNAME, u.ZNAME) FROM ZCHAT c JOIN "
     "ZUSER u ON u.ZMID = c.ZMID WHERE c.Z_PK = m.ZCHAT LIMIT 1) FROM ZMESSAGE m ORDER BY m.ZTIMESTAMP, m.Z_PK;"},
    {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite",
     "SELECT m.Z_PK, m.ZCHATSESSION, m.ZISFROMME, m.ZMESSAGETYPE, m.ZMESSAGEDATE, m.ZTEXT, s.ZPARTNERNAME, i.ZMEDIALOCALPATH, "
     "i.ZTHUMBNAILLOCALPATH FROM ZWAMESSAGE m LEFT JOIN ZWACHATSESSION s ON s.Z_PK = m.ZCHATSESSION LEFT JOIN ZWAMEDIAITEM i ON "
     "i.Z_PK = m.ZMEDIAITEM ORDER BY m.ZMESSAGEDATE, m.Z_PK;"},
};

// The photo search's two queries: the library's assets, and the camera
// roll's files of the manifest.
const char* const kCliPhotoAssets =
    "SELECT a.Z_PK, a.ZDIRECTORY, a.ZFILENAME, a.ZKIND, CASE WHEN typeof(a.ZDATECREATED) IN ('integer','real') THEN "
    "a.ZDATECREATED END AS d, a.ZTRASHEDSTATE, b.ZORIGINALFILESIZE FROM ZASSET a LEFT JOIN ZADDITIONALASSETATTRIBUTES b "
    "ON b.Z_PK = a.ZADDITIONALATTRIBUTES ORDER BY d IS NULL, d, a.Z_PK;";
const char* const kCliCameraRollFiles =
    "SELECT fileID, relativePath FROM Files WHERE domain = 'CameraRollDomain' AND +flags = 1;";

// The deletion the cleaner makes, as one sqlite3 script (keys: every other message).
const char* const kCliDelete =
    "PRAGMA secure_delete=ON; BEGIN IMMEDIATE;"
    "CREATE TEMP TABLE qn_keys(k INTEGER PRIMARY KEY); INSERT INTO qn_keys SELECT ROWID FROM message WHERE ROWID % 2 = 1;"
    "CREATE TEMP TABLE qn_atts(k INTEGER PRIMARY KEY); CREATE TEMP TABLE qn_chats(k INTEGER PRIMARY KEY); CREATE TEMP TABLE qn_handles(k INTEGER PRIMARY KEY);"
    "INSERT OR IGNORE INTO qn_atts SELECT a.ROWID FROM attachment a WHERE a.ROWID IN (SELECT attachment_id FROM message_attachment_join WHERE "
    "message_id IN (SELECT k FROM qn_keys)) AND NOT EXISTS (SELECT 1 FROM message_attachment_join j WHERE j.attachment_id = a.ROWID AND "
    "j.message_id NOT IN (SELECT k FROM qn_keys));"
    "INSERT OR IGNORE INTO qn_chats SELECT chat_id FROM chat_message_join WHERE message_id IN (SELECT k FROM qn_keys);"
    "INSERT OR IGNORE INTO qn_handles SELECT handle_id FROM message WHERE ROWID IN (SELECT k FROM qn_keys) AND handle_id > 0;"
    "INSERT OR IGNORE INTO qn_chats SELECT chat_id FROM chat_recoverable_message_join WHERE message_id IN (SELECT k FROM qn_keys);"
    "INSERT INTO sync_deleted_messages (guid) SELECT guid FROM message WHERE guid IS NOT NULL AND ROWID IN (SELECT k FROM qn_keys) "
    "AND guid NOT IN (SELECT guid FROM sync_deleted_messages WHERE guid IS NOT NULL);"
    "INSERT INTO deleted_messages (guid) SELECT guid FROM message WHERE guid IS NOT NULL AND ROWID IN (SELECT k FROM qn_keys) "
    "AND guid NOT IN (SELECT guid FROM deleted_messages WHERE guid IS NOT NULL);"
    "INSERT INTO sync_deleted_attachments (guid) SELECT guid FROM attachment WHERE guid IS NOT NULL AND ROWID IN (SELECT k FROM qn_atts) "
    "AND guid NOT IN (SELECT guid FROM sync_deleted_attachments WHERE guid IS NOT NULL);"
    "DELETE FROM message_attachment_join WHERE message_id IN (SELECT k FROM qn_keys);"
    "DELETE FROM attachment WHERE ROWID IN (SELECT k FROM qn_atts);"
    "DELETE FROM chat_message_join WHERE message_id IN (SELECT k FROM qn_keys);"
    "DELETE FROM chat_recoverable_message_join WHERE message_id IN (SELECT k FROM qn_keys);"
    "DELETE FROM recoverable_message_part WHERE message_id IN (SELECT k FROM qn_keys);"
    "DELETE FROM message WHERE ROWID IN (SELECT k FROM qn_keys);"
    "DELETE FROM qn_chats WHERE k IN (SELECT chat_id FROM chat_message_join);"
    "DELETE FROM qn_chats WHERE k IN (SELECT chat_id FROM chat_recoverable_message_join);"
    "DELETE FROM chat_handle_join WHERE chat_id IN (SELECT k FROM qn_chats); DELETE FROM chat WHERE ROWID IN (SELECT k FROM qn_chats);"
    "DELETE FROM qn_handles WHERE k IN (SELECT handle_id FROM message) OR k IN (SELECT handle_id FROM chat_handle_join);"
    "DELETE FROM handle WHERE ROWID IN (SELECT k FROM qn_handles);"
    "COMMIT; PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE; VACUUM;";

bool runCli(const QString& sqlite3, const QString& db, const QString& sql)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(sqlite3, {QStringLiteral("-batch"), db, sql});
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Each search of the backup with its records and time; the messages are
// handed back for the deletion.
qsizetype runSearches(QNSqliteBackupCleaner& cleaner, QTextStream& out, RecordList* messages)
{
    qsizetype total = 0;
    for (const Search& s : kSearches) {
        QElapsedTimer one;
        one.start();
        RecordList r = s.run(cleaner);
        out << "search " << s.kind << ": " << r.size() << " records, " << double(one.nsecsElapsed()) / 1e6 << " ms\n";
        out.flush();
        total += r.size();
        if (messages && QLatin1String(s.kind) == QLatin1String("msg"))
            *messages = std::move(r);
    }
    return total;
}

int searchBackup(const QString& backup)
{
    QNSqliteBackupCleaner cleaner;
    cleaner.updateBackupRootDirPath(backup);
    QTextStream out(stdout);
    QElapsedTimer t;
    t.start();
    const qsizetype total = runSearches(cleaner, out, nullptr);
    out << "search (14 kinds, " << total << " records): " << double(t.nsecsElapsed()) / 1e6 << " ms\n";
    return 0;
}

// The benchmark's photo library: as many photos as a large camera roll holds.
constexpr int kPhotos = QNDemoPhotoLibrary::kMaxPhotoCount;

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // --generate DIR writes the benchmark's backup into DIR and stops (for --backup runs).
    const int gen = int(args.indexOf(QStringLiteral("--generate")));
    if (gen > 0 && gen + 1 < args.size()) {
        QNDemoPrivateData::Options options;
        options.messages = 200000;
        options.conversations = 2000;
        QString error;
        const QString dir = args.at(gen + 1);
        if (!QNDemoPrivateData::writeDomains(dir + QStringLiteral("/domains"), options, &error) ||
            !QNDemoPhotoLibrary::write(dir + QStringLiteral("/domains/CameraRollDomain/Media"), kPhotos, &error) ||
            !QNBackupFolderWriter::write(dir + QStringLiteral("/domains"), dir + QStringLiteral("/backup"), {}, &error)) {
            std::fprintf(stderr, "bench_search: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    const int at = int(args.indexOf(QStringLiteral("--backup")));
    if (at > 0) {
        if (at + 1 >= args.size()) {
            std::fprintf(stderr, "usage: bench_search [--backup DIR | --generate DIR]\n");
            return 2;
        }
        return searchBackup(args.at(at + 1));
    }
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "bench_search: the sqlite3 tool is missing (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    QTextStream out(stdout);
    QElapsedTimer t;

    QNDemoPrivateData::Options options;
    options.messages = 200000;
    options.conversations = 2000;
    const QString domains = tmp.filePath(QStringLiteral("domains"));
    const QString backup = tmp.filePath(QStringLiteral("backup"));
    QString error;
    t.start();
    // The photo library's rows partly live in a -wal: the tool reads a copy
    // (below), since it could only read the stored file by writing beside it.
    if (!QNDemoPrivateData::writeDomains(domains, options, &error) ||
        !QNDemoPhotoLibrary::write(domains + QStringLiteral("/CameraRollDomain/Media"), kPhotos, &error) ||
        !QNBackupFolderWriter::write(domains, backup, {}, &error)) {
        std::fprintf(stderr, "bench_search: %s\n", qPrintable(error));
        return 1;
    }
    out << "generate 200000 messages in 2000 conversations, " << kPhotos << " photos: " << t.elapsed() << " ms\n";
    out.flush();

    // The photo library for the tool: a copy of the stored store with its -wal
    // and -shm beside it under the names SQLite looks for (made before timing).
    const QString cliPhotos = tmp.filePath(QStringLiteral("cli-photos/Photos.sqlite"));
    QDir().mkpath(tmp.filePath(QStringLiteral("cli-photos")));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::copy(stored(backup, "CameraRollDomain", (QByteArray("Media/PhotoData/Photos.sqlite") + suffix).constData()),
                    cliPhotos + QLatin1String(suffix));

    // Searches, ours then the tool's on the same stored files.
    QNSqliteBackupCleaner cleaner;
    cleaner.updateBackupRootDirPath(backup);
    t.restart();
    RecordList messages;
    const qsizetype total = runSearches(cleaner, out, &messages);
    const double ours = double(t.nsecsElapsed()) / 1e6;
    out << "search (14 kinds, " << total << " records): " << ours << " ms\n";
    t.restart();
    for (const CliQuery& q : kCliQueries)
        if (!runCli(sqlite3, stored(backup, q.domain, q.path), QString::fromUtf8(q.sql))) {
            std::fprintf(stderr, "bench_search: sqlite3 failed on %s\n", q.path);
            return 1;
        }
    // The photo search: the library's rows, then the camera roll's files in
    // the manifest (the originals and thumbnails the rows name).
    if (!runCli(sqlite3, cliPhotos, QString::fromUtf8(kCliPhotoAssets)) ||
        !runCli(sqlite3, backup + QStringLiteral("/Manifest.db"), QString::fromUtf8(kCliCameraRollFiles))) {
        std::fprintf(stderr, "bench_search: sqlite3 failed on the photo library\n");
        return 1;
    }
    const double cliSearch = double(t.nsecsElapsed()) / 1e6;
    out << "search sqlite3: " << cliSearch << " ms\n";

    // Delete 100,000 messages and write the backup back; the tool deletes the
    // same rows from a copy of the same store (without the device's triggers,
    // whose functions it lacks) and vacuums it.
    const QString cliCopy = tmp.filePath(QStringLiteral("cli-sms.db"));
    QFile::copy(stored(backup, "HomeDomain", "Library/SMS/sms.db"), cliCopy);
    runCli(sqlite3, cliCopy, QStringLiteral("DROP TRIGGER IF EXISTS after_delete_on_attachment; DROP TRIGGER IF EXISTS after_delete_on_chat_message_join;"));
    RecordList chosen;
    for (const auto& m : messages)
        if (m->value(QStringLiteral("primaryKey")).toLongLong() % 2 == 1)
            chosen.append(m);
    t.restart();
    cleaner.prepareClean();
    const bool deleted = cleaner.delSomeMessage(chosen) && cleaner.finishClean();
    const double ourDelete = double(t.nsecsElapsed()) / 1e6;
    if (!deleted) {
        std::fprintf(stderr, "bench_search: deletion failed\n");
        return 1;
    }
    out << "delete " << chosen.size() << " messages + finishClean: " << ourDelete << " ms\n";
    t.restart();
    if (!runCli(sqlite3, cliCopy, QString::fromUtf8(kCliDelete))) {
        std::fprintf(stderr, "bench_search: sqlite3 delete failed\n");
        return 1;
    }
    const double cliDelete = double(t.nsecsElapsed()) / 1e6;
    out << "delete sqlite3: " << cliDelete << " ms\n";
    out << "peak memory: " << peakKiB() / 1024 << " MiB\n";
    out << "ratio search/sqlite3: " << ours / cliSearch << "\n";
    out << "ratio delete/sqlite3: " << ourDelete / cliDelete << "\n";
    return 0;
}
