#include "Kestrine/managers/QNPhotoItemCells.h"

#include "Kestrine/managers/QNPhotoItemsMapper.h"
#include "Kestrine/managers/QNPhotoThumbnailCache.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

namespace {

constexpr int kThumbSide = 80;

void post(const QString& name, const void* object) {
    if (!name.isEmpty())
        platform::NotificationCenter::defaultCenter().post(name, object);
}

}  // namespace

// ---- item row ----------------------------------------------------------------------

QNPhotoItemViewCellView::QNPhotoItemViewCellView(QNPhotoThumbnailCache* cache, QWidget* parent)
    : QWidget(parent), cache_(cache ? cache : &QNPhotoThumbnailCache::shared()) {
    playBadge_ = platform::namedPixmap(QStringLiteral("btn_play.png"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(14);
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[size_t(i)];
        auto* box = new QWidget(this);
        box->setFixedSize(kThumbSide + 4, kThumbSide + 4);
        s.image = new QLabel(box);
        s.image->setGeometry(2, 2, kThumbSide, kThumbSide);
        s.image->setAlignment(Qt::AlignCenter);
        s.image->setStyleSheet(QStringLiteral("QLabel{border:1px solid #c8c8c8;border-radius:4px;}"));
        s.badge = new QLabel(box);
        s.badge->setGeometry(kThumbSide / 2 - 12, kThumbSide / 2 - 12, 28, 28);
        s.badge->setScaledContents(true);
        s.check = new platform::CheckBox(box);
        s.check->setAllowsMixedState(false);
        s.check->setGeometry(kThumbSide - 18, 4, 20, 20);
        s.check->setAction([this](platform::CheckBox* b) { clicktoCheck(b); });
        s.spinner = new QProgressBar(box);
        s.spinner->setRange(0, 0);  // busy
        s.spinner->setTextVisible(false);
        s.spinner->setGeometry(kThumbSide / 2 - 18, kThumbSide - 10, 40, 5);
        s.spinner->hide();
        layout->addWidget(box);
    }
    layout->addStretch(1);
    preparePhotoItemList();
}

QNPhotoItemViewCellView::~QNPhotoItemViewCellView() {
    life_.reset();
    uninstallNotifications();
}

QPixmap QNPhotoItemViewCellView::placeholder() {
    static const QPixmap pixmap = [] {
        QPixmap p(kThumbSide, kThumbSide);
        p.fill(QColor(232, 232, 232));
        QPainter painter(&p);
        painter.setPen(QColor(190, 190, 190));
        painter.drawRect(kThumbSide / 2 - 14, kThumbSide / 2 - 10, 28, 20);
        painter.drawEllipse(QPoint(kThumbSide / 2, kThumbSide / 2), 6, 6);
        return p;
    }();
    return pixmap;
}

void QNPhotoItemViewCellView::uninstallNotifications() {
    checkAllObs_.remove();
    groupObs_.remove();
}

void QNPhotoItemViewCellView::preparePhotoItemList() {
    uninstallNotifications();
    checkAllSend_.clear();
    groupSend_.clear();
    checkAllRecv_.clear();
    groupRecv_.clear();
    for (Slot& s : slots_) {
        s.image->parentWidget()->hide();
        s.badge->hide();
        s.spinner->hide();
        s.check->setRepresentedObject({});
        s.item.reset();
        s.image->setPixmap(placeholder());
        s.placeholder = true;
    }
    items_.clear();
}

void QNPhotoItemViewCellView::updatePhotoItemList(const QNPhotoItemPtrList& items) {
    preparePhotoItemList();
    if (items.isEmpty())
        return;
    items_ = items;
    const int n = int(std::min<qsizetype>(items.size(), kSlots));
    for (int i = 0; i < n; ++i) {
        Slot& s = slots_[size_t(i)];
        s.item = items.at(i);
        s.image->parentWidget()->show();
        s.check->setState(s.item && s.item->isSelected() ? 1 : 0);
        s.check->setRepresentedObject(s.item);
        s.spinner->show();
        loadThumbnail(i);
    }
    const QNPhotoItemPtr& first = items.first();
    if (!first)
        return;
    checkAllSend_ = first->checkAllSendNotificationName();
    checkAllRecv_ = first->checkAllRecvNotificationName();
    groupSend_ = first->groupCheckSendNotificationName();
    groupRecv_ = first->groupCheckRecvNotificationName();
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!checkAllSend_.isEmpty())
        checkAllObs_ = center.addObserver(checkAllSend_, nullptr, [this](const platform::Notification&) { updateUIChecks(); });
    if (!groupSend_.isEmpty())
        groupObs_ = center.addObserver(groupSend_, nullptr, [this](const platform::Notification&) { updateUIChecks(); });
}

void QNPhotoItemViewCellView::loadThumbnail(int slot) {
    const QNPhotoItemPtr item = slots_[size_t(slot)].item;
    if (!item)
        return;
    const bool video = item->photoItemType() == QNPhotoItem::kTypeVideo;
    std::weak_ptr<const void> life = life_;
    // Only the thumbnail: a photo without one keeps its placeholder.
    cache_->request(item->localThumbFilePath(), [this, life, slot, item, video](const QImage& image) {
        if (life.expired())
            return;
        Slot& s = slots_[size_t(slot)];
        if (s.item != item)
            return;  // the cell shows another item by now
        s.spinner->hide();
        if (!image.isNull()) {
            s.image->setPixmap(QPixmap::fromImage(image).scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatioByExpanding,
                                                               Qt::SmoothTransformation)
                                   .copy(0, 0, kThumbSide, kThumbSide));
            s.placeholder = false;
        }
        if (video) {
            s.badge->setPixmap(playBadge_);
            s.badge->show();
        } else {
            s.badge->hide();
        }
    });
}

