#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

// Thumbnails of the photo grid: each file is decoded once, on the global
// queue, scaled to the cell's size, and kept in a cache bounded in bytes.
// Main thread only (except the decoding itself).
class QNPhotoThumbnailCache {
public:
    using Ready = std::function<void(const QImage& image)>;  // null image: unreadable

    explicit QNPhotoThumbnailCache(qint64 maxBytes = 96ll * 1024 * 1024, int side = 88);
    ~QNPhotoThumbnailCache();

    static QNPhotoThumbnailCache& shared();

    // The cached image, or a null image when it is not decoded yet.
    QImage cached(const QString& path) const;
    // `ready` runs on the main thread, now when cached, otherwise once the
    // decoding is done. A path being decoded is decoded only once; every
    // waiter gets the result.
    void request(const QString& path, Ready ready);

    qint64 decodeCount() const { return decodes_; }
    qint64 costInBytes() const { return cache_.totalCost(); }
    void clear() { cache_.clear(); }

private:
    QCache<QString, QImage> cache_;
    QHash<QString, QList<Ready>> waiting_;
    QHash<QString, bool> unreadable_;
    int side_;
    qint64 decodes_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
