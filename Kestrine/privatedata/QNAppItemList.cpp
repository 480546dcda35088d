#include "Kestrine/privatedata/QNAppItemList.h"

#include <atomic>

namespace {
std::atomic<quint64> listCounter{0};
std::atomic<quint64> ownerCounter{0};
}  // namespace

// ---- QNAppItemList ----

QNAppItemList::QNAppItemList() {
    const quint64 n = ++listCounter;
    appItemSendAppListNotification = QStringLiteral("aisaln_%1").arg(n);
    appListSendAppItemNotification = QStringLiteral("alsain_%1").arg(n);
}

QNAppItemRef QNAppItemList::appItemAtIndex(quint64 index) const {
    return index < count() ? dataSource.at(qsizetype(index)) : nullptr;
}

bool QNAppItemList::appendAppItem(const QNAppItemRef& item) {
    if (!item)
        return false;
    dataSource.append(item);
    fixCheckedState();
    fixCurrentSelectedAppItemIndex();
    return true;
}

void QNAppItemList::removeAppItem(quint64 index) {
    if (index >= count())
        return;
    dataSource.removeAt(qsizetype(index));
    fixCheckedState();
    fixCurrentSelectedAppItemIndex();
}

void QNAppItemList::removeCurrentSelectedAppItem() {
    if (mCurrentSelectedAppItemIndex != QNNotFound)
        removeAppItem(mCurrentSelectedAppItemIndex);
}

void QNAppItemList::removeAllAppItems() {
    dataSource.clear();
    mCheckedState = 0;
    mCurrentSelectedAppItemIndex = QNNotFound;
}

QNAppItemRef QNAppItemList::currentSelectedAppItem() const { return appItemAtIndex(mCurrentSelectedAppItemIndex); }

void QNAppItemList::setCheckState(qint64 state) {
    if (state == -1 || dataSource.isEmpty())
        return;
    mCheckedState = state;
}

qint64 QNAppItemList::updateCheckedState() {
    fixCheckedState();
    return mCheckedState;
}

bool QNAppItemList::isAppItemChecked(quint64) const { return false; }

void QNAppItemList::setIsChecked(quint64 index, bool) {
    if (index < count())
        fixCheckedState();
}

void QNAppItemList::setAppItemChecked(quint64 index, bool checked) { setIsChecked(index, checked); }

void QNAppItemList::fixCheckedState() {
    // Rows hold no check flag, so no row counts as checked.
    mCheckedState = 0;
}

void QNAppItemList::fixCurrentSelectedAppItemIndex() {
    if (dataSource.isEmpty())
        mCurrentSelectedAppItemIndex = QNNotFound;
    else if (mCurrentSelectedAppItemIndex == QNNotFound)
        mCurrentSelectedAppItemIndex = 0;
    else if (mCurrentSelectedAppItemIndex >= count())
        mCurrentSelectedAppItemIndex = count() - 1;
}

// ---- QNAppDataSource ----

QNAppDataSource::QNAppDataSource(qint64 appID) : mAppID(appID) {
    const quint64 m = ++ownerCounter;
    dataSourceSendAppListNotification = QStringLiteral("dssaln_%1").arg(m);
    appListSendDataSourceNotification = QStringLiteral("alsdsn_%1").arg(m);
}

QNAppItemListRef QNAppDataSource::appItemListAtIndex(quint64 index) const {
    return index < itemsCount() ? dataSource.at(qsizetype(index)) : nullptr;
}

QNAppItemListRef QNAppDataSource::currentSelectedAppItemList() const { return appItemListAtIndex(currentSelectedIndex); }

bool QNAppDataSource::appendAppItemList(const QNAppItemListRef& list) {
    if (!list)
        return false;
    dataSource.append(list);
    updateCheckState();
    if (dataSource.size() == 1)
        currentSelectedIndex = 0;
    return true;
}

void QNAppDataSource::removeAppItemList(quint64 index) {
    if (index >= itemsCount())
        return;
    dataSource.removeAt(qsizetype(index));
    updateCheckState();
    fixCurrentSelectedItemListIndex();
}

void QNAppDataSource::removeAppItemListAtCurrentItemListIndex() {
    if (currentSelectedIndex != QNNotFound)
        removeAppItemList(currentSelectedIndex);
}

