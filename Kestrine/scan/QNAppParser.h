#pragma once

#include "Kestrine/scan/QNAppEntry.h"
#include "Kestrine/scan/QNScanParseContext.h"

#include <QImage>
#include <QList>


// The app step's reader (run on the scan worker).
namespace QNAppParser {

// The device framework's icon for the app, or the "appstore.png" resource.
QImage appIcon(const QString& bundleIdentifier);

// One entry per installed app, in the order the device lists them. A stop
// ends the walk early and answers what was listed so far; an empty list means
// nothing is stored.
QNAppEntryList parseApps(const QNScanParseContext& context);

}  // namespace QNAppParser
