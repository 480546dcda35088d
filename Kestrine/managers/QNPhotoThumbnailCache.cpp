#include "Kestrine/managers/QNPhotoThumbnailCache.h"

#include "platform/core/Dispatch.h"

#include <QImageReader>

QNPhotoThumbnailCache::QNPhotoThumbnailCache(qint64 maxBytes, int side) : side_(side) {
    cache_.setMaxCost(qsizetype(maxBytes));
}

QNPhotoThumbnailCache::~QNPhotoThumbnailCache() {
    life_.reset();
}

QNPhotoThumbnailCache& QNPhotoThumbnailCache::shared() {
    static QNPhotoThumbnailCache cache;
    return cache;
}

QImage QNPhotoThumbnailCache::cached(const QString& path) const {
    if (const QImage* image = cache_.object(path))
        return *image;
    return QImage();
}

void QNPhotoThumbnailCache::request(const QString& path, Ready ready) {
    if (path.isEmpty() || unreadable_.contains(path)) {
        if (ready)
            ready(QImage());
        return;
    }
    if (const QImage* image = cache_.object(path)) {
        if (ready)
            ready(*image);
        return;
    }
    auto it = waiting_.find(path);
    if (it != waiting_.end()) {
        it->append(std::move(ready));
        return;
    }
    waiting_.insert(path, {std::move(ready)});
    ++decodes_;
    const int side = side_;
    std::weak_ptr<const void> life = life_;
    platform::dispatch::globalAsync([this, path, side, life] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && (size.width() > side * 2 || size.height() > side * 2))
            reader.setScaledSize(size.scaled(side * 2, side * 2, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (!image.isNull() && (image.width() > side || image.height() > side))
            image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        platform::dispatch::performOnMainThread(life, [this, path, image = std::move(image)] {
            const QList<Ready> waiters = waiting_.take(path);
            if (image.isNull())
                unreadable_.insert(path, true);
            else
                cache_.insert(path, new QImage(image), qsizetype(image.sizeInBytes()));
            for (const Ready& ready : waiters) {
                if (ready)
                    ready(image);
            }
        });
    });
}
