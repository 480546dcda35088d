#include "Kestrine/interfaces/QNBackupCleaner.h"

#include <mutex>
#include <utility>

namespace {

struct DefaultSlot {
    std::mutex mutex;
    std::shared_ptr<QNBackupCleaner> cleaner;
};

DefaultSlot& slot() {
    static auto* s = new DefaultSlot;
    return *s;
}

}  // namespace

std::shared_ptr<QNBackupCleaner> QNBackupCleaner::defaultBackupCleaner() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.cleaner;
}

void QNBackupCleaner::setDefaultBackupCleaner(std::shared_ptr<QNBackupCleaner> cleaner) {
    auto& s = slot();
    std::shared_ptr<QNBackupCleaner> previous;
    {
        std::lock_guard lock(s.mutex);
        previous = std::exchange(s.cleaner, std::move(cleaner));
    }
}
