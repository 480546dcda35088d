#include "platform/media/ImageCache.h"

#include "platform/core/Dispatch.h"
#include "platform/media/ImageCodec.h"

#include <QFile>

#include <sys/stat.h>

namespace platform::media {

ImageCache::ImageCache(qint64 maxBytes, int side, Scale scale) : side_(std::max(1, side)), scale_(scale)
{
    cache_.setMaxCost(qsizetype(maxBytes));
}

ImageCache::~ImageCache()
{
    life_.reset();
}

QString ImageCache::identityOf(const QString& path)
{
    struct stat st {};
    const QByteArray file = QFile::encodeName(path);
    if (path.isEmpty() || ::stat(file.constData(), &st) != 0)
        return {};
    // Joined, not formatted: a path may hold "%1".
    const qint64 parts[] = {qint64(st.st_size),        qint64(st.st_ino),          qint64(st.st_mtim.tv_sec),
                            qint64(st.st_mtim.tv_nsec), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
    QString key = path;
    for (const qint64 part : parts)
        key += QLatin1Char('\n') + QString::number(part);
    return key;
}

QImage ImageCache::cached(const QString& path) const
{
    if (const QImage* image = cache_.object(identityOf(path)))
        return *image;
    return QImage();
}

void ImageCache::request(const QString& path, Ready ready)
{
    // A file not there (yet) has a key no file has: it is tried, and neither
    // kept nor remembered.
    QString key = identityOf(path);
    if (key.isEmpty())
        key = path + QStringLiteral("\nmissing");
    if (path.isEmpty() || unreadable_.contains(key)) {
        if (ready)
            ready(QImage());
        return;
    }
    if (const QImage* image = cache_.object(key)) {
        if (ready)
            ready(*image);
        return;
    }
    auto it = waiting_.find(key);
    if (it != waiting_.end()) {
        it->append(std::move(ready));
        return;
    }
    waiting_.insert(key, {std::move(ready)});
    ++decodes_;
    const int side = side_;
    const bool fill = scale_ == Scale::Fill;
    std::weak_ptr<const void> life = life_;
    // The shared pool, not the thumbnail queue: a picture a window waits for
    // is quick to read and must not queue behind thumbnails being made.
    platform::dispatch::globalAsync([this, path, key, side, fill, life] {
        QImage image = readImageForBox(path, side);
        // Only ever made smaller.
        const int measured = fill ? std::min(image.width(), image.height()) : std::max(image.width(), image.height());
        if (!image.isNull() && measured > side)
            image = image.scaled(side, side, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        // Replaced while it was read: the answer is given, but kept for neither file.
        const bool same = identityOf(path) == key;
        platform::dispatch::performOnMainThread(life, [this, key, same, image = std::move(image)] {
            const QList<Ready> waiters = waiting_.take(key);
            if (same && !image.isNull())
                cache_.insert(key, new QImage(image), qsizetype(image.sizeInBytes()));
            else if (same)
                unreadable_.insert(key, true);
            for (const Ready& ready : waiters) {
                if (ready)
                    ready(image);
            }
        });
    });
}

}  // namespace platform::media
