#include "Kestrine/scan/QNAppParser.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "platform/core/NamedImage.h"

namespace QNAppParser {

QImage appIcon(const QString& bundleIdentifier)
{
    QImage icon = platform::namedImage(QStringLiteral("appstore.png"));
    if (bundleIdentifier.isEmpty())
        return icon;
    if (const auto device = QNPelmaraDelegate::defaultPelmaraDelegate()) {
        const QImage own = device->appIcon(bundleIdentifier);
        if (!own.isNull())
            icon = own;
    }
    return icon;
}

QNAppEntryList parseApps(const QNScanParseContext& context)
{
    QNAppEntryList apps;
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device)
        return apps;
    const QVariantMap list = device->appList();
    if (list.isEmpty() || context.cancelled())
        return apps;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        if (context.cancelled())
            break;
        QNAppEntry entry = it.value().toMap();
        const QImage icon = appIcon(it.key());
        if (!icon.isNull())
            entry.insert(QNAppEntryKeys::kAppIcon, icon);
        apps.append(entry);
        if (context.cancelled())
            break;
        const QString name = QNAppEntryKeys::progressName(entry);
        context.progress(name.isEmpty() ? it.key() : name);
    }
    return apps;
}

}  // namespace QNAppParser
