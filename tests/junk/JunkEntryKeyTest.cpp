#include "Kestrine/scan/QNJunkEntryKey.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<QNJunkEntry> entry(const QString& path, qint64 size, std::optional<bool> si = std::nullopt) {
    auto e = std::make_shared<QNJunkEntry>();
    e->srcPath = path;
    e->st_size = size;
    e->si = si;
    return e;
}

QStringList paths(const QNJunkEntryList& list) {
    QStringList out;
    for (const auto& e : list)
        out << e->srcPath;
    return out;
}

}  // namespace

// Entries leave a list when an entry with the same values was removed: the
// same object or a copy; a difference in any value keeps them.
TEST(QNRemoveEqualJunkEntries, TakesOutEqualEntriesAndKeepsTheOrderOfTheRest) {
    const auto a = entry("/d/a", 1, true);
    const auto b = entry("/d/b", 2, true);
    const auto c = entry("/d/c", 3);
    const auto d = entry("/d/d", 4, false);
    QNJunkEntryList list{a, b, c, d, entry("/d/a", 1, true)};
    const QNJunkEntryList removed{
        entry("/d/a", 1, true),   // a copy of a: both equal entries go
        c,                        // the very object
        entry("/d/b", 2, false),  // another selection: not b
        entry("/d/d", 5, false),  // another size: not d
        entry("/d/x", 9),         // not in the list
        nullptr,
    };
    EXPECT_EQ(QNRemoveEqualJunkEntries(list, removed), 3);
    EXPECT_EQ(paths(list), (QStringList{"/d/b", "/d/d"}));
    EXPECT_EQ(QNRemoveEqualJunkEntries(list, {}), 0);
}
