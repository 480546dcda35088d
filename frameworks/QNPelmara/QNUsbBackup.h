#pragma once

#include "frameworks/QNPelmara/QNUsbConnection.h"

#include <QString>

#include <chrono>
#include <functional>

// The computer's side of the mobile-backup service: the device-link version
// exchange and Hello, then one Backup, Restore, ChangePassword or EraseDevice request,
// whose file messages are served inside the backup folder. Every path the device names must lie below
// "<udid>/"; the files arrive in a hidden staging folder that takes the place
// of <folder>/<udid> only once the device reports success.
namespace QNUsbBackup {

struct Run {
    QNUsbConnection& link;
    QString udid;    // one plain folder name
    QString folder;  // the backup goes to <folder>/<udid>
    std::chrono::milliseconds timeout;  // for each message of the device
    QNUsbConnection::Stop stop;         // a cancel or the device gone
    std::function<bool()> cancelled;    // which of the two it was
    std::function<void(double percent)> progress;
};

// 0 with *made set to the backup's folder, else an error code of the backup
// result (the device's own when it reports one).
int backup(const Run& run, QString* made);

// Restores `backup` (<folder>/<udid> of an earlier backup; run.folder is
// unused): the device asks for its files, which are only read. 0 once the
// device reports success (it restarts then), else an error code.
int restore(const Run& run, const QString& backup);

// Turns backup encryption on (no old password), off (no new one) or changes
// its password; 0 or the device's error code.
int changePassword(const Run& run, const QString& oldPassword, const QString& newPassword);

// Asks the device to erase itself: 0 once it accepts (it then drops off and
// restarts), else its error code, or kDeviceLost when the link ends first.
int erase(const Run& run);

}  // namespace QNUsbBackup
