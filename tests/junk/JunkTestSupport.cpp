/*
 * Builds junk categories in memory, with no scan or device; `fiveCategories` calls `junkCategory`
 * once per key. Neither sets `si`, so tests make the selection themselves.
 */
#include "tests/junk/JunkTestSupport.h"

#include "Kestrine/scan/QNJunkCategory.h"

std::shared_ptr<QNJunkCategory> junkCategory(const QString& key, const QList<QPair<QString, qint64>>& entries) {
    auto category = std::make_shared<QNJunkCategory>();
    category->jtk = key;
    for (const auto& [path, size] : entries) {
        auto entry = std::make_shared<QNJunkEntry>();
        entry->srcPath = path;
        entry->st_size = size;
        category->jlk->append(entry);
    }
    return category;
}

QNJunkCategoryList fiveCategories(const QMap<QString, QList<QPair<QString, qint64>>>& filled) {
    QNJunkCategoryList list;
    // This order fixes the indexes that tests use. A key absent from `filled` gives an empty
    // category, so the list has five.
    for (const QString& key : {QNJunkKeys::kDiagnostics, QNJunkKeys::kDownloads, QNJunkKeys::kUserStorage,
                               QNJunkKeys::kPhotoCaches, QNJunkKeys::kSyncFailed})
        list.append(junkCategory(key, filled.value(key)));
    return list;
}
