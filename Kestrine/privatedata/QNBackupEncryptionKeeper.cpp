#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/QNPelmaraSettings.h"

QNBackupEncryptionKeeper& QNBackupEncryptionKeeper::shared() {
    static QNBackupEncryptionKeeper keeper;
    return keeper;
}

void QNBackupEncryptionKeeper::install() {
    if (life_)
        return;
    life_ = platform::makeLifeToken();
    connected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceConnected, nullptr, life_,
                                               [this](const platform::Notification&) { restoreIfIdle(); });
}

void QNBackupEncryptionKeeper::uninstall() {
    connected_.remove();
    life_.reset();
}

void QNBackupEncryptionKeeper::rememberUnlock(const QString& uiid, const QString& password) {
    QNPelmaraSettings* settings = QNPelmaraSettings::defaultPelmaraSettings();
    settings->setITunesBackupIsEncrypted(true);
    settings->setITunesBackupUIID(uiid);
    settings->setITunesBackupEncryptedPWD(password);
    pending_ = true;
}

void QNBackupEncryptionKeeper::flowBegan(const void* flow) {
    if (flow)
        flows_.insert(flow);
}

void QNBackupEncryptionKeeper::flowEnded(const void* flow) {
    if (flows_.erase(flow) > 0 && flows_.empty())
        restoreIfIdle();
}

bool QNBackupEncryptionKeeper::restoreIfIdle() {
    if (!pending_ || !flows_.empty())
        return false;
    QNPelmaraSettings* settings = QNPelmaraSettings::defaultPelmaraSettings();
    const QString password = settings->iTunesBackupEncryptedPWD();
    const QString uiid = settings->iTunesBackupUIID();
    if (password.isEmpty() || uiid.isEmpty())
        return false;
    const auto pelmara = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!pelmara)
        return false;
    const QString attached = pelmara->deviceUIID();
    if (attached.isEmpty() || attached.compare(uiid, Qt::CaseInsensitive) != 0)
        return false;
    if (!pelmara->isEncryptBackup()) {
        int error = 0;
        pelmara->changeBackupPassword(QString(), password, &error);
        if (!pelmara->isEncryptBackup())
            return false;  // tried again on the next flow end, "ddcd" or at quit
    }
    pending_ = false;
    return true;
}

void QNBackupEncryptionKeeper::reset() {
    flows_.clear();
    pending_ = false;
}
