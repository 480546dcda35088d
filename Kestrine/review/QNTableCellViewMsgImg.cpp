/*
 * Draws picture bubbles and the media bubbles built on them. updateUI clears the cell through
 * reset, binds the item, sets up the check boxes, lays out the group and then fills in the extras
 * and the picture. The order matters, because the layout reads which boxes are hidden and the
 * extras read where the picture view ended up. A binding counter ties a picture decoded later to
 * the binding that asked for it.
 */
#include "Kestrine/review/QNTableCellViewMsgImg.h"

#include "Kestrine/privatedata/QNPrivateAppUtility.h"
#include "platform/core/NamedImage.h"
#include "platform/media/ImageCache.h"

#include <QPainter>

#include <algorithm>

void QNBubbleImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void QNBubbleImageView::setImageScaling(QNImageScaling scaling) {
    scaling_ = scaling;
    update();
}

void QNBubbleImageView::setNaturalSize(const QSizeF& size) {
    natural_ = size;
    update();
}

// Empty without a picture or without room, and paintEvent then draws nothing. Unless the axes
// scale independently, the picture shrinks to fit but is never enlarged: 200 x 100 in a 100 x 100
// view becomes 100 x 50 at (0, 25), while 40 x 40 keeps its size at (30, 30).
QRectF QNBubbleImageView::pictureRect() const {
    const QRectF box(rect());
    if (image_.isNull() || box.isEmpty())
        return {};
    if (scaling_ == QNImageScaling::AxesIndependently)
        return box;
    QSizeF size = natural_.isValid() && !natural_.isEmpty() ? natural_ : QSizeF(image_.size());
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void QNBubbleImageView::paintEvent(QPaintEvent*) {
    const QRectF target = pictureRect();
    if (target.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(target, image_);
}

double QNMediaBubbleOffset(bool leftBoxShown, double width, double used) {
    double offset = 8;
    if (leftBoxShown) {
        const double maxW = QNPrivateAppUtility::defaultPrivateAppUtility().msgImageWidthInTableCellView();
        // With a picture width limit of 240 and a cell 400 wide, a group of 100 starts at 400 -
        // 100 - 8 = 292, and one of 60 at 200 + 8 = 208.
        offset = used >= maxW / 3 ? width - used - 8 : width / 2 + 8;
    }
    // The upper bound is itself kept at 8 or more, since std::clamp is undefined when it lies
    // below the lower one. A group of 120 in a cell of 100 therefore starts at 8.
    return std::clamp(offset, 8.0, std::max(8.0, width - used - 8));
}

QNTableCellViewMsgImg::QNTableCellViewMsgImg(QWidget* parent) : QNChatBubbleCell(parent) {
    imgView = new QNBubbleImageView(this);
    imgView->setObjectName(QStringLiteral("imgView"));
}

bool QNTableCellViewMsgImg::showsMessage(const QNAppMsg* msg) const {
    return dynamic_cast<const QNAppMsgImg*>(msg) != nullptr;
}

// Stricter than showsMessage: a message of a subclass still gets its layout and picture, but
// updateUI sets the title only for this exact class.
bool QNTableCellViewMsgImg::isExactMessage(const QNAppMsg* msg) const {
    return msg && typeid(*msg) == typeid(QNAppMsgImg);
}

double QNTableCellViewMsgImg::offset(const QNAppMsgPictureKind& msg, double width, double used) const {
    return msg.isMsgSent ? 8 : std::max(8.0, width - used - 8);
}

void QNTableCellViewMsgImg::reset() {
    ++binding_;  // a picture still being decoded for the last binding is dropped
    for (platform::CheckBox* box : {btnCheckLeft.data(), btnCheckRight.data()}) {
        box->setState(platform::kCheckStateOff);
        box->hide();
        box->setAction({});
    }
    imgView->setImage(QImage());
    labelTitle->setStringValue(QString());
    bindItem(nullptr);
}

void QNTableCellViewMsgImg::updateUI(const QNAppItemRef& item, platform::TableView* tableView) {
    reset();
    if (!item)
        return;
    bindItem(item);
    // reset hid both boxes and layOut makes room only for boxes that are not hidden, so this has
    // to run between the two.
    init_UI_BtnCheck();
    if (item->mAppMsg && isExactMessage(item->mAppMsg.get()))
        updateUI_Title(*item->mAppMsg);
    auto* msg = showsMessage(item->mAppMsg.get()) ? static_cast<QNAppMsgPictureKind*>(item->mAppMsg.get()) : nullptr;
    const double w = columnWidth(tableView);
    if (msg && w >= 0) {
        setGeometry(0, 0, int(w), int(msg->heightOfMsgHeader() + msg->heightOfMsgBody()));
        layOut(w);
    }
    if (msg) {
        // Runs after layOut because an override may place its views by the picture's geometry, as
        // the location bubble does.
        updateUI_Extra(*msg);
        showPicture(*msg);
    }
}

void QNTableCellViewMsgImg::fixImageViewScaling(const QNAppMsgPictureKind& msg) {
    imageView()->setImageScaling(msg.imageScaling);
}

bool QNTableCellViewMsgImg::layOut(double W) {
    const QNAppItemRef& item = mAppItem();
    auto* msg = item && showsMessage(item->mAppMsg.get()) ? static_cast<QNAppMsgPictureKind*>(item->mAppMsg.get())
                                                         : nullptr;
    if (!msg)
        return false;
    const double hdr = msg->heightOfMsgHeader(), body = msg->heightOfMsgBody();
    cellHeight_ = hdr + body;
    const QSizeF shown = msg->showImageSize();
    const double iw = shown.width(), ih = shown.height();
    const bool left = !btnCheckLeft->isHidden(), right = !btnCheckRight->isHidden();
    const double lw = btnCheckLeft->width(), lh = btnCheckLeft->height();
    const double rw = btnCheckRight->width(), rh = btnCheckRight->height();
    // Positions are first counted from the group's own left edge. With boxes 18 wide and a picture
    // of 100, the picture starts at 22 and the right box at 126, which makes the group 144 wide;
    // the offset then shifts them all alike.
    const double pictureX = left ? lw + 4 : 0;
    double rightX = 0, used = pictureX + iw;
    if (right) {
        rightX = pictureX + iw + 4;
        used = rightX + rw;
    }
    const double off = std::max(8.0, offset(*msg, W, used));
    if (right)
        btnCheckRight->move(flipped(rightX + off, (body - rh) / 2, rw, rh).topLeft());
    fixImageViewScaling(*msg);
    imgView->setGeometry(flipped(pictureX + off, (body - ih) / 2, iw, ih));
    if (left)
        btnCheckLeft->move(flipped(off, (body - lh) / 2, lw, lh).topLeft());
    labelTitle->setGeometry(0, 0, int(W), labelTitle->height());
    return true;
}

void QNTableCellViewMsgImg::showPicture(const QNAppMsgPictureKind& msg) {
    imgView->setNaturalSize(msg.sourceImageSize());
    if (!msg.msgImage().isNull()) {
        imgView->setImage(msg.msgImage());
        return;
    }
    const QString path = msg.imageFileFullPath;
    if (path.isEmpty() || !pictures_) {
        imgView->setImage(platform::namedImage(QStringLiteral("image")));
        return;
    }
    // The decoded picture may arrive after this cell was destroyed or bound again. The QPointer
    // covers the first case and the copied counter, which reset advances, covers the second.
    const quint64 binding = binding_;
    QPointer<QNTableCellViewMsgImg> self(this);
    pictures_->request(path, [self, binding](const QImage& image) {
        if (!self || self->binding_ != binding)
            return;
        self->imgView->setImage(image.isNull() ? platform::namedImage(QStringLiteral("image")) : image);
    });
}

QNTableCellViewMsgLocation::QNTableCellViewMsgLocation(QWidget* parent) : QNTableCellViewMedia(parent) {
    labelLocation = new platform::Label(this);
    labelLocation->setObjectName(QStringLiteral("labelLocation"));
    labelLocation->setTextFormat(Qt::PlainText);
}

void QNTableCellViewMsgLocation::updateUI_Extra(const QNAppMsgPictureKind& msg) {
    labelLocation->setAlignment(Qt::AlignCenter);
    // The cast holds because updateUI calls this only for a message that passed showsMessage.
    const auto& location = static_cast<const QNAppMsgLocation&>(msg);
    labelLocation->setStringValue(location.txtLocation.isNull() ? QString() : location.txtLocation);
    // A strip 20 high along the picture's bottom edge: for a picture 100 high the top edge moves
    // down by 80.
    labelLocation->setGeometry(imgView->geometry().adjusted(0, imgView->height() - 20, 0, 0));
}
