#pragma once

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "tests/support/QtGTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace phototest {

// Dates are shown in local time: every test of this folder runs five hours
// east of UTC, so a UTC date and a local one differ (also by a day).
inline const bool kZoneSet = [] {
    setenv("TZ", "XST-5", 1);
    tzset();
    return true;
}();

// The names of tests/hostile-names.txt, decoded.
inline QStringList hostileNames()
{
    QFile file(QStringLiteral(KESTRINE_HOSTILE_NAMES));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << KESTRINE_HOSTILE_NAMES;
    QStringList names;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.startsWith('#') || line.isEmpty())
            continue;
        QString name = QString::fromUtf8(line);
        if (name == QLatin1String("<EMPTY>"))
            name.clear();
        name.replace(QLatin1String("<LONG>"), QString(300, QLatin1Char('a')));
        name.replace(QLatin1String("\\0"), QString(QChar(0)));
        name.replace(QLatin1String("\\n"), QLatin1String("\n"));
        name.replace(QLatin1String("\\t"), QLatin1String("\t"));
        names << name;
    }
    return names;
}

// Every row of every table (the -wal included), as text: two libraries with
// the same dump hold the same data.
inline QStringList dump(const QString& path)
{
    // Read a copy, so that the file under test is left exactly as it is.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("dump.sqlite"));
    QFile::copy(path, copy);
    if (QFile::exists(path + QStringLiteral("-wal")))
        QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    QNSqliteDatabase db;
    if (!db.open(copy, QNSqliteDatabase::Mode::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QStringList tables;
    auto names = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (names.step())
        tables << names.text(0);
    QStringList rows;
    for (const QString& table : tables) {
        auto st = db.prepare(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1, 2").arg(table));
        while (st.step()) {
            QStringList cells{table};
            for (int c = 0; c < st.columnCount(); ++c)
                cells << (st.isNull(c) ? QStringLiteral("NULL") : st.value(c).toString());
            rows << cells.join(QLatin1Char('|'));
        }
    }
    auto schema = db.prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    while (schema.step())
        rows << QStringLiteral("schema|%1|%2|%3").arg(schema.text(0), schema.text(1), schema.text(2));
    return rows;
}

// One integer answer of a query on a copy of the library (the -wal included).
inline qint64 count(const QString& path, const QString& sql)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("count.sqlite"));
    QFile::copy(path, copy);
    if (QFile::exists(path + QStringLiteral("-wal")))
        QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    QNSqliteDatabase db;
    if (!db.open(copy, QNSqliteDatabase::Mode::ReadOnly))
        return -1;
    auto st = db.prepare(sql);
    return st.step() ? st.int64(0) : -1;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace phototest
