/*
 * Lists and deletes the messages and attachments of a backup's SMS database. The searches read the
 * store with SQL and turn rows into records tagged "msg" or "msgAtt" that carry the row's ROWID.
 * The deletions hand deleteIn the same tag and a Plan: a query for all keys, the statements that
 * remove rows, and a callback that gathers backup files. Both plans work on the keys in
 * temp.qn_keys, and the callback's query reads rows that the statements delete, so it has to run
 * before them. The public methods hold mutex_ for as long as they use the session and its store.
 */
#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

// Messages and their attachments: HomeDomain "Library/SMS/sms.db", attachment
// files in MediaDomain "Library/SMS/Attachments/…".

#include <algorithm>
#include <limits>
#include <vector>

using namespace QNBackupKinds;

namespace {

const QString kHome = QStringLiteral("HomeDomain");
const QString kMedia = QStringLiteral("MediaDomain");
const QString kSmsPath = QStringLiteral("Library/SMS/sms.db");

// A null session gives a null store, so callers need to test only the store before they go on to
// use either.
Store* smsStore(QNBackupSession* s)
{
    return s ? s->database(kHome, kSmsPath) : nullptr;
}

// One attachment as the message search needs it. The type is the first non-null of MIME type, UTI,
// transfer name and path, so it may hold a file name instead of a type.
struct Attachment {
    QString filename;
    QString type;
};

// Attachment files of the keyed messages (or, with `byAttachment`, of the
// keyed attachments) that no other message still uses.
const QString kOrphanAttachmentsOfMessages = QStringLiteral(
    "SELECT a.ROWID FROM attachment a WHERE a.ROWID IN (SELECT attachment_id FROM message_attachment_join WHERE message_id IN "
    "(SELECT k FROM temp.qn_keys)) AND NOT EXISTS (SELECT 1 FROM message_attachment_join j WHERE j.attachment_id = a.ROWID AND "
    "j.message_id NOT IN (SELECT k FROM temp.qn_keys))");

// Plan for deleting whole messages, keyed by message ROWID. An attachment goes only if every
// message joined to it is keyed: with attachment 9 joined to messages 5 and 6, deleting 5 keeps
// it, because the row for 6 satisfies the inner SELECT; deleting 5 and 6 together removes it.
Plan messagePlan(QNBackupSession* session)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT ROWID FROM message");
    // The order matters. The three temp tables are filled first, because the later deletes remove
    // the join and message rows they are read from. Clearing them after CREATE IF NOT EXISTS drops
    // keys left by an earlier run on this connection. Chats are narrowed down only once the keyed
    // join rows are gone, so a chat with a message left survives, and one that was already empty
    // before is never a candidate. Handles come last, since a deleted chat's chat_handle_join rows
    // would otherwise still count as references.
    p.statements = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_atts(k INTEGER PRIMARY KEY)"),
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_chats(k INTEGER PRIMARY KEY)"),
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_handles(k INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.qn_atts"),
        QStringLiteral("DELETE FROM temp.qn_chats"),
        QStringLiteral("DELETE FROM temp.qn_handles"),
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_atts ") + kOrphanAttachmentsOfMessages,
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_chats SELECT chat_id FROM chat_message_join WHERE message_id IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_handles SELECT handle_id FROM message WHERE ROWID IN (SELECT k FROM temp.qn_keys) AND handle_id > 0"),
        QStringLiteral("DELETE FROM message_attachment_join WHERE message_id IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM attachment WHERE ROWID IN (SELECT k FROM temp.qn_atts)"),
        QStringLiteral("DELETE FROM chat_message_join WHERE message_id IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM message WHERE ROWID IN (SELECT k FROM temp.qn_keys)"),
        // Conversations this deletion emptied go with their last message.
        QStringLiteral("DELETE FROM temp.qn_chats WHERE k IN (SELECT chat_id FROM chat_message_join)"),
        QStringLiteral("DELETE FROM chat_handle_join WHERE chat_id IN (SELECT k FROM temp.qn_chats)"),
        QStringLiteral("DELETE FROM chat WHERE ROWID IN (SELECT k FROM temp.qn_chats)"),
        // Numbers nothing refers to any more.
        QStringLiteral("DELETE FROM temp.qn_handles WHERE k IN (SELECT handle_id FROM message) OR k IN (SELECT handle_id FROM chat_handle_join)"),
        QStringLiteral("DELETE FROM handle WHERE ROWID IN (SELECT k FROM temp.qn_handles)"),
        QStringLiteral("DROP TABLE temp.qn_atts"),
        QStringLiteral("DROP TABLE temp.qn_chats"),
        QStringLiteral("DROP TABLE temp.qn_handles"),
    };
    // Wraps the same query that fills qn_atts, so the files listed belong to the attachment rows
    // that will go. It depends on message_attachment_join still being intact. The lambda keeps the
    // bare session pointer, so the plan must not outlive the session.
    p.files = [session](Store& store, QStringList& out) {
        return collectDevicePaths(session, store,
                                  QStringLiteral("SELECT filename FROM attachment WHERE filename IS NOT NULL AND ROWID IN (") +
                                      kOrphanAttachmentsOfMessages + QLatin1Char(')'),
                                  kMedia, {}, out);
    };
    return p;
}

