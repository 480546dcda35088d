#include "platform/widgets/Button.h"

#include "platform/widgets/SheetHost.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>

#include <typeinfo>

namespace platform {

namespace {

QKeySequence normalized(QKeyCombination key) {
    // The keypad's Enter acts as Return.
    if (key.key() == Qt::Key_Enter)
        key = QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, Qt::Key_Return);
    return QKeySequence(key);
}

// Hands the keys that reach a key window (a window or a sheet's panel) to
// its buttons with that key equivalent. It watches the key windows only, not
// the whole application: a key comes to one after the focus widget inside it
// has left it unused (Return and Escape in a line edit), and never an event
// that another thread posted.
class KeyEquivalents : public QObject {
public:
    static KeyEquivalents* shared() {
        // Owned by the application, so gone with it.
        static QPointer<KeyEquivalents> filter;
        if (!filter && qApp)
            filter = new KeyEquivalents(qApp);
        return filter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* window = static_cast<QWidget*>(watched);
        // A panel that is neither shown as a sheet nor a window of its own
        // passes the key on to the window it lies in.
        if (SheetHost::keyWindowFor(window) != window || key->key() == Qt::Key_unknown)
            return false;
        const QKeySequence pressed = normalized(key->keyCombination());
        Button* match = nullptr;
        for (Button* b : window->findChildren<Button*>()) {
            if (b->keyEquivalent().isEmpty() || b->keyEquivalent() != pressed || !b->isVisible())
                continue;
            if (SheetHost::keyWindowFor(b) != window || SheetHost::isCoveredBySheet(b))
                continue;
            match = b;
            if (b->isEnabled())
                break;
        }
        if (!match)
            return false;
        key->accept();
        if (match->isEnabled() && !key->isAutoRepeat())
            match->click();
        return true;
    }

private:
    using QObject::QObject;
};

}  // namespace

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

void Button::setKeyEquivalent(const QKeySequence& key) {
    keyEquivalent_ = key.isEmpty() ? QKeySequence() : normalized(key[0]);
}

void Button::watchKeyEquivalents(QWidget* keyWindow) {
    if (KeyEquivalents* filter = KeyEquivalents::shared(); filter && keyWindow)
        keyWindow->installEventFilter(filter);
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
