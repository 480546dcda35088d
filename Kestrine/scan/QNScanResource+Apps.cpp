// The app step of the scan worker.
#include "Kestrine/scan/QNScanResource.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "platform/core/NamedImage.h"

void QNScanResource::parseApps() {
    const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
    if (!device)
        return;
    const QVariantMap apps = device->appList();
    if (apps.isEmpty() || isCanncelled())
        return;
    QNAppEntryList list;
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        if (isCanncelled())
            break;
        QNAppEntry entry = it.value().toMap();
        if (const QImage icon = appIcon(it.key()); !icon.isNull())
            entry.insert(QStringLiteral("appIcon"), icon);
        list.append(entry);
        if (isCanncelled())
            break;
        QString name = entry.value(QStringLiteral("CFBundleDisplayName")).toString();
        if (name.isEmpty())
            name = entry.value(QStringLiteral("CFBundleName")).toString();
        if (name.isEmpty())
            name = it.key();
        postScanDetailNotification(name);
    }
    if (!list.isEmpty())
        withResult([&](QNScanResult& r) { r.apps = std::move(list); });
}

QImage QNScanResource::appIcon(const QString& bundleIdentifier) {
    QImage icon = platform::namedImage(QStringLiteral("appstore.png"));
    if (!bundleIdentifier.isEmpty())
        if (const auto device = QNPelmaraDelegate::defaultPelmaraDelegate())
            if (QImage own = device->appIcon(bundleIdentifier); !own.isNull())
                icon = own;
    return icon;
}
