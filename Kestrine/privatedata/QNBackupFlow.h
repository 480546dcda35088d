#pragma once

#include <QtGlobal>

// One private-data or fragment flow's hold on its backup: while any holder
// lives, the backup folder, the backup cleaner's view of it and the lifted
// backup encryption stay; when the last holder goes they are given up (the
// folder only if no later run took it over). The backup-and-search sheet holds
// it from creation, and the review sheet or fragment panel that restores from
// the backup holds it through the launcher. Main thread only.
class QNBackupFlow {
public:
    QNBackupFlow() = default;
    ~QNBackupFlow();
    QNBackupFlow(const QNBackupFlow&) = delete;
    QNBackupFlow& operator=(const QNBackupFlow&) = delete;

    // A Scan passed the encryption gate: the flow runs (once).
    void begin();
    // The run that (re)made the backup folder.
    void setToken(quint64 token) { token_ = token; }
    quint64 token() const { return token_; }

private:
    bool begun_ = false;
    quint64 token_ = 0;
};
