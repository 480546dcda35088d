#pragma once

#include "Kestrine/interfaces/QNBackupCleaner.h"

#include <memory>

// Entry points of the backup-cleaner library.
namespace QNBackupCleanerFramework {

// Makes the SQLite-backed cleaner the process-wide QNBackupCleaner (once;
// later calls answer the same object).
std::shared_ptr<QNBackupCleaner> installDefaultBackupCleaner();

}  // namespace QNBackupCleanerFramework
