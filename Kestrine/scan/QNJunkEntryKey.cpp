#include "Kestrine/scan/QNJunkEntryKey.h"

#include <QSet>

size_t qHash(const QNJunkEntryKey& key, size_t seed) noexcept {
    const int si = key.si ? (*key.si ? 2 : 1) : 0;
    return qHashMulti(seed, key.srcPath, key.st_size, si);
}

qsizetype QNRemoveEqualJunkEntries(QNJunkEntryList& list, const QNJunkEntryList& removed) {
    if (removed.isEmpty() || list.isEmpty())
        return 0;
    QSet<QNJunkEntryKey> keys;
    keys.reserve(removed.size());
    for (const auto& entry : removed) {
        if (entry)
            keys.insert(QNJunkEntryKey::of(*entry));
    }
    return list.removeIf([&keys](const std::shared_ptr<QNJunkEntry>& entry) {
        return entry && keys.contains(QNJunkEntryKey::of(*entry));
    });
}
