#pragma once

#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"

#include <QString>

#include <set>

// Puts the device's backup encryption back on once the private-data flow that
// turned it off is over, instead of only at quit: when the last running flow
// ends and that device is attached, or later when that device comes back
// ("ddcd"). The password lives only in QNPelmaraSettings (memory). Main thread.
class QNBackupEncryptionKeeper {
public:
    static QNBackupEncryptionKeeper& shared();

    // Starts observing "ddcd" (again after uninstall; idempotent).
    void install();
    void uninstall();

    // A password turned encryption off on the device `uiid`: remembered in
    // QNPelmaraSettings, and encryption is owed back.
    void rememberUnlock(const QString& uiid, const QString& password);

    // A flow runs from its first Scan that passed the encryption gate until its
    // sheet ends or is released.
    void flowBegan(const void* flow);
    void flowEnded(const void* flow);
    bool hasRunningFlow() const { return !flows_.empty(); }

    // True while encryption turned off by a flow is not back on.
    bool restorePending() const { return pending_; }

    // Turns encryption back on when it is owed, no flow runs and the attached
    // device is the one it was turned off on. True when it did.
    bool restoreIfIdle();

    // Forgets the running flows and what is owed (tests).
    void reset();

private:
    QNBackupEncryptionKeeper() = default;

    std::set<const void*> flows_;
    bool pending_ = false;
    platform::LifeToken life_;
    platform::Observation connected_;
};
