#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The device side of a USB link, for tests and benchmarks: a usbmuxd on a
// private UNIX socket (point libusbmuxd at it with USBMUXD_SOCKET_ADDRESS =
// socketAddress()), lockdown with its TLS session on a pair record made here,
// and the file services, all served from a simulated device folder. The
// folder's state.json plugs, trusts and unplugs the device as it does for the
// simulated backend.
class QNDeviceEmulator {
public:
    // Bad device behaviour on request, from the next request on.
    enum class Fault {
        None,
        SilentLockdown,   // lockdown reads values and service requests but never answers
        GarbageLockdown,  // ... answers bytes that are no property list
        SilentFiles,      // the file services read requests but never answer
        GarbageFiles,     // ... answer with a broken packet header
        OversizedFiles,   // ... announce a reply far beyond any limit
        HostileListing,   // folder listings also name "..", "a/b", "../../x" and the like
        SilentTls,        // lockdown starts a session but never completes its TLS handshake
        StalledBackup,    // a backup sends its first batch of files and announces the next, then nothing more
        StalledErase,     // an erase request is read and never answered
        StalledRestore,   // a restore takes its first batch of the backup's files, then says nothing more
        BrokenRestore,    // a restore drops the link once the computer has sent part of a stored file
        UnreadRestore,    // ... stops reading there, and holds the link open
        EndlessAnswers,   // a password change, an erase, the app list and an uninstall get, instead of an
                          // answer, well-formed messages in time for ever (free-space asks, progress)
    };

    QNDeviceEmulator(QString deviceFolder, QString socketPath);
    ~QNDeviceEmulator();
    QNDeviceEmulator(const QNDeviceEmulator&) = delete;
    QNDeviceEmulator& operator=(const QNDeviceEmulator&) = delete;

    bool start();
    void stop();
    void setFault(Fault fault);
    // Names the next backups upload, as given, before their own files.
    void setBackupUploadNames(const QStringList& names);
    // Called on the media file service after each request is carried out
    // ("list", "info", "open", "read", "write", "close", "lock", "remove",
    // "mkdir", "rename"; path: the request's, a rename's target), before it
    // is answered. True unplugs the device right there, as a pulled cable
    // would: state.json says detached, every link drops, no answer goes.
    using FileRequestHook = std::function<bool(const QString& operation, const QString& path)>;
    void setFileRequestHook(FileRequestHook hook);
    QString socketAddress() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
