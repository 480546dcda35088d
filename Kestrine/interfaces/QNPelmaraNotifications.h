#pragma once

#include <QString>

// Names and user-info keys of what the device framework posts on
// platform::NotificationCenter::defaultCenter(). Events may arrive on any thread.
namespace QNPelmaraNotifications {

// Device events; object nullptr, user info empty (the payload is never read).
inline const QString kDeviceConnecting = QStringLiteral("dwcg");
inline const QString kDeviceConnected = QStringLiteral("ddcd");
inline const QString kDeviceDisconnected = QStringLiteral("dddd");
inline const QString kDeviceNotTrusted = QStringLiteral("dint");

// Backup progress ("qnbpp": 0..100, double).
inline const QString kBackupProgress = QStringLiteral("qnbpn");
inline const QString kBackupProgressPercent = QStringLiteral("qnbpp");
// Backup result: "qnbr" success (bool), "qntid" task identifier (qint64),
// "qnbp" backup directory made (QString), "qnbrErrCode" optional error code (quint32).
inline const QString kBackupResult = QStringLiteral("qnbrn");
inline const QString kBackupResultSuccess = QStringLiteral("qnbr");
inline const QString kBackupResultTaskID = QStringLiteral("qntid");
inline const QString kBackupResultPath = QStringLiteral("qnbp");
inline const QString kBackupResultErrorCode = QStringLiteral("qnbrErrCode");

// Restore progress ("qnrpp": 0..100, int) and result ("qnrr" bool, "qnrer" qint64).
inline const QString kRestoreProgress = QStringLiteral("qnrpn");
inline const QString kRestoreProgressPercent = QStringLiteral("qnrpp");
inline const QString kRestoreResult = QStringLiteral("qnrrn");
inline const QString kRestoreResultSuccess = QStringLiteral("qnrr");
inline const QString kRestoreResultErrorCode = QStringLiteral("qnrer");

}  // namespace QNPelmaraNotifications
