#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

#include <QImage>
#include <QImageReader>
#include <QTimeZone>

#include "platform/data/Path.h"

// The four chat apps, each with its media files: Kik ("cores/private/<id>/
// kik.sqlite" of its group domain, content beside it; older "Documents/
// kik.sqlite"), Viber ("com.viber/database/Contacts.data" of its group
// domain, older "Documents/Contacts.data"; names in ZMEMBER, numbers in
// ZPHONENUMBER), LINE ("…/Messages/Line.sqlite" of each account, older
// "Documents/talk.sqlite") and WhatsApp ("ChatStorage.sqlite" of its group
// domain).

using namespace QNBackupKinds;

namespace {

const QString kKikGroup = QStringLiteral("AppDomainGroup-group.com.kik.chat");
const QString kKikDomain = QStringLiteral("AppDomain-com.kik.chat");
const QString kKikContent = QStringLiteral("Library/Application Support/content_manager/data_cache/");
const QString kViberGroup = QStringLiteral("AppDomainGroup-group.viber.share.container");
const QString kViberDomain = QStringLiteral("AppDomain-com.viber");
const QString kViberAttachments = QStringLiteral("Documents/Attachments/");
const QString kLineGroup = QStringLiteral("AppDomainGroup-group.com.linecorp.line");
const QString kLineApp = QStringLiteral("AppDomain-jp.naver.line");
const QString kWhatsAppDomain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
// Older versions kept the media in the app's own domain, under "Library/".
const QString kWhatsAppApp = QStringLiteral("AppDomain-net.whatsapp.WhatsApp");

// Each account's store in the group domain, then the older one of the app's own.
QList<Store*> kikStores(QNBackupSession* s)
{
    return databasesUnder(s, kKikGroup, QStringLiteral("cores/private/"), QStringLiteral("/kik.sqlite"), 1) +
           databasesAt(s, {{kKikDomain, QStringLiteral("Documents/kik.sqlite")}});
}

QList<Store*> viberStores(QNBackupSession* s)
{
    return databasesAt(s, {{kViberGroup, QStringLiteral("com.viber/database/Contacts.data")}, {kViberDomain, QStringLiteral("Documents/Contacts.data")}});
}

QList<Store*> lineStores(QNBackupSession* s)
{
    const QString store = QStringLiteral("/Messages/Line.sqlite");
    return databasesUnder(s, kLineGroup, QStringLiteral("Library/Application Support/PrivateStore/"), store, 2) +
           databasesAt(s, {{kLineApp, QStringLiteral("Documents/talk.sqlite")}});
}

Store* whatsAppStore(QNBackupSession* s)
{
    return s ? s->database(kWhatsAppDomain, QStringLiteral("ChatStorage.sqlite")) : nullptr;
}

// Kik keeps an attachment's content under its identifier (older versions
// with the picture's extension): beside the account's store in
// "content_manager/data_cache/" and "attachments/", or in the app's own domain.
QList<QNBackupManifest::Entry> kikFiles(QNBackupSession* s, const Store& store, const QString& content)
{
    QList<QNBackupManifest::Entry> out;
    if (!isPlainComponent(content))
        return out;
    const bool group = store.entry.domain == kKikGroup;
    const QString dir = store.entry.relativePath.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/');
    const QStringList folders = group ? QStringList{dir + QStringLiteral("content_manager/data_cache/"), dir + QStringLiteral("attachments/")}
                                      : QStringList{kKikContent};
    for (const QString& folder : folders)
        for (const char* ext : {"", ".jpg", ".png", ".mp4", ".mov"})
            if (auto e = s->manifest().find(store.entry.domain, folder + content + QString::fromLatin1(ext)))
                out.append(*e);
    return out;
}

// A Viber attachment's file by its name, in the domain of its store.
std::optional<QNBackupManifest::Entry> viberFile(QNBackupSession* s, const Store& store, const QString& name)
{
    if (!isPlainComponent(name))
        return std::nullopt;
    if (store.entry.domain == kViberDomain)
        return s->manifest().find(kViberDomain, kViberAttachments + name);
    const QList<QNBackupManifest::Entry> found = s->manifest().findEndingWith(store.entry.domain, QLatin1Char('/') + name);
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

// Gives a picture of at most 240 by 240, or a null image when the path is empty, the size can't be
// read or a side exceeds 12000. Callers take a null image as "not a picture".
QImage thumbnail(const QString& path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    // Refuse absurd dimensions before decoding anything.
    if (!size.isValid() || size.width() > 12000 || size.height() > 12000)
        return {};
    // The scaled size must be set before read(), so that the result comes out small. A 4032 by
    // 3024 photo becomes 240 by 180; a picture that already fits is left as it is, not enlarged.
    if (size.width() > 240 || size.height() > 240)
        reader.setScaledSize(size.scaled(240, 240, Qt::KeepAspectRatio));
    return reader.read();
}

// WhatsApp media paths are relative to "Message/" of its group domain (older:
// to that domain, or to "Library/" of the app's own).
std::optional<QNBackupManifest::Entry> whatsAppFile(QNBackupSession* s, const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('~')))
        return std::nullopt;
    if (!platform::path::safeJoin(QStringLiteral("/r"), path))
        return std::nullopt;
    for (const auto& [domain, prefix] : {std::pair{kWhatsAppDomain, QStringLiteral("Message/")}, std::pair{kWhatsAppDomain, QString()},
                                         std::pair{kWhatsAppApp, QStringLiteral("Library/")}})
        if (auto e = s->manifest().find(domain, prefix + path))
            return e;
    return std::nullopt;
}

