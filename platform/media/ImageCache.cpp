#include "platform/media/ImageCache.h"

#include "platform/core/Dispatch.h"
#include "platform/media/ImageCodec.h"

#include <QFileInfo>

namespace platform::media {

ImageCache::ImageCache(qint64 maxBytes, int side, Scale scale) : side_(std::max(1, side)), scale_(scale)
{
    cache_.setMaxCost(qsizetype(maxBytes));
}

ImageCache::~ImageCache()
{
    life_.reset();
}

QImage ImageCache::cached(const QString& path) const
{
    if (const QImage* image = cache_.object(path))
        return *image;
    return QImage();
}

void ImageCache::request(const QString& path, Ready ready)
{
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
    const bool fill = scale_ == Scale::Fill;
    std::weak_ptr<const void> life = life_;
    // The shared pool, not the thumbnail queue: a picture a window waits for
    // is quick to read and must not queue behind thumbnails being made.
    platform::dispatch::globalAsync([this, path, side, fill, life] {
        QImage image = readImageForBox(path, side);
        // Only ever made smaller.
        const int measured = fill ? std::min(image.width(), image.height()) : std::max(image.width(), image.height());
        if (!image.isNull() && measured > side)
            image = image.scaled(side, side, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        const bool missing = image.isNull() && !QFileInfo::exists(path);
        platform::dispatch::performOnMainThread(life, [this, path, missing, image = std::move(image)] {
            const QList<Ready> waiters = waiting_.take(path);
            if (!image.isNull())
                cache_.insert(path, new QImage(image), qsizetype(image.sizeInBytes()));
            else if (!missing)
                unreadable_.insert(path, true);
            for (const Ready& ready : waiters) {
                if (ready)
                    ready(image);
            }
        });
    });
}

}  // namespace platform::media
