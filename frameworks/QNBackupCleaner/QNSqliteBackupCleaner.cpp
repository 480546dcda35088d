#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

QNSqliteBackupCleaner::QNSqliteBackupCleaner() = default;
QNSqliteBackupCleaner::~QNSqliteBackupCleaner() = default;

void QNSqliteBackupCleaner::setIsCancelled(bool cancelled)
{
    cancelled_.store(cancelled);
}

void QNSqliteBackupCleaner::updateBackupRootDirPath(const QString& backupDirectory)
{
    std::lock_guard lock(mutex_);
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

bool QNSqliteBackupCleaner::finishClean()
{
    return false;
}
