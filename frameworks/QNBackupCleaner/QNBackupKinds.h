#pragma once

// Helpers shared by the searches and deletions of the store families
// (QNSqliteBackupCleaner+Messages.cpp, +Safari.cpp, +Notes.cpp, +Calendar.cpp, +Chats.cpp).

#include "frameworks/QNBackupCleaner/QNBackupFormats.h"
#include "frameworks/QNBackupCleaner/QNBackupSession.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

#include <functional>
#include <initializer_list>

namespace QNBackupKinds {

using Store = QNBackupSession::Store;
using RecordList = QNBackupCleaner::RecordList;
using Plan = QNBackupSession::DeletePlan;

// Deletes the records of `kind` (every row when `records` is null) from
// `stores`. True when every store named by the records was found and edited;
// an empty selection is a success that changes nothing.
inline bool deleteIn(QNBackupSession* session, const QList<Store*>& stores, const QString& kind, const RecordList* records,
                     const std::function<Plan(Store&)>& plan)
{
    if (records && records->isEmpty())
        return true;
    if (!session)
        return false;
    if (!records) {
        if (stores.isEmpty())
            return false;
        bool ok = true;
        for (Store* s : stores)
            ok = session->deleteRows(*s, nullptr, plan(*s)) && ok;
        return ok;
    }
    const auto keys = QNBackupSession::keysByStore(*records, kind);
    bool ok = true;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        Store* store = nullptr;
        for (Store* s : stores)
            if (s->id == it.key())
                store = s;
        if (!store) {
            ok = false;
            continue;
        }
        ok = session->deleteRows(*store, &it.value(), plan(*store)) && ok;
    }
    return ok;
}

// The records read from one store, or none when one of its reads stopped on
// an error: a store damaged past its first pages fails part way, and answers
// as a store that does not open, not with the rows before the damage.
inline RecordList wholeOrNothing(RecordList records, std::initializer_list<std::reference_wrapper<const QNSqliteDatabase::Statement>> reads)
{
    for (const QNSqliteDatabase::Statement& st : reads)
        if (st.failed())
            return {};
    return records;
}

// The database stores found at these places (domain, relative path), in order.
inline QList<Store*> databasesAt(QNBackupSession* session, std::initializer_list<std::pair<QString, QString>> places)
{
    QList<Store*> out;
    if (session)
        for (const auto& [domain, path] : places)
            if (Store* st = session->database(domain, path))
                out.append(st);
    return out;
}

// The database stores of a domain under `folder` whose path ends with
// `suffix`, `depth` folders below it ("cores/private/<account>/kik.sqlite":
// depth 1).
inline QList<Store*> databasesUnder(QNBackupSession* session, const QString& domain, const QString& folder, const QString& suffix, int depth)
{
    QList<Store*> out;
    if (!session)
        return out;
    for (Store* st : session->databases(domain, suffix)) {
        const QString& rel = st->entry.relativePath;
        if (rel.startsWith(folder) && rel.mid(folder.size()).count(QLatin1Char('/')) == depth)
            out.append(st);
    }
    return out;
}

inline QList<Store*> storesOf(Store* store)
{
    return store ? QList<Store*>{store} : QList<Store*>{};
}

inline QString dateText(double macTime)
{
    return QNBackupFormats::dateText(QNBackupFormats::fromMacTime(macTime));
}

inline QString dateOf(const QNSqliteDatabase::Statement& st, int column)
{
    return st.isNull(column) ? QString() : dateText(st.real(column));
}

inline QVariant textOrNil(const QNSqliteDatabase::Statement& st, int column)
{
    return st.isNull(column) ? QVariant() : QVariant(st.text(column));
}

inline QVariant intOrNil(const QNSqliteDatabase::Statement& st, int column)
{
    return st.isNull(column) ? QVariant() : QVariant(st.int64(column));
}

inline bool looksLikeVideo(const QString& typeOrName)
{
    const QString t = typeOrName.toLower();
    return t.startsWith(QLatin1String("video/")) || t.contains(QLatin1String("movie")) || t.contains(QLatin1String("mpeg-4")) ||
           t.endsWith(QLatin1String(".mov")) || t.endsWith(QLatin1String(".mp4")) || t.endsWith(QLatin1String(".m4v"));
}

inline bool looksLikeImage(const QString& typeOrName)
{
    const QString t = typeOrName.toLower();
    return t.startsWith(QLatin1String("image/")) || t.contains(QLatin1String("jpeg")) || t.contains(QLatin1String("png")) ||
           t.contains(QLatin1String("heic")) || t.endsWith(QLatin1String(".jpg")) || t.endsWith(QLatin1String(".gif"));
}

// Collects the fileIDs that `sql` names by device path in `domain` (rows of one column).
inline bool collectDevicePaths(QNBackupSession* session, Store& store, const QString& sql, const QString& domain,
                               const std::function<QString(const QString&)>& toPath, QStringList& out)
{
    auto st = store.db.prepare(sql);
    if (!st.isValid())
        return false;
    while (st.step()) {
        const QString path = toPath ? toPath(st.text(0)) : st.text(0);
        if (path.isEmpty())
            continue;
        if (const auto entry = session->manifest().findDevicePath(domain, path))
            out.append(entry->fileID);
    }
    return !st.failed();
}

// "<alias>.<column>" when this store's version of the table has the column,
// else NULL: queries are built from the store's own schema, so a version
// without a column the kind can do without still answers its records.
inline QString columnOr(QNSqliteDatabase& db, const QString& table, const QString& alias, const QString& column)
{
    return db.columnExists(table, column) ? alias + QLatin1Char('.') + column : QStringLiteral("NULL");
}

// The first of `columns` this store's version of the table has, else NULL.
inline QString firstColumn(QNSqliteDatabase& db, const QString& table, const QString& alias, const QStringList& columns)
{
    for (const QString& c : columns)
        if (db.columnExists(table, c))
            return alias + QLatin1Char('.') + c;
    return QStringLiteral("NULL");
}

// coalesce() over those of `columns` the table has, in order (the first that
// exists is not always the one a version fills).
inline QString coalesceColumns(QNSqliteDatabase& db, const QString& table, const QString& alias, const QStringList& columns)
{
    QStringList present;
    for (const QString& c : columns)
        if (db.columnExists(table, c))
            present.append(alias + QLatin1Char('.') + c);
    if (present.isEmpty())
        return QStringLiteral("NULL");
    return present.size() == 1 ? present.first() : QStringLiteral("coalesce(%1)").arg(present.join(QStringLiteral(", ")));
}

// True when the store has every table and column the kind needs; otherwise
// says in the log what is missing, and the store answers nothing.
using SchemaNeeds = std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>>;
inline bool hasSchema(Store& store, const QString& kind, SchemaNeeds needs)
{
    for (const auto& [table, columns] : needs) {
        const QString t = QString::fromLatin1(table);
        if (!store.db.tableExists(t)) {
            qWarning("backup cleaner: %s: %s has no table %s; nothing read from it", qPrintable(kind), qPrintable(store.id), table);
            return false;
        }
        for (const char* column : columns) {
            if (!store.db.columnExists(t, QString::fromLatin1(column))) {
                qWarning("backup cleaner: %s: %s has no column %s.%s; nothing read from it", qPrintable(kind), qPrintable(store.id), table,
                         column);
                return false;
            }
        }
    }
    return true;
}

// A name from a database used as one path component: no separators, no dot names.
inline bool isPlainComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0)) && !name.contains(QLatin1Char('\\'));
}

}  // namespace QNBackupKinds
