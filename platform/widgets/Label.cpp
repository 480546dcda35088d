#include "platform/widgets/Label.h"

#include <QDesktopServices>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace platform {

namespace {
Label::LinkHandler& defaultLinkHandler() {
    static Label::LinkHandler handler;
    return handler;
}
}  // namespace

Label::Label(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, &Label::onLink);
    updateInteraction();
}

Label::Label(const QString& text, QWidget* parent) : Label(parent) {
    setStringValue(text);
}

void Label::setControlFont(const QFont& f) {
    setFont(f);
}

TextAlignment Label::textAlignment() const {
    return fromQtAlignment(alignment());
}

void Label::setTextAlignment(TextAlignment a) {
    setAlignment(toQtAlignment(a) | (alignment() & Qt::AlignVertical_Mask));
}

QString Label::stringValue() const {
    return attributed_ ? attributed_->string() : plain_;
}

void Label::setStringValue(const QString& value) {
    plain_ = value;
    attributed_.reset();
    render();
}

AttributedString Label::attributedStringValue() const {
    if (attributed_)
        return *attributed_;
    TextAttributes a;
    a.font = font();
    a.alignment = textAlignment();
    return AttributedString(plain_, a);
}

void Label::setAttributedStringValue(const AttributedString& value) {
    attributed_ = value;
    plain_ = value.string();
    render();
}

void Label::render() {
    if (attributed_) {
        if (auto a = attributed_->alignment())
            setAlignment(toQtAlignment(*a) | (alignment() & Qt::AlignVertical_Mask));
        setTextFormat(Qt::RichText);
        setText(attributed_->toHtml());
    } else {
        setTextFormat(Qt::PlainText);
        setText(plain_);
    }
}

void Label::setSelectable(bool selectable) {
    selectable_ = selectable;
    updateInteraction();
}

void Label::setEditable(bool editable) {
    editable_ = editable;
}

void Label::setAllowsEditingTextAttributes(bool allows) {
    allowsAttributes_ = allows;
    updateInteraction();
}

bool Label::linksClickable() const {
    return selectable_ && allowsAttributes_;
}

void Label::updateInteraction() {
    Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
    if (selectable_)
        flags |= Qt::TextSelectableByMouse;
    if (linksClickable())
        flags |= Qt::LinksAccessibleByMouse;
    setTextInteractionFlags(flags);
}

void Label::setLinkHandler(LinkHandler handler) {
    linkHandler_ = std::move(handler);
}

void Label::setDefaultLinkHandler(LinkHandler handler) {
    defaultLinkHandler() = std::move(handler);
}

void Label::onLink(const QString& url) {
    if (!linksClickable())
        return;
    if (linkHandler_)
        linkHandler_(url);
    else if (defaultLinkHandler())
        defaultLinkHandler()(url);
    else
        QDesktopServices::openUrl(QUrl(url));
}

namespace {
// The layout item that holds `widget`, searched through nested layouts.
QLayoutItem* layoutItemOf(QLayout* layout, const QWidget* widget) {
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return item;
        if (QLayoutItem* inner = layoutItemOf(item->layout(), widget))
            return inner;
    }
    return nullptr;
}
}  // namespace

int Label::heightForWidth(int width) const {
    // Layouts ask with the whole cell's width, but the label may get less:
    // never more than its maximum, and in a cell with a horizontal alignment
    // only its preferred width. Measured wider, it would lose its last lines.
    int w = std::min(width, maximumWidth());
    if (QWidget* parent = parentWidget()) {
        const QLayoutItem* item = layoutItemOf(parent->layout(), this);
        if (item && (item->alignment() & Qt::AlignHorizontal_Mask)) {
            const int preferred = std::clamp(sizeHint().width(), minimumWidth(), maximumWidth());
            w = std::min(w, preferred);
        }
    }
    return QLabel::heightForWidth(w);
}

// What QLabel shows, whichever way it was set.
bool Label::elidesPlainLine() const {
    return textFormat() == Qt::PlainText && !wordWrap() && textInteractionFlags() == Qt::NoTextInteraction &&
           !text().contains(QLatin1Char('\n'));
}

QString Label::displayedText() const {
    if (!elidesPlainLine())
        return text();
    const int width = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(width, 0));
}

void Label::paintEvent(QPaintEvent* event) {
    const QString shown = displayedText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shown, foregroundRole());
}

void Label::setBackgroundColor(const QColor& color) {
    setAutoFillBackground(color.isValid());
    if (color.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, color);
        setPalette(p);
        // Fill with that colour also where the parent's role (a tool bar's
        // Button) would otherwise be inherited.
        setBackgroundRole(QPalette::Window);
    }
}

void Label::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void setAttributedText(QLabel* label, const AttributedString& value) {
    if (!label)
        return;
    if (auto* own = qobject_cast<Label*>(label)) {
        own->setAttributedStringValue(value);
        return;
    }
    if (auto a = value.alignment())
        label->setAlignment(toQtAlignment(*a) | (label->alignment() & Qt::AlignVertical_Mask));
    label->setTextFormat(Qt::RichText);
    label->setText(value.toHtml());
}

}  // namespace platform
