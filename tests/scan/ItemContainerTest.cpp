/*
 * Exercises a container that holds items of different classes and caches how many are checked and
 * unchecked. The cached counts follow additions, removals and checks made through the container,
 * but a flag set directly on an item is seen only after updateState(). The state is derived from
 * the counts: 1 when all items are checked, 0 when none is or the container is empty, and -1 for a
 * mixture. Most tests make one change at a time and compare the whole set of numbers through one
 * helper, so a count that drifts shows up at the step that caused it.
 */
#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/scan/QNItemContainer.h"

#include <QThread>

#include "tests/support/QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

// Something without a check flag.
struct Plain {
    int value = 0;
};

// The flag is set before the item reaches a container, which takes it into its counts when the
// item is added.
std::shared_ptr<QNPhotoItem> checked(bool on) {
    auto item = std::make_shared<QNPhotoItem>();
    item->setIsSelected(on);
    return item;
}

struct Counts {
    quint64 count, checked, unchecked;
    qint64 state;
};

// count() and itemCount() are two names for one number and must agree. A failure is reported at
// this helper's lines, not at the caller's.
void expectCounts(const QNItemContainer& c, const Counts& want) {
    EXPECT_EQ(c.count(), want.count);
    EXPECT_EQ(c.itemCount(), want.count);
    EXPECT_EQ(c.checkedItemCount(), want.checked);
    EXPECT_EQ(c.uncheckedItemCount(), want.unchecked);
    EXPECT_EQ(c.state(), want.state);
}

TEST(ItemContainer, NewContainerIsEmptyUntitledAndNumberedInOrder) {
    QNItemContainer first;
    QNItemContainer second;
    // Ids come from one running number shared by all containers. The difference is exactly 1 only
    // because nothing else makes a container between these two.
    EXPECT_EQ(second.containerID(), first.containerID() + 1);
    EXPECT_TRUE(first.title().isEmpty());
    // The title is an empty string, not a null one, and isEmpty() alone would not tell them apart.
    EXPECT_FALSE(first.title().isNull());
    expectCounts(first, {0, 0, 0, 0});
    EXPECT_TRUE(first.itemAtIndex(0).isNull());
}

TEST(ItemContainer, ContainersMadeOnManyThreadsGetDistinctIds) {
    std::mutex mutex;
    std::set<quint64> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Made before the lock is taken, so the threads really compete for ids. The mutex
                // protects only the set.
                QNItemContainer c;
                std::lock_guard lock(mutex);
                ids.insert(c.containerID());
            }
        });
    for (auto& thread : threads)
        thread.join();
    // 8 threads times 500 containers. An id handed out twice would collapse in the set and make it
    // smaller.
    EXPECT_EQ(ids.size(), 4000u);
}

TEST(ItemContainer, CheckingThroughTheContainerKeepsCountsAndState) {
    QNItemContainer c;
    const auto a = checked(true), b = checked(true), d = checked(true);
    c.addItem(a);
    c.addItem(b);
    c.addItem(d);
    expectCounts(c, {3, 3, 0, 1});

    // One of three goes off: 2 checked, 1 unchecked, hence the mixed state -1. The flag on the
    // item itself changes too.
    c.setCheckedAtIndex(1, false);
    EXPECT_FALSE(b->isSelected());
    expectCounts(c, {3, 2, 1, -1});
    c.setCheckedAtIndex(1, false);  // already so: nothing moves
    expectCounts(c, {3, 2, 1, -1});

    c.setAllItemsChecked(false);
    expectCounts(c, {3, 0, 3, 0});
    c.setAllItemsChecked(true);
    expectCounts(c, {3, 3, 0, 1});
    c.setCheckedAtIndex(3, false);  // out of range
    expectCounts(c, {3, 3, 0, 1});
    EXPECT_TRUE(c.itemAtIndex(3).isNull());
    EXPECT_EQ(c.itemAtIndex(2).as<QNPhotoItem>(), d);
}

TEST(ItemContainer, AnItemWithoutACheckFlagCountsUncheckedAndIsNeverChanged) {
    QNItemContainer alone;
    alone.addItem(std::make_shared<Plain>());
    // There is no flag to set, so the item stays in the unchecked count and the state stays 0 even
    // after checking all.
    alone.setAllItemsChecked(true);
    expectCounts(alone, {1, 0, 1, 0});

    QNItemContainer mixed;
    mixed.addItem(std::make_shared<Plain>());
    mixed.addItem(checked(false));
    // The photo item turns on and the plain one cannot, so a container with such an item never
    // reaches state 1 by checking all.
    mixed.setAllItemsChecked(true);
    expectCounts(mixed, {2, 1, 1, -1});
    // as() gives null when the held object is of another class, which is how a caller tells the
    // kinds apart.
    EXPECT_EQ(mixed.itemAtIndex(0).as<QNPhotoItem>(), nullptr);
    EXPECT_NE(mixed.itemAtIndex(0).as<Plain>(), nullptr);
}