// Plan for deleting attachments while their messages stay, keyed by attachment ROWID. Unlike
// messagePlan it makes no check for other users: a keyed attachment is unlinked from every message
// that shares it.
Plan attachmentPlan(QNBackupSession* session)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT ROWID FROM attachment");
    // The affected messages are noted in qn_msgs before their join rows go, as nothing links them
    // to the attachments afterwards. The flag is cleared only where no join row is left: if
    // message 5 has attachments 8 and 9, deleting 8 leaves the flag alone, and deleting both sets
    // it to 0.
    p.statements = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_msgs(k INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.qn_msgs"),
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_msgs SELECT message_id FROM message_attachment_join WHERE attachment_id IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM message_attachment_join WHERE attachment_id IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM attachment WHERE ROWID IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("UPDATE message SET cache_has_attachments = 0 WHERE ROWID IN (SELECT k FROM temp.qn_msgs) AND NOT EXISTS "
                       "(SELECT 1 FROM message_attachment_join j WHERE j.message_id = message.ROWID)"),
        QStringLiteral("DROP TABLE temp.qn_msgs"),
    };
    // Selects by key alone, to match the unconditional delete of the attachment rows in the
    // statements.
    p.files = [session](Store& store, QStringList& out) {
        return collectDevicePaths(session, store,
                                  QStringLiteral("SELECT filename FROM attachment WHERE filename IS NOT NULL AND ROWID IN (SELECT k FROM temp.qn_keys)"),
                                  kMedia, {}, out);
    };
    return p;
}

}  // namespace

