#include "frameworks/QNBackupCleaner/QNBackupKinds.h"
#include "frameworks/QNBackupCleaner/QNBinaryCookies.h"

#include <QSet>

// The browser's history ("Library/Safari/History.db"), cookies (the binary
// cookie file) and cache ("Cache.db" with its "fsCachedData" files). Each lives
// in the home domain on older systems and in the browser's app domain on newer;
// since iOS 17 each further profile keeps its history in
// "Library/Safari/Profiles/<id>/History.db".

using namespace QNBackupKinds;

namespace {

const QString kHome = QStringLiteral("HomeDomain");
const QString kSafari = QStringLiteral("AppDomain-com.apple.mobilesafari");
const QString kCookies = QStringLiteral("scook");
const QString kCookieID = QStringLiteral("cookieID");

QList<Store*> historyStores(QNBackupSession* s)
{
    QList<Store*> out;
    // The main profile's history, then every other profile's (iOS 17+).
    for (const QString& domain : {kHome, kSafari})
        out += databasesAt(s, {{domain, QStringLiteral("Library/Safari/History.db")}}) +
               databasesUnder(s, domain, QStringLiteral("Library/Safari/Profiles/"), QStringLiteral("/History.db"), 1);
    return out;
}

QList<Store*> cacheStores(QNBackupSession* s)
{
    const QString cache = QStringLiteral("Library/Caches/com.apple.mobilesafari/Cache.db");
    return databasesAt(s, {{kHome, cache}, {kSafari, cache}});
}

QList<Store*> cookieStores(QNBackupSession* s)
{
    QList<Store*> out;
    if (!s)
        return out;
    // Uses file() rather than database(): cookies are read and rewritten as raw bytes, not through
    // SQL.
    for (const QString& domain : {kHome, kSafari})
        if (Store* st = s->file(domain, QStringLiteral("Library/Cookies/Cookies.binarycookies")))
            out.append(st);
    return out;
}

Plan historyPlan(Store& store)
{
    QNSqliteDatabase& db = store.db;
    Plan p;
    p.allKeys = QStringLiteral("SELECT id FROM history_items");
    p.statements = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_visits(k INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.qn_visits"),
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_visits SELECT id FROM history_visits WHERE history_item IN (SELECT k FROM temp.qn_keys)"),
    };
    // The browser tells its other devices what was cleared through tombstones.
    // Ours name the visits' moments, not their address, which would keep the
    // deleted link in the backup.
    if (db.columnExists(QStringLiteral("history_tombstones"), QStringLiteral("start_time")) &&
        db.columnExists(QStringLiteral("history_tombstones"), QStringLiteral("end_time")))
        p.statements << QStringLiteral("INSERT INTO history_tombstones (start_time, end_time) SELECT visit_time, visit_time FROM history_visits "
                                       "WHERE id IN (SELECT k FROM temp.qn_visits)");
    // Redirects that other visits point at.
    p.statements << QStringLiteral("UPDATE history_visits SET redirect_source = NULL WHERE redirect_source IN (SELECT k FROM temp.qn_visits)")
                 << QStringLiteral("UPDATE history_visits SET redirect_destination = NULL WHERE redirect_destination IN (SELECT k FROM temp.qn_visits)")
                 << QStringLiteral("DELETE FROM history_visits WHERE id IN (SELECT k FROM temp.qn_visits)");
    if (db.columnExists(QStringLiteral("history_items_to_tags"), QStringLiteral("history_item")))
        p.statements << QStringLiteral("DELETE FROM history_items_to_tags WHERE history_item IN (SELECT k FROM temp.qn_keys)");
    p.statements << QStringLiteral("DELETE FROM history_items WHERE id IN (SELECT k FROM temp.qn_keys)") << QStringLiteral("DROP TABLE temp.qn_visits");
    return p;
}

// Removes the two dependent tables' rows before the response rows, all by entry_ID, and names the
// body files that belong to those entries.
Plan cachePlan(QNBackupSession* session, Store& store)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT entry_ID FROM cfurl_cache_response");
    p.statements = {
        QStringLiteral("DELETE FROM cfurl_cache_blob_data WHERE entry_ID IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM cfurl_cache_receiver_data WHERE entry_ID IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM cfurl_cache_response WHERE entry_ID IN (SELECT k FROM temp.qn_keys)"),
    };
    // Drops the last path part and adds the body folder:
    // "Library/Caches/com.apple.mobilesafari/Cache.db" becomes
    // "Library/Caches/com.apple.mobilesafari/fsCachedData/".
    const QString folder = store.entry.relativePath.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/fsCachedData/");
    const QString domain = store.entry.domain;
    // Reads receiver rows that the statements above delete, so it has to run before them and after
    // temp.qn_keys is filled. Folder and domain are captured by value, but session is a plain
    // pointer and must outlive the plan.
    p.files = [session, folder, domain](Store& s, QStringList& out) {
        // With isDataOnFS = 1, receiver_data is used as the name of a file in the folder; the cast
        // gives text even if the column holds a blob.
        auto st = s.db.prepare(QStringLiteral("SELECT CAST(receiver_data AS TEXT) FROM cfurl_cache_receiver_data WHERE isDataOnFS = 1 "
                                              "AND entry_ID IN (SELECT k FROM temp.qn_keys)"));
        // A statement that did not compile has failed() false and yields no rows, so without this
        // test it would pass for a cache with no body files.
        if (!st.isValid())
            return false;
        while (st.step()) {
            const QString name = st.text(0);
            // The name comes from the database and is joined to a path, so a name that is not a
            // plain component is passed over.
            if (!isPlainComponent(name))
                continue;
            // The result is the manifest's file ID, not the path. A body file that the manifest
            // does not list is ignored and does not fail the plan.
            if (const auto entry = session->manifest().find(domain, folder + name))
                out.append(entry->fileID);
        }
        return !st.failed();
    };
    return p;
}

