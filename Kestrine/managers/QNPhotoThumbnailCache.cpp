/*
 * Holds the one process-wide thumbnail cache, built on first use.
 */
#include "Kestrine/managers/QNPhotoThumbnailCache.h"

QNPhotoThumbnailCache& QNPhotoThumbnailCache::shared() {
    static QNPhotoThumbnailCache cache;
    return cache;
}