Plan kikPlan(QNBackupSession* session, Store& store)
{
    QNSqliteDatabase& db = store.db;
    const bool attachments = db.columnExists(QStringLiteral("ZKIKATTACHMENT"), QStringLiteral("ZMESSAGE"));
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZKIKMESSAGE");
    if (attachments && db.columnExists(QStringLiteral("ZKIKATTACHMENT"), QStringLiteral("ZCONTENT")))
        p.files = [session](Store& s, QStringList& out) {
            auto st = s.db.prepare(QStringLiteral("SELECT ZCONTENT FROM ZKIKATTACHMENT WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys)"));
            while (st.step())
                for (const auto& e : kikFiles(session, s, st.text(0)))
                    out.append(e.fileID);
            return st.isValid() && !st.failed();
        };
    if (attachments)
        p.statements << QStringLiteral("DELETE FROM ZKIKATTACHMENT WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys)");
    p.statements << QStringLiteral("DELETE FROM ZKIKMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)");
    if (db.columnExists(QStringLiteral("ZKIKCHAT"), QStringLiteral("ZLASTMESSAGE")))
        p.statements << QStringLiteral("UPDATE ZKIKCHAT SET ZLASTMESSAGE = NULL WHERE ZLASTMESSAGE IN (SELECT k FROM temp.qn_keys)");
    return p;
}

Plan viberPlan(QNBackupSession* session, Store& store)
{
    QNSqliteDatabase& db = store.db;
    const auto has = [&db](const char* table, const char* column) {
        return db.columnExists(QString::fromLatin1(table), QString::fromLatin1(column));
    };
    // Attachments point at their message, or the message at them, as versions differ.
    QStringList attachmentOf;
    if (has("ZATTACHMENT", "ZMESSAGE"))
        attachmentOf << QStringLiteral("ZMESSAGE IN (SELECT k FROM temp.qn_keys)");
    if (has("ZVIBERMESSAGE", "ZATTACHMENT"))
        attachmentOf << QStringLiteral("Z_PK IN (SELECT ZATTACHMENT FROM ZVIBERMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))");
    const QString attachments = attachmentOf.join(QStringLiteral(" OR "));
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZVIBERMESSAGE");
    const QString nameColumn = has("ZATTACHMENT", "ZFILENAME") ? QStringLiteral("ZFILENAME") : has("ZATTACHMENT", "ZNAME") ? QStringLiteral("ZNAME") : QString();
    if (!attachments.isEmpty() && !nameColumn.isEmpty())
        p.files = [session, attachments, nameColumn](Store& s, QStringList& out) {
            auto st = s.db.prepare(QStringLiteral("SELECT %1 FROM ZATTACHMENT WHERE %2").arg(nameColumn, attachments));
            while (st.step())
                if (const auto e = viberFile(session, s, st.text(0)))
                    out.append(e->fileID);
            return st.isValid() && !st.failed();
        };
    if (!attachments.isEmpty())
        p.statements << QStringLiteral("DELETE FROM ZATTACHMENT WHERE ") + attachments;
    // A shared place, and the call-log rows of call messages.
    if (has("ZVIBERMESSAGE", "ZLOCATION") && db.tableExists(QStringLiteral("ZVIBERLOCATION")))
        p.statements << QStringLiteral("DELETE FROM ZVIBERLOCATION WHERE Z_PK IN (SELECT ZLOCATION FROM ZVIBERMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))");
    if (has("ZRECENT", "ZCALLLOGMESSAGE"))
        p.statements << QStringLiteral("DELETE FROM ZRECENT WHERE ZCALLLOGMESSAGE IN (SELECT k FROM temp.qn_keys)");
    p.statements << QStringLiteral("DELETE FROM ZVIBERMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)");
    if (has("ZCONVERSATION", "ZLASTMESSAGE"))
        p.statements << QStringLiteral("UPDATE ZCONVERSATION SET ZLASTMESSAGE = NULL WHERE ZLASTMESSAGE IN (SELECT k FROM temp.qn_keys)");
    return p;
}

