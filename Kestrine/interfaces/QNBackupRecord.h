#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <mutex>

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

    bool isSelected() const { return isSelected_.load(); }
    void setIsSelected(bool selected) { isSelected_.store(selected); }

private:
    const QString kind_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    std::atomic<bool> isSelected_;
};
