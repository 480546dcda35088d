#include "platform/widgets/Button.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>

#include <typeinfo>

namespace platform {

Button::Button(QWidget* parent) : QPushButton(parent) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_(this);
    });
}

Button::Button(const QString& title, QWidget* parent) : Button(parent) {
    setText(title);
}

void Button::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    update();
}

QString Button::stringValue() const {
    return attributedValue_ ? attributedValue_->string() : QString();
}

void Button::setStringValue(const QString& value) {
    attributedValue_ = AttributedString(value);
}

AttributedString Button::attributedStringValue() const {
    return attributedValue_ ? *attributedValue_ : AttributedString();
}

void Button::setAttributedStringValue(const AttributedString& value) {
    attributedValue_ = value;
}

bool Button::isPlainButton() const {
    return typeid(*this) == typeid(Button);
}

void Button::setTitle(const QString& title) {
    attributedTitle_.reset();
    setText(title);
    update();
}

AttributedString Button::attributedTitle() const {
    if (attributedTitle_)
        return *attributedTitle_;
    TextAttributes a;
    a.font = font();
    a.alignment = alignment_;
    return AttributedString(text(), a);
}

void Button::setAttributedTitle(const AttributedString& title) {
    attributedTitle_ = title;
    setText(title.string());
    updateGeometry();
    update();
}

void Button::setImage(const QPixmap& image) {
    image_ = image;
    updateGeometry();
    update();
}

void Button::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    update();
}

void Button::setBordered(bool bordered) {
    bordered_ = bordered;
    setFlat(!bordered);
    update();
}

void Button::setAction(Action action) {
    action_ = std::move(action);
}

bool Button::customPainted() const {
    return attributedTitle_.has_value() || !image_.isNull() || !bordered_;
}

QSize Button::sizeHint() const {
    QSize hint = QPushButton::sizeHint();
    if (!image_.isNull() && imagePosition_ != ImagePosition::NoImage)
        hint = hint.expandedTo(image_.deviceIndependentSize().toSize());
    return hint;
}

void Button::paintEvent(QPaintEvent* event) {
    if (!customPainted()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    if (bordered_) {
        opt.text.clear();
        opt.icon = QIcon();
        p.drawControl(QStyle::CE_PushButtonBevel, opt);
    }
    QRect content = rect();
    const bool showImage = !image_.isNull() && imagePosition_ != ImagePosition::NoImage;
    const bool showTitle = imagePosition_ != ImagePosition::ImageOnly && !text().isEmpty();
    if (!isEnabled())
        p.setOpacity(0.5);
    if (showImage) {
        QRect box = content;
        if (imagePosition_ == ImagePosition::ImageLeft)
            box.setWidth(std::min(content.width(), content.height()));
        // Scaled proportionally down, never up.
        QSizeF size = image_.deviceIndependentSize();
        if (size.width() > box.width() || size.height() > box.height())
            size.scale(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(QRectF(box).center());
        p.drawPixmap(target, image_, QRectF(image_.rect()));
        if (imagePosition_ == ImagePosition::ImageLeft)
            content.setLeft(box.right() + 4);
    }
    if (showTitle) {
        if (attributedTitle_) {
            AttributedString title = *attributedTitle_;
            if (!title.alignment()) {
                TextAttributes a;
                a.alignment = alignment_;
                title.addAttributes(a);
            }
            QTextDocument doc;
            doc.setDocumentMargin(0);
            doc.setDefaultFont(font());
            doc.setHtml(title.toHtml());
            doc.setTextWidth(content.width());
            const double y = content.top() + (content.height() - doc.size().height()) / 2.0;
            p.save();
            p.translate(content.left(), y);
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.palette = palette();
            ctx.palette.setColor(QPalette::Text, palette().color(QPalette::ButtonText));
            doc.documentLayout()->draw(&p, ctx);
            p.restore();
        } else {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(content, int(toQtAlignment(alignment_) | Qt::AlignVCenter), text());
        }
    }
}

}  // namespace platform