void QNPhotoItemViewCellView::updateUIChecks() {
    for (Slot& s : slots_) {
        if (s.item)
            s.check->setState(s.item->isSelected() ? 1 : 0);
    }
}

void QNPhotoItemViewCellView::clicktoCheck(platform::CheckBox* box) {
    if (!box)
        return;
    if (const auto* item = box->representedAs<QNPhotoItemPtr>(); item && *item)
        (*item)->setIsSelected(box->state() == 1);
    post(groupRecv_, box);
    post(checkAllRecv_, box);
}

platform::CheckBox* QNPhotoItemViewCellView::checkBox(int slot) const {
    return slots_.at(size_t(slot)).check;
}
QLabel* QNPhotoItemViewCellView::imageView(int slot) const {
    return slots_.at(size_t(slot)).image;
}
QLabel* QNPhotoItemViewCellView::badgeView(int slot) const {
    return slots_.at(size_t(slot)).badge;
}
QNPhotoItemPtr QNPhotoItemViewCellView::slotItem(int slot) const {
    return slots_.at(size_t(slot)).item;
}
bool QNPhotoItemViewCellView::slotShowsPlaceholder(int slot) const {
    return slots_.at(size_t(slot)).placeholder;
}
bool QNPhotoItemViewCellView::slotIsLoading(int slot) const {
    const Slot& s = slots_.at(size_t(slot));
    return s.spinner && !s.spinner->isHidden();
}

// ---- title row ---------------------------------------------------------------------

QNPhotoItemTitleCellView::QNPhotoItemTitleCellView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 0);
    checkAll_ = new platform::CheckBox(this);
    checkAll_->setAllowsMixedState(true);
    labelDate_ = new platform::Label(this);
    labelDate_->setTextColor(QColor(51, 51, 51));
    QFont bold = labelDate_->font();
    bold.setBold(true);
    labelDate_->setFont(bold);
    labelCount_ = new platform::Label(this);
    labelCount_->setTextColor(QColor(128, 128, 128));
    line_ = new QFrame(this);
    line_->setFrameShape(QFrame::HLine);
    line_->setStyleSheet(QStringLiteral("color:#d0d0d0;"));
    layout->addWidget(checkAll_);
    layout->addWidget(labelDate_);
    layout->addWidget(labelCount_);
    layout->addWidget(line_, 1);
    checkAll_->setAction([this](platform::CheckBox*) { clicktoCheckAll(); });
}

QNPhotoItemTitleCellView::~QNPhotoItemTitleCellView() {
    uninstallNotifications();
}

void QNPhotoItemTitleCellView::uninstallNotifications() {
    checkAllObs_.remove();
    groupObs_.remove();
}

void QNPhotoItemTitleCellView::updateUI(const std::shared_ptr<QNItemContainer>& group) {
    using namespace QNPhotoGridKeys;
    uninstallNotifications();
    checkAllSend_.clear();
    groupRecv_.clear();
    checkAll_->setState(0);
    labelDate_->setStringValue(QString());
    labelCount_->setStringValue(QString());
    group_ = group;
    if (!group_) {
        setupCheckAllStatus();
        return;
    }
    checkAllSend_ = group_->valueOfHeaderForKey(kCheckAllSend).toString();
    checkAllRecv_ = group_->valueOfHeaderForKey(kCheckAllRecv).toString();
    groupSend_ = group_->valueOfHeaderForKey(kGroupCheckSend).toString();
    groupRecv_ = group_->valueOfHeaderForKey(kGroupCheckRecv).toString();
    labelDate_->setStringValue(group_->title());
    labelCount_->setStringValue(QString::number(group_->count()));
    setupCheckAllStatus();
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!checkAllSend_.isEmpty())
        checkAllObs_ = center.addObserver(checkAllSend_, nullptr, [this](const platform::Notification&) { setupCheckAllStatus(); });
    if (!groupRecv_.isEmpty())
        groupObs_ = center.addObserver(groupRecv_, nullptr, [this](const platform::Notification&) {
            if (group_)
                group_->updateState();
            setupCheckAllStatus();
        });
}

void QNPhotoItemTitleCellView::setupCheckAllStatus() {
    if (group_ && group_->count() > 0) {
        checkAll_->setState(int(group_->state()));
        checkAll_->setEnabled(true);
    } else {
        checkAll_->setState(0);
        checkAll_->setEnabled(false);
    }
}

void QNPhotoItemTitleCellView::clicktoCheckAll() {
    if (group_ && group_->count() > 0) {
        int state = checkAll_->state();
        if (state == -1) {
            checkAll_->setState(1);
            state = 1;
        }
        group_->setAllItemsChecked(state != 0);
        post(checkAllRecv_, this);
        post(groupSend_, this);
    }
    setupCheckAllStatus();
}
