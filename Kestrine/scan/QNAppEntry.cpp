#include "Kestrine/scan/QNAppEntry.h"

namespace QNAppEntryKeys {

QString progressName(const QNAppEntry& e)
{
    for (const QString& text : {displayName(e), name(e)})
        if (!text.isEmpty())
            return text;
    return bundleIdentifier(e);
}

}  // namespace QNAppEntryKeys
