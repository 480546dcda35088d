#pragma once

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"

#include <QString>

// Puts a view in place of `table` whose first row never comes: a count over
// an endless recursive query, as a hostile store might hold. A query over it
// does not end by itself (and holds no growing result while it runs).
inline bool makeTableEndless(const QString& databasePath, const QString& table)
{
    QNSqliteDatabase db;
    if (!db.create(databasePath))
        return false;
    const QString real = QStringLiteral("qn_real_") + table;
    // The old way of renaming: the store's own triggers and views are left as they are.
    return db.exec(QStringLiteral("PRAGMA legacy_alter_table = ON")) &&
           db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, real)) &&
           db.exec(QStringLiteral("CREATE VIEW %1 AS SELECT r.ROWID AS ROWID, r.* FROM %2 r WHERE "
                                  "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                  "SELECT count(*) FROM c) > 0")
                       .arg(table, real));
}

// The per-statement work budget of connections opened while it lives.
class ScopedWorkBudget {
public:
    explicit ScopedWorkBudget(qint64 steps) : before_(QNSqliteDatabase::defaultWorkBudget())
    {
        QNSqliteDatabase::setDefaultWorkBudget(steps);
    }
    ~ScopedWorkBudget() { QNSqliteDatabase::setDefaultWorkBudget(before_); }
    ScopedWorkBudget(const ScopedWorkBudget&) = delete;
    ScopedWorkBudget& operator=(const ScopedWorkBudget&) = delete;

private:
    qint64 before_;
};
