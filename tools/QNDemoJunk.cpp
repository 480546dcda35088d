#include "tools/QNDemoJunk.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

namespace {

QByteArray noise(qint64 size, quint32 seed) {
    QRandomGenerator rng(seed);
    QList<quint32> words((size + 3) / 4);
    rng.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

// An edited photo's rendering, as the photo cache keeps it.
QByteArray render(int seed) {
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1024, 768);
    g.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 120, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 47 + 80) % 360, 160, 120));
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QByteArray report(const QString& process, const QDateTime& when, int seed) {
    QByteArray text = QStringLiteral("{\"app_name\":\"%1\",\"timestamp\":\"%2\",\"bug_type\":\"%3\"}\n")
                          .arg(process, when.toString(Qt::ISODate))
                          .arg(298 + seed)
                          .toUtf8();
    text += "Incident Identifier: " + QByteArray::number(0x5eed0000 + seed, 16).toUpper() + "\n";
    text += "Process: " + process.toUtf8() + "\n";
    for (int i = 0; i < 40; ++i)
        text += "Thread " + QByteArray::number(i % 7) + ": 0x" + QByteArray::number(0x1000 * (i + seed), 16) + "\n";
    return text;
}

struct Writer {
    QString root;
    QString* error;
    bool ok = true;

    void file(const QString& relative, const QByteArray& bytes, const QDateTime& time) {
        if (!ok)
            return;
        const QString path = root + QLatin1Char('/') + relative;
        QFile f(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !f.open(QIODevice::WriteOnly) ||
            f.write(bytes) != bytes.size() || !f.flush() || !f.setFileTime(time, QFileDevice::FileModificationTime)) {
            ok = false;
            if (error)
                *error = QStringLiteral("cannot write %1").arg(path);
        }
    }
};

}  // namespace

namespace QNDemoJunk {

bool write(const QString& afcRoot, const QString& crashRoot, const QDateTime& base, QString* error) {
    constexpr qint64 kKB = 1024;
    const QDateTime t1 = base, t2 = base.addDays(76), t3 = base.addDays(182);
    Writer afc{afcRoot, error};

    // Downloads left half-done.
    afc.file(QStringLiteral("Downloads/podcast-episode-42.mp3.download"), noise(640 * kKB, 42), t3);
    afc.file(QStringLiteral("Downloads/downloads.28.sqlitedb"), noise(96 * kKB, 28), t3);
    afc.file(QStringLiteral("Downloads/asset-4F2A.partial"), noise(256 * kKB, 0x4f2a), t2);
    afc.file(QStringLiteral("Downloads/cache.tmp"), noise(12 * kKB, 7), t2);
    // User storage.
    afc.file(QStringLiteral("general_storage/cache-0001.tmp"), noise(128 * kKB, 1), t1);
    afc.file(QStringLiteral("general_storage/cache-0002.tmp"), noise(300 * kKB, 2), t2);
    afc.file(QStringLiteral("general_storage/cache.tmp"), noise(20 * kKB, 8), t1);
    afc.file(QStringLiteral("general_storage/Offline/cache.tmp"), noise(44 * kKB, 9), t3);
    // Photo caches: the rendering of another edited photo (the generator
    // writes the first one and its adjustments).
    afc.file(QStringLiteral("PhotoData/Mutations/DCIM/100APPLE/IMG_0005/Adjustments/FullSizeRender.jpg"), render(15), t2);
    // Files of a sync that failed.
    afc.file(QStringLiteral("iTunes_Control/Sync/Media/PendingSync-01.m4a"), noise(512 * kKB, 501), t2);
    afc.file(QStringLiteral("iTunes_Control/Sync/Media/PendingSync-02.m4a"), noise(384 * kKB, 502), t3);
    afc.file(QStringLiteral("iTunes_Control/Sync/Media/cache.tmp"), noise(8 * kKB, 503), t3);

    // More diagnostic reports, one with the name of a newer one.
    Writer crash{crashRoot, error};
    crash.file(QStringLiteral("Retired/JetsamEvent-2026-11-30-221503.ips"),
               report(QStringLiteral("JetsamEvent"), t2, 11), t2);
    crash.file(QStringLiteral("Retired/Skyline Weather-2026-08-02-070000.ips"),
               report(QStringLiteral("Skyline Weather"), t2.addDays(14), 12), t2.addDays(14));
    return afc.ok && crash.ok;
}

}  // namespace QNDemoJunk
