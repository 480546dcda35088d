/*
 * Fills a conversation row and keeps its box in step between the list's rows below and its owner
 * above. updateUI stores the list first, since the box, the late icon and the notification
 * handlers all read it. A click changes the list and then tells both sides; a change heard from
 * one side is passed on to the other side only, so it does not bounce back. The list holds the
 * checked state, and the box is set again from it.
 */
#include "Kestrine/review/QNTableCellViewPrivateData.h"

#include "Kestrine/privatedata/QNPrivateAppUtility.h"
#include "platform/core/NotificationCenter.h"

#include <QGridLayout>
#include <QPixmap>

QNTableCellViewPrivateData::QNTableCellViewPrivateData(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    btnCheck = new platform::CheckBox;
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    btnCheck->setAllowsMixedState(true);
    imgView = new QLabel;
    imgView->setObjectName(QStringLiteral("imgView"));
    imgView->setFixedSize(36, 36);
    imgView->setScaledContents(false);
    txtName = new QNElidingLabel;
    txtName->setObjectName(QStringLiteral("txtName"));
    txtDate = new QNElidingLabel;
    txtDate->setObjectName(QStringLiteral("txtDate"));
    txtDate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtContext = new QNElidingLabel;
    txtContext->setObjectName(QStringLiteral("txtContext"));
    grid->addWidget(btnCheck, 0, 0, 2, 1);
    grid->addWidget(imgView, 0, 1, 2, 1);
    grid->addWidget(txtName, 0, 2);
    grid->addWidget(txtDate, 0, 3);
    grid->addWidget(txtContext, 1, 2, 1, 2);
    // The name column takes the spare width; the box and the icon span both text lines.
    grid->setColumnStretch(2, 1);
    resize(int(tableCellViewWidth()), int(tableCellViewHeight()));
}

QNTableCellViewPrivateData::~QNTableCellViewPrivateData() {
    // The handlers capture a plain this, so their life token and both observations are dropped
    // before the members are destroyed.
    life_.reset();
    uninstallNotifications();
}

void QNTableCellViewPrivateData::updateUI(const QNAppItemListRef& list) {
    list_ = list;
    if (!list) {
        uninstallNotifications();
        return;
    }
    init_UI_BtnCheck();
    installNotifications(list);
    // Every field shows this list only: an empty text or a missing icon
    // clears what an earlier list left there.
    const QImage icon = appItemListImage(list);
    imgView->setPixmap(icon.isNull() ? QPixmap() : QPixmap::fromImage(icon));
    txtName->setStringValue(list->name.isNull() ? QString() : list->name);
    txtDate->setStringValue(list->date.isNull() ? QString() : list->date);
    txtContext->setStringValue(list->context.isNull() ? QString() : list->context);
}

QImage QNTableCellViewPrivateData::appItemListImage(const QNAppItemListRef& list) {
    if (!list)
        return {};
    if (!list->image.isNull())
        return list->image;
    if (list->imageFilePath.isEmpty())
        return {};
    const QImage cached = icons_.cached(list->imageFilePath);
    if (!cached.isNull())
        return cached;
    // The request holds the list weakly, so a pending icon does not keep it alive. The icon is
    // shown only if this row still exists and is still bound to that list; a failed decode leaves
    // the icon as it is.
    const std::weak_ptr<QNAppItemList> asked = list;
    QPointer<QNTableCellViewPrivateData> self(this);
    icons_.request(list->imageFilePath, [self, asked](const QImage& image) {
        const auto bound = asked.lock();
        if (self && bound && self->list_ == bound && !image.isNull())
            self->imgView->setPixmap(QPixmap::fromImage(image));
    });
    // Empty for now, so the caller clears the previous list's icon while the new one is being
    // decoded.
    return {};
}

void QNTableCellViewPrivateData::installNotifications(const QNAppItemListRef& list) {
    if (!list)
        return;
    // The old observations go first, or a reused row would go on reacting to the list it showed
    // before.
    uninstallNotifications();
    appItemSendAppListNotification = list->appItemSendAppListNotification;
    appListSendAppItemNotification = list->appListSendAppItemNotification;
    dataSourceSendAppListNotification = list->dataSourceSendAppListNotification;
    appListSendDataSourceNotification = list->appListSendDataSourceNotification;
    if (!appItemSendAppListNotification.isNull())
        fromRows_ = platform::observeOnMainThread(appItemSendAppListNotification, nullptr, life_,
                                                  [this](const platform::Notification&) { recvAppItemCheckedStateOnMainThread(); });
    if (!dataSourceSendAppListNotification.isNull())
        fromOwner_ = platform::observeOnMainThread(dataSourceSendAppListNotification, nullptr, life_,
                                                   [this](const platform::Notification&) { recvDataSourceCheckedStateOnMainThread(); });
}

void QNTableCellViewPrivateData::uninstallNotifications() {
    fromRows_.remove();
    fromOwner_.remove();
}

void QNTableCellViewPrivateData::init_UI_BtnCheck() {
    inspectBtnCheck();
    btnCheck->setAction([this](platform::CheckBox* box) { clickCheck(box); });
}

void QNTableCellViewPrivateData::inspectBtnCheck() {
    inspectBtnCheckEnabled();
    inspectBtnCheckChecked();
}

void QNTableCellViewPrivateData::inspectBtnCheckEnabled() { btnCheck->setEnabled(hasRows()); }

void QNTableCellViewPrivateData::inspectBtnCheckChecked() {
    // A list without rows shows an unchecked box, whatever state it has stored.
    btnCheck->setState(hasRows() ? int(QNPrivateAppUtility::checkedState(list_->checkedState())) : platform::kCheckStateOff);
}

void QNTableCellViewPrivateData::clickCheck(platform::CheckBox* sender) {
    if (!sender || !hasRows())
        return;
    int state = sender->state();
    // A click means all or nothing, so a box that lands on mixed is moved on to checked. Mixed is
    // left to show a list that is partly checked.
    if (state == platform::kCheckStateMixed) {
        sender->setState(platform::kCheckStateOn);
        state = platform::kCheckStateOn;
    }
    // The list is changed before anything is posted, so receivers that read it find the new state.
    // The box is then read back from the list instead of trusting the click.
    list_->setCheckState(QNPrivateAppUtility::customCheckedState(state));
    inspectBtnCheck();
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!appListSendDataSourceNotification.isEmpty())
        center.post(appListSendDataSourceNotification);
    if (!appListSendAppItemNotification.isEmpty())
        center.post(appListSendAppItemNotification);
}

void QNTableCellViewPrivateData::recvAppItemCheckedStateOnMainThread() {
    if (!list_)
        return;
    const qint64 before = list_->checkedState();
    // The owner hears only of a change in the overall state. If three of five rows are checked
    // instead of two, the list stays mixed and nothing is posted.
    if (list_->updateCheckedState() == before)
        return;
    inspectBtnCheck();
    if (!appListSendDataSourceNotification.isEmpty())
        platform::NotificationCenter::defaultCenter().post(appListSendDataSourceNotification);
}

void QNTableCellViewPrivateData::recvDataSourceCheckedStateOnMainThread() {
    if (!list_)
        return;
    btnCheck->setState(int(QNPrivateAppUtility::checkedState(list_->checkedState())));
    // Only the rows are told: the change came from the owner, and posting back to it could set off
    // another round.
    if (!appListSendAppItemNotification.isEmpty())
        platform::NotificationCenter::defaultCenter().post(appListSendAppItemNotification);
}
