#include "Kestrine/interfaces/QNPelmaraDelegate.h"

#include <mutex>
#include <utility>

namespace {

// Never destroyed: workers may still ask for the delegate while the process exits.
struct DefaultSlot {
    std::mutex mutex;
    std::shared_ptr<QNPelmaraDelegate> delegate;
};

DefaultSlot& slot() {
    static auto* s = new DefaultSlot;
    return *s;
}

}  // namespace

std::shared_ptr<QNPelmaraDelegate> QNPelmaraDelegate::defaultPelmaraDelegate() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.delegate;
}

void QNPelmaraDelegate::setDefaultPelmaraDelegate(std::shared_ptr<QNPelmaraDelegate> delegate) {
    auto& s = slot();
    std::shared_ptr<QNPelmaraDelegate> previous;
    {
        std::lock_guard lock(s.mutex);
        previous = std::exchange(s.delegate, std::move(delegate));
    }
    // `previous` is released outside the lock: its destructor may stop threads.
}
