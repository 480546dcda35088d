#pragma once

#include "Kestrine/privatedata/QNAppItem.h"

#include <QImage>
#include <QList>
#include <QString>

#include <limits>

// "No index", as the platform's not-found value.
inline constexpr quint64 QNNotFound = quint64(std::numeric_limits<qint64>::max());

// One conversation of a chat app as a list: its message rows, what a list
// row shows for it, the selected row and a three-state check value, and the
// names on which its rows, its view and its owner tell each other of check
// changes. Indexes at or past the end never fail: readers answer nil, 0 or
// false and changers do nothing. Main thread only.
class QNAppItemList {
public:
    QNAppItemList();  // takes the next number for its two names
    virtual ~QNAppItemList() = default;
    QNAppItemList(const QNAppItemList&) = delete;
    QNAppItemList& operator=(const QNAppItemList&) = delete;

    quint64 count() const { return quint64(dataSource.size()); }
    QNAppItemRef appItemAtIndex(quint64 index) const;
    // A nil row changes nothing and answers false.
    bool appendAppItem(const QNAppItemRef& item);
    void removeAppItem(quint64 index);
    void removeCurrentSelectedAppItem();
    void removeAllAppItems();
    QNAppItemRef currentSelectedAppItem() const;
    quint64 currentSelectedAppItemIndex() const { return mCurrentSelectedAppItemIndex; }
    void setCurrentSelectedAppItemIndex(quint64 index) { mCurrentSelectedAppItemIndex = index; }

    qint64 checkedState() const { return mCheckedState; }
    // -1, or any value on an empty list, is ignored.
    void setCheckState(qint64 state);
    qint64 updateCheckedState();
    // Rows hold no check of their own: false for every row.
    bool isAppItemChecked(quint64 index) const;
    void setIsChecked(quint64 index, bool checked);
    void setAppItemChecked(quint64 index, bool checked);
    void fixCheckedState();
    void fixCurrentSelectedAppItemIndex();

    QString name;
    QString date;
    QString context;
    QString imageFilePath;
    QImage image;
    QString appItemSendAppListNotification;    // "aisaln_<n>"
    QString appListSendAppItemNotification;    // "alsain_<n>"
    QString dataSourceSendAppListNotification; // set by the owner
    QString appListSendDataSourceNotification; // set by the owner
    qint64 mCheckedState = 0;
    QList<QNAppItemRef> dataSource;
    quint64 mCurrentSelectedAppItemIndex = QNNotFound;
};
using QNAppItemListRef = std::shared_ptr<QNAppItemList>;

// The conversations of one app, with the selected one and a three-state
// check value over them.
class QNAppDataSource {
public:
    QNAppDataSource() : QNAppDataSource(-1) {}
    explicit QNAppDataSource(qint64 appID);  // takes the next number for its two names
    virtual ~QNAppDataSource() = default;
    QNAppDataSource(const QNAppDataSource&) = delete;
    QNAppDataSource& operator=(const QNAppDataSource&) = delete;

    quint64 itemsCount() const { return quint64(dataSource.size()); }
    QNAppItemListRef appItemListAtIndex(quint64 index) const;
    QNAppItemListRef currentSelectedAppItemList() const;
    // The first conversation appended becomes the selected one.
    bool appendAppItemList(const QNAppItemListRef& list);
    void removeAppItemList(quint64 index);
    void removeAppItemListAtCurrentItemListIndex();
    void removeAllAppItemList();
    quint64 currentSelectedItemListIndex() const { return currentSelectedIndex; }
    void setCurrentSelectedItemListIndex(quint64 index);
    void fixCurrentSelectedItemListIndex();

    qint64 checkedState() const { return mCheckState; }
    void setCheckState(qint64 state);
    qint64 updateCheckState();
    qint64 childContainerCheckState(quint64 index) const;
    void setChildContainerCheckState(quint64 index, qint64 state);
    bool isAppItemChecked(quint64 list, quint64 row) const;
    void setAppItemChecked(quint64 list, quint64 row, bool checked);

    quint64 allAppItemsCount() const;
    quint64 appItemsCount(quint64 index) const;
    QNAppItemRef appItemAtIndex(quint64 index, quint64 row) const;
    QNAppItemRef currentSelectedAppItemAtIndex(quint64 row) const;
    QNAppItemRef currentSelectedAppItem() const;
    quint64 currentSelectedAppItemIndex() const;
    void setCurrentSelectedAppItemIndex(quint64 row);
    bool appendAppItem(quint64 index, const QNAppItemRef& item);
    void removeAppItemAtIndex(quint64 index, quint64 row);
    void removeCurrentSelectedAppItem();
    void removeAllAppItem(quint64 index);

    qint64 mAppID;
    QString dataSourceSendAppListNotification;  // "dssaln_<m>"
    QString appListSendDataSourceNotification;  // "alsdsn_<m>"
    quint64 currentSelectedIndex = QNNotFound;
    qint64 mCheckState = 0;
    QList<QNAppItemListRef> dataSource;
};

class QNAppKikItemList : public QNAppItemList {};
class QNAppLineItemList : public QNAppItemList {};
class QNAppViberItemList : public QNAppItemList {};
class QNAppWechatItemList : public QNAppItemList {};
class QNAppWhatsAppItemList : public QNAppItemList {};

class QNAppKikDataSource : public QNAppDataSource { using QNAppDataSource::QNAppDataSource; };
class QNAppLineDataSource : public QNAppDataSource { using QNAppDataSource::QNAppDataSource; };
class QNAppViberDataSource : public QNAppDataSource { using QNAppDataSource::QNAppDataSource; };
class QNAppWechatDataSource : public QNAppDataSource { using QNAppDataSource::QNAppDataSource; };
class QNAppWhatsAppDataSource : public QNAppDataSource { using QNAppDataSource::QNAppDataSource; };
