#include "Kestrine/review/QNPaddingTextField.h"

#include "Kestrine/privatedata/QNPrivateAppUtility.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

QNMessageTextField::QNMessageTextField(QWidget* parent) : QWidget(parent) {
    setFont(QNPrivateAppUtility::messageFont());
    setAttribute(Qt::WA_TranslucentBackground);
}

void QNMessageTextField::setControlFont(const QFont& f) {
    setFont(f);
    update();
}

void QNMessageTextField::setStringValue(const QString& value) {
    text_ = value;
    attributed_.reset();
    color_ = Qt::black;
    update();
}

platform::AttributedString QNMessageTextField::attributedStringValue() const {
    if (attributed_)
        return *attributed_;
    platform::TextAttributes a;
    a.font = font();
    a.foregroundColor = color_;
    return platform::AttributedString(text_, a);
}

void QNMessageTextField::setAttributedStringValue(const platform::AttributedString& value) {
    text_ = value.string();
    attributed_ = value;
    const platform::TextAttributes first = value.attributesAt(0);
    color_ = first.foregroundColor.value_or(QColor(Qt::black));
    if (first.font)
        setFont(*first.font);
    update();
}

void QNMessageTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    QNPrivateAppUtility::drawWrappedText(painter, QRectF(rect()), text_, font());
}

QNPaddingTextField::QNPaddingTextField(QWidget* parent) : QWidget(parent) {}

QNPaddingTextField::QNPaddingTextField(const QRectF& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame.toRect());
    installTextField(frame);
}

void QNPaddingTextField::setIsTextBgColorDisabled(bool disabled) {
    bgDisabled_ = disabled;
    update();
}

void QNPaddingTextField::setTextBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

QRectF QNPaddingTextField::textFieldRect(const QSizeF& size) {
    const double w = size.width(), h = size.height();
    return {w > 16 ? 8.0 : 0.0, h > 16 ? 8.0 : 0.0, w > 16 ? w - 16 : w, h > 16 ? h - 16 : h};
}

void QNPaddingTextField::installTextField(const QRectF& rect) {
    if (!textField_)
        textField_ = new QNMessageTextField(this);
    const QRectF r = textFieldRect(rect.size());
    textField_->setGeometry(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                            int(std::lround(r.height())));
}

void QNPaddingTextField::setContentString(const QString& text) {
    const double w = QNPrivateAppUtility::defaultPrivateAppUtility().msgTextWidthInTableCellView();
    const double h = text.isEmpty() ? 16.0 : QNPrivateAppUtility::paddingTextFieldHeight(text, w);
    resize(int(std::lround(w)), int(std::lround(h)));
    installTextField(QRectF(0, 0, w, h));
    textField_->setStringValue(text.isNull() ? QString() : text);
}

void QNPaddingTextField::resizeEvent(QResizeEvent*) { installTextField(QRectF(rect())); }

void QNPaddingTextField::drawBackgroundInRect(QPainter& painter, const QRectF& rect) {
    if (bgDisabled_)
        return;
    QPainterPath path;
    path.addRoundedRect(rect, 8, 8);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, background_.isValid() ? background_ : defaultBackgroundColor());
}

void QNPaddingTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackgroundInRect(painter, QRectF(rect()));
}