// Returns the messages oldest first. Attachments and chats are loaded into hashes up front, so the
// main loop does a lookup per message instead of a query.
QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchMessage()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    if (!store)
        return {};
    QNSqliteDatabase& db = store->db;

    // First attachment of each message, for the picture bubbles.
    QHash<qint64, Attachment> attachments;
    auto att = db.prepare(QStringLiteral("SELECT j.message_id, a.filename, coalesce(a.mime_type, a.uti, a.transfer_name, a.filename) "
                                         "FROM message_attachment_join j JOIN attachment a ON a.ROWID = j.attachment_id ORDER BY j.message_id, a.ROWID"));
    while (att.step()) {
        const qint64 id = att.int64(0);
        // Rows arrive with the lowest attachment ROWID first for each message, so the first insert
        // wins: for message 7 with attachments 3 and 8, attachment 3 is kept.
        if (!attachments.contains(id))
            attachments.insert(id, {att.text(1), att.text(2)});
    }
    // Newer stores keep some texts only in the attributed body; it is read
    // for those rows alone, so the sort does not carry every body along.
    QNSqliteDatabase::Statement body;
    // Without the column the statement stays unprepared, and the isValid() test in the loop then
    // skips the fallback.
    if (db.columnExists(QStringLiteral("message"), QStringLiteral("attributedBody")))
        body = db.prepare(QStringLiteral("SELECT attributedBody FROM message WHERE ROWID = ?1"));
    // The LEFT JOIN and the LIMIT 1 subquery make each message come out once, even with no handle
    // or with several chats. Columns 2 and 6 are constant NULLs that the loop does not read, but
    // they count in the column indexes used below.
    auto st = db.prepare(QStringLiteral("SELECT m.ROWID, m.text, NULL, m.date, m.is_from_me, h.id, NULL, "
                                        "(SELECT chat_id FROM chat_message_join WHERE message_id = m.ROWID LIMIT 1) AS cid "
                                        "FROM message m LEFT JOIN handle h ON h.ROWID = m.handle_id"));
    QHash<qint64, QVariant> chats;  // chat id → chat_identifier
    auto chat = db.prepare(QStringLiteral("SELECT ROWID, chat_identifier FROM chat"));
    while (chat.step())
        chats.insert(chat.int64(0), textOrNil(chat, 1));
    // In date order, as SQL's ORDER BY date, ROWID would give, sorted here:
    // the rows come in key order, and sorting whole rows in SQLite costs more.
    struct Row {
        qint64 date;
        qint64 rowid;
        std::shared_ptr<QNBackupRecord> record;
    };
    std::vector<Row> rows;
    while (st.step()) {
        // Each pass adds one row, so the low ten bits are zero at 0, 1024, 2048 and so on:
        // cancellation is polled once per 1024 messages.
        if ((rows.size() & 1023) == 0 && isCancelled())
            break;
        const qint64 rowid = st.int64(0);
        QString text = st.text(1);
        // One prepared statement serves all rows. SQLite accepts a new binding only after a reset,
        // so the reset comes before the bind.
        if (text.isEmpty() && body.isValid()) {
            body.reset();
            body.bind(1, rowid);
            if (body.step()) {
                if (!body.isNull(0))
                    text = QNBackupFormats::attributedBodyText(body.blob(0));
            } else if (body.failed()) {
                // Ends the whole search instead of leaving this one text empty; body is among the
                // statements passed to wholeOrNothing below.
                break;
            }
        }
        // Only what the panes read: a search of a whole message store makes
        // hundreds of thousands of these. Absent flags answer NO.
        QVariantMap v{{QStringLiteral("text"), text.isNull() ? QVariant() : QVariant(text)},
                      {QStringLiteral("messageDate"), dateOf(st, 3)},
                      {QStringLiteral("messageDirection"), st.int64(4) ? QStringLiteral("Outgoing") : QStringLiteral("Incoming")}};
        if (!st.isNull(5))
            v.insert(QStringLiteral("handle"), st.text(5));
        // chat_id is stored even if the chat's row is missing or has no identifier; in that case
        // only chat_identifier is left out.
        if (!st.isNull(7)) {
            const qint64 chatID = st.int64(7);
            v.insert(QStringLiteral("chat_id"), chatID);
            const auto chat = chats.constFind(chatID);
            if (chat != chats.constEnd() && chat->isValid())
                v.insert(QStringLiteral("chat_identifier"), *chat);
        }
        const auto att = attachments.constFind(rowid);
        if (att != attachments.constEnd()) {
            const bool video = looksLikeVideo(att->type);
            // Only one of the two flags is stored: isVideo as true, or else isImage, which is
            // false for a type that is neither.
            v.insert(video ? QStringLiteral("isVideo") : QStringLiteral("isImage"), video || looksLikeImage(att->type));
            const QString local = session->manifest().resolveDevicePath(kMedia, att->filename);
            if (!local.isEmpty())
                v.insert(QStringLiteral("fileFullPath"), local);
        }
        // A missing date becomes the smallest 64-bit value, so undated messages sort first, where
        // SQLite's ascending order puts NULLs too.
        rows.push_back({st.isNull(3) ? std::numeric_limits<qint64>::min() : st.int64(3), rowid,
                        QNBackupSession::makeRecord(QStringLiteral("msg"), *store, rowid, std::move(v))});
    }
    // ROWIDs are unique, so the tie-break gives a full order and std::sort need not be stable.
    // Date and ROWID pairs (100, 9), (100, 4) and (none, 12) come out as 12, 4, 9.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.date != b.date ? a.date < b.date : a.rowid < b.rowid;
    });
    RecordList out;
    out.reserve(qsizetype(rows.size()));
    for (Row& r : rows)
        out.append(std::move(r.record));
    // All four statements are passed, not just st, because the records also draw on the body,
    // attachment and chat reads. Out here att and chat are the statements again, not the iterators
    // of the same name inside the loop.
    return wholeOrNothing(std::move(out), {st, body, att, chat});
}

