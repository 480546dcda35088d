#pragma once

#include "Kestrine/review/QNChatBubbleCell.h"

#include <QImage>

#include <typeinfo>

namespace platform::media {
class ImageCache;
}

// Shows a picture whole: fitted into the view with its shape kept when it is
// larger (or told to scale down), else at its own size, centred.
class QNBubbleImageView : public QWidget {
public:
    explicit QNBubbleImageView(QWidget* parent = nullptr) : QWidget(parent) {}
    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    QNImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(QNImageScaling scaling);
    // The picture's own size in points (it may have been decoded smaller).
    void setNaturalSize(const QSizeF& size);
    // Where the picture is drawn inside the view.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QNImageScaling scaling_ = QNImageScaling::None;
    QSizeF natural_;
};

// The bubble of a picture message, and the base of the media bubbles (voice,
// location, contact card, sticker, shared link), which differ only in the
// message class they show and where they place the picture. A binding first
// clears the cell; the picture is decoded off the main thread through the
// pane's bounded cache, one that fails shows the "image" placeholder, and a
// picture that arrives after the cell was bound again is dropped.
class QNTableCellViewMsgImg : public QNChatBubbleCell {
public:
    explicit QNTableCellViewMsgImg(QWidget* parent = nullptr);

    void updateUI(const QNAppItemRef& item, platform::TableView* tableView) override;
    void reset();
    // Where pictures read from files are decoded; without one only pictures
    // the message holds in memory are shown.
    void setPictureCache(platform::media::ImageCache* cache) { pictures_ = cache; }

    QPointer<QNBubbleImageView> imgView;
    // The cell's standard image view: the same view as imgView, so the
    // scaling and the picture always meet.
    QNBubbleImageView* imageView() const { return imgView; }

protected:
    bool layOut(double width) override;
    // The cell's message class or a subclass of it.
    virtual bool showsMessage(const QNAppMsg* msg) const;
    virtual bool isExactMessage(const QNAppMsg* msg) const;
    // Step 4 of the layout: where the group starts.
    virtual double offset(const QNAppMsgPictureKind& msg, double width, double used) const;
    virtual void updateUI_Extra(const QNAppMsgPictureKind&) {}
    void fixImageViewScaling(const QNAppMsgPictureKind& msg);

private:
    void showPicture(const QNAppMsgPictureKind& msg);

    platform::media::ImageCache* pictures_ = nullptr;
    quint64 binding_ = 0;
};

// Where a media bubble's group starts. Left box hidden: 8. Shown: the group
// ends 8 before the right edge when it is at least a third of the picture
// width wide, else it starts at the middle plus 8; always inside the cell.
double QNMediaBubbleOffset(bool leftBoxShown, double width, double used);

// A media bubble: the picture bubble for message class Msg, placed by the
// left check box instead of the direction.
template <class Msg>
class QNTableCellViewMedia : public QNTableCellViewMsgImg {
public:
    using QNTableCellViewMsgImg::QNTableCellViewMsgImg;

protected:
    bool showsMessage(const QNAppMsg* msg) const override { return dynamic_cast<const Msg*>(msg) != nullptr; }
    bool isExactMessage(const QNAppMsg* msg) const override { return msg && typeid(*msg) == typeid(Msg); }
    double offset(const QNAppMsgPictureKind&, double width, double used) const override {
        return QNMediaBubbleOffset(btnCheckLeft && !btnCheckLeft->isHidden(), width, used);
    }
};

using QNTableCellViewMsgVoice = QNTableCellViewMedia<QNAppMsgVoice>;
using QNTableCellViewMsgContactCard = QNTableCellViewMedia<QNAppMsgContactCard>;
using QNTableCellViewMsgExpression = QNTableCellViewMedia<QNAppMsgExpression>;
using QNTableCellViewMsgShare = QNTableCellViewMedia<QNAppMsgShare>;

// The location bubble adds the location text, centred.
class QNTableCellViewMsgLocation : public QNTableCellViewMedia<QNAppMsgLocation> {
public:
    explicit QNTableCellViewMsgLocation(QWidget* parent = nullptr);
    QPointer<platform::Label> labelLocation;

protected:
    void updateUI_Extra(const QNAppMsgPictureKind& msg) override;
};