// A LINE message's picture and its thumbnail: "Message Attachments/<chat>/
// <message id>.*" and "Message Thumbnails/…" of the account's folder, in the
// group domain and the app's own.
void lineFiles(QNBackupSession* s, const Store& store, const QString& chat, const QString& messageID, QStringList& out)
{
    if (!isPlainComponent(chat) || !isPlainComponent(messageID))
        return;
    const QString account = store.entry.relativePath.section(QLatin1Char('/'), 0, -3);  // "…/PrivateStore/P_<id>"
    for (const QString& domain : {kLineGroup, kLineApp})
        for (const char* folder : {"Message Attachments", "Message Thumbnails"})
            for (const auto& e : s->manifest().findUnderFolder(domain, QStringLiteral("%1/%2/%3").arg(account, QString::fromLatin1(folder), chat)))
                if (e.relativePath.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0) == messageID)
                    out.append(e.fileID);
}

Plan linePlan(QNBackupSession* session, Store& store)
{
    QNSqliteDatabase& db = store.db;
    const bool ids = db.columnExists(QStringLiteral("ZMESSAGE"), QStringLiteral("ZID"));
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZMESSAGE");
    if (ids && db.columnExists(QStringLiteral("ZCHAT"), QStringLiteral("ZMID")))
        p.files = [session](Store& s, QStringList& out) {
            auto st = s.db.prepare(QStringLiteral("SELECT c.ZMID, m.ZID FROM ZMESSAGE m JOIN ZCHAT c ON c.Z_PK = m.ZCHAT WHERE m.Z_PK IN (SELECT k FROM temp.qn_keys)"));
            while (st.step())
                lineFiles(session, s, st.text(0), st.text(1), out);
            return st.isValid() && !st.failed();
        };
    if (ids && db.columnExists(QStringLiteral("ZCHAT"), QStringLiteral("ZLASTRECEIVEDMESSAGEID")))
        p.statements << QStringLiteral("UPDATE ZCHAT SET ZLASTRECEIVEDMESSAGEID = NULL WHERE ZLASTRECEIVEDMESSAGEID IN "
                                       "(SELECT ZID FROM ZMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))");
    p.statements << QStringLiteral("DELETE FROM ZMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)");
    return p;
}

// Columns of a WhatsApp media item that name its files (the picture, its
// thumbnails), as this store's version has them.
QStringList whatsAppMediaColumns(QNSqliteDatabase& db)
{
    QStringList out;
    for (const char* c : {"ZMEDIALOCALPATH", "ZTHUMBNAILLOCALPATH", "ZXMPPTHUMBPATH"})
        if (db.columnExists(QStringLiteral("ZWAMEDIAITEM"), QString::fromLatin1(c)))
            out.append(QString::fromLatin1(c));
    return out;
}

