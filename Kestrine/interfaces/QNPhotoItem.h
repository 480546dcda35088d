#pragma once

#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>

// One photo or video of the device's photo library, made by the backup-cleaner
// framework and shared by reference (std::shared_ptr) between the scan, the
// windows and their cells. Properties are written on workers and read on the
// main thread, so every access is guarded.
class QNPhotoItem {
public:
    static constexpr qint64 kTypeVideo = 1;
    static constexpr qint64 kTypeImage = 3;

    // Each item gets its own pair of per-item notification names.
    QNPhotoItem();
    QNPhotoItem(const QNPhotoItem&) = delete;
    QNPhotoItem& operator=(const QNPhotoItem&) = delete;

    QString deviceFilePath() const;
    void setDeviceFilePath(const QString& path);
    QString deviceThumbFilePath() const;
    void setDeviceThumbFilePath(const QString& path);
    QString deviceMovFilePath() const;
    void setDeviceMovFilePath(const QString& path);
    QString localFilePath() const;
    void setLocalFilePath(const QString& path);
    QString localThumbFilePath() const;
    void setLocalThumbFilePath(const QString& path);

    qint64 photoItemType() const { return photoItemType_.load(); }
    void setPhotoItemType(qint64 type) { photoItemType_.store(type); }

    // "yyyy-MM-dd HH:mm:ss"; its first word keys the date groups.
    QString strCreateDate() const;
    void setStrCreateDate(const QString& date);

    qint64 numOriginalFileSize() const { return numOriginalFileSize_.load(); }
    void setNumOriginalFileSize(qint64 bytes) { numOriginalFileSize_.store(bytes); }

    // The row key (Z_PK) of the item in the photo database it was read from;
    // 0 when it came from none. The deletion from that database goes by it.
    qint64 assetPrimaryKey() const { return assetPrimaryKey_.load(); }
    void setAssetPrimaryKey(qint64 key) { assetPrimaryKey_.store(key); }

    bool isDeleted() const { return isDeleted_.load(); }
    void setIsDeleted(bool deleted) { isDeleted_.store(deleted); }

    // One flag, two views: isSelected as bool, isChecked as a boxed bool.
    bool isSelected() const { return isSelected_.load(); }
    void setIsSelected(bool selected) { isSelected_.store(selected); }
    QVariant isChecked() const { return QVariant(isSelected()); }
    void setIsChecked(const QVariant& checked) { setIsSelected(checked.toBool()); }

    // Distinct per item; posted with the item as object.
    QString LoadThumbImgNotification() const;
    void setLoadThumbImgNotification(const QString& name);
    QString checkChangedOutsideNotification() const;
    void setCheckChangedOutsideNotification(const QString& name);

    // Written by the photo grid, read back by its cells.
    QString checkAllSendNotificationName() const;
    void setCheckAllSendNotificationName(const QString& name);
    QString checkAllRecvNotificationName() const;
    void setCheckAllRecvNotificationName(const QString& name);
    QString groupCheckSendNotificationName() const;
    void setGroupCheckSendNotificationName(const QString& name);
    QString groupCheckRecvNotificationName() const;
    void setGroupCheckRecvNotificationName(const QString& name);

private:
    QString get(const QString& field) const;
    void set(QString& field, const QString& value);

    mutable std::mutex mutex_;
    QString deviceFilePath_;
    QString deviceThumbFilePath_;
    QString deviceMovFilePath_;
    QString localFilePath_;
    QString localThumbFilePath_;
    QString strCreateDate_;
    QString loadThumbImgNotification_;
    QString checkChangedOutsideNotification_;
    QString checkAllSendNotificationName_;
    QString checkAllRecvNotificationName_;
    QString groupCheckSendNotificationName_;
    QString groupCheckRecvNotificationName_;
    std::atomic<qint64> photoItemType_{0};
    std::atomic<qint64> numOriginalFileSize_{0};
    std::atomic<qint64> assetPrimaryKey_{0};
    std::atomic<bool> isDeleted_{false};
    std::atomic<bool> isSelected_{false};
};
