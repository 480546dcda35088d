#pragma once

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "frameworks/QNPelmara/QNUsbAfc.h"
#include "frameworks/QNPelmara/QNUsbBackup.h"

#include <usbmuxd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>


// The device framework over a real device on USB: usbmuxd for the link,
// lockdown for trust and services, the file service for the media file system
// and the crash reports. One device at a time (the first attached); all its
// requests go through one session, one at a time.
//
// Events, posted from one worker thread in order: "dwcg" when a device
// appears, then "ddcd" once a session is open or "dint" while it waits for the
// user's trust answer (asked again every trustRetry); "dddd" when it goes away.
//
// A device that does not answer within replyTimeout, answers out of step or
// goes away fails the operation (false, empty, null); the session is opened
// again at the next request.
class QNUsbDevice : public QNPelmaraDelegate {
public:
    struct Options {
        std::chrono::milliseconds replyTimeout{20000};
        std::chrono::milliseconds trustRetry{1000};
    };

    QNUsbDevice();
    explicit QNUsbDevice(Options options);
    ~QNUsbDevice() override;
    QNUsbDevice(const QNUsbDevice&) = delete;
    QNUsbDevice& operator=(const QNUsbDevice&) = delete;

    // Ends the worker and the usbmuxd subscription; no event after it.
    void stopWatching();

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
    struct Session;
    enum class Opening { Open, NotTrusted, Failed };
    struct MuxEvent {
        bool added = false;
        QString udid;
        quint32 handle = 0;
    };
    static void onMuxEvent(const usbmuxd_event_t* event, void* self);
    void workerLoop();
    void attemptSession();
    void post(const QString& name);
    // A lockdown value that is the boolean true; false for anything else.
    bool isTrue(const QString& domain, const QString& key);

    // With sessionMutex_ held.
    Opening openSession();
    bool pair(const QString& udid);
    std::optional<QVariant> getValue(const QString& domain, const QString& key);
    // On `device` when given (a connection that outlives the session), else the session's.
    QNUsbConnection startService(const QString& service, idevice_t device = nullptr);
    static void postBackupResult(const void* poster, qint64 taskID, int code, const QString& made);
    static void postRestoreResult(const void* poster, int code);
    // Admits one backup or restore at a time (refused, never queued) and runs it on task_.
    bool beginTask(const std::function<void(int code)>& refuse, std::function<void()> run);
    // The mobile-backup service on a device connection of its own, for one run.
    int withBackupService(const QString& folder, const std::function<void(double)>& progress,
                          const std::function<int(const QNUsbBackup::Run&)>& work);
    std::function<void(double)> progressPoster(const QString& name, const QString& key, bool asDouble);
    template <typename Work>
    auto withFiles(bool crash, Work&& work) -> decltype(work(std::declval<QNUsbAfc&>()));
    // The same with sessionMutex_ already held.
    template <typename Work>
    auto withFilesLocked(bool crash, Work&& work) -> decltype(work(std::declval<QNUsbAfc&>()));

    bool walk(bool crash, const QString& deviceFolder,
              const std::function<void(const QString& path, qint64 size)>& visit);
    bool copyOut(bool crash, const QString& devicePath, const QString& localPath);
    bool removeOn(bool crash, const QString& devicePath);
    bool stopRequested() const;
    // The sync bracket's announcement and lock; sessionMutex_ held.
    bool openSyncBracket();
    bool closeSyncBracket();
    // Finishes or drops what an earlier sync left of the photo database's
    // rewrite (an unplug, a process that ended); sessionMutex_ held. True
    // when nothing is left.
    bool settlePhotoSync();

    const Options options_;
    std::atomic<bool> cancelled_{false};

    // The attached device; the worker writes it, every operation reads it.
    mutable std::mutex stateMutex_;
    QString udid_;
    quint32 handle_ = 0;
    bool trusted_ = false;
    std::atomic<quint64> attachment_{0};  // changes with every attach and detach
    quint64 announcedUntrusted_ = 0;      // worker only

    std::mutex sessionMutex_;
    std::unique_ptr<Session> session_;
    bool settlingPhotoSync_ = false;  // under sessionMutex_: a session opened meanwhile does not settle again

    // One backup or restore at a time, on task_.
    std::mutex taskMutex_;
    std::thread task_;
    std::atomic<bool> taskBusy_{false};
    std::atomic<bool> taskCancelled_{false};
    QString lastBackup_;  // under taskMutex_: what restoreWithTaskID restores
    bool erasing_ = false;  // under taskMutex_: an erase request is under way

    std::mutex workerMutex_;
    std::condition_variable workerWake_;
    std::deque<MuxEvent> events_;
    bool stopping_ = false;
    bool started_ = false;
    std::thread worker_;
    usbmuxd_subscription_context_t subscription_ = nullptr;
};
