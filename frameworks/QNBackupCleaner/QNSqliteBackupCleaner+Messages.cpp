#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

// Messages and their attachments: HomeDomain "Library/SMS/sms.db", attachment
// files in MediaDomain "Library/SMS/Attachments/…". Newer stores keep a
// message the user put in Recently Deleted in chat_recoverable_message_join
// and its text parts in recoverable_message_part; stores that sync record a
// deletion's guid in sync_deleted_messages / _attachments (and deleted_messages).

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

// Records the guids of the rows `keys` selects from `table` in the store's
// tombstone table, so that a syncing service does not bring them back.
void addTombstones(QNSqliteDatabase& db, QStringList& out, const QString& tombstones, const QString& table, const QString& keys)
{
    if (!db.tableExists(tombstones) || !db.columnExists(tombstones, QStringLiteral("guid")) || !db.columnExists(table, QStringLiteral("guid")))
        return;
    out << QStringLiteral("INSERT INTO %1 (guid) SELECT guid FROM %2 WHERE guid IS NOT NULL AND ROWID IN (%3) "
                          "AND guid NOT IN (SELECT guid FROM %1 WHERE guid IS NOT NULL)")
               .arg(tombstones, table, keys);
}

Plan messagePlan(QNBackupSession* session, Store& store)
{
    QNSqliteDatabase& db = store.db;
    const bool recoverable = db.tableExists(QStringLiteral("chat_recoverable_message_join"));
    const bool parts = db.tableExists(QStringLiteral("recoverable_message_part"));
    Plan p;
    p.allKeys = QStringLiteral("SELECT ROWID FROM message");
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
    };
    if (recoverable)
        p.statements << QStringLiteral("INSERT OR IGNORE INTO temp.qn_chats SELECT chat_id FROM chat_recoverable_message_join "
                                       "WHERE message_id IN (SELECT k FROM temp.qn_keys)");
    addTombstones(db, p.statements, QStringLiteral("sync_deleted_messages"), QStringLiteral("message"), QStringLiteral("SELECT k FROM temp.qn_keys"));
    addTombstones(db, p.statements, QStringLiteral("deleted_messages"), QStringLiteral("message"), QStringLiteral("SELECT k FROM temp.qn_keys"));
    addTombstones(db, p.statements, QStringLiteral("sync_deleted_attachments"), QStringLiteral("attachment"), QStringLiteral("SELECT k FROM temp.qn_atts"));
    p.statements << QStringLiteral("DELETE FROM message_attachment_join WHERE message_id IN (SELECT k FROM temp.qn_keys)")
                 << QStringLiteral("DELETE FROM attachment WHERE ROWID IN (SELECT k FROM temp.qn_atts)")
                 << QStringLiteral("DELETE FROM chat_message_join WHERE message_id IN (SELECT k FROM temp.qn_keys)");
    if (recoverable)
        p.statements << QStringLiteral("DELETE FROM chat_recoverable_message_join WHERE message_id IN (SELECT k FROM temp.qn_keys)");
    if (parts)
        p.statements << QStringLiteral("DELETE FROM recoverable_message_part WHERE message_id IN (SELECT k FROM temp.qn_keys)");
    p.statements << QStringLiteral("DELETE FROM message WHERE ROWID IN (SELECT k FROM temp.qn_keys)")
                 // Conversations this deletion emptied go with their last message.
                 << QStringLiteral("DELETE FROM temp.qn_chats WHERE k IN (SELECT chat_id FROM chat_message_join)");
    if (recoverable)
        p.statements << QStringLiteral("DELETE FROM temp.qn_chats WHERE k IN (SELECT chat_id FROM chat_recoverable_message_join)");
    // No tombstone for an emptied chat: its guid carries the other party's
    // number, and the messages' own tombstones keep them from coming back.
    p.statements << QStringLiteral("DELETE FROM chat_handle_join WHERE chat_id IN (SELECT k FROM temp.qn_chats)")
                 << QStringLiteral("DELETE FROM chat WHERE ROWID IN (SELECT k FROM temp.qn_chats)")
                 // Numbers nothing refers to any more.
                 << QStringLiteral("DELETE FROM temp.qn_handles WHERE k IN (SELECT handle_id FROM message) OR k IN (SELECT handle_id FROM chat_handle_join)")
                 << QStringLiteral("DELETE FROM handle WHERE ROWID IN (SELECT k FROM temp.qn_handles)")
                 << QStringLiteral("DROP TABLE temp.qn_atts") << QStringLiteral("DROP TABLE temp.qn_chats")
                 << QStringLiteral("DROP TABLE temp.qn_handles");
    p.files = [session](Store& store, QStringList& out) {
        return collectDevicePaths(session, store,
                                  QStringLiteral("SELECT filename FROM attachment WHERE filename IS NOT NULL AND ROWID IN (") +
                                      kOrphanAttachmentsOfMessages + QLatin1Char(')'),
                                  kMedia, {}, out);
    };
    return p;
}

