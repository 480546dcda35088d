#pragma once

#include <QFile>
#include <QStringList>

// The names of tests/hostile-names.txt, decoded: "\0" a NUL, "\n" a newline,
// "\t" a tab, <EMPTY> the empty text, <LONG> 300 "a" characters. The test
// target defines KESTRINE_HOSTILE_NAMES as the file's path.
inline QStringList hostileNames() {
    QFile file(QStringLiteral(KESTRINE_HOSTILE_NAMES));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    const QString longName(300, QLatin1Char('a'));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (raw.startsWith('#') || raw.isEmpty())
            continue;
        QString name = QString::fromUtf8(raw);
        if (name == QLatin1String("<EMPTY>"))
            name.clear();
        name.replace(QLatin1String("<LONG>"), longName);
        name.replace(QLatin1String("\\0"), QString(QChar(0)));
        name.replace(QLatin1String("\\n"), QStringLiteral("\n"));
        name.replace(QLatin1String("\\t"), QStringLiteral("\t"));
        names.append(name);
    }
    return names;
}
