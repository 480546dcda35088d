#include "frameworks/QNBackupCleaner/QNBackupKinds.h"

// The backup being edited, and the step that writes it back. The searches and
// deletions of each kind are in the files of their store families.

QNBackupSession* QNSqliteBackupCleaner::backupSession()
{
    if (backupRoot_.isEmpty())
        return nullptr;
    if (!session_ || session_->backupRoot() != backupRoot_) {
        // Not opened while a stop is pending: its manifest would not read.
        if (isCancelled())
            return nullptr;
        session_ = std::make_unique<QNBackupSession>(backupRoot_, &cancelled_);
    }
    return session_->usable() ? session_.get() : nullptr;
}

bool QNSqliteBackupCleaner::finishClean()
{
    std::lock_guard lock(mutex_);
    QNBackupSession* session = backupSession();
    return session && session->finish();
}
