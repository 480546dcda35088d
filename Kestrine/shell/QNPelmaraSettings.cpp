#include "Kestrine/shell/QNPelmaraSettings.h"

QNPelmaraSettings* QNPelmaraSettings::defaultPelmaraSettings()
{
    // Function-local statics are created exactly once, also under contention.
    static QNPelmaraSettings* settings = new QNPelmaraSettings;
    return settings;
}

QString QNPelmaraSettings::iTunesBackupUIID() const
{
    std::lock_guard lock(mutex_);
    return iTunesBackupUIID_;
}

void QNPelmaraSettings::setITunesBackupUIID(const QString& uiid)
{
    std::lock_guard lock(mutex_);
    iTunesBackupUIID_ = uiid;
}

QString QNPelmaraSettings::iTunesBackupEncryptedPWD() const
{
    std::lock_guard lock(mutex_);
    return iTunesBackupEncryptedPWD_;
}

void QNPelmaraSettings::setITunesBackupEncryptedPWD(const QString& password)
{
    std::lock_guard lock(mutex_);
    iTunesBackupEncryptedPWD_ = password;
}

void QNPelmaraSettings::clear()
{
    iTunesBackupIsEncrypted_.store(false);
    std::lock_guard lock(mutex_);
    iTunesBackupUIID_ = QString();
    iTunesBackupEncryptedPWD_ = QString();
}
