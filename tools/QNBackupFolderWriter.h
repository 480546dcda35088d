#pragma once

#include <QString>

// Turns a folder of domains ("<domains>/<domain>/<relative path>") into a
// device backup: Info.plist, Manifest.plist, Status.plist, Manifest.db and each
// file at "<first two hex digits>/<fileID>", fileID = SHA-1 of
// "<domain>-<relative path>". For tests and tools.
namespace QNBackupFolderWriter {

struct Options {
    bool encrypted = false;
};

bool write(const QString& domainsRoot, const QString& backupFolder, const Options& options, QString* error);

// SHA-1 of "<domain>-<relative path>" in lower-case hex.
QString fileID(const QString& domain, const QString& relativePath);

}  // namespace QNBackupFolderWriter
