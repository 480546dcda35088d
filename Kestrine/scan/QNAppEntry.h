#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

// One installed app as the scan lists it: a copy of the device framework's
// information with every key as delivered, plus the app's icon (a QImage)
// under "appIcon". The app remover copies entries and adds keys of its own.
using QNAppEntry = QVariantMap;
using QNAppEntryList = QList<QNAppEntry>;

// Reading an entry's keys.
namespace QNAppEntryKeys {

inline const QString kAppIcon = QStringLiteral("appIcon");

inline QString bundleIdentifier(const QNAppEntry& e) { return e.value(QStringLiteral("CFBundleIdentifier")).toString(); }
inline QString displayName(const QNAppEntry& e) { return e.value(QStringLiteral("CFBundleDisplayName")).toString(); }
inline QString name(const QNAppEntry& e) { return e.value(QStringLiteral("CFBundleName")).toString(); }
inline QString version(const QNAppEntry& e) { return e.value(QStringLiteral("CFBundleShortVersionString")).toString(); }
// Bytes; 0 when the device did not say.
inline qint64 staticDiskUsage(const QNAppEntry& e) { return e.value(QStringLiteral("StaticDiskUsage")).toLongLong(); }
inline qint64 dynamicDiskUsage(const QNAppEntry& e) { return e.value(QStringLiteral("DynamicDiskUsage")).toLongLong(); }
inline QImage appIcon(const QNAppEntry& e) { return e.value(kAppIcon).value<QImage>(); }

// The first non-empty of the display name, the name and the bundle
// identifier: what the scan shows while it lists the app.
QString progressName(const QNAppEntry& e);

}  // namespace QNAppEntryKeys
