#include "platform/core/MainThreadObserver.h"

#include "platform/core/Dispatch.h"

namespace platform {

Observation observeOnMainThread(const QString& name, const void* object, std::weak_ptr<const void> life,
                                std::function<void(const Notification&)> handler)
{
    auto shared = std::make_shared<const std::function<void(const Notification&)>>(std::move(handler));
    return NotificationCenter::defaultCenter().addObserver(
        name, object, [life = std::move(life), shared](const Notification& n) {
            // The posting thread never touches the observer: only the token and a copy.
            dispatch::performOnMainThread(life, [shared, n] { (*shared)(n); });
        });
}

}  // namespace platform
