/*
 * Lists and deletes calendar items and call records held in two SQLite stores of the backup. Each
 * public method takes mutex_ first, because backupSession() can replace session_ and does no
 * locking of its own, then gets its store from that session. A search turns rows into records
 * through makeRecord and ends in wholeOrNothing; a deletion passes a plan of SQL to deleteIn, and
 * the plan's statements find their rows through the keys in temp.qn_keys. Nothing here calls
 * finish() on the session; finishClean() does that.
 */
#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

// Calendar events and reminders (HomeDomain "Library/Calendar/Calendar.sqlitedb")
// and the call history (HomeDomain "Library/CallHistoryDB/CallHistory.storedata").

using namespace QNBackupKinds;

namespace {

const QString kHome = QStringLiteral("HomeDomain");

// Passes a null session through as a null store, so callers can chain it onto backupSession() and
// test once.
Store* calendarStore(QNBackupSession* s)
{
    return s ? s->database(kHome, QStringLiteral("Library/Calendar/Calendar.sqlitedb")) : nullptr;
}

Store* callStore(QNBackupSession* s)
{
    return s ? s->database(kHome, QStringLiteral("Library/CallHistoryDB/CallHistory.storedata")) : nullptr;
}

// The order of the statements matters. The first widens the key list, so that keys {10} become
// {10, 11, 12} when items 11 and 12 have orig_item_id 10; it follows that link one level. The
// Location delete reads location_id from CalendarItem, so it must come before the items themselves
// go.
Plan calendarPlan(Store&)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT ROWID FROM CalendarItem");
    p.statements = {
        // Detached occurrences of a recurring event go with it.
        QStringLiteral("INSERT OR IGNORE INTO temp.qn_keys SELECT ROWID FROM CalendarItem WHERE orig_item_id IN (SELECT k FROM temp.qn_keys)"),
        QStringLiteral("DELETE FROM Location WHERE item_owner_id IN (SELECT k FROM temp.qn_keys) OR ROWID IN "
                       "(SELECT location_id FROM CalendarItem WHERE ROWID IN (SELECT k FROM temp.qn_keys))"),
        QStringLiteral("DELETE FROM CalendarItem WHERE ROWID IN (SELECT k FROM temp.qn_keys)"),
    };
    // Each statement is paired with the table it touches. They match on the keys alone and don't
    // read CalendarItem, so the item rows need not exist any more when they run. Alarm names its
    // owner column differently from the other three.
    p.optionalStatements = {
        {QStringLiteral("Alarm"), QStringLiteral("DELETE FROM Alarm WHERE calendaritem_owner_id IN (SELECT k FROM temp.qn_keys)")},
        // Guests (with their addresses), repeat rules and left-out dates.
        {QStringLiteral("Participant"), QStringLiteral("DELETE FROM Participant WHERE owner_id IN (SELECT k FROM temp.qn_keys)")},
        {QStringLiteral("Recurrence"), QStringLiteral("DELETE FROM Recurrence WHERE owner_id IN (SELECT k FROM temp.qn_keys)")},
        {QStringLiteral("ExceptionDate"), QStringLiteral("DELETE FROM ExceptionDate WHERE owner_id IN (SELECT k FROM temp.qn_keys)")},
    };
    return p;
}

Plan callPlan(Store&)
{
    Plan p;
    p.allKeys = QStringLiteral("SELECT Z_PK FROM ZCALLRECORD");
    p.statements = {QStringLiteral("DELETE FROM ZCALLRECORD WHERE Z_PK IN (SELECT k FROM temp.qn_keys)")};
    return p;
}

}  // namespace

// Events and reminders come from one query. The left joins keep items without a location or
// calendar, and joining on ROWID gives one row per item.
QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchCalendar()
{
    std::lock_guard lock(mutex_);
    Store* store = calendarStore(backupSession());
    if (!store)
        return {};
    auto st = store->db.prepare(QStringLiteral(
        "SELECT ci.ROWID, ci.summary, ci.description, ci.start_date, ci.end_date, ci.due_date, ci.entity_type, l.title, l.address, c.title "
        "FROM CalendarItem ci LEFT JOIN Location l ON l.ROWID = ci.location_id LEFT JOIN Calendar c ON c.ROWID = ci.calendar_id "
        "ORDER BY coalesce(ci.start_date, ci.due_date), ci.ROWID"));
    RecordList out;
    while (st.step() && !isCancelled()) {
        const bool reminder = st.int64(6) == 3;
        // The start falls back to due_date when start_date is null, as the query's sort order
        // does. The "title" entry carries the description column, not the summary.
        QVariantMap v{{QStringLiteral("summary"), textOrNil(st, 1)},
                      {QStringLiteral("title"), textOrNil(st, 2)},
                      {QStringLiteral("location"), textOrNil(st, 7)},
                      {QStringLiteral("address"), textOrNil(st, 8)},
                      {QStringLiteral("startTime"), st.isNull(3) ? dateOf(st, 5) : dateOf(st, 3)},
                      {QStringLiteral("endTime"), dateOf(st, 4)},
                      {QStringLiteral("isReminder"), reminder},
                      {QStringLiteral("calendarName"), textOrNil(st, 9)}};
        out.append(QNBackupSession::makeRecord(QStringLiteral("cal_rmder"), *store, st.int64(0), std::move(v)));
    }
    return wholeOrNothing(std::move(out), {st});
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchCallHistory()
{
    std::lock_guard lock(mutex_);
    Store* store = callStore(backupSession());
    if (!store)
        return {};
    auto st = store->db.prepare(QStringLiteral(
        "SELECT Z_PK, ZADDRESS, ZDATE, ZDURATION, ZORIGINATED, ZANSWERED, ZNAME, ZSERVICE_PROVIDER FROM ZCALLRECORD ORDER BY ZDATE DESC, Z_PK"));
    RecordList out;
    while (st.step() && !isCancelled()) {
        // ZORIGINATED is tested first, so an outgoing call nobody answered (1, 0) is "Outgoing",
        // not "Missed"; (0, 1) is "Incoming" and (0, 0) "Missed". Below, a negative duration is
        // raised to 0 before the unsigned conversion, and fractions are dropped: 61.9 becomes 61.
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

// The null records pointer, not an empty list, stands for the whole kind.
bool QNSqliteBackupCleaner::delAllCalendar()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(calendarStore(session)), QStringLiteral("cal_rmder"), nullptr, calendarPlan);
}

// An empty list leaves the store unopened and reaches deleteIn as a non-null pointer, which keeps
// it distinct from delAllCalendar().
bool QNSqliteBackupCleaner::delSomeCalendar(const RecordList& records)
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return deleteIn(session, storesOf(records.isEmpty() ? nullptr : calendarStore(session)), QStringLiteral("cal_rmder"), &records, calendarPlan);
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
