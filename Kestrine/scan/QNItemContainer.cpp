#include "Kestrine/scan/QNItemContainer.h"

#include <QSet>

namespace {
// A stopped scan's worker may still be making groups while the next scan makes
// its own, so the counter is atomic.
std::atomic<quint64> nextContainerID{0};
}  // namespace

QNItemContainer::QNItemContainer() : containerID_(nextContainerID.fetch_add(1)), title_(QLatin1String("")) {}

bool QNItemContainer::countsAsChecked(const QNContainerItem& item) {
    return item.respondsToIsChecked() && item.isChecked().toBool();
}

QNContainerItem QNItemContainer::itemAtIndex(quint64 index) const {
    if (index >= itemCount_ || index >= quint64(items_.size()))
        return {};
    return items_.at(qsizetype(index));
}

void QNItemContainer::addItem(const QNContainerItem& item) {
    if (item.isNull())
        return;
    items_.append(item);
    ++itemCount_;
    if (countsAsChecked(item))
        ++checkedItemCount_;
    else
        ++uncheckedItemCount_;
}

void QNItemContainer::removeItemAtIndex(quint64 index) {
    const QNContainerItem item = itemAtIndex(index);
    if (item.isNull())
        return;
    items_.removeAt(qsizetype(index));
    decrement(itemCount_);
    // Counts never wrap below zero, also after flags were changed elsewhere.
    decrement(countsAsChecked(item) ? checkedItemCount_ : uncheckedItemCount_);
}

void QNItemContainer::removeItem(const QNContainerItem& item) {
    if (item.isNull())
        return;
    const qsizetype index = items_.indexOf(item);
    if (index >= 0)
        removeItemAtIndex(quint64(index));
}

void QNItemContainer::removeItems(const QList<QNContainerItem>& items) {
    if (items.isEmpty())
        return;
    // Equal items hold the same object: one hashed look-up per held item
    // instead of a scan of the whole drop list.
    QSet<const void*> drop;
    drop.reserve(items.size());
    for (const QNContainerItem& item : items) {
        if (!item.isNull())
            drop.insert(item.identity());
    }
    const qsizetype before = items_.size();
    items_.removeIf([&drop](const QNContainerItem& held) { return drop.contains(held.identity()); });
    if (items_.size() != before) {
        itemCount_ = quint64(items_.size());
        recount();
    }
}

void QNItemContainer::removeAllItems() {
    items_.clear();
    itemCount_ = checkedItemCount_ = uncheckedItemCount_ = 0;
}

void QNItemContainer::setCheckedAtIndex(quint64 index, bool isChecked) {
    const QNContainerItem item = itemAtIndex(index);
    if (item.isNull() || !item.respondsToIsChecked() || countsAsChecked(item) == isChecked)
        return;
    if (!item.respondsToSetIsChecked())
        return;
    item.setIsChecked(QVariant(isChecked));
    if (isChecked) {
        ++checkedItemCount_;
        decrement(uncheckedItemCount_);
    } else {
        ++uncheckedItemCount_;
        decrement(checkedItemCount_);
    }
}

void QNItemContainer::setAllItemsChecked(bool isChecked) {
    for (quint64 i = 0; i < quint64(items_.size()); ++i)
        setCheckedAtIndex(i, isChecked);
}

qint64 QNItemContainer::state() const {
    if (itemCount_ == 0)
        return 0;
    if (itemCount_ == checkedItemCount_)
        return 1;
    if (checkedItemCount_ == 0)
        return 0;
    return uncheckedItemCount_ != 0 ? -1 : 0;
}

qint64 QNItemContainer::updateState() {
    itemCount_ = quint64(items_.size());
    recount();
    return state();
}

void QNItemContainer::recount() {
    checkedItemCount_ = uncheckedItemCount_ = 0;
    for (const QNContainerItem& item : items_) {
        if (countsAsChecked(item))
            ++checkedItemCount_;
        else
            ++uncheckedItemCount_;
    }
}

QVariant QNItemContainer::valueOfHeaderForKey(const QString& key) const {
    if (key.isEmpty())
        return {};
    return header_.value(key);
}

void QNItemContainer::removeValueOfHeader(const QString& key) {
    if (!key.isEmpty())
        header_.remove(key);
}

void QNItemContainer::addHeaderKeyValue(const QString& key, const QVariant& value) {
    if (key.isEmpty() || !value.isValid())
        return;
    header_.insert(key, value);
}
