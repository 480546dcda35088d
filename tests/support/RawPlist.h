#pragma once

#include <QByteArray>
#include <QList>

// Binary property list from raw object bytes, with 2-byte offsets and refs
// (every object but the last starts in the first 64 KB).
inline QByteArray rawPlist(const QList<QByteArray>& objects)
{
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray& o : objects) {
        table.append(static_cast<char>(out.size() >> 8));
        table.append(static_cast<char>(out.size() & 0xff));
        out.append(o);
    }
    const qsizetype tableAt = out.size();
    out.append(table);
    QByteArray trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 2;
    trailer[14] = static_cast<char>(objects.size() >> 8);
    trailer[15] = static_cast<char>(objects.size() & 0xff);
    for (int i = 0; i < 8; ++i)
        trailer[24 + i] = static_cast<char>((quint64(tableAt) >> (8 * (7 - i))) & 0xff);
    return out + trailer;
}

inline QByteArray ref2(int i)
{
    return QByteArray(1, static_cast<char>(i >> 8)) + QByteArray(1, static_cast<char>(i & 0xff));
}

// A few hundred bytes whose level i holds level i+1 twice: 2^60 values once
// shared references are expanded, as a parser without limits would.
inline QByteArray exponentialPlist()
{
    QList<QByteArray> levels;
    for (int i = 0; i < 60; ++i)
        levels.append(QByteArray("\xA2", 1) + ref2(i + 1) + ref2(i + 1));
    levels.append(QByteArray("\x09", 1));
    return rawPlist(levels);
}
