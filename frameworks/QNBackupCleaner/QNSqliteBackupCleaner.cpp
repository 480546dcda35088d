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
    cancelled_.store(false);
}