Plan attachmentPlan(QNBackupSession* session, Store& store)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT ROWID FROM attachment");
    p.statements = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_msgs(k INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.qn_msgs"),
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_msgs SELECT message_id FROM message_attachment_join WHERE attachment_id IN (SELECT k FROM temp.qn_keys)"),
    };
    addTombstones(store.db, p.statements, QStringLiteral("sync_deleted_attachments"), QStringLiteral("attachment"), QStringLiteral("SELECT k FROM temp.qn_keys"));
    p.statements << QStringLiteral("DELETE FROM message_attachment_join WHERE attachment_id IN (SELECT k FROM temp.qn_keys)")
                 << QStringLiteral("DELETE FROM attachment WHERE ROWID IN (SELECT k FROM temp.qn_keys)")
                 << QStringLiteral("UPDATE message SET cache_has_attachments = 0 WHERE ROWID IN (SELECT k FROM temp.qn_msgs) AND NOT EXISTS "
                                   "(SELECT 1 FROM message_attachment_join j WHERE j.message_id = message.ROWID)")
                 << QStringLiteral("DROP TABLE temp.qn_msgs");
    p.files = [session](Store& store, QStringList& out) {
        return collectDevicePaths(session, store,
                                  QStringLiteral("SELECT filename FROM attachment WHERE filename IS NOT NULL AND ROWID IN (SELECT k FROM temp.qn_keys)"),
                                  kMedia, {}, out);
    };
    return p;
}

}  // namespace

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchMessage()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    if (!store || !hasSchema(*store, QStringLiteral("msg"), {{"message", {"ROWID", "text", "date", "is_from_me", "handle_id"}},
                                                             {"handle", {"ROWID", "id"}},
                                                             {"chat", {"ROWID", "chat_identifier"}},
                                                             {"chat_message_join", {"chat_id", "message_id"}},
                                                             {"message_attachment_join", {"message_id", "attachment_id"}},
                                                             {"attachment", {"ROWID", "filename"}}}))
        return {};
    QNSqliteDatabase& db = store->db;

    // First attachment of each message, for the picture bubbles.
    QHash<qint64, Attachment> attachments;
    auto att = db.prepare(QStringLiteral("SELECT j.message_id, a.filename, coalesce(%1, %2, %3, a.filename) "
                                         "FROM message_attachment_join j JOIN attachment a ON a.ROWID = j.attachment_id ORDER BY j.message_id, a.ROWID")
                              .arg(columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("mime_type")),
                                   columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("uti")),
                                   columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("transfer_name"))));
    while (att.step()) {
        const qint64 id = att.int64(0);
        if (!attachments.contains(id))
            attachments.insert(id, {att.text(1), att.text(2)});
    }
    // Newer stores keep some texts only in the attributed body; it is read
    // for those rows alone, so the sort does not carry every body along.
    QNSqliteDatabase::Statement body;
    if (db.columnExists(QStringLiteral("message"), QStringLiteral("attributedBody")))
        body = db.prepare(QStringLiteral("SELECT attributedBody FROM message WHERE ROWID = ?1"));
    // A message in Recently Deleted has left its chat for the recoverable join.
    const QString recoverableChat = db.tableExists(QStringLiteral("chat_recoverable_message_join"))
                                        ? QStringLiteral("(SELECT chat_id FROM chat_recoverable_message_join WHERE message_id = m.ROWID LIMIT 1)")
                                        : QStringLiteral("NULL");
    auto st = db.prepare(QStringLiteral("SELECT m.ROWID, m.text, NULL, m.date, m.is_from_me, h.id, NULL, "
                                        "coalesce((SELECT chat_id FROM chat_message_join WHERE message_id = m.ROWID LIMIT 1), %1) AS cid "
                                        "FROM message m LEFT JOIN handle h ON h.ROWID = m.handle_id")
                             .arg(recoverableChat));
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
        if ((rows.size() & 1023) == 0 && isCancelled())
            break;
        const qint64 rowid = st.int64(0);
        QString text = st.text(1);
        if (text.isEmpty() && body.isValid()) {
            body.reset();
            body.bind(1, rowid);
            if (body.step()) {
                if (!body.isNull(0))
                    text = QNBackupFormats::attributedBodyText(body.blob(0));
            } else if (body.failed()) {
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
            v.insert(video ? QStringLiteral("isVideo") : QStringLiteral("isImage"), video || looksLikeImage(att->type));
            const QString local = session->manifest().resolveDevicePath(kMedia, att->filename);
            if (!local.isEmpty())
                v.insert(QStringLiteral("fileFullPath"), local);
        }
        rows.push_back({st.isNull(3) ? std::numeric_limits<qint64>::min() : st.int64(3), rowid,
                        QNBackupSession::makeRecord(QStringLiteral("msg"), *store, rowid, std::move(v))});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.date != b.date ? a.date < b.date : a.rowid < b.rowid;
    });
    RecordList out;
    out.reserve(qsizetype(rows.size()));
    for (Row& r : rows)
        out.append(std::move(r.record));
    return wholeOrNothing(std::move(out), {st, body, att, chat});
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchMessageAttach()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    if (!store || !hasSchema(*store, QStringLiteral("msgAtt"), {{"attachment", {"ROWID", "filename"}},
                                                                {"message_attachment_join", {"message_id", "attachment_id"}}}))
        return {};
    QNSqliteDatabase& db = store->db;
    auto st = db.prepare(QStringLiteral(
        "SELECT a.ROWID, a.filename, coalesce(%1, %2, %3, a.filename), %4, %3, "
        "%5, (SELECT message_id FROM message_attachment_join WHERE attachment_id = a.ROWID LIMIT 1) "
        "FROM attachment a ORDER BY %4, a.ROWID")
                             .arg(columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("mime_type")),
                                  columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("uti")),
                                  columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("transfer_name")),
                                  columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("created_date")),
                                  columnOr(db, QStringLiteral("attachment"), QStringLiteral("a"), QStringLiteral("total_bytes"))));
    RecordList out;
    while (st.step()) {
        if (isCancelled())
            break;
        const QString type = st.text(2);
        const bool video = looksLikeVideo(type);
        const bool image = !video && looksLikeImage(type);
        QVariantMap v{{QStringLiteral("createDate"), dateOf(st, 3)},
                      {QStringLiteral("isVideo"), video},
                      {QStringLiteral("isImage"), image},
                      {QStringLiteral("fileName"), textOrNil(st, 4)},
                      {QStringLiteral("totalBytes"), st.int64(5)},
                      {QStringLiteral("message_id"), intOrNil(st, 6)}};
        const QString local = session->manifest().resolveDevicePath(kMedia, st.text(1));
        if (!local.isEmpty()) {
            v.insert(QStringLiteral("fileFullPath"), local);
            if (image)
                v.insert(QStringLiteral("imgFileFullPath"), local);
        }
        out.append(QNBackupSession::makeRecord(QStringLiteral("msgAtt"), *store, st.int64(0), std::move(v)));
    }
    return wholeOrNothing(std::move(out), {st});
}

bool QNSqliteBackupCleaner::delAllMessage()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    return store && deleteIn(session, {store}, QStringLiteral("msg"), nullptr, [session](Store& s) { return messagePlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeMessage(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : smsStore(session)), QStringLiteral("msg"), &records, [session](Store& s) { return messagePlan(session, s); });
}

bool QNSqliteBackupCleaner::delAllMessageAttach()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = smsStore(session);
    return store && deleteIn(session, {store}, QStringLiteral("msgAtt"), nullptr, [session](Store& s) { return attachmentPlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeMessageAttach(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : smsStore(session)), QStringLiteral("msgAtt"), &records, [session](Store& s) { return attachmentPlan(session, s); });
}
