#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

#include <QRegularExpression>

// Notes and their attachments: "NoteStore.sqlite" of the notes group domain
// (bodies gzip-compressed, media and previews as files beside it), and the
// older HomeDomain "Library/Notes/notes.sqlite". Media live in
// "Accounts/<account>/Media/<id>/<name>", since iOS 17 in a generation
// folder "Media/<id>/<generation>/<name>"; previews in "Previews/<id>.png"
// ("-oriented"), since iOS 17 "Previews/<id>/<generation>/Preview.png".

using namespace QNBackupKinds;

namespace {

const QString kNotesDomain = QStringLiteral("AppDomainGroup-group.com.apple.notes");
const QString kNoteStore = QStringLiteral("NoteStore.sqlite");
const QString kOldDomain = QStringLiteral("HomeDomain");
const QString kOldStore = QStringLiteral("Library/Notes/notes.sqlite");

Store* noteStore(QNBackupSession* s)
{
    return s ? s->database(kNotesDomain, kNoteStore) : nullptr;
}

Store* oldNoteStore(QNBackupSession* s)
{
    return s ? s->database(kOldDomain, kOldStore) : nullptr;
}

// Newer store first. A store that is not there is left out, so a null session gives an empty list.
QList<Store*> allNoteStores(QNBackupSession* s)
{
    QList<Store*> out;
    if (Store* st = noteStore(s))
        out.append(st);
    if (Store* st = oldNoteStore(s))
        out.append(st);
    return out;
}

const QString kObjects = QStringLiteral("ZICCLOUDSYNCINGOBJECT");
// Generation columns of media and preview rows, as versions name them.
const QStringList kGenerationColumns = {QStringLiteral("ZGENERATION"), QStringLiteral("ZGENERATION1"), QStringLiteral("ZFALLBACKIMAGEGENERATION"),
                                        QStringLiteral("ZFALLBACKPDFGENERATION"), QStringLiteral("ZPAPERBUNDLEGENERATION")};

// The file of `folder/<id>` (every generation) whose name is one of `names`,
// the given generation's first.
std::optional<QNBackupManifest::Entry> noteFile(QNBackupSession* s, const QString& folder, const QString& id, const QString& generation,
                                                const QStringList& names)
{
    if (!isPlainComponent(id))
        return std::nullopt;
    const QList<QNBackupManifest::Entry> files = s->manifest().findUnderFolder(kNotesDomain, folder + QLatin1Char('/') + id);
    const QString tail = QLatin1Char('/') + id + QLatin1Char('/');
    for (const bool sameGeneration : {true, false}) {
        for (const QString& name : names) {
            if (!isPlainComponent(name))
                continue;
            for (const auto& e : files) {
                const qsizetype at = e.relativePath.lastIndexOf(tail);
                const QString inner = at < 0 ? e.relativePath.section(QLatin1Char('/'), 2) : e.relativePath.mid(at + tail.size());
                const bool match = sameGeneration ? (inner == (isPlainComponent(generation) ? generation + QLatin1Char('/') + name : name))
                                                  : inner.endsWith(QLatin1Char('/') + name) || inner == name;
                if (match)
                    return e;
            }
        }
    }
    return std::nullopt;
}

// A file kept beside the store as "…/<folder>/<name>" (previews before iOS 17).
std::optional<QNBackupManifest::Entry> flatNoteFile(QNBackupSession* s, const QString& suffix)
{
    for (const auto& e : s->manifest().findEndingWith(kNotesDomain, suffix))
        if (e.relativePath == suffix || e.relativePath.endsWith(QLatin1Char('/') + suffix))
            return e;
    return std::nullopt;
}

std::optional<QNBackupManifest::Entry> mediaFile(QNBackupSession* s, const QString& id, const QString& name, const QString& generation)
{
    return noteFile(s, QStringLiteral("Media"), id, generation, {name});
}

std::optional<QNBackupManifest::Entry> previewFile(QNBackupSession* s, const QString& id, const QString& generation)
{
    if (!isPlainComponent(id))
        return std::nullopt;
    if (auto e = noteFile(s, QStringLiteral("Previews"), id, generation,
                          {QStringLiteral("Preview.png"), QStringLiteral("OrientedPreview.jpeg"), QStringLiteral("Preview.jpeg"),
                           QStringLiteral("OrientedPreview.png"), QStringLiteral("Preview.jpg")}))
        return e;
    for (const char* ext : {".png", ".jpeg", ".jpg", "-oriented.png", "-oriented.jpeg", "-oriented.jpg"})
        if (auto e = flatNoteFile(s, QStringLiteral("Previews/") + id + QString::fromLatin1(ext)))
            return e;
    return std::nullopt;
}

// Every file of a media or preview object: all its generations and forms.
void objectFiles(QNBackupSession* s, const QString& id, QStringList& out)
{
    if (!isPlainComponent(id))
        return;
    for (const char* folder : {"Media", "Previews"}) {
        for (const auto& e : s->manifest().findUnderFolder(kNotesDomain, QString::fromLatin1(folder) + QLatin1Char('/') + id))
            out.append(e.fileID);
    }
    for (const char* ext : {".png", ".jpeg", ".jpg", "-oriented.png", "-oriented.jpeg", "-oriented.jpg"})
        if (auto e = flatNoteFile(s, QStringLiteral("Previews/") + id + QString::fromLatin1(ext)))
            out.append(e->fileID);
}

// Attachment rows, each with its media (identifier, file name, generation)
// and first preview (identifier, generation), from this store's columns.
QString attachmentSelect(QNSqliteDatabase& db)
{
    return QStringLiteral(
               "SELECT a.Z_PK, a.ZNOTE, a.ZTYPEUTI, %1, %2, %3, m.ZIDENTIFIER, %4, %5, "
               "(SELECT p.ZIDENTIFIER FROM ZICCLOUDSYNCINGOBJECT p WHERE p.ZATTACHMENT = a.Z_PK ORDER BY p.Z_PK LIMIT 1), "
               "(SELECT %6 FROM ZICCLOUDSYNCINGOBJECT p WHERE p.ZATTACHMENT = a.Z_PK ORDER BY p.Z_PK LIMIT 1) "
               "FROM ZICCLOUDSYNCINGOBJECT a LEFT JOIN ZICCLOUDSYNCINGOBJECT m ON m.Z_PK = a.ZMEDIA "
               "WHERE a.ZNOTE IS NOT NULL AND a.ZTYPEUTI IS NOT NULL ORDER BY 4, a.Z_PK")
        .arg(coalesceColumns(db, kObjects, QStringLiteral("a"), {QStringLiteral("ZCREATIONDATE"), QStringLiteral("ZCREATIONDATE1"), QStringLiteral("ZCREATIONDATE3")}),
             columnOr(db, kObjects, QStringLiteral("a"), QStringLiteral("ZPARENTATTACHMENT")),
             coalesceColumns(db, kObjects, QStringLiteral("a"), {QStringLiteral("ZTITLE"), QStringLiteral("ZTITLE1")}),
             columnOr(db, kObjects, QStringLiteral("m"), QStringLiteral("ZFILENAME")),
             coalesceColumns(db, kObjects, QStringLiteral("m"), kGenerationColumns),
             coalesceColumns(db, kObjects, QStringLiteral("p"), kGenerationColumns));
}

// Nullopt when the store could not be read to the end.
std::optional<QNBackupCleaner::RecordList> attachments(QNBackupSession* session, Store& store, const std::atomic<bool>* cancelled,
                                                       QHash<qint64, QNBackupCleaner::RecordList>* byNote)
{
    QNBackupCleaner::RecordList out;
    auto st = store.db.prepare(attachmentSelect(store.db));
    while (st.step() && !(cancelled && cancelled->load())) {
        const QString type = st.text(2);
        const bool video = looksLikeVideo(type);
        const bool image = !video && looksLikeImage(type);
        QVariantMap v{{QStringLiteral("createDate"), dateOf(st, 3)},
                      {QStringLiteral("isVideo"), video},
                      {QStringLiteral("isImage"), image},
                      {QStringLiteral("typeUTI"), type},
                      {QStringLiteral("noteID"), st.int64(1)},
                      {QStringLiteral("title"), textOrNil(st, 5)}};
        if (!st.isNull(4))
            v.insert(QStringLiteral("parentAttachment"), st.int64(4));
        const auto media = mediaFile(session, st.text(6), st.text(7), st.text(8));
        const QString mediaPath = media ? session->manifest().storedFilePath(*media) : QString();
        const auto preview = previewFile(session, st.text(9), st.text(10));
        const QString previewPath = preview ? session->manifest().storedFilePath(*preview) : QString();
        if (!mediaPath.isEmpty())
            v.insert(QStringLiteral("fileFullPath"), mediaPath);
        const QString thumb = !previewPath.isEmpty() ? previewPath : (image ? mediaPath : QString());
        if (!thumb.isEmpty()) {
            v.insert(QStringLiteral("imgFileFullPath"), thumb);
            v.insert(QStringLiteral("thumbFilePath"), thumb);
        }
        auto record = QNBackupSession::makeRecord(QStringLiteral("ntAtt"), store, st.int64(0), std::move(v));
        if (byNote)
            (*byNote)[st.int64(1)].append(record);
        out.append(record);
    }
    if (st.failed())
        return std::nullopt;
    return out;
}

// Fills temp.qn_att (attachments) and temp.qn_objs (their media and previews)
// from temp.qn_keys, and collects their files.
bool collectAttachmentFiles(QNBackupSession* session, Store& store, const QString& attachmentsOfKeys, QStringList& out)
{
    QNSqliteDatabase& db = store.db;
    if (!db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_att(k INTEGER PRIMARY KEY)")) ||
        !db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_objs(k INTEGER PRIMARY KEY)")) ||
        !db.exec(QStringLiteral("DELETE FROM temp.qn_att")) || !db.exec(QStringLiteral("DELETE FROM temp.qn_objs")) ||
        !db.exec(QStringLiteral("INSERT OR IGNORE INTO temp.qn_att ") + attachmentsOfKeys) ||
        // Child attachments (pages of a scan) go with their parent.
        (db.columnExists(kObjects, QStringLiteral("ZPARENTATTACHMENT")) &&
         !db.exec(QStringLiteral("INSERT OR IGNORE INTO temp.qn_att SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE ZPARENTATTACHMENT IN (SELECT k FROM temp.qn_att)"))) ||
        !db.exec(QStringLiteral("INSERT OR IGNORE INTO temp.qn_objs SELECT ZMEDIA FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (SELECT k FROM temp.qn_att) AND ZMEDIA IS NOT NULL")) ||
        !db.exec(QStringLiteral("INSERT OR IGNORE INTO temp.qn_objs SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE ZATTACHMENT IN (SELECT k FROM temp.qn_att)")))
        return false;
    auto media = db.prepare(QStringLiteral("SELECT ZIDENTIFIER FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (SELECT k FROM temp.qn_objs)"));
    while (media.step())
        objectFiles(session, media.text(0), out);
    return media.isValid() && !media.failed();
}

// Plan for whole notes, keyed by Z_PK. The keys are only meaningful within one store, and the two
// layouts share no tables, so the plan is built per store.
Plan notePlan(QNBackupSession* session, Store& store)
{
    Plan p;
    if (store.entry.relativePath == kOldStore) {
        p.allKeys = QStringLiteral("SELECT Z_PK FROM ZNOTE");
        // A body is matched from either side, by its ZOWNER or by the note's ZBODY. Bodies go
        // first because the second test reads the note rows.
        p.statements = {
            QStringLiteral("DELETE FROM ZNOTEBODY WHERE ZOWNER IN (SELECT k FROM temp.qn_keys) OR Z_PK IN "
                           "(SELECT ZBODY FROM ZNOTE WHERE Z_PK IN (SELECT k FROM temp.qn_keys))"),
            QStringLiteral("DELETE FROM ZNOTE WHERE Z_PK IN (SELECT k FROM temp.qn_keys)"),
        };
        return p;
    }
    // Having note data is what tells a note from the other objects in the table. Notes marked for
    // deletion count here too, although searchNote does not list them.
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE ZNOTEDATA IS NOT NULL");
    // Besides listing files, this call creates and fills the two temp tables that the statements
    // below rely on.
    p.files = [session](Store& s, QStringList& out) {
        return collectAttachmentFiles(session, s,
                                      QStringLiteral("SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE ZNOTE IN (SELECT k FROM temp.qn_keys)"), out);
    };
    // Note data goes first, since its subquery looks up ZNOTEDATA in the note rows. Notes,
    // attachments, media and previews live in one table, so a single DELETE covers them all.
    p.statements = {
        QStringLiteral("DELETE FROM ZICNOTEDATA WHERE ZNOTE IN (SELECT k FROM temp.qn_keys) OR Z_PK IN "
                       "(SELECT ZNOTEDATA FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (SELECT k FROM temp.qn_keys))"),
        QStringLiteral("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (SELECT k FROM temp.qn_keys) OR Z_PK IN (SELECT k FROM temp.qn_att) "
                       "OR Z_PK IN (SELECT k FROM temp.qn_objs)"),
        QStringLiteral("DROP TABLE temp.qn_att"),
        QStringLiteral("DROP TABLE temp.qn_objs"),
    };
    return p;
}

// Plan for attachments alone: the keys go straight into qn_att, and the note's own row and its
// ZICNOTEDATA stay. The allKeys filter is the one kAttachmentSelect uses, so both cover the same
// rows.
Plan attachmentPlan(QNBackupSession* session, Store&)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE ZNOTE IS NOT NULL AND ZTYPEUTI IS NOT NULL");
    p.files = [session](Store& s, QStringList& out) {
        return collectAttachmentFiles(session, s, QStringLiteral("SELECT k FROM temp.qn_keys"), out);
    };
    p.statements = {
        QStringLiteral("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (SELECT k FROM temp.qn_att) OR Z_PK IN (SELECT k FROM temp.qn_objs)"),
        QStringLiteral("DROP TABLE temp.qn_att"),
        QStringLiteral("DROP TABLE temp.qn_objs"),
    };
    return p;
}

