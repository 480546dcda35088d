#pragma once

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Error codes of the backup ("qnbrErrCode"), restore ("qnrer") and password
// ("changeBackupPassword" error) answers of the simulated device.
namespace QNDeviceErrors {
constexpr int kNotAvailable = 1;
constexpr int kNoDevice = 2;          // absent, untrusted or restarting
constexpr int kBackupEncrypted = 3;   // backups of this device are encrypted
constexpr int kBusy = 4;              // a backup or restore of this device runs
constexpr int kCancelled = 5;
constexpr int kWriteFailed = 6;
constexpr int kDeviceLost = 7;        // the device went away during the run
constexpr int kNoBackup = 8;          // nothing to restore
constexpr int kInvalidBackup = 9;     // a Files row, a stored file or a path is wrong
constexpr int kUnfinishedBackup = 10; // Status.plist does not say finished
constexpr int kEncryptedBackup = 11;  // an encrypted backup cannot be restored here
constexpr int kWrongPassword = 12;
constexpr int kAlreadyEncrypted = 13;
constexpr int kNotEncrypted = 14;
constexpr int kInvalidPassword = 15;  // empty new password
constexpr int kLocatingServiceOn = 16;
constexpr int kUnreadableData = 17;   // a file or folder of the device cannot be read, or its name is not UTF-8
constexpr int kPathTooLong = 18;      // a path of the device is longer than this computer takes
}  // namespace QNDeviceErrors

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
        // Also before each file a backup or restore copies.
        std::function<void()> stepHook;
        // Called on the caller's thread once a backup or restore has been
        // admitted, before its thread starts.
        std::function<void()> taskAdmittedHook;
        // The same for an erase, before its thread starts (the USB emulator
        // answers the request there, before the restart ends its link).
        std::function<void()> eraseAdmittedHook;
        // Called before each rename of a restore's commit (tests end the
        // process there, as a crash would).
        std::function<void()> restoreMoveHook;
        // The restart after a restore or erase is also written to state.json
        // (detached, then the state before), so that other processes watching
        // the folder see it (the control command runs the device itself).
        bool restartInFolder = false;
        // Called when the restart takes the device away, before it waits out
        // the restart (the USB emulator drops its links there at once rather
        // than trusting its poll of the folder to see a short restart).
        std::function<void()> restartNotice;
        // Where backup and restore progress and results go instead of the
        // notification center (the USB emulator relays them to its link).
        std::function<void(const QString& name, const QVariantMap& info)> taskNotice;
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
    // True while a backup or restore runs (its restart included).
    bool isBackupOrRestoreRunning() const { return taskBusy_.load(); }
    // Folder of the last successful backup (empty: none yet).
    QString lastBackupFolder() const;
    // Restores the backup in `backupFolder` as restoreWithTaskID restores the
    // last one (the control command restores a folder it is given).
    void restoreFromFolder(const QString& backupFolder, qint64 taskID);
    // Moves the free space by `delta` bytes (within the capacity), for file
    // operations done on the folder beside this object (the USB emulator's rename).
    void adjustAvailable(qint64 delta);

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
    struct Watch;
    struct WatchRun;
    static void watchLoop(const std::shared_ptr<WatchRun>& run, QNSimulatedDevice* device,
                          std::chrono::milliseconds interval);
    static void drainEvents(const std::shared_ptr<Watch>& watch, const void* poster);
    void eraseRun(std::chrono::milliseconds restart, QNDeviceFolder::TaskLock& lock);
    // Drops off, waits out the restart and comes back; false when the object
    // is being destroyed.
    bool restart(std::chrono::milliseconds duration, const std::function<void()>& whileDown = {});
    int restartMilliseconds() const;
    // The photo database's files uploaded or removed inside the sync are
    // staged and take effect together when it closes: no moment leaves the
    // device a main file with a -wal of another. A commit a process left
    // half-done is finished at the next opening; one never committed dropped.
    bool stageSyncUpload(const QString& name, const QString& localPath);
    bool stageSyncRemoval(const QString& name);
    bool commitSyncStaging();
    bool applySyncStaging();
    void dropSyncStaging();

    // Backup and restore (QNSimulatedDevice+Backup.cpp).
    enum class TaskKind { Backup, Restore };
    bool beginTask(TaskKind kind, qint64 taskID, std::function<void()> run);
    // Lets the next run in; a successful backup becomes the last one.
    void endTask(const QString& madeBackup = {});
    void notifyTask(const QString& name, const QVariantMap& info) const;
    void postTaskRefusal(TaskKind kind, qint64 taskID, int code);
    void backupRun(const QString& folder, qint64 taskID);
    void restoreRun(const QString& backupFolder, qint64 taskID);
    // True when the run must stop (cancelled, device gone or object going away);
    // `code` says why.
    bool taskShouldStop(int* code) const;
    // Moves the run past the point where it can still be cancelled; false when
    // it was cancelled first.
    bool enterCommit();
    std::optional<bool> backupEncryptedFlag() const;
    // A restore whose commit had begun when its process ended is finished
    // forward (its figures brought up to date, the replaced data dropped);
    // leftovers of one that had not are dropped. Only with the task lock held;
    // false when the device's data could not be made whole.
    bool completeInterruptedRestore();
    // The same at the opening of the folder, when no one else runs a task.
    void completeInterruptedRestoreAtOpening();
    // Moves the staged folders into place; dataMutex_ held.
    bool moveRestoredIn();
    // Brings the free space and the apps' usage up to date from the data
    // replaced, then drops it; dataMutex_ held.
    void settleRestore();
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

    // Event state, shared with the watcher thread: events are queued under
    // the lock in the order of the changes and posted without it, so an
    // observer may call back into the device (stop it, destroy it) safely.
    const std::shared_ptr<Watch> watch_;

    // Watcher and eraser threads; wake_ interrupts their waits.
    std::mutex threadMutex_;
    std::condition_variable wake_;
    bool destroying_ = false;
    std::thread watcher_;
    std::shared_ptr<WatchRun> watchRun_;
    // A watcher stopped from its own thread, joined later by another thread.
    std::thread retiredWatcher_;

    // The sync bracket and its staging.
    std::mutex syncMutex_;

    std::mutex eraseMutex_;
    std::thread eraser_;

    // One backup or restore at a time; taskLock_ keeps other objects and
    // processes out of the folder meanwhile.
    std::atomic<bool> taskBusy_{false};
    mutable std::mutex taskMutex_;
    QNDeviceFolder::TaskLock taskLock_;
    bool taskCancelled_ = false;
    bool taskCommitting_ = false;
    std::atomic<bool> taskCancelFlag_{false};
    QString lastBackup_;
    std::thread task_;
};
