#pragma once

#include "Kestrine/scan/QNJunkCategory.h"

#include <QHash>
#include <QString>

#include <optional>

// A junk entry by its values ("srcPath", "st_size", "si"): two entries are
// equal when all three are. Hashable, so that taking thousands of handled
// entries out of a list of thousands stays linear.
struct QNJunkEntryKey {
    QString srcPath;
    qint64 st_size = 0;
    std::optional<bool> si;

    static QNJunkEntryKey of(const QNJunkEntry& entry) { return {entry.srcPath, entry.st_size, entry.si}; }
    bool operator==(const QNJunkEntryKey&) const = default;
};

size_t qHash(const QNJunkEntryKey& key, size_t seed = 0) noexcept;

// Takes out of `list` every entry equal to one of `removed`, keeping the order
// of the rest. Answers how many went.
qsizetype QNRemoveEqualJunkEntries(QNJunkEntryList& list, const QNJunkEntryList& removed);
