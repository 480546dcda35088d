#pragma once

#include "platform/media/ImageCache.h"

// Thumbnails of the photo grid: the media layer's picture cache, sized for
// the grid's cells (each covering an 88-pixel square) and for a library of
// tens of thousands of photos.
class QNPhotoThumbnailCache : public platform::media::ImageCache {
public:
    explicit QNPhotoThumbnailCache(qint64 maxBytes = 96ll * 1024 * 1024, int side = 88)
        : ImageCache(maxBytes, side, Scale::Fill) {}

    static QNPhotoThumbnailCache& shared();
};