Plan whatsAppPlan(QNBackupSession* session, Store& store)
{
    QNSqliteDatabase& db = store.db;
    const auto has = [&db](const char* table, const char* column) {
        return db.columnExists(QString::fromLatin1(table), QString::fromLatin1(column));
    };
    // A message's media item and receipts hang off it both ways, as versions differ.
    const QString mediaOfKeys =
        QStringLiteral("ZMESSAGE IN (SELECT k FROM temp.qn_keys)") +
        (has("ZWAMESSAGE", "ZMEDIAITEM") ? QStringLiteral(" OR Z_PK IN (SELECT ZMEDIAITEM FROM ZWAMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))")
                                         : QString());
    const QString infoOfKeys =
        QStringLiteral("ZMESSAGE IN (SELECT k FROM temp.qn_keys)") +
        (has("ZWAMESSAGE", "ZMESSAGEINFO") ? QStringLiteral(" OR Z_PK IN (SELECT ZMESSAGEINFO FROM ZWAMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))")
                                           : QString());
    const QStringList mediaColumns = whatsAppMediaColumns(db);
    const bool previewThumbs = has("ZWAMESSAGEDATAITEM", "ZTHUMBNAILPATH") && has("ZWAMESSAGEDATAITEM", "ZMESSAGE");
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZWAMESSAGE");
    p.files = [session, mediaOfKeys, mediaColumns, previewThumbs](Store& s, QStringList& out) {
        const auto collect = [&](const QString& sql, int columns) {
            auto st = s.db.prepare(sql);
            while (st.step())
                for (int c = 0; c < columns; ++c)
                    if (const auto e = whatsAppFile(session, st.text(c)))
                        out.append(e->fileID);
            return st.isValid() && !st.failed();
        };
        bool ok = mediaColumns.isEmpty() ||
                  collect(QStringLiteral("SELECT %1 FROM ZWAMEDIAITEM WHERE %2").arg(mediaColumns.join(QStringLiteral(", ")), mediaOfKeys),
                          int(mediaColumns.size()));
        if (previewThumbs)
            ok = collect(QStringLiteral("SELECT ZTHUMBNAILPATH FROM ZWAMESSAGEDATAITEM WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys)"), 1) && ok;
        return ok;
    };
    p.statements = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_sessions(k INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.qn_sessions"),
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_sessions SELECT ZCHATSESSION FROM ZWAMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys) AND ZCHATSESSION IS NOT NULL"),
    };
    if (db.tableExists(QStringLiteral("ZWAMEDIAITEM")))
        p.statements << QStringLiteral("DELETE FROM ZWAMEDIAITEM WHERE ") + mediaOfKeys;
    // Receipts and link previews (their title, summary and the matched link).
    if (has("ZWAMESSAGEINFO", "ZMESSAGE"))
        p.statements << QStringLiteral("DELETE FROM ZWAMESSAGEINFO WHERE ") + infoOfKeys;
    if (has("ZWAMESSAGEDATAITEM", "ZMESSAGE"))
        p.statements << QStringLiteral("DELETE FROM ZWAMESSAGEDATAITEM WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys)");
    p.statements << QStringLiteral("DELETE FROM ZWAMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)");
    // The chat list shows the last message's text and the unread count: both
    // follow what is left.
    if (has("ZWACHATSESSION", "ZLASTMESSAGE"))
        p.statements << QStringLiteral("UPDATE ZWACHATSESSION SET ZLASTMESSAGE = (SELECT m.Z_PK FROM ZWAMESSAGE m WHERE m.ZCHATSESSION = ZWACHATSESSION.Z_PK "
                                       "ORDER BY m.ZMESSAGEDATE DESC, m.Z_PK DESC LIMIT 1) WHERE Z_PK IN (SELECT k FROM temp.qn_sessions)");
    const QString last = has("ZWACHATSESSION", "ZLASTMESSAGE") ? QStringLiteral("ZWACHATSESSION.ZLASTMESSAGE") : QStringLiteral("NULL");
    if (has("ZWACHATSESSION", "ZLASTMESSAGETEXT"))
        p.statements << QStringLiteral("UPDATE ZWACHATSESSION SET ZLASTMESSAGETEXT = (SELECT m.ZTEXT FROM ZWAMESSAGE m WHERE m.Z_PK = %1) "
                                       "WHERE Z_PK IN (SELECT k FROM temp.qn_sessions)").arg(last);
    if (has("ZWACHATSESSION", "ZLASTMESSAGEDATE"))
        p.statements << QStringLiteral("UPDATE ZWACHATSESSION SET ZLASTMESSAGEDATE = (SELECT m.ZMESSAGEDATE FROM ZWAMESSAGE m WHERE m.Z_PK = %1) "
                                       "WHERE Z_PK IN (SELECT k FROM temp.qn_sessions)").arg(last);
    if (has("ZWACHATSESSION", "ZMESSAGECOUNTER"))
        p.statements << QStringLiteral("UPDATE ZWACHATSESSION SET ZMESSAGECOUNTER = (SELECT count(*) FROM ZWAMESSAGE m WHERE m.ZCHATSESSION = ZWACHATSESSION.Z_PK) "
                                       "WHERE Z_PK IN (SELECT k FROM temp.qn_sessions)");
    if (has("ZWACHATSESSION", "ZUNREADCOUNT"))
        p.statements << QStringLiteral("UPDATE ZWACHATSESSION SET ZUNREADCOUNT = min(coalesce(ZUNREADCOUNT, 0), (SELECT count(*) FROM ZWAMESSAGE m "
                                       "WHERE m.ZCHATSESSION = ZWACHATSESSION.Z_PK AND coalesce(m.ZISFROMME, 0) = 0)) "
                                       "WHERE Z_PK IN (SELECT k FROM temp.qn_sessions)");
    p.statements << QStringLiteral("DROP TABLE temp.qn_sessions");
    return p;
}

}  // namespace

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchKik()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    RecordList out;
    for (Store* store : kikStores(session)) {
    if (!hasSchema(*store, QStringLiteral("kik"), {{"ZKIKMESSAGE", {"Z_PK", "ZUSER", "ZBODY"}}}))
        continue;
    QNSqliteDatabase& db = store->db;
    QHash<qint64, QString> contents;
    QNSqliteDatabase::Statement a;
    if (db.columnExists(QStringLiteral("ZKIKATTACHMENT"), QStringLiteral("ZMESSAGE")) && db.columnExists(QStringLiteral("ZKIKATTACHMENT"), QStringLiteral("ZCONTENT"))) {
        a = db.prepare(QStringLiteral("SELECT ZMESSAGE, ZCONTENT FROM ZKIKATTACHMENT ORDER BY Z_PK"));
        while (a.step())
            if (!contents.contains(a.int64(0)))
                contents.insert(a.int64(0), a.text(1));
    }
    const bool users = db.tableExists(QStringLiteral("ZKIKUSER"));
    const auto user = [&](const char* c) { return users ? columnOr(db, QStringLiteral("ZKIKUSER"), QStringLiteral("u"), QString::fromLatin1(c)) : QStringLiteral("NULL"); };
    const QString received = columnOr(db, QStringLiteral("ZKIKMESSAGE"), QStringLiteral("m"), QStringLiteral("ZRECEIVEDTIMESTAMP"));
    const QString sent = columnOr(db, QStringLiteral("ZKIKMESSAGE"), QStringLiteral("m"), QStringLiteral("ZTIMESTAMP"));
    auto st = db.prepare(QStringLiteral("SELECT m.Z_PK, m.ZUSER, %1, %2, %3, m.ZBODY, %4, %5 FROM ZKIKMESSAGE m %6ORDER BY coalesce(%3, %2), m.Z_PK")
                             .arg(columnOr(db, QStringLiteral("ZKIKMESSAGE"), QStringLiteral("m"), QStringLiteral("ZTYPE")), received, sent, user("ZDISPLAYNAME"),
                                  user("ZUSERNAME"), users ? QStringLiteral("LEFT JOIN ZKIKUSER u ON u.Z_PK = m.ZUSER ") : QString()));
    RecordList records;
    while (st.step() && !isCancelled()) {
        const qint64 pk = st.int64(0);
        const QString body = st.text(5);
        QVariantMap v{{QStringLiteral("userID"), intOrNil(st, 1)},
                      {QStringLiteral("numType"), intOrNil(st, 2)},
                      {QStringLiteral("recvTimestamp"), st.isNull(3) ? dateOf(st, 4) : dateOf(st, 3)},
                      {QStringLiteral("body"), textOrNil(st, 5)},
                      {QStringLiteral("displayName"), textOrNil(st, 6)},
                      {QStringLiteral("userName"), textOrNil(st, 7)},
                      {QStringLiteral("isAttach"), false},
                      {QStringLiteral("isImage"), false},
                      {QStringLiteral("isVideo"), false},
                      {QStringLiteral("outDisplayContent"), body}};
        const auto content = contents.constFind(pk);
        if (content != contents.constEnd()) {
            v.insert(QStringLiteral("isAttach"), true);
            const auto files = kikFiles(session, *store, *content);
            const auto file = files.isEmpty() ? std::nullopt : std::optional(files.first());
            const QString local = file ? session->manifest().storedFilePath(*file) : QString();
            const bool video = file && looksLikeVideo(file->relativePath);
            v.insert(QStringLiteral("isVideo"), video);
            if (!local.isEmpty()) {
                v.insert(QStringLiteral("fileFullPath"), local);
                const QImage picture = video ? QImage() : thumbnail(local);
                if (!picture.isNull()) {
                    v.insert(QStringLiteral("isImage"), true);
                    v.insert(QStringLiteral("outDisplayContent"), picture);
                }
            }
        }
        records.append(QNBackupSession::makeRecord(QStringLiteral("kik"), *store, pk, std::move(v)));
    }
    out += wholeOrNothing(std::move(records), {st, a});
    }
    return out;
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchViber()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    RecordList out;
    for (Store* store : viberStores(session)) {
        if (!hasSchema(*store, QStringLiteral("viber"), {{"ZVIBERMESSAGE", {"Z_PK", "ZDATE"}}}))
            continue;
        QNSqliteDatabase& db = store->db;
        const auto has = [&db](const char* table, const char* column) {
            return db.columnExists(QString::fromLatin1(table), QString::fromLatin1(column));
        };
        const auto msg = [&db](const char* c) { return columnOr(db, QStringLiteral("ZVIBERMESSAGE"), QStringLiteral("m"), QString::fromLatin1(c)); };
        // The sender as the app joins it: the message's member (or the
        // conversation's other party), its names in ZMEMBER and its number in
        // ZPHONENUMBER; older stores keep both in the ZPHONENUMBER row itself.
        const bool members = db.tableExists(QStringLiteral("ZMEMBER"));
        const bool numbers = db.tableExists(QStringLiteral("ZPHONENUMBER"));
        QString member = msg("ZPHONENUMINDEX");
        if (has("ZVIBERMESSAGE", "ZCONVERSATION") && has("ZCONVERSATION", "ZINTERLOCUTOR"))
            member = QStringLiteral("coalesce(%1, (SELECT c.ZINTERLOCUTOR FROM ZCONVERSATION c WHERE c.Z_PK = m.ZCONVERSATION))").arg(member);
        QString joins, phone = QStringLiteral("NULL"), shortName = QStringLiteral("NULL"), fullName = QStringLiteral("NULL"), contact = QStringLiteral("NULL");
        const auto numberCol = [&db](const char* c) { return columnOr(db, QStringLiteral("ZPHONENUMBER"), QStringLiteral("p"), QString::fromLatin1(c)); };
        const auto memberCol = [&db](const char* c) { return columnOr(db, QStringLiteral("ZMEMBER"), QStringLiteral("mb"), QString::fromLatin1(c)); };
        if (members) {
            joins = QStringLiteral("LEFT JOIN ZMEMBER mb ON mb.Z_PK = %1 ").arg(member);
            if (numbers && has("ZPHONENUMBER", "ZMEMBER"))
                joins += QStringLiteral("LEFT JOIN ZPHONENUMBER p ON p.Z_PK = (SELECT min(q.Z_PK) FROM ZPHONENUMBER q WHERE q.ZMEMBER = mb.Z_PK) ");
            else if (numbers)
                joins += QStringLiteral("LEFT JOIN ZPHONENUMBER p ON 0 ");
            phone = numbers ? QStringLiteral("coalesce(%1, %2)").arg(numberCol("ZPHONE"), numberCol("ZCANONIZEDPHONENUM")) : phone;
            shortName = memberCol("ZDISPLAYSHORTNAME");
            fullName = memberCol("ZDISPLAYFULLNAME");
            contact = memberCol("ZNAME");
        } else if (numbers) {
            joins = QStringLiteral("LEFT JOIN ZPHONENUMBER p ON p.Z_PK = %1 ").arg(member);
            phone = QStringLiteral("coalesce(%1, %2)").arg(numberCol("ZPHONE"), numberCol("ZCANONIZEDPHONENUM"));
            shortName = numberCol("ZDISPLAYSHORTNAME");
            fullName = numberCol("ZDISPLAYFULLNAME");
            contact = numberCol("ZCONTACTNAME");
        }
        const bool attachments = db.tableExists(QStringLiteral("ZATTACHMENT")) && has("ZVIBERMESSAGE", "ZATTACHMENT");
        const auto att = [&](const char* c) { return attachments ? columnOr(db, QStringLiteral("ZATTACHMENT"), QStringLiteral("a"), QString::fromLatin1(c)) : QStringLiteral("NULL"); };
        if (attachments)
            joins += QStringLiteral("LEFT JOIN ZATTACHMENT a ON a.Z_PK = m.ZATTACHMENT ");
        auto st = db.prepare(QStringLiteral("SELECT m.Z_PK, %1, m.ZDATE, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13 FROM ZVIBERMESSAGE m %14"
                                            "ORDER BY m.ZDATE, m.Z_PK")
                                 .arg(msg("ZSTATE"), msg("ZTEXT"), msg("ZMETADATA"), phone, shortName, fullName, contact,
                                      attachments ? QStringLiteral("a.Z_PK") : QStringLiteral("NULL"), att("ZTYPE"))
                                 .arg(att("ZNAME"), has("ZATTACHMENT", "ZFILENAME") ? att("ZFILENAME") : att("ZNAME"), att("ZMETADATA"), msg("ZCONVERSATION"), joins));
        RecordList records;
        while (st.step() && !isCancelled()) {
            const QString state = st.text(1).toLower();
            const bool attach = !st.isNull(9);
            const QString type = st.text(10);
            const QString fileName = st.text(12);
            const bool video = attach && (looksLikeVideo(type) || looksLikeVideo(fileName));
            const bool image = attach && !video && (type.contains(QLatin1String("picture")) || looksLikeImage(type) || looksLikeImage(fileName));
            QVariantMap v{{QStringLiteral("isMsgSent"), state == QLatin1String("send") || state == QLatin1String("delivered") || state == QLatin1String("sent")},
                          {QStringLiteral("strDate"), dateOf(st, 2)},
                          {QStringLiteral("strMsgText"), textOrNil(st, 3)},
                          {QStringLiteral("strMetaData"), textOrNil(st, 4)},
                          {QStringLiteral("strPhoneNumber"), textOrNil(st, 5)},
                          {QStringLiteral("strDisplayShortName"), textOrNil(st, 6)},
                          {QStringLiteral("strDisplayFullName"), textOrNil(st, 7)},
                          {QStringLiteral("strContactName"), textOrNil(st, 8)},
                          {QStringLiteral("isAttach"), attach},
                          {QStringLiteral("isVideo"), video},
                          {QStringLiteral("isImage"), image},
                          {QStringLiteral("strAttachName"), textOrNil(st, 11)},
                          {QStringLiteral("strAttachFileName"), textOrNil(st, 12)},
                          {QStringLiteral("strAttachMetaData"), textOrNil(st, 13)},
                          {QStringLiteral("conversationID"), intOrNil(st, 14)}};
            if (attach) {
                if (const auto file = viberFile(session, *store, fileName)) {
                    const QString local = session->manifest().storedFilePath(*file);
                    if (!local.isEmpty())
                        v.insert(QStringLiteral("fileFullPath"), local);
                }
            }
            records.append(QNBackupSession::makeRecord(QStringLiteral("viber"), *store, st.int64(0), std::move(v)));
        }
        out += wholeOrNothing(std::move(records), {st});
    }
    return out;
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchLine()
{
    std::lock_guard lock(mutex_);
    RecordList out;
    for (Store* store : lineStores(backupSession())) {
        if (!hasSchema(*store, QStringLiteral("line"), {{"ZMESSAGE", {"Z_PK", "ZCHAT", "ZTIMESTAMP"}}}))
            continue;
        QNSqliteDatabase& db = store->db;
        const auto msg = [&db](const char* c) { return columnOr(db, QStringLiteral("ZMESSAGE"), QStringLiteral("m"), QString::fromLatin1(c)); };
        // Names as the user sees them: the one they gave, else the account's.
        const bool users = db.tableExists(QStringLiteral("ZUSER"));
        const QString userName = users ? coalesceColumns(db, QStringLiteral("ZUSER"), QStringLiteral("u"),
                                                         {QStringLiteral("ZCUSTOMNAME"), QStringLiteral("ZNAME"), QStringLiteral("ZADDRESSBOOKNAME")})
                                       : QStringLiteral("NULL");
        // A chat is named by its other party, a group chat by the group.
        QStringList chatNames;
        if (users && db.columnExists(QStringLiteral("ZUSER"), QStringLiteral("ZMID")) && db.columnExists(QStringLiteral("ZCHAT"), QStringLiteral("ZMID")))
            chatNames << QStringLiteral("(SELECT %1 FROM ZUSER u WHERE u.ZMID = c.ZMID ORDER BY u.Z_PK LIMIT 1)").arg(userName);
        if (db.columnExists(QStringLiteral("ZGROUP"), QStringLiteral("ZID")) && db.columnExists(QStringLiteral("ZGROUP"), QStringLiteral("ZNAME")) &&
            db.columnExists(QStringLiteral("ZCHAT"), QStringLiteral("ZMID")))
            chatNames << QStringLiteral("(SELECT g.ZNAME FROM ZGROUP g WHERE g.ZID = c.ZMID LIMIT 1)");
        const QString chatName = chatNames.isEmpty() || !db.tableExists(QStringLiteral("ZCHAT"))
                                     ? QStringLiteral("NULL")
                                     : QStringLiteral("(SELECT coalesce(%1) FROM ZCHAT c WHERE c.Z_PK = m.ZCHAT)").arg(chatNames.join(QStringLiteral(", ")) +
                                                                                                                      (chatNames.size() == 1 ? QStringLiteral(", NULL") : QString()));
        const QString senderName = users && db.columnExists(QStringLiteral("ZMESSAGE"), QStringLiteral("ZSENDER"))
                                       ? QStringLiteral("(SELECT %1 FROM ZUSER u WHERE u.Z_PK = m.ZSENDER)").arg(userName)
                                       : QStringLiteral("NULL");
        auto st = db.prepare(QStringLiteral("SELECT m.Z_PK, m.ZCHAT, %1, %2, m.ZTIMESTAMP, %3, %4, %5 FROM ZMESSAGE m ORDER BY m.ZTIMESTAMP, m.Z_PK")
                                 .arg(msg("ZSENDER"), msg("ZCONTENTTYPE"), msg("ZTEXT"), chatName, senderName));
        RecordList records;
        while (st.step() && !isCancelled()) {
            const qint64 type = st.int64(3);
            // Times are milliseconds since 1970.
            const QString date = st.isNull(4) ? QString() : QNBackupFormats::dateText(QDateTime::fromMSecsSinceEpoch(st.int64(4), QTimeZone::utc()));
            QVariantMap v{{QStringLiteral("numChatPK"), intOrNil(st, 1)},
                          {QStringLiteral("numSender"), intOrNil(st, 2)},
                          {QStringLiteral("numContentType"), type},
                          {QStringLiteral("isImage"), type == 1},
                          {QStringLiteral("isVideo"), type == 2},
                          {QStringLiteral("isAudio"), type == 3},
                          {QStringLiteral("strDate"), date},
                          {QStringLiteral("strText"), textOrNil(st, 5)},
                          {QStringLiteral("strName"), textOrNil(st, 6)},
                          {QStringLiteral("strSenderName"), textOrNil(st, 7)}};
            records.append(QNBackupSession::makeRecord(QStringLiteral("line"), *store, st.int64(0), std::move(v)));
        }
        out += wholeOrNothing(std::move(records), {st});
    }
    return out;
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchWhatsApp()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = whatsAppStore(session);
    if (!store || !hasSchema(*store, QStringLiteral("whatsapp"), {{"ZWAMESSAGE", {"Z_PK", "ZCHATSESSION", "ZMESSAGEDATE"}},
                                                                  {"ZWACHATSESSION", {"Z_PK"}}}))
        return {};
    QNSqliteDatabase& db = store->db;
    const QString media = QStringLiteral("ZWAMEDIAITEM");
    // The media item is found from the message, or (versions without that
    // column) from the item's own message column.
    const QString mediaJoin = !db.tableExists(media) ? QString()
                              : db.columnExists(QStringLiteral("ZWAMESSAGE"), QStringLiteral("ZMEDIAITEM"))
                                  ? QStringLiteral("LEFT JOIN ZWAMEDIAITEM i ON i.Z_PK = m.ZMEDIAITEM ")
                                  : QStringLiteral("LEFT JOIN ZWAMEDIAITEM i ON i.ZMESSAGE = m.Z_PK ");
    const auto mediaColumn = [&](const QStringList& names) {
        return mediaJoin.isEmpty() ? QStringLiteral("NULL") : coalesceColumns(db, media, QStringLiteral("i"), names);
    };
    auto st = db.prepare(QStringLiteral(
        "SELECT m.Z_PK, m.ZCHATSESSION, %1, %2, m.ZMESSAGEDATE, %3, %4, %5, %6, %7, %8 FROM ZWAMESSAGE m "
        "LEFT JOIN ZWACHATSESSION s ON s.Z_PK = m.ZCHATSESSION %9ORDER BY m.ZMESSAGEDATE, m.Z_PK")
                             .arg(columnOr(db, QStringLiteral("ZWAMESSAGE"), QStringLiteral("m"), QStringLiteral("ZISFROMME")),
                                  columnOr(db, QStringLiteral("ZWAMESSAGE"), QStringLiteral("m"), QStringLiteral("ZMESSAGETYPE")),
                                  columnOr(db, QStringLiteral("ZWAMESSAGE"), QStringLiteral("m"), QStringLiteral("ZTEXT")),
                                  columnOr(db, QStringLiteral("ZWACHATSESSION"), QStringLiteral("s"), QStringLiteral("ZPARTNERNAME")),
                                  columnOr(db, QStringLiteral("ZWACHATSESSION"), QStringLiteral("s"), QStringLiteral("ZCONTACTJID")),
                                  mediaColumn({QStringLiteral("ZMEDIALOCALPATH")}),
                                  mediaColumn({QStringLiteral("ZTHUMBNAILLOCALPATH"), QStringLiteral("ZXMPPTHUMBPATH")}),
                                  mediaColumn({QStringLiteral("ZTITLE")}), mediaJoin));
    RecordList out;
    while (st.step() && !isCancelled()) {
        const qint64 type = st.int64(3);
        QVariantMap v{{QStringLiteral("numChatID"), intOrNil(st, 1)},
                      {QStringLiteral("isFromme"), st.int64(2) != 0},
                      {QStringLiteral("numMessageType"), type},
                      {QStringLiteral("isImage"), type == 1},
                      {QStringLiteral("isVideo"), type == 2},
                      {QStringLiteral("isAudio"), type == 3},
                      {QStringLiteral("strMsgDate"), dateOf(st, 4)},
                      {QStringLiteral("strMsgText"), textOrNil(st, 5)},
                      {QStringLiteral("strSessionPartnerName"), textOrNil(st, 6)},
                      {QStringLiteral("strContactJID"), textOrNil(st, 7)},
                      {QStringLiteral("strMediaTitle"), textOrNil(st, 10)}};
        if (const auto media = whatsAppFile(session, st.text(8)))
            v.insert(QStringLiteral("localMediaItemFilePath"), session->manifest().storedFilePath(*media));
        if (const auto thumb = whatsAppFile(session, st.text(9)))
            v.insert(QStringLiteral("localMediaItemThumbFilePath"), session->manifest().storedFilePath(*thumb));
        out.append(QNBackupSession::makeRecord(QStringLiteral("whatsapp"), *store, st.int64(0), std::move(v)));
    }
    return wholeOrNothing(std::move(out), {st});
}

