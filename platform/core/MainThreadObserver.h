#pragma once

#include "platform/core/NotificationCenter.h"

#include <functional>
#include <memory>

namespace platform {

// A lifetime token for objects that are not QObjects: hand out weak copies,
// reset it in the destructor, and queued main-thread calls guarded by it drop.
using LifeToken = std::shared_ptr<int>;
inline LifeToken makeLifeToken() { return std::make_shared<int>(0); }

// Observes `name` (from `object`; nullptr: any poster) on whatever thread posts
// it and runs `handler` later on the main thread, queued and never waiting, only
// while `life` is still alive. The handler gets its own copy of the notification,
// so it may outlive the post. Remove the observation (or destroy it) before the
// object the handler touches goes away, or let `life` go first.
[[nodiscard]] Observation observeOnMainThread(const QString& name, const void* object,
                                              std::weak_ptr<const void> life,
                                              std::function<void(const Notification&)> handler);

}  // namespace platform
