#pragma once

#include "Kestrine/interfaces/QNPelmaraDelegate.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// A scriptable device framework for tests. It keeps a small in-memory device
// (information, apps, a file system of device paths, crash reports), records
// every call with its arguments (so a test can tell clickCopyRemoteFile from
// copyRemoteFile, launchAfcRemoveFilePath from removeFilePath), and lets a
// test inject failures, cancellation, exceptions and events. Thread-safe.
class FakePelmaraDelegate : public QNPelmaraDelegate {
public:
    struct Call {
        QString name;       // the operation, e.g. "copyRemoteFile"
        QVariantList args;  // its arguments in order (pointers left out)
    };
    // Runs inside the recorded operation, before it answers (on its thread).
    using Hook = std::function<void(const Call&)>;

    struct BackupScript {
        bool post = false;  // post "qnbpn"/"qnbrn" from backup()
        QList<double> progress;
        bool success = true;
        QString backupPath;                // "qnbp"
        std::optional<quint32> errorCode;  // "qnbrErrCode"
    };
    struct RestoreScript {
        bool post = false;  // post "qnrpn"/"qnrrn" from restoreWithTaskID()
        QList<int> progress;
        bool success = true;
        qint64 errorCode = 0;              // "qnrer"
        bool restartDevice = false;        // then "dddd" and "ddcd"
    };

    FakePelmaraDelegate();

    // ---- recording
    QList<Call> calls() const;
    QStringList callNames() const;
    // Calls of one operation, in order.
    QList<Call> callsOf(const QString& name) const;
    int callCount(const QString& name) const;
    void clearCalls();
    void setHook(const QString& name, Hook hook);

    // ---- scripted device
    void setDeviceInfo(const QVariantMap& info);
    void setTrusted(bool trusted);
    void setDeviceUIID(const QString& identifier);
    void setApp(const QString& bundleIdentifier, const QVariantMap& info, const QImage& icon = {});
    // A file on the device's media file system; times in nanoseconds since 1970.
    void setDeviceFile(const QString& devicePath, const QByteArray& contents, qint64 birthNs = 0, qint64 mtimeNs = 0);
    bool hasDeviceFile(const QString& devicePath) const;
    QByteArray deviceFile(const QString& devicePath) const;
    QStringList deviceFiles() const;
    void setCrashReport(const QString& devicePath, const QByteArray& contents);
    bool hasCrashReport(const QString& devicePath) const;
    // Backup encryption: the password that unlocks it, and the keychain's answer.
    void setBackupEncryption(bool encrypted, const QString& password);
    void setKeychainPassword(const QString& password);
    void setFindiPhoneEnabled(bool enabled);
    void setBackupScript(const BackupScript& script);
    void setRestoreScript(const RestoreScript& script);
    void setCancelBackupRestoreAnswer(bool answer);

    // ---- injection
    // The named operation fails (NO, nil, empty); with a path only for that path.
    void failOperation(const QString& name, const QString& path = {});
    void clearFailures();
    // doErase throws QNPelmaraException.
    void setEraseThrows(bool throws);
    // doErase posts "dddd" then "ddcd" synchronously.
    void setErasePostsEvents(bool posts);
    // The next `n` calls of `name` succeed, then cancellation is raised (as if
    // Stop was pressed during the run).
    void cancelAfter(const QString& name, int n);
    bool isCancelled() const { return cancelled_.load(); }
    bool isSyncing() const { return syncing_.load(); }

    // Posts a device event ("dwcg", "ddcd", "dddd", "dint") with this object.
    void postEvent(const QString& name);

    // QNPelmaraDelegate
    void applicationDidFinishLaunching() override;
    QVariantMap deviceInfo() override;
    bool deviceIsTrusted() override;
    QString deviceUIID() override;
    QString targetIdentifier() override;
    bool changeBackupPassword(const QString& oldPassword, const QString& newPassword, int* error) override;
    bool isEncryptBackup() override;
    QString backupPasswordFromKeychain() override;
    QVariantMap appList() override;
    QImage appIcon(const QString& bundleIdentifier) override;
    bool uninstallApp(const QString& bundleIdentifier) override;
    QList<QVariantMap> crashReports() override;
    bool clickDeviceFileList(const QString& deviceFolder, const QString& dstPath,
                             QList<QVariantMap>& outFilesAttr) override;
    bool getDeviceFilesInfo(const QString& deviceFolder, QStringList& outFilesAttr) override;
    bool afcFileExist(const QString& devicePath) override;
    QVariantMap afcFileAttributes(const QString& devicePath) override;
    bool clickCopyRemoteFile(const QString& devicePath, const QString& localPath) override;
    bool copyRemoteFile(const QString& devicePath, const QString& localPath) override;
    bool launchAfcRemoveFilePath(const QString& devicePath) override;
    bool removeFilePath(const QString& devicePath) override;
    bool removeCrashFilePath(const QString& devicePath) override;
    bool copyCrashReport(const QString& localPath, const QString& devicePath) override;
    bool clickCopyLocal2RemoteFile(const QString& localPath, const QString& deviceFilePath) override;
    void doErase() override;
    bool startItunesSync() override;
    bool stopItunesSync() override;
    void reset() override;
    void setIsCancelled(bool cancelled) override;
    void backup(const QString& folder, qint64 taskID) override;
    void restoreWithTaskID(qint64 taskID) override;
    bool cancelBackupRestore() override;
    bool findiPhoneIsEnabled() override;

private:
    struct File {
        QByteArray contents;
        qint64 birthNs = 0;
        qint64 mtimeNs = 0;
    };

    // Records the call, runs its hook and answers whether it may succeed.
    bool enter(const QString& name, const QVariantList& args, const QString& path = {});
    bool failing(const QString& name, const QString& path) const;  // mutex_ held
    bool copyOut(const QMap<QString, File>& from, const QString& devicePath, const QString& localPath);
    QStringList filesBelow(const QString& deviceFolder) const;  // mutex_ held

    mutable std::mutex mutex_;
    QList<Call> calls_;
    QMap<QString, Hook> hooks_;
    QMap<QString, QStringList> failures_;  // name → paths ("" = all)
    QMap<QString, int> cancelAfter_;

    QVariantMap info_;
    bool trusted_ = true;
    QString udid_;
    QVariantMap apps_;
    QMap<QString, QImage> icons_;
    QMap<QString, File> files_;
    QMap<QString, File> crash_;
    bool encrypted_ = false;
    QString backupPassword_;
    QString keychainPassword_;
    bool findMy_ = false;
    BackupScript backupScript_;
    RestoreScript restoreScript_;
    bool cancelBackupRestoreAnswer_ = true;
    bool eraseThrows_ = false;
    bool erasePostsEvents_ = false;

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> syncing_{false};
};
