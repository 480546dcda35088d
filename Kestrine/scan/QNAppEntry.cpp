#include "Kestrine/scan/QNAppEntry.h"

QString QNAppEntry::progressName() const
{
    for (const QString& name : {CFBundleDisplayName(), CFBundleName()})
        if (!name.isEmpty())
            return name;
    return CFBundleIdentifier();
}
