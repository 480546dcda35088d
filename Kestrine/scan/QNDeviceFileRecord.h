#pragma once

#include "Kestrine/interfaces/QNMediaItem.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

// One device file of the large-file list: its type by extension, size, dates,
// device path and local copy, display title, selection, a thumbnail made in
// the background, and three notification names that belong to it alone.
// Shared by std::shared_ptr between the scan, the windows and their rows;
// properties are written on workers and read on the main thread, so every
// access is guarded.
class QNDeviceFileRecord : public std::enable_shared_from_this<QNDeviceFileRecord> {
public:
    static constexpr qint64 kTypeOther = -1;
    static constexpr qint64 kTypeAudio = 0;
    static constexpr qint64 kTypeVideo = 1;
    static constexpr qint64 kTypePDF = 2;
    static constexpr qint64 kTypeImage = 3;

    // Thumbnails are boxed to this many points.
    static constexpr double kThumbBox = 256.0;

    // A new record with the next id (from 1; the counter is atomic, since a
    // late worker of a stopped scan and the next scan may both make records).
    static std::shared_ptr<QNDeviceFileRecord> create();

    // Type by the path's extension, lower-cased: 0 audio, 1 video, 2 PDF,
    // 3 image, -1 anything else (also no path or no extension).
    static qint64 deviceFileRecType(const QString& path);

    // From the device framework's attributes plus "srcPath" and "dstPath";
    // nullptr for an empty map.
    static std::shared_ptr<QNDeviceFileRecord> buildDeviceFileRecordFromRemote(const QVariantMap& attributes);
    // From a media-library item (not copied: its placeholder is its thumbnail).
    static std::shared_ptr<QNDeviceFileRecord> buildDeviceFileRecFromMediaItem(const std::shared_ptr<QNMediaItem>& item);

    // Nanoseconds since 1970 as decimal text → "yyyy-MM-dd HH:mm:ss" in local
    // time; an empty text gives the current time.
    static QString formatDateFromRemote(const QString& nanoseconds);

    QNDeviceFileRecord(const QNDeviceFileRecord&) = delete;
    QNDeviceFileRecord& operator=(const QNDeviceFileRecord&) = delete;

    qint64 mDeviceFileRecType() const { return type_.load(); }
    void setMDeviceFileRecType(qint64 type) { type_.store(type); }
    bool isSelected() const { return isSelected_.load(); }
    void setIsSelected(bool selected) { isSelected_.store(selected); }
    quint64 itemID() const { return itemID_; }

    // Fixed at creation: "laan___<id>", "ldtin___<id>", "ccon___<id>".
    const QString& LoadAliasNotification() const { return loadAliasNotification_; }
    const QString& LoadThumbImgNotification() const { return loadThumbImgNotification_; }
    const QString& checkChangedOutsideNotification() const { return checkChangedOutsideNotification_; }

    bool isPreparedThumbImage() const { return isPreparedThumbImage_.load(); }
    void setIsPreparedThumbImage(bool prepared) { isPreparedThumbImage_.store(prepared); }
    bool isPreparedAlias() const { return isPreparedAlias_.load(); }
    void setIsPreparedAlias(bool prepared) { isPreparedAlias_.store(prepared); }

    QString thumbImgFilePath() const;
    void setThumbImgFilePath(const QString& path);
    QString fileAlias() const;
    void setFileAlias(const QString& alias);
    QString createDate() const;
    void setCreateDate(const QString& date);
    qint64 fileSize() const { return fileSize_.load(); }
    void setFileSize(qint64 bytes) { fileSize_.store(bytes); }
    QString stBirthtime() const;
    void setStBirthtime(const QString& time);
    QString stMtime() const;
    void setStMtime(const QString& date);
    QString stSrcFilePath() const;
    void setStSrcFilePath(const QString& path);
    QString stDstFilePath() const;
    void setStDstFilePath(const QString& path);

    // Starts the work the record still needs (the thumbnail of a PDF book);
    // returns at once.
    void checkNeededInfoAsynchronously();
    // YES when thumbnail work is under way: started now, or already running
    // for this record (then no second job starts; the running one posts).
    // NO, after posting at once, for a record that is no PDF or has no local copy.
    bool makePdfThumbFileAsynchronously();
    // isPreparedThumbImage = YES, then posts LoadThumbImgNotification with
    // the record as object, on the calling thread.
    void succeedPrepareThumbImage();

    // The title (or the device file's name without extension) followed by
    // the device file's extension.
    QString placeHolderFileName() const;
    // The same as one file name that is safe to create inside a folder:
    // "/" cannot make a folder (it becomes "_"); a name that is empty, "." or
    // "..", or holds a NUL, falls back to the device file's own name; null
    // when that is unusable too.
    QString outputFileName() const;

    bool isEqual(const QNDeviceFileRecord* other) const { return other && other->itemID_ == itemID_; }

    // Thumbnail jobs started for this record so far (tests, benchmarks).
    quint64 thumbnailJobsStarted() const { return jobsStarted_.load(); }

private:
    QNDeviceFileRecord();
    QString get(const QString& field) const;
    void set(QString& field, const QString& value);

    const quint64 itemID_;
    const QString loadAliasNotification_;
    const QString loadThumbImgNotification_;
    const QString checkChangedOutsideNotification_;

    std::atomic<qint64> type_{kTypeOther};
    std::atomic<bool> isSelected_{true};
    std::atomic<bool> isPreparedThumbImage_{false};
    std::atomic<bool> isPreparedAlias_{true};
    std::atomic<qint64> fileSize_{0};
    std::atomic<bool> thumbJobRunning_{false};
    std::atomic<quint64> jobsStarted_{0};

    mutable std::mutex mutex_;
    QString thumbImgFilePath_;
    QString fileAlias_;
    QString createDate_;
    QString stBirthtime_;
    QString stMtime_;
    QString stSrcFilePath_;
    QString stDstFilePath_;
};