bool QNSqliteBackupCleaner::delAllKik(const RecordList& /*records*/)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, kikStores(session), QStringLiteral("kik"), nullptr, [session](Store& s) { return kikPlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeKik(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : kikStores(session), QStringLiteral("kik"), &records,
                    [session](Store& s) { return kikPlan(session, s); });
}

bool QNSqliteBackupCleaner::delAllViber()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, viberStores(session), QStringLiteral("viber"), nullptr, [session](Store& s) { return viberPlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeViber(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : viberStores(session), QStringLiteral("viber"), &records,
                    [session](Store& s) { return viberPlan(session, s); });
}

bool QNSqliteBackupCleaner::delAllLine()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, lineStores(session), QStringLiteral("line"), nullptr, [session](Store& s) { return linePlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeLine(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : lineStores(session), QStringLiteral("line"), &records,
                    [session](Store& s) { return linePlan(session, s); });
}

// Ignores its argument as delAllKik() does; the null pointer selects the whole kind.
bool QNSqliteBackupCleaner::delAllWhatsApp(const RecordList& /*records*/)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(whatsAppStore(session)), QStringLiteral("whatsapp"), nullptr,
                    [session](Store& s) { return whatsAppPlan(session, s); });
}

// The plan also refreshes the chats of the chosen messages, so a partial deletion leaves their
// last message and counter matching what remains.
bool QNSqliteBackupCleaner::delSomeWhatsApp(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : whatsAppStore(session)), QStringLiteral("whatsapp"), &records,
                    [session](Store& s) { return whatsAppPlan(session, s); });
}
