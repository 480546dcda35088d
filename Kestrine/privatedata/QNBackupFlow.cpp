#include "Kestrine/privatedata/QNBackupFlow.h"

#include "Kestrine/privatedata/QNBackupEncryptionKeeper.h"
#include "Kestrine/privatedata/QNBackupRunGate.h"

QNBackupFlow::~QNBackupFlow() {
    if (begun_)
        QNBackupEncryptionKeeper::shared().flowEnded(this);
    QNBackupRunGate::shared().removeFolderOf(token_);
}

void QNBackupFlow::begin() {
    if (begun_)
        return;
    begun_ = true;
    QNBackupEncryptionKeeper::shared().flowBegan(this);
}
