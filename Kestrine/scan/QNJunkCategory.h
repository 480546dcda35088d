#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// One junk file as the device framework listed it. Shared by reference
// between the scan, the junk cleaner and its detail window.
struct QNJunkEntry {
    QString srcPath;         // "srcPath": path on the device
    qint64 st_size = 0;      // "st_size": bytes
    std::optional<bool> si;  // "si": selection; absent after the scan

    // From the framework's dictionary ("srcPath", "st_size").
    static std::shared_ptr<QNJunkEntry> fromFrameworkEntry(const QVariantMap& entry);
};

using QNJunkEntryList = QList<std::shared_ptr<QNJunkEntry>>;

// One junk category: its key ("jtk") and its entry list ("jlk"), the list
// itself shared so that the cleaner windows remove handled entries in place.
struct QNJunkCategory {
    QString jtk;
    std::shared_ptr<QNJunkEntryList> jlk = std::make_shared<QNJunkEntryList>();
};

using QNJunkCategoryList = QList<std::shared_ptr<QNJunkCategory>>;

namespace QNJunkKeys {
inline const QString kDiagnostics = QStringLiteral("jft_dc");
inline const QString kDownloads = QStringLiteral("jft_dd");
inline const QString kUserStorage = QStringLiteral("jft_ug");
inline const QString kPhotoCaches = QStringLiteral("jft_ipc");
inline const QString kSyncFailed = QStringLiteral("jft_isf");
}  // namespace QNJunkKeys

Q_DECLARE_METATYPE(QNJunkCategoryList)
