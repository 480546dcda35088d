#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

#include <QImage>
#include <QImageReader>
#include <QTimeZone>

#include "platform/data/Path.h"

// The four chat apps: Kik ("Documents/kik.sqlite"), Viber ("Documents/
// Contacts.data"), LINE ("…/Messages/Line.sqlite" of each account, older
// "Documents/talk.sqlite") and WhatsApp ("ChatStorage.sqlite" of its group
// domain), each with its media files.

using namespace QNBackupKinds;

namespace {

const QString kKikDomain = QStringLiteral("AppDomain-com.kik.chat");
const QString kKikContent = QStringLiteral("Library/Application Support/content_manager/data_cache/");
const QString kViberDomain = QStringLiteral("AppDomain-com.viber");
const QString kViberAttachments = QStringLiteral("Documents/Attachments/");
const QString kLineGroup = QStringLiteral("AppDomainGroup-group.com.linecorp.line");
const QString kLineApp = QStringLiteral("AppDomain-jp.naver.line");
const QString kWhatsAppDomain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
// Older versions kept the media in the app's own domain, under "Library/".
const QString kWhatsAppApp = QStringLiteral("AppDomain-net.whatsapp.WhatsApp");

Store* kikStore(QNBackupSession* s)
{
    return s ? s->database(kKikDomain, QStringLiteral("Documents/kik.sqlite")) : nullptr;
}

Store* viberStore(QNBackupSession* s)
{
    return s ? s->database(kViberDomain, QStringLiteral("Documents/Contacts.data")) : nullptr;
}

QList<Store*> lineStores(QNBackupSession* s)
{
    QList<Store*> out;
    if (!s)
        return out;
    out = s->databases(kLineGroup, QStringLiteral("/Messages/Line.sqlite"));
    if (Store* old = s->database(kLineApp, QStringLiteral("Documents/talk.sqlite")))
        out.append(old);
    return out;
}

Store* whatsAppStore(QNBackupSession* s)
{
    return s ? s->database(kWhatsAppDomain, QStringLiteral("ChatStorage.sqlite")) : nullptr;
}

// Kik keeps an attachment's content under its identifier, with the picture's extension.
std::optional<QNBackupManifest::Entry> kikFile(QNBackupSession* s, const QString& content)
{
    if (!isPlainComponent(content))
        return std::nullopt;
    for (const char* ext : {".jpg", ".png", ".mp4", ".mov", ""})
        if (auto e = s->manifest().find(kKikDomain, kKikContent + content + QString::fromLatin1(ext)))
            return e;
    return std::nullopt;
}

QImage thumbnail(const QString& path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    // Refuse absurd dimensions before decoding anything.
    if (!size.isValid() || size.width() > 12000 || size.height() > 12000)
        return {};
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

Plan kikPlan(QNBackupSession* session, Store&)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZKIKMESSAGE");
    p.files = [session](Store& s, QStringList& out) {
        auto st = s.db.prepare(QStringLiteral("SELECT ZCONTENT FROM ZKIKATTACHMENT WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys)"));
        while (st.step())
            if (const auto e = kikFile(session, st.text(0)))
                out.append(e->fileID);
        return st.isValid() && !st.failed();
    };
    p.statements = {
        QStringLiteral("DELETE FROM ZKIKATTACHMENT WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM ZKIKMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)"),
    };
    p.optionalStatements = {
        {QStringLiteral("ZKIKCHAT"), QStringLiteral("UPDATE ZKIKCHAT SET ZLASTMESSAGE = NULL WHERE ZLASTMESSAGE IN (SELECT k FROM temp.qn_keys)")},
    };
    return p;
}

Plan viberPlan(QNBackupSession* session, Store&)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZVIBERMESSAGE");
    p.files = [session](Store& s, QStringList& out) {
        auto st = s.db.prepare(QStringLiteral("SELECT ZFILENAME FROM ZATTACHMENT WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys) OR Z_PK IN "
                                              "(SELECT ZATTACHMENT FROM ZVIBERMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))"));
        while (st.step()) {
            const QString name = st.text(0);
            if (!isPlainComponent(name))
                continue;
            if (const auto e = session->manifest().find(kViberDomain, kViberAttachments + name))
                out.append(e->fileID);
        }
        return st.isValid() && !st.failed();
    };
    p.statements = {
        QStringLiteral("DELETE FROM ZATTACHMENT WHERE ZMESSAGE IN (SELECT k FROM temp.qn_keys) OR Z_PK IN "
                       "(SELECT ZATTACHMENT FROM ZVIBERMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))"),
        QStringLiteral("DELETE FROM ZVIBERMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)"),
    };
    p.optionalStatements = {
        {QStringLiteral("ZCONVERSATION"), QStringLiteral("UPDATE ZCONVERSATION SET ZLASTMESSAGE = NULL WHERE ZLASTMESSAGE IN (SELECT k FROM temp.qn_keys)")},
    };
    return p;
}

