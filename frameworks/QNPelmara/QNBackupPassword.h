#pragma once

#include <QJsonObject>
#include <QString>

// The device's backup password as device.json keeps it: a salted
// PBKDF2-HMAC-SHA256 digest ("BackupPasswordHash", "BackupPasswordSalt"),
// never the password itself. Whatever writes a device folder stores it here.
namespace QNBackupPassword {

// Replaces any earlier password (a clear one included); false when no salt
// or digest could be made.
bool store(QJsonObject& device, const QString& password);
// Compared in constant time. A hand-written folder's clear "BackupPassword"
// is still accepted.
bool matches(const QJsonObject& device, const QString& password);
// Drops every form of the password.
void forget(QJsonObject& device);

}  // namespace QNBackupPassword
