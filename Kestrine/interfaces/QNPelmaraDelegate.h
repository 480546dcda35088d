#pragma once

#include "Kestrine/interfaces/QNPelmaraNotifications.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

// Raised by QNPelmaraDelegate::doErase when the erase cannot be started.
class QNPelmaraException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device framework as Kestrine calls it. One shared object, fetched with
// defaultPelmaraDelegate() at each use (nullptr: the step is skipped). Every
// operation may be called on any thread; device events and backup/restore
// notifications are posted on platform::NotificationCenter::defaultCenter()
// (names in QNPelmaraNotifications.h), on any thread.
//
// Junk entries cross this boundary as QVariantMap:
//   "srcPath" (QString, device path), "st_size" (qint64, bytes).
// A null QString answers "nil"; an empty container answers "nil or empty".
class QNPelmaraDelegate {
public:
    virtual ~QNPelmaraDelegate() = default;

    // Thread-safe. nullptr is allowed and means "no device framework".
    static std::shared_ptr<QNPelmaraDelegate> defaultPelmaraDelegate();
    static void setDefaultPelmaraDelegate(std::shared_ptr<QNPelmaraDelegate> delegate);

    // Once at launch: starts watching; the device events follow (also for a
    // device that is already attached).
    virtual void applicationDidFinishLaunching() = 0;

    // "TotalSystemCapacity", "TotalDiskCapacity", "AmountDataAvailable"
    // (quint64 bytes), "DeviceName", "MarketingName" (QString); empty without a
    // usable device.
    virtual QVariantMap deviceInfo() = 0;
    virtual bool deviceIsTrusted() = 0;
    // The device identifier ("UniqueDeviceID"); null without a device.
    virtual QString deviceUIID() = 0;
    virtual QString targetIdentifier() = 0;

    // Backup encryption. old null: turn encryption on with `newPassword`;
    // new null: turn it off when `oldPassword` is right. `error` may be nullptr.
    virtual bool changeBackupPassword(const QString& oldPassword, const QString& newPassword, int* error) = 0;
    virtual bool isEncryptBackup() = 0;
    virtual QString backupPasswordFromKeychain() = 0;

    // Bundle identifier → information (QVariantMap with "CFBundleIdentifier",
    // "CFBundleName", "CFBundleDisplayName", "CFBundleShortVersionString",
    // "StaticDiskUsage", "DynamicDiskUsage" (qint64 bytes)).
    virtual QVariantMap appList() = 0;
    // Null image when the app has none.
    virtual QImage appIcon(const QString& bundleIdentifier) = 0;
    virtual bool uninstallApp(const QString& bundleIdentifier) = 0;

    // Diagnostic reports as junk entries (a fresh list per call).
    virtual QList<QVariantMap> crashReports() = 0;
    // Appends one junk entry per file below the device folder (recursively).
    // `dstPath` is the caller's scratch root; it is not written to.
    virtual bool clickDeviceFileList(const QString& deviceFolder, const QString& dstPath,
                                     QList<QVariantMap>& outFilesAttr) = 0;
    // Appends the device path of every file below the device folder.
    virtual bool getDeviceFilesInfo(const QString& deviceFolder, QStringList& outFilesAttr) = 0;

    virtual bool afcFileExist(const QString& devicePath) = 0;
    // "st_size", "st_birthtime", "st_mtime" as QString (times in nanoseconds
    // since 1970); empty map ("nil") when the file is missing.
    virtual QVariantMap afcFileAttributes(const QString& devicePath) = 0;

    // Device → computer; both make the missing local folders. The first form
    // opens a run (first copy of a window or scan step), the second follows it.
    virtual bool clickCopyRemoteFile(const QString& devicePath, const QString& localPath) = 0;
    virtual bool copyRemoteFile(const QString& devicePath, const QString& localPath) = 0;
    // Removal of a device file or folder; first form opens a run, second follows.
    virtual bool launchAfcRemoveFilePath(const QString& devicePath) = 0;
    virtual bool removeFilePath(const QString& devicePath) = 0;
    // Crash reports: `devicePath` as given by crashReports() "srcPath".
    virtual bool removeCrashFilePath(const QString& devicePath) = 0;
    virtual bool copyCrashReport(const QString& localPath, const QString& devicePath) = 0;
    // Computer → device (upload), replacing the device file.
    virtual bool clickCopyLocal2RemoteFile(const QString& localPath, const QString& deviceFilePath) = 0;

    // Erases the device: it drops off ("dddd") and comes back ("ddcd") after
    // its restart. Returns at once; throws QNPelmaraException when it cannot start.
    virtual void doErase() = 0;

    // Brackets the photo-database rewrite.
    virtual bool startItunesSync() = 0;
    virtual bool stopItunesSync() = 0;

    // A scan sends reset() first; setIsCancelled(true) ends running listings
    // and copies early and keeps them failing until reset().
    virtual void reset() = 0;
    virtual void setIsCancelled(bool cancelled) = 0;

    // Answered only through "qnbpn" / "qnbrn".
    virtual void backup(const QString& folder, qint64 taskID) = 0;
    // Restores the last backup (as edited); answered through "qnrpn" / "qnrrn",
    // then the device restarts ("dddd", later "ddcd").
    virtual void restoreWithTaskID(qint64 taskID) = 0;
    virtual bool cancelBackupRestore() = 0;

    // The device's locating service.
    virtual bool findiPhoneIsEnabled() = 0;
};
