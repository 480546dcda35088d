#pragma once

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The device framework over a simulated device: a folder on disk (see
// QNDeviceFolder) that behaves like an attached device. Every device path from
// a caller is confined to the folder's afc/ root (crash/ for crash reports).
// All operations are thread-safe.
//
// Connection state comes from the folder (state.json, written by the control
// command); once watching, a worker thread polls it and posts "dwcg" then
// "dint" or "ddcd" when the device appears, "ddcd" when an attached device
// becomes trusted, and "dddd" when it goes away.
class QNSimulatedDevice : public QNPelmaraDelegate {
public:
    struct Options {
        std::chrono::milliseconds pollInterval{200};
        // Called before each listed file and each copied chunk, on the
        // operation's thread (tests stop a run half-way with it).
        std::function<void()> stepHook;
    };

    explicit QNSimulatedDevice(QString folder);
    QNSimulatedDevice(QString folder, Options options);
    ~QNSimulatedDevice() override;
    QNSimulatedDevice(const QNSimulatedDevice&) = delete;
    QNSimulatedDevice& operator=(const QNSimulatedDevice&) = delete;

    const QNDeviceFolder& folder() const { return folder_; }

    // Compares the folder's state with the last one announced and posts the
    // events of the change at once (only while watching).
    void pollNow();
    // Ends the watcher thread; no event is posted afterwards.
    void stopWatching();
    bool isWatching() const { return watching_.load(); }
    // True between an erase request and the device's return.
    bool isRestarting() const { return restarting_.load(); }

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
    enum class Presence { Absent, Untrusted, Connected };

    Presence presence() const;
    bool usable() const { return presence() == Presence::Connected; }
    std::optional<QJsonObject> readDeviceIfUsable() const;
    std::optional<QString> afcPath(const QString& devicePath) const;
    std::optional<QString> crashPath(const QString& devicePath) const;
    bool copyOut(const QString& source, const QString& localPath);
    bool removeConfined(const QString& root, const QString& devicePath);
    template <typename Visit>
    bool walkFiles(const QString& root, const QString& deviceFolder, Visit&& visit);
    void adjustAvailable(qint64 delta);
    void watchLoop();
    void eraseRun(std::chrono::milliseconds restart);
    bool waitInterruptible(std::chrono::milliseconds duration);
    void step() const {
        if (options_.stepHook)
            options_.stepHook();
    }

    const QNDeviceFolder folder_;
    const Options options_;

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> restarting_{false};
    std::atomic<bool> watching_{false};
    std::atomic<bool> syncing_{false};

    // device.json read-modify-write.
    std::mutex dataMutex_;

    // The connection state, re-read only when device.json or state.json
    // changed (every device operation asks for it).
    struct FileStamp {
        bool exists = false;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    mutable std::mutex stateCacheMutex_;
    mutable bool stateCached_ = false;
    mutable FileStamp deviceStamp_;
    mutable FileStamp stateStamp_;
    mutable QNDeviceFolder::ConnectionState cachedState_;
    QNDeviceFolder::ConnectionState connectionState() const;

    // Serialises state comparison and posting, so events keep their order.
    std::recursive_mutex eventMutex_;
    Presence announced_ = Presence::Absent;

    // Watcher and eraser threads; wake_ interrupts their waits.
    std::mutex threadMutex_;
    std::condition_variable wake_;
    bool stopWatcher_ = false;
    bool destroying_ = false;
    std::thread watcher_;

    std::mutex eraseMutex_;
    std::thread eraser_;
};
