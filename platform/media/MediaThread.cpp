#include "platform/media/MediaThread.h"

#include "platform/core/Dispatch.h"

#include <QtGlobal>

namespace platform::media {

bool refusedOnMainThread(const char* what)
{
    if (!platform::dispatch::isMainThread())
        return false;
    qWarning("platform::media: %s refused on the main thread", what);
    return true;
}

}  // namespace platform::media