// Turns the older store's HTML bodies into text. Line-ending tags have to become newlines before
// the general pattern strips every tag.
QString plainText(QString html)
{
    static const QRegularExpression breaks(QStringLiteral("<(br|/div|/p)[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    html.replace(breaks, QStringLiteral("\n"));
    html.remove(tags);
    // Entities are decoded after the tags are gone, so "&lt;b&gt;" survives as the visible text
    // "<b>". "&amp;" has to be last: "&amp;lt;" then yields "&lt;", where decoding it first would
    // end in "<".
    html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html.trimmed();
}

}  // namespace

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchNote()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    RecordList out;
    Store* store = noteStore(session);
    QHash<qint64, RecordList> parts;
    if (store && hasSchema(*store, QStringLiteral("nt"), {{"ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZNOTEDATA", "ZNOTE", "ZMEDIA", "ZATTACHMENT", "ZIDENTIFIER", "ZTYPEUTI"}},
                                                         {"ZICNOTEDATA", {"Z_PK", "ZNOTE", "ZDATA"}}}) &&
        attachments(session, *store, &cancelled_, &parts)) {
        QNSqliteDatabase& db = store->db;
        // Versions fill different ones of the numbered columns: the first filled counts.
        const QString title = coalesceColumns(db, kObjects, QStringLiteral("n"), {QStringLiteral("ZTITLE1"), QStringLiteral("ZTITLE")});
        const QString modified =
            coalesceColumns(db, kObjects, QStringLiteral("n"), {QStringLiteral("ZMODIFICATIONDATE1"), QStringLiteral("ZMODIFICATIONDATE")});
        const QString created = coalesceColumns(
            db, kObjects, QStringLiteral("n"), {QStringLiteral("ZCREATIONDATE3"), QStringLiteral("ZCREATIONDATE1"), QStringLiteral("ZCREATIONDATE")});
        auto st = db.prepare(QStringLiteral("SELECT n.Z_PK, %1, %2, %3, %4, d.ZDATA FROM ZICCLOUDSYNCINGOBJECT n "
                                            "LEFT JOIN ZICNOTEDATA d ON d.Z_PK = n.ZNOTEDATA WHERE n.ZNOTEDATA IS NOT NULL "
                                            "AND coalesce(%5, 0) = 0 ORDER BY 3 DESC, n.Z_PK")
                                 .arg(title, modified, created, columnOr(db, kObjects, QStringLiteral("n"), QStringLiteral("ZSNIPPET")),
                                      columnOr(db, kObjects, QStringLiteral("n"), QStringLiteral("ZMARKEDFORDELETION"))));
        RecordList records;
        while (st.step() && !isCancelled()) {
            const qint64 pk = st.int64(0);
            QVariantMap v{{QStringLiteral("groupTitle"), textOrNil(st, 1)},
                          {QStringLiteral("groupModifyDate"), dateOf(st, 2)},
                          {QStringLiteral("groupCreateDate"), dateOf(st, 3)},
                          {QStringLiteral("snippet"), textOrNil(st, 4)},
                          {QStringLiteral("noteText"), QNBackupFormats::noteBodyText(st.blob(5))},
                          {QStringLiteral("backupNoteParts"), QVariant::fromValue(parts.value(pk))}};
            records.append(QNBackupSession::makeRecord(QStringLiteral("nt"), *store, pk, std::move(v)));
        }
        out += wholeOrNothing(std::move(records), {st});
    }
    if (Store* old = oldNoteStore(session)) {
        auto st = old->db.prepare(QStringLiteral("SELECT n.Z_PK, n.ZTITLE, n.ZMODIFICATIONDATE, n.ZCREATIONDATE, n.ZSUMMARY, b.ZCONTENT "
                                                 "FROM ZNOTE n LEFT JOIN ZNOTEBODY b ON b.ZOWNER = n.Z_PK ORDER BY n.ZMODIFICATIONDATE DESC, n.Z_PK"));
        RecordList records;
        while (st.step() && !isCancelled()) {
            QVariantMap v{{QStringLiteral("groupTitle"), textOrNil(st, 1)},
                          {QStringLiteral("groupModifyDate"), dateOf(st, 2)},
                          {QStringLiteral("groupCreateDate"), dateOf(st, 3)},
                          {QStringLiteral("snippet"), textOrNil(st, 4)},
                          {QStringLiteral("noteText"), plainText(st.text(5))},
                          {QStringLiteral("backupNoteParts"), QVariant::fromValue(RecordList{})}};
            records.append(QNBackupSession::makeRecord(QStringLiteral("nt"), *old, st.int64(0), std::move(v)));
        }
        out += wholeOrNothing(std::move(records), {st});
    }
    return out;
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchNoteAttach()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    Store* store = noteStore(session);
    if (!store || !hasSchema(*store, QStringLiteral("ntAtt"), {{"ZICCLOUDSYNCINGOBJECT", {"Z_PK", "ZNOTE", "ZMEDIA", "ZATTACHMENT", "ZIDENTIFIER", "ZTYPEUTI"}}}))
        return {};
    return attachments(session, *store, &cancelled_, nullptr).value_or(RecordList{});
}

// Both stores go through one deleteIn call, and the lambda builds the plan that suits the store it
// is given.
bool QNSqliteBackupCleaner::delAllNote()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, allNoteStores(session), QStringLiteral("nt"), nullptr, [session](Store& s) { return notePlan(session, s); });
}

// An empty record list is turned into an empty store list, so neither database is opened.
// Otherwise both stores are passed, since the records may come from either.
bool QNSqliteBackupCleaner::delSomeNote(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : allNoteStores(session), QStringLiteral("nt"), &records,
                    [session](Store& s) { return notePlan(session, s); });
}

// Only the newer store is passed, as attachmentPlan relies on its table.
bool QNSqliteBackupCleaner::delAllNoteAttach()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(noteStore(session)), QStringLiteral("ntAtt"), nullptr, [session](Store& s) { return attachmentPlan(session, s); });
}

// The keys may name a parent attachment alone; collectAttachmentFiles adds its children.
bool QNSqliteBackupCleaner::delSomeNoteAttach(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : noteStore(session)), QStringLiteral("ntAtt"), &records,
                    [session](Store& s) { return attachmentPlan(session, s); });
}
