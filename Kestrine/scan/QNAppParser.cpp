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

AppList parseApps(const QNScanParseContext& context)
{
    AppList apps;
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device)
        return apps;
    const QVariantMap list = device->appList();
    if (list.isEmpty() || context.cancelled())
        return apps;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        if (context.cancelled())
            break;
        auto entry = std::make_shared<QNAppEntry>();
        entry->info = it.value().toMap();
        const QImage icon = appIcon(it.key());
        if (!icon.isNull())
            entry->appIcon = icon;
        apps.append(entry);
        if (context.cancelled())
            break;
        QString name = entry->progressName();
        context.progress(name.isEmpty() ? it.key() : name);
    }
    return apps;
}

}  // namespace QNAppParser