Plan linePlan(Store&)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZMESSAGE");
    p.statements = {
        QStringLiteral("UPDATE ZCHAT SET ZLASTRECEIVEDMESSAGEID = NULL WHERE ZLASTRECEIVEDMESSAGEID IN "
                       "(SELECT ZID FROM ZMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))"),
        QStringLiteral("DELETE FROM ZMESSAGE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)"),
    };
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
    Store* store = kikStore(session);
    if (!store)
        return {};
    QHash<qint64, QString> contents;
    auto a = store->db.prepare(QStringLiteral("SELECT ZMESSAGE, ZCONTENT FROM ZKIKATTACHMENT ORDER BY Z_PK"));
    while (a.step())
        if (!contents.contains(a.int64(0)))
            contents.insert(a.int64(0), a.text(1));
    auto st = store->db.prepare(QStringLiteral("SELECT m.Z_PK, m.ZUSER, m.ZTYPE, m.ZRECEIVEDTIMESTAMP, m.ZTIMESTAMP, m.ZBODY, u.ZDISPLAYNAME, u.ZUSERNAME "
                                               "FROM ZKIKMESSAGE m LEFT JOIN ZKIKUSER u ON u.Z_PK = m.ZUSER ORDER BY coalesce(m.ZTIMESTAMP, m.ZRECEIVEDTIMESTAMP), m.Z_PK"));
    RecordList out;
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
            const auto file = kikFile(session, *content);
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
        out.append(QNBackupSession::makeRecord(QStringLiteral("kik"), *store, pk, std::move(v)));
    }
    return wholeOrNothing(std::move(out), {st, a});
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchViber()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = viberStore(session);
    if (!store)
        return {};
    auto st = store->db.prepare(QStringLiteral(
        "SELECT m.Z_PK, m.ZSTATE, m.ZDATE, m.ZTEXT, m.ZMETADATA, p.ZPHONE, p.ZDISPLAYSHORTNAME, p.ZDISPLAYFULLNAME, p.ZCONTACTNAME, "
        "a.Z_PK, a.ZTYPE, a.ZNAME, a.ZFILENAME, a.ZMETADATA, m.ZCONVERSATION FROM ZVIBERMESSAGE m LEFT JOIN ZPHONENUMBER p ON p.Z_PK = m.ZPHONENUMINDEX "
        "LEFT JOIN ZATTACHMENT a ON a.Z_PK = m.ZATTACHMENT ORDER BY m.ZDATE, m.Z_PK"));
    RecordList out;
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
        if (attach && isPlainComponent(fileName)) {
            const QString local = session->manifest().resolveDevicePath(kViberDomain, kViberAttachments + fileName);
            if (!local.isEmpty())
                v.insert(QStringLiteral("fileFullPath"), local);
        }
        out.append(QNBackupSession::makeRecord(QStringLiteral("viber"), *store, st.int64(0), std::move(v)));
    }
    return wholeOrNothing(std::move(out), {st});
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchLine()
{
    std::lock_guard lock(mutex_);
    RecordList out;
    for (Store* store : lineStores(backupSession())) {
        auto st = store->db.prepare(QStringLiteral(
            "SELECT m.Z_PK, m.ZCHAT, m.ZSENDER, m.ZCONTENTTYPE, m.ZTIMESTAMP, m.ZTEXT, "
            "(SELECT coalesce(u.ZCUSTOMNAME, u.ZNAME, u.ZADDRESSBOOKNAME) FROM ZCHAT c JOIN ZUSER u ON u.ZMID = c.ZMID WHERE c.Z_PK = m.ZCHAT LIMIT 1), "
            "(SELECT coalesce(u.ZCUSTOMNAME, u.ZNAME) FROM ZUSER u WHERE u.Z_PK = m.ZSENDER) "
            "FROM ZMESSAGE m ORDER BY m.ZTIMESTAMP, m.Z_PK"));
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
    return deleteIn(session, storesOf(kikStore(session)), QStringLiteral("kik"), nullptr, [session](Store& s) { return kikPlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeKik(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : kikStore(session)), QStringLiteral("kik"), &records,
                    [session](Store& s) { return kikPlan(session, s); });
}

bool QNSqliteBackupCleaner::delAllViber()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(viberStore(session)), QStringLiteral("viber"), nullptr, [session](Store& s) { return viberPlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeViber(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : viberStore(session)), QStringLiteral("viber"), &records,
                    [session](Store& s) { return viberPlan(session, s); });
}

bool QNSqliteBackupCleaner::delAllLine()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, lineStores(session), QStringLiteral("line"), nullptr, linePlan);
}

bool QNSqliteBackupCleaner::delSomeLine(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : lineStores(session), QStringLiteral("line"), &records, linePlan);
}

bool QNSqliteBackupCleaner::delAllWhatsApp(const RecordList& /*records*/)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(whatsAppStore(session)), QStringLiteral("whatsapp"), nullptr,
                    [session](Store& s) { return whatsAppPlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeWhatsApp(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : whatsAppStore(session)), QStringLiteral("whatsapp"), &records,
                    [session](Store& s) { return whatsAppPlan(session, s); });
}
