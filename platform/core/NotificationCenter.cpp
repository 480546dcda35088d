#include "platform/core/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

struct Observation::Entry {
    QString name;
    const void* object = nullptr;
    NotificationCenter::Handler handler;
    // Checked right before each delivery: once cleared, no delivery starts.
    std::atomic<bool> active{true};
    std::weak_ptr<void> state;  // the centre's State; gone when the centre is
    void (*eraseFromState)(void* state, const Entry* entry) = nullptr;
};

struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observation::Entry>> entries;

    void erase(const Observation::Entry* entry)
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [entry](const auto& e) { return e.get() == entry; });
        if (it != entries.end())
            entries.erase(it);
    }
};

Observation::Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}

Observation::~Observation()
{
    remove();
}

Observation::Observation(Observation&& other) noexcept : entry_(std::move(other.entry_)) {}

Observation& Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        remove();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void Observation::remove()
{
    // Moved out first, so a handler that removes its own observation re-entrantly
    // finds nothing left to do.
    std::shared_ptr<Entry> entry = std::move(entry_);
    if (!entry)
        return;
    entry->active.store(false);
    if (auto state = entry->state.lock())
        entry->eraseFromState(state.get(), entry.get());
}

bool Observation::isActive() const
{
    return entry_ && entry_->active.load();
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard lock(state_->mutex);
    for (auto& entry : state_->entries)
        entry->active.store(false);
    state_->entries.clear();
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter;  // observers may outlive statics
    return *center;
}

Observation NotificationCenter::addObserver(const QString& name, const void* object, Handler handler)
{
    auto entry = std::make_shared<Observation::Entry>();
    entry->name = name;
    entry->object = object;
    entry->handler = std::move(handler);
    entry->state = state_;
    entry->eraseFromState = [](void* state, const Observation::Entry* e) { static_cast<State*>(state)->erase(e); };
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
    }
    return Observation(std::move(entry));
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo,
                              const QVariant& payload)
{
    std::vector<std::shared_ptr<Observation::Entry>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->entries) {
            if (!entry->name.isNull() && entry->name != name)
                continue;
            if (entry->object && entry->object != object)
                continue;
            targets.push_back(entry);
        }
    }
    if (targets.empty())
        return;
    const Notification notification(name, object, userInfo, payload);
    for (const auto& entry : targets) {
        if (entry->active.load() && entry->handler)
            entry->handler(notification);
    }
}

}  // namespace platform
