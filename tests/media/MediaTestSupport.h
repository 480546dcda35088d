#pragma once

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>

namespace mediatest {

// Runs `f` on a thread of its own and answers its result: decoders refuse the
// main thread.
template <class F>
auto offMain(F f) {
    return std::async(std::launch::async, std::move(f)).get();
}

// The names of tests/hostile-names.txt with its escapes resolved.
inline QStringList hostileNames() {
    QFile file(QStringLiteral(KESTRINE_HOSTILE_NAMES));
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    const QString longPart(300, QLatin1Char('a'));
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.startsWith('#'))
            continue;
        if (line.isEmpty())
            continue;
        QString name = QString::fromUtf8(line);
        if (name == QLatin1String("<EMPTY>"))
            name.clear();
        name.replace(QLatin1String("<LONG>"), longPart);
        name.replace(QLatin1String("\\0"), QString(QChar(u'\0')));
        name.replace(QLatin1String("\\n"), QLatin1String("\n"));
        name.replace(QLatin1String("\\t"), QLatin1String("\t"));
        names.append(name);
    }
    return names;
}

// Every file and link below `root`, as paths relative to it.
inline QSet<QString> filesBelow(const QString& root) {
    QSet<QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(QDir(root).relativeFilePath(it.next()));
    return out;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An image of two colours split down the middle (left red, right blue) or,
// `vertical`, across (top red, bottom blue): its orientation can be checked.
inline QImage halves(int width, int height, bool vertical = false) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool first = vertical ? y < height / 2 : x < width / 2;
            image.setPixel(x, y, first ? qRgb(230, 20, 20) : qRgb(20, 20, 230));
        }
    return image;
}

inline bool reddish(QRgb c) { return qRed(c) > 150 && qBlue(c) < 110; }
inline bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 110; }

// Installs framework objects for one test and removes them after.
struct DefaultsGuard {
    ~DefaultsGuard() {
        QNPelmaraDelegate::setDefaultPelmaraDelegate(nullptr);
        QNBackupCleaner::setDefaultBackupCleaner(nullptr);
    }
};

}  // namespace mediatest
