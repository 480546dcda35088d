#pragma once

#include "Kestrine/privatedata/QNAppItemList.h"
#include "Kestrine/review/QNMsgCellView.h"
#include "platform/media/ImageCache.h"

#include <QLabel>

// The row made for one conversation list (QNAppItemList): icon, name, date,
// preview text and a three-state box kept in step with the list, its rows
// and its owner through the list's notification names. A reused row shows
// only the list bound last and follows only that list's names. Main thread
// only.
class QNTableCellViewPrivateData : public QWidget {
public:
    explicit QNTableCellViewPrivateData(QWidget* parent = nullptr);
    ~QNTableCellViewPrivateData() override;

    static double tableCellViewWidth() { return 294.0; }
    static double tableCellViewHeight() { return 48.0; }

    void updateUI(const QNAppItemListRef& list);
    // The list's icon: its image, else the picture of its icon file once
    // decoded (off the main thread; the row shows it when it arrives).
    QImage appItemListImage(const QNAppItemListRef& list);
    void installNotifications(const QNAppItemListRef& list);
    void uninstallNotifications();
    void init_UI_BtnCheck();
    void inspectBtnCheck();
    void inspectBtnCheckEnabled();
    void inspectBtnCheckChecked();
    void clickCheck(platform::CheckBox* sender);

    const QNAppItemListRef& appItemList() const { return list_; }
    QPointer<platform::CheckBox> btnCheck;
    QPointer<QLabel> imgView;
    QPointer<QNElidingLabel> txtName;
    QPointer<QNElidingLabel> txtDate;
    QPointer<QNElidingLabel> txtContext;
    QString appItemSendAppListNotification;
    QString appListSendAppItemNotification;
    QString dataSourceSendAppListNotification;
    QString appListSendDataSourceNotification;

private:
    void recvAppItemCheckedStateOnMainThread();
    void recvDataSourceCheckedStateOnMainThread();
    bool hasRows() const { return list_ && list_->count() > 0; }

    QNAppItemListRef list_;
    platform::Observation fromRows_;
    platform::Observation fromOwner_;
    platform::media::ImageCache icons_{1 << 20, 48, platform::media::ImageCache::Scale::Fit};
    platform::LifeToken life_ = platform::makeLifeToken();
};