void QNAppDataSource::removeAllAppItemList() {
    dataSource.clear();
    currentSelectedIndex = QNNotFound;
    mCheckState = 0;
}

void QNAppDataSource::setCurrentSelectedItemListIndex(quint64 index) {
    if (index < itemsCount())
        currentSelectedIndex = index;
}

void QNAppDataSource::fixCurrentSelectedItemListIndex() {
    if (dataSource.isEmpty())
        currentSelectedIndex = QNNotFound;
    else if (currentSelectedIndex >= itemsCount())
        currentSelectedIndex = 0;
}

void QNAppDataSource::setCheckState(qint64 state) {
    if (state == -1 || dataSource.isEmpty())
        return;
    for (const auto& list : dataSource)
        list->setCheckState(state);
    mCheckState = state;
}

qint64 QNAppDataSource::updateCheckState() {
    if (dataSource.isEmpty())
        return mCheckState = 0;
    qint64 on = 0;
    for (const auto& list : dataSource) {
        const qint64 state = list->checkedState();
        if (state == -1)
            return mCheckState = -1;
        on += state == 1;
    }
    mCheckState = on == 0 ? 0 : (on == qint64(dataSource.size()) ? 1 : -1);
    return mCheckState;
}

qint64 QNAppDataSource::childContainerCheckState(quint64 index) const {
    const auto list = appItemListAtIndex(index);
    return list ? list->checkedState() : 0;
}

void QNAppDataSource::setChildContainerCheckState(quint64 index, qint64 state) {
    if (state == -1)
        return;
    if (const auto list = appItemListAtIndex(index))
        list->setCheckState(state);
    updateCheckState();
}

bool QNAppDataSource::isAppItemChecked(quint64 list, quint64 row) const {
    const auto l = appItemListAtIndex(list);
    return l && l->isAppItemChecked(row);
}

void QNAppDataSource::setAppItemChecked(quint64 list, quint64 row, bool checked) {
    if (const auto l = appItemListAtIndex(list)) {
        l->setAppItemChecked(row, checked);
        updateCheckState();
    }
}

quint64 QNAppDataSource::allAppItemsCount() const {
    quint64 n = 0;
    for (const auto& list : dataSource)
        n += list->count();
    return n;
}

quint64 QNAppDataSource::appItemsCount(quint64 index) const {
    const auto list = appItemListAtIndex(index);
    return list ? list->count() : 0;
}

QNAppItemRef QNAppDataSource::appItemAtIndex(quint64 index, quint64 row) const {
    const auto list = appItemListAtIndex(index);
    return list ? list->appItemAtIndex(row) : nullptr;
}

QNAppItemRef QNAppDataSource::currentSelectedAppItemAtIndex(quint64 row) const {
    const auto list = currentSelectedAppItemList();
    return list ? list->appItemAtIndex(row) : nullptr;
}

QNAppItemRef QNAppDataSource::currentSelectedAppItem() const {
    const auto list = currentSelectedAppItemList();
    return list ? list->currentSelectedAppItem() : nullptr;
}

quint64 QNAppDataSource::currentSelectedAppItemIndex() const {
    const auto list = currentSelectedAppItemList();
    return list ? list->currentSelectedAppItemIndex() : QNNotFound;
}

void QNAppDataSource::setCurrentSelectedAppItemIndex(quint64 row) {
    if (const auto list = currentSelectedAppItemList())
        list->setCurrentSelectedAppItemIndex(row);
}

bool QNAppDataSource::appendAppItem(quint64 index, const QNAppItemRef& item) {
    const auto list = appItemListAtIndex(index);
    if (!list)
        return false;
    const bool appended = list->appendAppItem(item);
    updateCheckState();
    return appended;
}

void QNAppDataSource::removeAppItemAtIndex(quint64 index, quint64 row) {
    if (const auto list = appItemListAtIndex(index)) {
        list->removeAppItem(row);
        updateCheckState();
    }
}

void QNAppDataSource::removeCurrentSelectedAppItem() {
    if (const auto list = currentSelectedAppItemList()) {
        list->removeCurrentSelectedAppItem();
        updateCheckState();
    }
}

void QNAppDataSource::removeAllAppItem(quint64 index) {
    if (const auto list = appItemListAtIndex(index)) {
        list->removeAllAppItems();
        updateCheckState();
    }
}
