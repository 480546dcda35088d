#pragma once

#include <QString>

#include <atomic>
#include <mutex>

// One file of the device's media library, as the backup-cleaner framework's
// searchMediaLibrary answers it. Shared by std::shared_ptr; guarded like
// QNPhotoItem because it is made on a worker and may be read elsewhere.
class QNMediaItem {
public:
    QNMediaItem() = default;
    QNMediaItem(const QNMediaItem&) = delete;
    QNMediaItem& operator=(const QNMediaItem&) = delete;

    // Device path; empty: the item is skipped.
    QString stSrcFilePath() const;
    void setStSrcFilePath(const QString& path);
    // Date strings "yyyy-MM-dd HH:mm:ss".
    QString stBirthtime() const;
    void setStBirthtime(const QString& date);
    QString stMtime() const;
    void setStMtime(const QString& date);
    QString title() const;
    void setTitle(const QString& title);

    qint64 fileSize() const { return fileSize_.load(); }
    void setFileSize(qint64 bytes) { fileSize_.store(bytes); }

private:
    mutable std::mutex mutex_;
    QString stSrcFilePath_;
    QString stBirthtime_;
    QString stMtime_;
    QString title_;
    std::atomic<qint64> fileSize_{0};
};
