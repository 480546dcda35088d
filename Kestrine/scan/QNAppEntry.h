#pragma once

#include <QImage>
#include <QString>
#include <QVariantMap>

// One installed app as the scan lists it: a copy of the device framework's
// information with every key as delivered, plus the app's icon ("appIcon").
// Made on the scan worker and handed to the main thread with the scan result;
// the app remover copies it (a plain value) and adds keys of its own to `info`.
struct QNAppEntry {
    QVariantMap info;
    QImage appIcon;

    QString CFBundleIdentifier() const { return info.value(QStringLiteral("CFBundleIdentifier")).toString(); }
    QString CFBundleDisplayName() const { return info.value(QStringLiteral("CFBundleDisplayName")).toString(); }
    QString CFBundleName() const { return info.value(QStringLiteral("CFBundleName")).toString(); }
    QString CFBundleShortVersionString() const {
        return info.value(QStringLiteral("CFBundleShortVersionString")).toString();
    }
    // Bytes; 0 when the device did not say.
    qint64 StaticDiskUsage() const { return info.value(QStringLiteral("StaticDiskUsage")).toLongLong(); }
    qint64 DynamicDiskUsage() const { return info.value(QStringLiteral("DynamicDiskUsage")).toLongLong(); }

    // The first non-empty of the display name, the name and the bundle
    // identifier: what the scan shows while it lists the app.
    QString progressName() const;
};
