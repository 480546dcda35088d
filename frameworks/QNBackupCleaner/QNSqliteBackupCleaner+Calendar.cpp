#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

// Calendar events (HomeDomain "Library/Calendar/Calendar.sqlitedb", which held
// the reminders too before iOS 13), reminders of iOS 13 and later (stores of
// their own, "Container_v1/Stores/*.sqlite" under HomeDomain "Library/Reminders/"
// and, since iOS 17, in the reminders group domain) and the call history
// (HomeDomain "Library/CallHistoryDB/CallHistory.storedata", numbers also in
// ZHANDLE rows joined to the calls).

#include <QRegularExpression>

using namespace QNBackupKinds;

namespace {

const QString kHome = QStringLiteral("HomeDomain");

const QString kRemindersGroup = QStringLiteral("AppDomainGroup-group.com.apple.reminders");
const QString kStoresFolder = QStringLiteral("Container_v1/Stores/");

QList<Store*> reminderStores(QNBackupSession* s)
{
    return databasesUnder(s, kHome, QStringLiteral("Library/Reminders/") + kStoresFolder, QStringLiteral(".sqlite"), 0) +
           databasesUnder(s, kRemindersGroup, kStoresFolder, QStringLiteral(".sqlite"), 0);
}

bool isReminderStore(const Store& store)
{
    return store.entry.relativePath.contains(kStoresFolder);
}

QList<Store*> calendarStores(QNBackupSession* s)
{
    QList<Store*> out = reminderStores(s);
    if (Store* c = s ? s->database(kHome, QStringLiteral("Library/Calendar/Calendar.sqlitedb")) : nullptr)
        out.prepend(c);
    return out;
}

// Names of tables and columns read from a store's schema are used in SQL only
// when they have the shape the device gives them.
bool isCoreDataName(const QString& name)
{
    static const QRegularExpression shape(QStringLiteral("^Z_?[A-Z0-9_]+$"));
    return shape.match(name).hasMatch();
}

QStringList tablesWithColumn(QNSqliteDatabase& db, const QString& column)
{
    QStringList out;
    auto st = db.prepare(QStringLiteral("SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND EXISTS "
                                        "(SELECT 1 FROM pragma_table_info(m.name) c WHERE c.name = ?1) ORDER BY m.name"));
    st.bind(1, column);
    while (st.step())
        if (isCoreDataName(st.text(0)))
            out.append(st.text(0));
    return out;
}

// The reminders' entity in the single-table layout (before iOS 16), or -1.
qint64 reminderEntity(QNSqliteDatabase& db)
{
    auto st = db.prepare(QStringLiteral("SELECT Z_ENT FROM Z_PRIMARYKEY WHERE Z_NAME = 'REMCDReminder'"));
    return st.step() ? st.int64(0) : -1;
}

// Where a reminders store keeps its reminders: {table, condition}.
std::optional<std::pair<QString, QString>> reminderRows(QNSqliteDatabase& db)
{
    if (db.tableExists(QStringLiteral("ZREMCDREMINDER")))
        return std::pair{QStringLiteral("ZREMCDREMINDER"), QStringLiteral("1")};
    const qint64 entity = db.tableExists(QStringLiteral("ZREMCDOBJECT")) ? reminderEntity(db) : -1;
    if (entity >= 0)
        return std::pair{QStringLiteral("ZREMCDOBJECT"), QStringLiteral("Z_ENT = %1").arg(entity)};
    return std::nullopt;
}

Plan reminderPlan(Store& store)
{
    QNSqliteDatabase& db = store.db;
    Plan p;
    const auto rows = reminderRows(db);
    if (!rows) {
        p.allKeys = QStringLiteral("SELECT NULL WHERE 0");
        return p;
    }
    p.allKeys = QStringLiteral("SELECT Z_PK FROM %1 WHERE %2").arg(rows->first, rows->second);
    // Alarms, triggers, hashtags and assignments point at their reminder.
    for (const QString& table : tablesWithColumn(db, QStringLiteral("ZREMINDER")))
        p.statements << QStringLiteral("DELETE FROM %1 WHERE ZREMINDER IN (SELECT k FROM temp.qn_keys)").arg(table);
    p.statements << QStringLiteral("DELETE FROM %1 WHERE Z_PK IN (SELECT k FROM temp.qn_keys)").arg(rows->first);
    return p;
}

Plan eventPlan(Store& store)
{
    QNSqliteDatabase& db = store.db;
    const auto has = [&db](const char* table, const char* column) {
        return db.columnExists(QString::fromLatin1(table), QString::fromLatin1(column));
    };
    Plan p;
    p.allKeys = QStringLiteral("SELECT ROWID FROM CalendarItem");
    p.statements = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_people(k INTEGER PRIMARY KEY)"),
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_files(k INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.qn_people"),
        QStringLiteral("DELETE FROM temp.qn_files"),
    };
    // Detached occurrences of a recurring event go with it.
    if (has("CalendarItem", "orig_item_id"))
        p.statements << QStringLiteral("INSERT OR IGNORE INTO temp.qn_keys SELECT ROWID FROM CalendarItem WHERE orig_item_id IN (SELECT k FROM temp.qn_keys)");
    if (has("Location", "item_owner_id") && has("CalendarItem", "location_id"))
        p.statements << QStringLiteral("DELETE FROM Location WHERE item_owner_id IN (SELECT k FROM temp.qn_keys) OR ROWID IN "
                                       "(SELECT location_id FROM CalendarItem WHERE ROWID IN (SELECT k FROM temp.qn_keys))");
    if (has("Alarm", "calendaritem_owner_id"))
        p.statements << QStringLiteral("DELETE FROM Alarm WHERE calendaritem_owner_id IN (SELECT k FROM temp.qn_keys)");
    // Guests with their names and addresses (in Identity rows nothing else uses).
    if (has("Participant", "owner_id")) {
        if (has("Participant", "identity_id"))
            p.statements << QStringLiteral("INSERT OR IGNORE INTO temp.qn_people SELECT identity_id FROM Participant "
                                           "WHERE owner_id IN (SELECT k FROM temp.qn_keys) AND identity_id IS NOT NULL");
        p.statements << QStringLiteral("DELETE FROM Participant WHERE owner_id IN (SELECT k FROM temp.qn_keys)");
    }
    if (db.tableExists(QStringLiteral("Identity"))) {
        if (has("Participant", "identity_id"))
            p.statements << QStringLiteral("DELETE FROM temp.qn_people WHERE k IN (SELECT identity_id FROM Participant WHERE identity_id IS NOT NULL)");
        if (has("Calendar", "owner_identity_id"))
            p.statements << QStringLiteral("DELETE FROM temp.qn_people WHERE k IN (SELECT owner_identity_id FROM Calendar WHERE owner_identity_id IS NOT NULL)");
        if (has("Sharee", "identity_id"))
            p.statements << QStringLiteral("DELETE FROM temp.qn_people WHERE k IN (SELECT identity_id FROM Sharee WHERE identity_id IS NOT NULL)");
        p.statements << QStringLiteral("DELETE FROM Identity WHERE ROWID IN (SELECT k FROM temp.qn_people)");
    }
    // Attached files' rows (name, size) when no other event has them.
    if (has("Attachment", "owner_id")) {
        if (has("Attachment", "file_id"))
            p.statements << QStringLiteral("INSERT OR IGNORE INTO temp.qn_files SELECT file_id FROM Attachment WHERE owner_id IN (SELECT k FROM temp.qn_keys) "
                                           "AND file_id IS NOT NULL");
        p.statements << QStringLiteral("DELETE FROM Attachment WHERE owner_id IN (SELECT k FROM temp.qn_keys)");
        if (has("Attachment", "file_id") && db.tableExists(QStringLiteral("AttachmentFile")))
            p.statements << QStringLiteral("DELETE FROM AttachmentFile WHERE ROWID IN (SELECT k FROM temp.qn_files) AND ROWID NOT IN "
                                           "(SELECT file_id FROM Attachment WHERE file_id IS NOT NULL)");
    }
    // Repeat rules and left-out dates.
    for (const char* table : {"Recurrence", "ExceptionDate"})
        if (has(table, "owner_id"))
            p.statements << QStringLiteral("DELETE FROM %1 WHERE owner_id IN (SELECT k FROM temp.qn_keys)").arg(QString::fromLatin1(table));
    p.statements << QStringLiteral("DELETE FROM CalendarItem WHERE ROWID IN (SELECT k FROM temp.qn_keys)")
                 << QStringLiteral("DROP TABLE temp.qn_people") << QStringLiteral("DROP TABLE temp.qn_files");
    return p;
}

Plan calendarPlan(Store& store)
{
    return isReminderStore(store) ? reminderPlan(store) : eventPlan(store);
}

// The join of calls and their numbers' ZHANDLE rows, as this version names
// it: {table, call column, handle column}.
std::optional<std::tuple<QString, QString, QString>> callHandleJoin(QNSqliteDatabase& db)
{
    if (!db.tableExists(QStringLiteral("ZHANDLE")))
        return std::nullopt;
    static const QRegularExpression join(QStringLiteral("^Z_[0-9]+REMOTEPARTICIPANTHANDLES$"));
    static const QRegularExpression calls(QStringLiteral("^Z_[0-9]+REMOTEPARTICIPANTCALLS$"));
    auto tables = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (tables.step()) {
        const QString table = tables.text(0);
        if (!join.match(table).hasMatch())
            continue;
        QString callColumn, handleColumn;
        auto columns = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
        columns.bind(1, table);
        while (columns.step()) {
            const QString c = columns.text(0);
            if (calls.match(c).hasMatch())
                callColumn = c;
            else if (join.match(c).hasMatch())
                handleColumn = c;
        }
        if (!callColumn.isEmpty() && !handleColumn.isEmpty())
            return std::tuple{table, callColumn, handleColumn};
    }
    return std::nullopt;
}

Store* callStore(QNBackupSession* s)
{
    return s ? s->database(kHome, QStringLiteral("Library/CallHistoryDB/CallHistory.storedata")) : nullptr;
}

Plan callPlan(Store& store)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZCALLRECORD");
    const auto join = callHandleJoin(store.db);
    if (join) {
        const auto& [table, calls, handles] = *join;
        // The numbers of the calls, where no remaining call has them.
        p.statements << QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_handles(k INTEGER PRIMARY KEY)") << QStringLiteral("DELETE FROM temp.qn_handles")
                     << QStringLiteral("INSERT OR IGNORE INTO temp.qn_handles SELECT %3 FROM %1 WHERE %2 IN (SELECT k FROM temp.qn_keys)").arg(table, calls, handles)
                     << QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT k FROM temp.qn_keys)").arg(table, calls);
    }
    p.statements << QStringLiteral("DELETE FROM ZCALLRECORD WHERE Z_PK IN (SELECT k FROM temp.qn_keys)");
    if (join) {
        const auto& [table, calls, handles] = *join;
        p.statements << QStringLiteral("DELETE FROM ZHANDLE WHERE Z_PK IN (SELECT k FROM temp.qn_handles) AND Z_PK NOT IN (SELECT %2 FROM %1 WHERE %2 IS NOT NULL)")
                            .arg(table, handles)
                     << QStringLiteral("DROP TABLE temp.qn_handles");
    }
    return p;
}

}  // namespace

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchCalendar()
{
    std::lock_guard lock(mutex_);
    RecordList out;
    for (Store* store : calendarStores(backupSession())) {
        QNSqliteDatabase& db = store->db;
        QNSqliteDatabase::Statement st;
        if (!isReminderStore(*store)) {
            if (!hasSchema(*store, QStringLiteral("cal_rmder"), {{"CalendarItem", {"ROWID", "summary", "start_date"}}}))
                continue;
            const bool places = db.tableExists(QStringLiteral("Location")) && db.columnExists(QStringLiteral("CalendarItem"), QStringLiteral("location_id"));
            const bool calendars = db.tableExists(QStringLiteral("Calendar")) && db.columnExists(QStringLiteral("CalendarItem"), QStringLiteral("calendar_id"));
            const auto item = [&db](const char* column) {
                return columnOr(db, QStringLiteral("CalendarItem"), QStringLiteral("ci"), QString::fromLatin1(column));
            };
            st = db.prepare(QStringLiteral("SELECT ci.ROWID, ci.summary, %1, ci.start_date, %2, %3, %4, %5, %6, %7 FROM CalendarItem ci %8%9"
                                           "ORDER BY coalesce(ci.start_date, %3), ci.ROWID")
                                .arg(item("description"), item("end_date"), item("due_date"), item("entity_type"),
                                     places ? columnOr(db, QStringLiteral("Location"), QStringLiteral("l"), QStringLiteral("title")) : QStringLiteral("NULL"),
                                     places ? columnOr(db, QStringLiteral("Location"), QStringLiteral("l"), QStringLiteral("address")) : QStringLiteral("NULL"),
                                     calendars ? columnOr(db, QStringLiteral("Calendar"), QStringLiteral("c"), QStringLiteral("title")) : QStringLiteral("NULL"),
                                     places ? QStringLiteral("LEFT JOIN Location l ON l.ROWID = ci.location_id ") : QString(),
                                     calendars ? QStringLiteral("LEFT JOIN Calendar c ON c.ROWID = ci.calendar_id ") : QString()));
        } else {
            const auto rows = reminderRows(db);
            if (!rows) {
                qWarning("backup cleaner: cal_rmder: %s keeps no reminders table; nothing read from it", qPrintable(store->id));
                continue;
            }
            const QString& table = rows->first;
            const auto col = [&db, &table](const char* column) { return columnOr(db, table, QStringLiteral("r"), QString::fromLatin1(column)); };
            // The list's name, in its own table (iOS 16+) or among the objects.
            const QString lists = db.tableExists(QStringLiteral("ZREMCDBASELIST")) ? QStringLiteral("ZREMCDBASELIST") : table;
            const QString listName = db.columnExists(table, QStringLiteral("ZLIST")) && db.columnExists(lists, QStringLiteral("ZNAME"))
                                         ? QStringLiteral("(SELECT l.ZNAME FROM %1 l WHERE l.Z_PK = r.ZLIST)").arg(lists)
                                         : QStringLiteral("NULL");
            st = db.prepare(QStringLiteral("SELECT r.Z_PK, %1, %2, NULL, NULL, %3, 3, NULL, NULL, %4 FROM %5 r WHERE %6 ORDER BY %3, r.Z_PK")
                                .arg(coalesceColumns(db, table, QStringLiteral("r"), {QStringLiteral("ZTITLE1"), QStringLiteral("ZTITLE")}), col("ZNOTES"),
                                     col("ZDUEDATE"), listName, table, rows->second));
        }
        RecordList records;
        while (st.step() && !isCancelled()) {
            const bool reminder = st.int64(6) == 3;
            QVariantMap v{{QStringLiteral("summary"), textOrNil(st, 1)},
                          {QStringLiteral("title"), textOrNil(st, 2)},
                          {QStringLiteral("location"), textOrNil(st, 7)},
                          {QStringLiteral("address"), textOrNil(st, 8)},
                          {QStringLiteral("startTime"), st.isNull(3) ? dateOf(st, 5) : dateOf(st, 3)},
                          {QStringLiteral("endTime"), dateOf(st, 4)},
                          {QStringLiteral("isReminder"), reminder},
                          {QStringLiteral("calendarName"), textOrNil(st, 9)}};
            records.append(QNBackupSession::makeRecord(QStringLiteral("cal_rmder"), *store, st.int64(0), std::move(v)));
        }
        out += wholeOrNothing(std::move(records), {st});
    }
    return out;
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchCallHistory()
{
    std::lock_guard lock(mutex_);
    Store* store = callStore(backupSession());
    if (!store || !hasSchema(*store, QStringLiteral("chis"), {{"ZCALLRECORD", {"Z_PK", "ZDATE"}}}))
        return {};
    QNSqliteDatabase& db = store->db;
    const auto col = [&db](const char* column) { return columnOr(db, QStringLiteral("ZCALLRECORD"), QStringLiteral("c"), QString::fromLatin1(column)); };
    // The number, or (calls that keep it only there) that of its first ZHANDLE row.
    QString number = col("ZADDRESS");
    if (const auto join = callHandleJoin(db); join && db.columnExists(QStringLiteral("ZHANDLE"), QStringLiteral("ZVALUE"))) {
        const auto& [table, calls, handles] = *join;
        number = QStringLiteral("coalesce(%1, (SELECT h.ZVALUE FROM %2 j JOIN ZHANDLE h ON h.Z_PK = j.%4 WHERE j.%3 = c.Z_PK LIMIT 1))")
                     .arg(number, table, calls, handles);
    }
    auto st = db.prepare(QStringLiteral("SELECT c.Z_PK, %1, c.ZDATE, %2, %3, %4, %5, %6 FROM ZCALLRECORD c ORDER BY c.ZDATE DESC, c.Z_PK")
                             .arg(number, col("ZDURATION"), col("ZORIGINATED"), col("ZANSWERED"), col("ZNAME"), col("ZSERVICE_PROVIDER")));
    RecordList out;
    while (st.step() && !isCancelled()) {
        const QString direction = st.int64(4) ? QStringLiteral("Outgoing")
                                  : st.int64(5) ? QStringLiteral("Incoming")
                                                : QStringLiteral("Missed");
        // The number is kept as bytes by the device; the panes decode it.
        QVariantMap v{{QStringLiteral("phoneNumber"), st.isNull(1) ? QVariant() : QVariant(st.blob(1))},
                      {QStringLiteral("timestamp"), dateOf(st, 2)},
                      {QStringLiteral("callInSeconds"), QVariant(qulonglong(qMax(0.0, st.real(3))))},
                      {QStringLiteral("callDirection"), direction},
                      {QStringLiteral("name"), textOrNil(st, 6)},
                      {QStringLiteral("serviceProvider"), textOrNil(st, 7)}};
        out.append(QNBackupSession::makeRecord(QStringLiteral("chis"), *store, st.int64(0), std::move(v)));
    }
    return wholeOrNothing(std::move(out), {st});
}

bool QNSqliteBackupCleaner::delAllCalendar()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, calendarStores(session), QStringLiteral("cal_rmder"), nullptr, calendarPlan);
}

bool QNSqliteBackupCleaner::delSomeCalendar(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, records.isEmpty() ? QList<Store*>{} : calendarStores(session), QStringLiteral("cal_rmder"), &records, calendarPlan);
}

bool QNSqliteBackupCleaner::delAllCallHistory()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(callStore(session)), QStringLiteral("chis"), nullptr, callPlan);
}

bool QNSqliteBackupCleaner::delSomeCallHistory(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : callStore(session)), QStringLiteral("chis"), &records, callPlan);
}
