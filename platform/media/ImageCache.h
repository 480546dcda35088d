#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Pictures that windows show from files (thumbnails, attachments): each file
// is decoded once, on the shared worker pool through readImageForBox (by
// content, JPEG 2000 included), scaled for a box of `side` pixels and kept in
// a cache bounded in bytes. The image reaches the caller on the main thread;
// a caller whose view has moved on by then checks that itself. Main thread
// only, except the decoding.
namespace platform::media {

class ImageCache {
public:
    using Ready = std::function<void(const QImage& image)>;  // null image: unreadable

    enum class Scale {
        Fill,  // covers side x side (the view crops)
        Fit,   // inside side x side
    };

    ImageCache(qint64 maxBytes, int side, Scale scale = Scale::Fill);
    virtual ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Entries belong to the file as it is now (its path, size, modification
    // and change times, inode): a file replaced at the same path, as a new
    // scan's scratch copy is, is decoded afresh.
    // The cached image, or a null image when it is not decoded yet.
    QImage cached(const QString& path) const;
    // `ready` runs on the main thread: now when cached, otherwise once the
    // decoding is done. A file being decoded is decoded only once; every
    // waiter gets the result. A file that is missing is tried again on the
    // next request (it may be being replaced); one that does not decode is
    // not, until it is replaced.
    void request(const QString& path, Ready ready);

    qint64 decodeCount() const { return decodes_; }
    qint64 costInBytes() const { return cache_.totalCost(); }
    void clear() { cache_.clear(); }

private:
    // The path and what names its current content; empty when nothing is there.
    static QString identityOf(const QString& path);

    QCache<QString, QImage> cache_;
    QHash<QString, QList<Ready>> waiting_;
    QHash<QString, bool> unreadable_;
    int side_;
    Scale scale_;
    qint64 decodes_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace platform::media
