#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// On-disk layout of a simulated device:
//   device.json  identity, capacities, trust, locating service, backup
//                encryption, the app list
//   state.json   connection state written by the control command
//                ({"Attached": bool, "Trusted": bool}); absent: attached, with
//                the trust of device.json
//   afc/         the media file system the device shows ("/DCIM", "/Downloads" ...)
//   crash/       diagnostic reports
//   apps/        per app: icon and data folder, named in device.json
//   domains/     what a backup of the device holds
//   .task.lock   locked while a backup, restore or erase runs
//   .restore-staging/  a restore's new data before it moves into place
//   .sync-staging/  the photo database as the open sync has rewritten it
//   .restart     while a restart written to state.json runs: the state to
//                come back to
class QNDeviceFolder {
public:
    // One backup, restore or erase of the device at a time, whichever
    // process runs it: an exclusive flock on .task.lock, dropped with the
    // object or when its process ends.
    class TaskLock {
    public:
        TaskLock() = default;
        ~TaskLock() { release(); }
        TaskLock(TaskLock&& other) noexcept;
        TaskLock& operator=(TaskLock&& other) noexcept;
        TaskLock(const TaskLock&) = delete;
        TaskLock& operator=(const TaskLock&) = delete;

        bool held() const { return fd_ >= 0; }
        // Not held because another holds it (else: the file cannot be opened).
        bool busy() const { return busy_; }
        void release();

    private:
        friend class QNDeviceFolder;
        int fd_ = -1;
        bool busy_ = false;
    };

    struct ConnectionState {
        bool attached = false;
        bool trusted = false;
        bool operator==(const ConnectionState&) const = default;
    };

    explicit QNDeviceFolder(QString root);

    // KESTRINE_DEVICE when set and not empty, else "<XDG data home>/Kestrine/device".
    static QString defaultFolder();

    const QString& root() const { return root_; }
    QString deviceFile() const;
    QString stateFile() const;
    QString afcRoot() const;
    QString crashRoot() const;
    QString appsRoot() const;
    QString domainsRoot() const;
    QString taskLockFile() const;
    QString restoreStagingRoot() const;
    QString restartFile() const;
    // The photo database's files as a sync uploads and removes them, until
    // the sync closes; its "commit" marker once they take effect together.
    QString syncStagingRoot() const;

    // A root of the folder (afc/, crash/, apps/ ...) is a folder of its own: a
    // link there would lead every path below it elsewhere.
    static bool isPlainFolder(const QString& root);
    // Something other than a folder (a link above all) stands at `root`.
    static bool isReplaced(const QString& root);

    // True when device.json exists: the folder is a device.
    bool exists() const;

    std::optional<QJsonObject> readDevice() const;
    // Atomic (write to a temporary file, then rename).
    bool writeDevice(const QJsonObject& device) const;

    // Nullopt when there is no state file (or it cannot be read).
    std::optional<ConnectionState> readState() const;
    bool writeState(const ConnectionState& state) const;
    // What the device is now: no device.json → not attached; no state file →
    // attached with device.json "Trusted" (default true).
    ConnectionState effectiveState() const;

    // Before a restart takes the device away in state.json: the state to come
    // back to (nullopt: no state file).
    bool writeRestartMarker(const std::optional<ConnectionState>& comeBackTo) const;
    // Brings back the state a restart left behind and drops its marker;
    // false when there was no marker (or it could not be followed).
    bool finishInterruptedRestart() const;
    void removeRestartMarker() const;

    // Creates the folder skeleton (afc/, crash/, apps/, domains/).
    bool makeSkeleton() const;

    // Never waits: a lock held elsewhere comes back not held and busy.
    TaskLock tryLockTasks() const;

    // A device path ("/DCIM/x", trailing "/" ignored) below `root`, or nullopt
    // when it would leave it: "..", "." and empty components, a NUL, or a
    // symlink on the way. "/" answers root itself.
    static std::optional<QString> confine(const QString& root, const QString& devicePath);

private:
    QString root_;
};

// Keys of device.json beyond the device-information keys.
namespace QNDeviceKeys {
inline const QString kUniqueDeviceID = QStringLiteral("UniqueDeviceID");
inline const QString kDeviceName = QStringLiteral("DeviceName");
inline const QString kMarketingName = QStringLiteral("MarketingName");
inline const QString kProductType = QStringLiteral("ProductType");
inline const QString kProductVersion = QStringLiteral("ProductVersion");
inline const QString kTotalDiskCapacity = QStringLiteral("TotalDiskCapacity");
inline const QString kTotalSystemCapacity = QStringLiteral("TotalSystemCapacity");
inline const QString kAmountDataAvailable = QStringLiteral("AmountDataAvailable");
// Bytes in use right after an erase.
inline const QString kFactoryDataUsage = QStringLiteral("FactoryDataUsage");
inline const QString kTrusted = QStringLiteral("Trusted");
inline const QString kFindMyiPhoneEnabled = QStringLiteral("FindMyiPhoneEnabled");
inline const QString kBackupEncrypted = QStringLiteral("BackupEncrypted");
// The backup password: a salted PBKDF2-HMAC-SHA256 digest (hex), written by
// changeBackupPassword. "BackupPassword" in clear is still read from
// hand-written folders and dropped at the next change.
inline const QString kBackupPassword = QStringLiteral("BackupPassword");
inline const QString kBackupPasswordHash = QStringLiteral("BackupPasswordHash");
inline const QString kBackupPasswordSalt = QStringLiteral("BackupPasswordSalt");
// The computer's keychain entry for the backup password (optional).
inline const QString kKeychainBackupPassword = QStringLiteral("KeychainBackupPassword");
// Length of the simulated restart after an erase or restore.
inline const QString kRestartMilliseconds = QStringLiteral("RestartMilliseconds");
inline const QString kApps = QStringLiteral("Apps");
// Per app, relative to apps/.
inline const QString kIconFile = QStringLiteral("IconFile");
// true: uninstallApp refuses the app.
inline const QString kRefusesUninstall = QStringLiteral("RefusesUninstall");
inline const QString kDataFolder = QStringLiteral("DataFolder");
// State file.
inline const QString kAttached = QStringLiteral("Attached");
}  // namespace QNDeviceKeys
