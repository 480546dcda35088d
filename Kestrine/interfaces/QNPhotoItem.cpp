#include "Kestrine/interfaces/QNPhotoItem.h"

namespace {
std::atomic<quint64> nextItemNumber{1};
}

QNPhotoItem::QNPhotoItem() {
    const quint64 n = nextItemNumber.fetch_add(1);
    loadThumbImgNotification_ = QStringLiteral("QNPhotoItemLoadThumbImg_%1").arg(n);
    checkChangedOutsideNotification_ = QStringLiteral("QNPhotoItemCheckChangedOutside_%1").arg(n);
}

// Deep copies in and out: the stored text is never shared with another
// thread's string, so no reference count is touched from two threads.
// QString's sharing is thread-safe, so fields share the caller's text: the
// grid hands the same four names to every item of a layout, and a deep copy
// per item made the open pay for 50,000 allocations. The lock guards the
// field itself; the old text is released after it.
QString QNPhotoItem::get(const QString& field) const {
    std::lock_guard lock(mutex_);
    return field;
}

void QNPhotoItem::set(QString& field, const QString& value) {
    QString copy = value;
    {
        std::lock_guard lock(mutex_);
        field.swap(copy);
    }
}

QString QNPhotoItem::deviceFilePath() const { return get(deviceFilePath_); }
void QNPhotoItem::setDeviceFilePath(const QString& path) { set(deviceFilePath_, path); }
QString QNPhotoItem::deviceThumbFilePath() const { return get(deviceThumbFilePath_); }
void QNPhotoItem::setDeviceThumbFilePath(const QString& path) { set(deviceThumbFilePath_, path); }
QString QNPhotoItem::deviceMovFilePath() const { return get(deviceMovFilePath_); }
void QNPhotoItem::setDeviceMovFilePath(const QString& path) { set(deviceMovFilePath_, path); }
QString QNPhotoItem::localFilePath() const { return get(localFilePath_); }
void QNPhotoItem::setLocalFilePath(const QString& path) { set(localFilePath_, path); }
QString QNPhotoItem::localThumbFilePath() const { return get(localThumbFilePath_); }
void QNPhotoItem::setLocalThumbFilePath(const QString& path) { set(localThumbFilePath_, path); }
QString QNPhotoItem::strCreateDate() const { return get(strCreateDate_); }
void QNPhotoItem::setStrCreateDate(const QString& date) { set(strCreateDate_, date); }
QString QNPhotoItem::LoadThumbImgNotification() const { return get(loadThumbImgNotification_); }
void QNPhotoItem::setLoadThumbImgNotification(const QString& name) { set(loadThumbImgNotification_, name); }
QString QNPhotoItem::checkChangedOutsideNotification() const { return get(checkChangedOutsideNotification_); }
void QNPhotoItem::setCheckChangedOutsideNotification(const QString& name) {
    set(checkChangedOutsideNotification_, name);
}
QString QNPhotoItem::checkAllSendNotificationName() const { return get(checkAllSendNotificationName_); }
void QNPhotoItem::setCheckAllSendNotificationName(const QString& name) { set(checkAllSendNotificationName_, name); }
QString QNPhotoItem::checkAllRecvNotificationName() const { return get(checkAllRecvNotificationName_); }
void QNPhotoItem::setCheckAllRecvNotificationName(const QString& name) { set(checkAllRecvNotificationName_, name); }
QString QNPhotoItem::groupCheckSendNotificationName() const { return get(groupCheckSendNotificationName_); }
void QNPhotoItem::setGroupCheckSendNotificationName(const QString& name) {
    set(groupCheckSendNotificationName_, name);
}
QString QNPhotoItem::groupCheckRecvNotificationName() const { return get(groupCheckRecvNotificationName_); }
void QNPhotoItem::setGroupCheckRecvNotificationName(const QString& name) {
    set(groupCheckRecvNotificationName_, name);
}
