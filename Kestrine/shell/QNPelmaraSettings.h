#pragma once

#include <QString>

#include <atomic>
#include <mutex>

// In-memory record of the backup password that turned a device's backup
// encryption off during this run, so that quitting can turn it back on.
// Never stored and never logged.
class QNPelmaraSettings {
public:
    // The process-wide record, created once (thread-safe).
    static QNPelmaraSettings* defaultPelmaraSettings();

    bool iTunesBackupIsEncrypted() const { return iTunesBackupIsEncrypted_.load(); }
    void setITunesBackupIsEncrypted(bool encrypted) { iTunesBackupIsEncrypted_.store(encrypted); }

    QString iTunesBackupUIID() const;
    void setITunesBackupUIID(const QString& uiid);

    QString iTunesBackupEncryptedPWD() const;
    void setITunesBackupEncryptedPWD(const QString& password);

    // Back to NO, null, null (tests; nothing clears the record during a run).
    void clear();

    QNPelmaraSettings(const QNPelmaraSettings&) = delete;
    QNPelmaraSettings& operator=(const QNPelmaraSettings&) = delete;

private:
    QNPelmaraSettings() = default;

    std::atomic<bool> iTunesBackupIsEncrypted_{false};
    mutable std::mutex mutex_;
    QString iTunesBackupUIID_;
    QString iTunesBackupEncryptedPWD_;
};
