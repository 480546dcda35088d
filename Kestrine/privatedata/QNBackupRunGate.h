#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// Process-wide bookkeeping of the backup-and-search runs (main thread only).
// The backup cleaner and the ".backup_" folder are shared by every sheet, so a
// new run starts only once every search worker of an earlier run has stopped,
// and the folder is removed only by the run that made it last.
class QNBackupRunGate {
public:
    static QNBackupRunGate& shared();

    // A token no run had before (never 0).
    quint64 nextToken() { return ++lastToken_; }

    void workerStarted() { ++workers_; }
    // Runs the waiters once no worker is left.
    void workerEnded();
    bool isIdle() const { return workers_ == 0; }
    int workers() const { return workers_; }

    // Runs `fn` now when idle, else once the last worker has ended; dropped
    // when `guard` is gone by then. An empty guard means unguarded.
    void whenIdle(std::weak_ptr<const void> guard, std::function<void()> fn, bool guarded = true);

    // The run `token` (re)made the backup folder.
    void claimFolder(quint64 token) { folderOwner_ = token; }
    quint64 folderOwner() const { return folderOwner_; }
    // Removes the backup folder for the run `token` once no worker reads it any
    // more, unless a later run has claimed it meanwhile. Token 0 (a sheet that
    // never ran) removes it only while no run owns it.
    void removeFolderOf(quint64 token);

    // Back to the initial state (tests).
    void reset();

private:
    struct Waiter {
        std::weak_ptr<const void> guard;
        bool guarded;
        std::function<void()> fn;
    };
    quint64 lastToken_ = 0;
    int workers_ = 0;
    quint64 folderOwner_ = 0;
    std::vector<Waiter> waiters_;
};
