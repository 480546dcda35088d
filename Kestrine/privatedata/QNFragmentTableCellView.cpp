#include "Kestrine/privatedata/QNFragmentTableCellView.h"

#include "Kestrine/privatedata/QNPrivateFragmentItem.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

#include "ui_QNAppFragments.h"

namespace {
using ItemRef = std::shared_ptr<QNPrivateFragmentItem>;
}  // namespace

QNFragmentTableCellView::QNFragmentTableCellView(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::QNAppFragments>()) {
    ui_->setupUi(this);
    setFixedHeight(int(heightOfTableCellView()));
    // Tiles 7 and 8 are never used.
    ui_->tile7->setHidden(true);
    ui_->tile8->setHidden(true);
}

QNFragmentTableCellView::~QNFragmentTableCellView() {
    uninstallNotifications();
    life_.reset();
}

void QNFragmentTableCellView::fillArray() {
    arrTitle = {ui_->txtTitle1, ui_->txtTitle2, ui_->txtTitle3, ui_->txtTitle4,
                ui_->txtTitle5, ui_->txtTitle6, ui_->txtTitle7, ui_->txtTitle8};
    arrBtnSelected = {ui_->btnSelected1, ui_->btnSelected2, ui_->btnSelected3, ui_->btnSelected4,
                      ui_->btnSelected5, ui_->btnSelected6, ui_->btnSelected7, ui_->btnSelected8};
    arrImgView = {ui_->imgView1, ui_->imgView2, ui_->imgView3, ui_->imgView4,
                  ui_->imgView5, ui_->imgView6, ui_->imgView7, ui_->imgView8};
    arrTitle.removeAll(nullptr);
    arrBtnSelected.removeAll(nullptr);
    arrImgView.removeAll(nullptr);
}

void QNFragmentTableCellView::reset() {
    for (platform::Label* size : {ui_->txtSize1, ui_->txtSize2, ui_->txtSize3, ui_->txtSize4, ui_->txtSize5,
                                  ui_->txtSize6, ui_->txtSize7, ui_->txtSize8})
        size->setHidden(true);
    for (const auto& title : std::as_const(arrTitle))
        title->setHidden(true);
    for (const auto& box : std::as_const(arrBtnSelected)) {
        box->setHidden(true);
        box->setEnabled(true);
        box->setRepresentedObject({});
    }
    for (const auto& img : std::as_const(arrImgView))
        img->setHidden(true);
}

void QNFragmentTableCellView::updateUI(const QNPrivateFragmentItemList& items) {
    magicUnit = kMagicUnit;
    fillArray();
    reset();
    // A reused row observes once.
    uninstallNotifications();
    installNotifications();
    const qsizetype shown = std::min<qsizetype>(items.size(), qsizetype(maxItemCount()));
    for (qsizetype i = 0; i < shown; ++i)
        updateUIItem(items[i], quint64(i));
}

QString QNFragmentTableCellView::tileTitle(const QNPrivateFragmentItem& item, quint64 unit) {
    if (item.canBeErased && unit > 0 && item.fragmentSize >= unit)
        return item.fragmentName + QStringLiteral("(%1)").arg(item.fragmentSize / unit);
    return item.fragmentName;
}

void QNFragmentTableCellView::updateUIItem(const ItemRef& item, quint64 index) {
    if (!item)
        return;
    const qsizetype i = qsizetype(index);
    if (i < arrTitle.size()) {
        platform::Label* title = arrTitle[i];
        NSControlUtility::updateTextColor_title_fontSize(title, QNCommonUtilities::textColor(),
                                                         tileTitle(*item, magicUnit), 12);
        title->setToolTip(title->text());
        title->setHidden(false);
    }
    if (i < arrBtnSelected.size()) {
        platform::CheckBox* box = arrBtnSelected[i];
        box->setHidden(!item->canBeErased);
        box->setState(item->isChecked() ? platform::kCheckStateOn : platform::kCheckStateOff);
        box->setRepresentedObject(item);
        box->setAction([this](platform::CheckBox* sender) { slotSelectChecked(sender); });
    }
    if (i < arrImgView.size()) {
        QLabel* img = arrImgView[i];
        const QString name = item->canBeErased ? item->imgFileName : item->disableImgFileName;
        const QPixmap picture = name.isEmpty() ? QPixmap() : platform::namedPixmap(name);
        img->setPixmap(picture);
        img->setHidden(picture.isNull());
    }
}

void QNFragmentTableCellView::slotSelectChecked(platform::CheckBox* box) {
    if (!box)
        return;
    const ItemRef* item = box->representedAs<ItemRef>();
    const bool ticked = box->state() == platform::kCheckStateOn;
    if (item && *item)
        (*item)->setIsChecked(ticked);
    platform::NotificationCenter::defaultCenter().post(kAppCheckedNotification, nullptr, {}, QVariant(ticked));
}

void QNFragmentTableCellView::installNotifications() {
    enabled_ = platform::observeOnMainThread(kEnabledNotification, nullptr, life_,
                                             [this](const platform::Notification& n) { recvEnabledEx(n); });
}

void QNFragmentTableCellView::uninstallNotifications() {
    enabled_.remove();
}

void QNFragmentTableCellView::recvEnabledEx(const platform::Notification& n) {
    if (!n.payload().isValid())
        return;
    setCheckBoxesEnabled(n.payload().toBool());
}

void QNFragmentTableCellView::setCheckBoxesEnabled(bool enabled) {
    for (const auto& box : std::as_const(arrBtnSelected))
        if (box)
            box->setEnabled(enabled);
}
