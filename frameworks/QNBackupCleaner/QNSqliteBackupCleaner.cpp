#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

#include "frameworks/QNBackupCleaner/QNBackupSession.h"

QNSqliteBackupCleaner::QNSqliteBackupCleaner() = default;
QNSqliteBackupCleaner::~QNSqliteBackupCleaner() = default;

void QNSqliteBackupCleaner::setIsCancelled(bool cancelled)
{
    cancelled_.store(cancelled);
}

void QNSqliteBackupCleaner::updateBackupRootDirPath(const QString& backupDirectory)
{
    std::lock_guard lock(mutex_);
    // A new search run reads the backup afresh (it may have been made anew in
    // the same folder); unwritten working copies are dropped.
    session_.reset();
    backupRoot_ = backupDirectory;
}

QString QNSqliteBackupCleaner::backupRootDirPath() const
{
    std::lock_guard lock(mutex_);
    return backupRoot_;
}

void QNSqliteBackupCleaner::prepareClean()
{
    std::lock_guard lock(mutex_);
    // Each run starts from the backup as it stands: what a failed run deleted
    // but never wrote back is not written by this one.
    if (session_)
        session_->discardEdits();
    cancelled_.store(false);
}

