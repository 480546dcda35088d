#include "frameworks/QNBackupCleaner/QNBackupCleanerFramework.h"

#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

#include <mutex>

namespace QNBackupCleanerFramework {

std::shared_ptr<QNBackupCleaner> installDefaultBackupCleaner()
{
    static std::once_flag once;
    static std::shared_ptr<QNBackupCleaner> cleaner;
    std::call_once(once, [] {
        cleaner = std::make_shared<QNSqliteBackupCleaner>();
        QNBackupCleaner::setDefaultBackupCleaner(cleaner);
    });
    return cleaner;
}

}  // namespace QNBackupCleanerFramework
