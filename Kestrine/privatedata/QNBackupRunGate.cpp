#include "Kestrine/privatedata/QNBackupRunGate.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/shell/QNBackupFolder.h"

QNBackupRunGate& QNBackupRunGate::shared() {
    static QNBackupRunGate gate;
    return gate;
}

void QNBackupRunGate::workerEnded() {
    if (workers_ > 0)
        --workers_;
    while (workers_ == 0 && !waiters_.empty()) {
        Waiter waiter = std::move(waiters_.front());
        waiters_.erase(waiters_.begin());
        if (!waiter.guarded) {
            waiter.fn();
        } else if (auto alive = waiter.guard.lock()) {
            waiter.fn();
        }
    }
}

void QNBackupRunGate::whenIdle(std::weak_ptr<const void> guard, std::function<void()> fn, bool guarded) {
    if (!fn)
        return;
    if (workers_ == 0) {
        if (!guarded || !guard.expired())
            fn();
        return;
    }
    waiters_.push_back({std::move(guard), guarded, std::move(fn)});
}

void QNBackupRunGate::removeFolderOf(quint64 token) {
    whenIdle({}, [this, token] {
        if (folderOwner_ != token)
            return;
        // The cleaner's working copies of the backup's stores go with it.
        if (token != 0)
            if (auto cleaner = QNBackupCleaner::defaultBackupCleaner())
                cleaner->updateBackupRootDirPath(QString());
        QNBackupFolder::remove();
        folderOwner_ = 0;
    }, false);
}

void QNBackupRunGate::reset() {
    workers_ = 0;
    folderOwner_ = 0;
    waiters_.clear();
}