// Returns one record per attachment row, by creation date and then ROWID. Attachments that no
// message refers to are included.
QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchMessageAttach()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    if (!store)
        return {};
    // The subquery takes a single message even if several share the attachment, so no attachment
    // is listed twice.
    auto st = store->db.prepare(QStringLiteral(
        "SELECT a.ROWID, a.filename, coalesce(a.mime_type, a.uti, a.transfer_name, a.filename), a.created_date, a.transfer_name, "
        "a.total_bytes, (SELECT message_id FROM message_attachment_join WHERE attachment_id = a.ROWID LIMIT 1) "
        "FROM attachment a ORDER BY a.created_date, a.ROWID"));
    RecordList out;
    while (st.step()) {
        if (isCancelled())
            break;
        const QString type = st.text(2);
        const bool video = looksLikeVideo(type);
        // Video wins if a type matches both tests, so the two flags are never both true.
        const bool image = !video && looksLikeImage(type);
        QVariantMap v{{QStringLiteral("createDate"), dateOf(st, 3)},
                      {QStringLiteral("isVideo"), video},
                      {QStringLiteral("isImage"), image},
                      {QStringLiteral("fileName"), textOrNil(st, 4)},
                      {QStringLiteral("totalBytes"), st.int64(5)},
                      {QStringLiteral("message_id"), intOrNil(st, 6)}};
        const QString local = session->manifest().resolveDevicePath(kMedia, st.text(1));
        // An attachment whose path does not resolve to a local file is still listed, just without
        // path entries.
        if (!local.isEmpty()) {
            v.insert(QStringLiteral("fileFullPath"), local);
            if (image)
                v.insert(QStringLiteral("imgFileFullPath"), local);
        }
        out.append(QNBackupSession::makeRecord(QStringLiteral("msgAtt"), *store, st.int64(0), std::move(v)));
    }
    return wholeOrNothing(std::move(out), {st});
}

// Passes no record list, which leaves the choice of rows to the plan's allKeys query. A missing
// store makes the result false.
bool QNSqliteBackupCleaner::delAllMessage()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    return store && deleteIn(session, {store}, QStringLiteral("msg"), nullptr, [session](Store&) { return messagePlan(session); });
}

// With an empty list smsStore is not called, so the database is not opened for nothing. The lambda
// ignores its Store argument because there is only one message store.
bool QNSqliteBackupCleaner::delSomeMessage(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : smsStore(session)), QStringLiteral("msg"), &records, [session](Store&) { return messagePlan(session); });
}

// Removes attachment rows and their files but keeps the messages, whose flags attachmentPlan
// updates.
bool QNSqliteBackupCleaner::delAllMessageAttach()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    return store && deleteIn(session, {store}, QStringLiteral("msgAtt"), nullptr, [session](Store&) { return attachmentPlan(session); });
}

// The "msgAtt" tag has to match the one searchMessageAttach gives its records, as it differs from
// that of messages in the same store.
bool QNSqliteBackupCleaner::delSomeMessageAttach(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : smsStore(session)), QStringLiteral("msgAtt"), &records, [session](Store&) { return attachmentPlan(session); });
}