TEST(ItemContainer, RemovalsKeepTheCounts) {
    QNItemContainer c;
    const auto on = checked(true), off = checked(false), other = checked(true);
    c.addItem(on);
    c.addItem(off);
    c.addItem(QNContainerItem());  // nil is ignored
    expectCounts(c, {2, 1, 1, -1});

    c.removeItems({other});  // none held: counts stay
    expectCounts(c, {2, 1, 1, -1});
    c.removeItem(other);
    expectCounts(c, {2, 1, 1, -1});
    // With two items held, index 2 is one past the end and is ignored.
    c.removeItemAtIndex(2);
    expectCounts(c, {2, 1, 1, -1});

    c.removeItem(on);
    expectCounts(c, {1, 0, 1, 0});
    c.addItem(on);
    c.addItem(on);  // the same object twice: removeItems takes both
    // Before this call the container holds off, on, on. Both copies go, and the checked count has
    // to drop by two, not one.
    c.removeItems({on});
    expectCounts(c, {1, 0, 1, 0});
    c.removeItemAtIndex(0);
    expectCounts(c, {0, 0, 0, 0});

    c.addItem(on);
    c.removeAllItems();
    expectCounts(c, {0, 0, 0, 0});
}

// A drop list with copies, strangers, nil and items of another class: what
// stays keeps its order and the counts follow.
TEST(ItemContainer, RemoveItemsTakesEveryHeldCopyAndKeepsTheRestInOrder) {
    QNItemContainer c;
    QList<std::shared_ptr<QNPhotoItem>> held;
    for (int i = 0; i < 300; ++i) {
        // Even indexes are checked, odd ones are not, so a wrong removal shifts the counts as well
        // as the order.
        held.append(checked(i % 2 == 0));
        c.addItem(held.last());
    }
    const auto plain = std::make_shared<Plain>();
    c.addItem(plain);
    // Index 3 is a multiple of 3 and so is in the drop list below. Both its first place and this
    // one at the end must go.
    c.addItem(held.at(3));  // a second copy of one object

    // None of these three is held. The new Plain equals the held one in value but is another
    // object, so it must not match by content.
    QList<QNContainerItem> drop{QNContainerItem(), checked(true), std::make_shared<Plain>()};
    for (int i = 0; i < 300; i += 3)
        drop.append(held.at(i));
    drop.append(held.at(0));  // listed twice
    drop.append(plain);
    // 302 entries are held: 300 photo items, the plain one and the second copy. The 100 multiples
    // of 3, the plain item and the copy leave, which makes 200.
    c.removeItems(drop);

    QList<std::shared_ptr<QNPhotoItem>> want;
    for (int i = 0; i < 300; ++i) {
        if (i % 3 != 0)
            want.append(held.at(i));
    }
    ASSERT_EQ(c.count(), quint64(want.size()));
    for (qsizetype i = 0; i < want.size(); ++i)
        EXPECT_EQ(c.itemAtIndex(quint64(i)).as<QNPhotoItem>(), want.at(i)) << i;
    // 200 left: the even ones of 1..299 not divisible by 3.
    expectCounts(c, {200, 100, 100, -1});
}

TEST(ItemContainer, FlagsChangedElsewhereShowOnlyAfterUpdateState) {
    QNItemContainer c;
    const auto a = checked(false), b = checked(false);
    c.addItem(a);
    c.addItem(b);
    a->setIsSelected(true);  // a cell changed it
    b->setIsSelected(true);
    // Both flags are on, yet the container still reports what it counted when the items were
    // added.
    expectCounts(c, {2, 0, 2, 0});
    EXPECT_EQ(c.updateState(), 1);
    expectCounts(c, {2, 2, 0, 1});

    // Stale counts never wrap below zero.
    a->setIsSelected(false);
    b->setIsSelected(false);
    // The cache still says 2 checked and 0 unchecked while both items now read as unchecked.
    // Taking them off the unchecked count would push an unsigned 0 to a huge number.
    c.removeItemAtIndex(0);
    c.removeItemAtIndex(0);
    EXPECT_EQ(c.count(), 0u);
    EXPECT_EQ(c.uncheckedItemCount(), 0u);
    EXPECT_EQ(c.updateState(), 0);
    expectCounts(c, {0, 0, 0, 0});
}

TEST(ItemContainer, HeaderIgnoresEmptyKeysAndMissingValues) {
    QNItemContainer c;
    // A null key, an empty key and an invalid value are each refused without adding anything.
    c.addHeaderKeyValue(QString(), 1);
    c.addHeaderKeyValue(QStringLiteral(""), 1);
    c.addHeaderKeyValue(QStringLiteral("k"), QVariant());
    EXPECT_TRUE(c.allKeysOfHeader().isEmpty());
    c.addHeaderKeyValue(QStringLiteral("k"), 1);
    // A second value for a key replaces the first, so there is still one value in the header.
    c.addHeaderKeyValue(QStringLiteral("k"), 2);
    EXPECT_EQ(c.valueOfHeaderForKey(QStringLiteral("k")), QVariant(2));
    EXPECT_FALSE(c.valueOfHeaderForKey(QStringLiteral("")).isValid());
    EXPECT_EQ(c.allValuesOfHeader(), QVariantList{2});
    c.removeValueOfHeader(QStringLiteral(""));
    EXPECT_EQ(c.allKeysOfHeader(), QStringList{QStringLiteral("k")});
    c.removeValueOfHeader(QStringLiteral("k"));
    EXPECT_TRUE(c.allKeysOfHeader().isEmpty());
}

// Equality is identity: two containers that are both empty still differ, and null is accepted and
// equals nothing.
TEST(ItemContainer, EqualOnlyToItself) {
    QNItemContainer a;
    QNItemContainer b;
    EXPECT_TRUE(a.isEqual(&a));
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));
}

}  // namespace
