#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

// The four notification names a review grid gives each record of a date
// group, through which the group's rows keep their boxes in step.
struct QNRecordNotificationNames {
    QString bottom2TopCheckAllNotification;
    QString top2BottomCheckAllNotification;
    QString bottom2TopNotification;
    QString top2BottomNotification;
};

// One record found by a search of a device backup (a message, a call, a note,
// an attachment ...). Records are the backup-cleaner framework's objects, shared
// by std::shared_ptr; this system never creates one outside tests.
//
// Each kind answers its own getters by name (value("chat_id"), value("text"),
// value("createDate") ...); an absent getter answers an invalid QVariant (nil).
class QNBackupRecord {
public:
    explicit QNBackupRecord(QString kind = {}, QVariantMap values = {}, bool selected = false)
        : kind_(std::move(kind)), values_(std::move(values)), isSelected_(selected) {}
    virtual ~QNBackupRecord() = default;
    QNBackupRecord(const QNBackupRecord&) = delete;
    QNBackupRecord& operator=(const QNBackupRecord&) = delete;

    // The search that found it: "msg", "cal_rmder", "chis", "scook", "cach",
    // "shis", "pveo", "nt", "msgAtt", "ntAtt", "kik", "viber", "line", "whatsapp".
    const QString& kind() const { return kind_; }

    QVariant value(const QString& getter) const {
        std::lock_guard lock(mutex_);
        return values_.value(getter);
    }
    QString stringValue(const QString& getter) const {
        const QVariant v = value(getter);
        return v.isValid() ? v.toString() : QString();
    }
    void setValue(const QString& getter, const QVariant& v) {
        std::lock_guard lock(mutex_);
        values_.insert(getter, v);
    }

    // The names last set; nullptr when none were. One set is shared by many
    // records and set on tens of thousands at a time, so it is kept apart
    // from the getters' values.
    std::shared_ptr<const QNRecordNotificationNames> notificationNames() const {
        std::lock_guard lock(mutex_);
        return notificationNames_;
    }
    void setNotificationNames(std::shared_ptr<const QNRecordNotificationNames> names) {
        std::lock_guard lock(mutex_);
        notificationNames_.swap(names);
    }

    bool isSelected() const { return isSelected_.load(); }
    void setIsSelected(bool selected) { isSelected_.store(selected); }

private:
    const QString kind_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    std::shared_ptr<const QNRecordNotificationNames> notificationNames_;
    std::atomic<bool> isSelected_;
};