// A null records pointer empties the cookie stores; a list removes just the cookies it names. The
// replaced bytes go to the session, store by store.
bool deleteCookies(QNBackupSession* session, const QList<Store*>& stores, const QNBackupCleaner::RecordList* records)
{
    // Tested before the stores, because delSomeSafariCookie() passes no stores for an empty list
    // and that call has to succeed.
    if (records && records->isEmpty())
        return true;
    if (!session || stores.isEmpty())
        return false;
    QHash<QString, QSet<QString>> chosen;
    if (records) {
        // Groups cookie identities by store, so each file is parsed and rewritten once however
        // many records point at it. Null records and other kinds are ignored, and duplicates
        // collapse in the set.
        for (const auto& r : *records)
            if (r && r->kind() == kCookies)
                chosen[r->stringValue(QNBackupSession::kStoreID)].insert(r->stringValue(kCookieID));
        // Checks that the stores named by the records exist before the first edit, so a record
        // from an unknown store fails the call with nothing replaced.
        for (auto it = chosen.constBegin(); it != chosen.constEnd(); ++it) {
            bool found = false;
            for (Store* s : stores)
                found = found || s->id == it.key();
            if (!found)
                return false;
        }
    }
    for (Store* s : stores) {
        // A store without chosen cookies is neither parsed nor rewritten.
        if (records && !chosen.contains(s->id))
            continue;
        auto file = QNBinaryCookies::parse(s->bytes);
        if (!file)
            return false;
        for (auto& page : file->pages) {
            // Pages are emptied but kept in the file's page list.
            if (!records) {
                page.clear();
                continue;
            }
            const QSet<QString>& ids = chosen[s->id];
            // Matches by identity, not by the running index of the search, so cookies that share
            // an identity in this store are removed together.
            page.removeIf([&ids](const QNBinaryCookies::Cookie& c) { return ids.contains(QNBinaryCookies::identity(c)); });
        }
        session->replaceBytes(*s, QNBinaryCookies::serialize(*file));
    }
    return true;
}

}  // namespace

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchSafariHistory()
{
    std::lock_guard lock(mutex_);
    RecordList out;
    for (Store* store : historyStores(backupSession())) {
        if (!hasSchema(*store, QStringLiteral("shis"), {{"history_items", {"id", "url"}}, {"history_visits", {"id", "history_item", "visit_time"}}}))
            continue;
        QNSqliteDatabase& db = store->db;
        auto st = db.prepare(QStringLiteral(
            "SELECT i.id, i.url, %1, (SELECT %2 FROM history_visits v WHERE v.history_item = i.id ORDER BY visit_time DESC LIMIT 1), "
            "(SELECT max(visit_time) FROM history_visits v WHERE v.history_item = i.id) AS last FROM history_items i ORDER BY last DESC, i.id")
                                 .arg(columnOr(db, QStringLiteral("history_items"), QStringLiteral("i"), QStringLiteral("visit_count")),
                                      columnOr(db, QStringLiteral("history_visits"), QStringLiteral("v"), QStringLiteral("title"))));
        RecordList records;
        while (st.step() && !isCancelled()) {
            QVariantMap v{{QStringLiteral("url"), textOrNil(st, 1)},
                          {QStringLiteral("visitCount"), st.int64(2)},
                          {QStringLiteral("title"), textOrNil(st, 3)},
                          {QStringLiteral("visitTime"), dateOf(st, 4)}};
            records.append(QNBackupSession::makeRecord(QStringLiteral("shis"), *store, st.int64(0), std::move(v)));
        }
        out += wholeOrNothing(std::move(records), {st});
    }
    return out;
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchSafariCache()
{
    std::lock_guard lock(mutex_);
    RecordList out;
    for (Store* store : cacheStores(backupSession())) {
        // The LEFT JOIN keeps responses that have no receiver row.
        auto st = store->db.prepare(QStringLiteral(
            "SELECT r.entry_ID, r.request_key, r.time_stamp, d.isDataOnFS FROM cfurl_cache_response r "
            "LEFT JOIN cfurl_cache_receiver_data d ON d.entry_ID = r.entry_ID ORDER BY r.time_stamp, r.entry_ID"));
        RecordList records;
        while (st.step() && !isCancelled()) {
            // For a response without a receiver row column 3 is NULL, which int64() reads as 0, so
            // isDataOnFS becomes false.
            QVariantMap v{{QStringLiteral("url"), textOrNil(st, 1)},
                          {QStringLiteral("timeStamp"), textOrNil(st, 2)},
                          {QStringLiteral("isDataOnFS"), st.int64(3) != 0}};
            records.append(QNBackupSession::makeRecord(QStringLiteral("cach"), *store, st.int64(0), std::move(v)));
        }
        out += wholeOrNothing(std::move(records), {st});
    }
    return out;
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchSafariCookie()
{
    std::lock_guard lock(mutex_);
    RecordList out;
    for (Store* store : cookieStores(backupSession())) {
        const auto file = QNBinaryCookies::parse(store->bytes);
        // An unreadable cookie file is skipped here and the other store is still searched, whereas
        // deleteCookies() returns false for it.
        if (!file)
            continue;
        // Runs on across pages and restarts for each store: pages of 3 and 2 cookies give 0 to 4.
        // Deletion relies on cookieID instead.
        qint64 index = 0;
        for (const auto& page : file->pages) {
            for (const auto& c : page) {
                QVariantMap v{{QStringLiteral("domain"), c.domain},
                              {QStringLiteral("name"), c.name},
                              {QStringLiteral("path"), c.path},
                              {QStringLiteral("value"), c.value},
                              {QStringLiteral("expiresDate"), QNBackupFormats::dateText(c.expires)},
                              {QStringLiteral("createDate"), QNBackupFormats::dateText(c.created)},
                              {kCookieID, QNBinaryCookies::identity(c)}};
                out.append(QNBackupSession::makeRecord(kCookies, *store, index++, std::move(v)));
            }
        }
    }
    return out;
}

bool QNSqliteBackupCleaner::delAllSafariHistory()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    // The null records pointer asks for all rows, whose keys come from the plan's allKeys query.
    return deleteIn(session, historyStores(session), QStringLiteral("shis"), nullptr, historyPlan);
}

bool QNSqliteBackupCleaner::delSomeSafariHistory(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    // An empty selection avoids looking up, and so opening, any history store.
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : historyStores(session), QStringLiteral("shis"), &records, historyPlan);
}

bool QNSqliteBackupCleaner::delAllSafariCache()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    // The lambda supplies the session that cachePlan needs beyond the store, to find body files in
    // the manifest.
    return deleteIn(session, cacheStores(session), QStringLiteral("cach"), nullptr, [session](Store& s) { return cachePlan(session, s); });
}

bool QNSqliteBackupCleaner::delSomeSafariCache(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : cacheStores(session), QStringLiteral("cach"), &records,
                    [session](Store& s) { return cachePlan(session, s); });
}

bool QNSqliteBackupCleaner::delAllSafariCookie()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    // Null here means all cookies, while an empty list in delSomeSafariCookie() means none.
    return deleteCookies(session, cookieStores(session), nullptr);
}

bool QNSqliteBackupCleaner::delSomeSafariCookie(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteCookies(session, records.isEmpty() ? QList<Store*>{} : cookieStores(session), &records);
}
