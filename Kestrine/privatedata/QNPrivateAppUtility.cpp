#include "Kestrine/privatedata/QNPrivateAppUtility.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {
constexpr double kDefaultBodyWidth = 280.0;
constexpr double kInset = 8.0;

// Lays the text out into lines of `width`; returns the height used.
double layOut(QTextLayout& layout, double width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(0.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return std::ceil(y);
}
}  // namespace

QNPrivateAppUtility& QNPrivateAppUtility::defaultPrivateAppUtility() {
    static QNPrivateAppUtility* shared = new QNPrivateAppUtility;  // never freed
    return *shared;
}

double QNPrivateAppUtility::msgTextWidthInTableCellView() const {
    return mMsgTextWidthInTableCellView > 0 ? mMsgTextWidthInTableCellView : kDefaultBodyWidth;
}

double QNPrivateAppUtility::msgImageWidthInTableCellView() const {
    return mMsgImgWidthInTableCellView > 0 ? mMsgImgWidthInTableCellView : kDefaultBodyWidth;
}

qint64 QNPrivateAppUtility::checkedState(qint64 state) { return state == -1 || state == 1 ? state : 0; }

qint64 QNPrivateAppUtility::customCheckedState(qint64 state) { return checkedState(state); }

QFont QNPrivateAppUtility::messageFont() { return QGuiApplication::font(); }

double QNPrivateAppUtility::wrappedTextHeight(const QString& text, const QFont& font, double width) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    return layOut(layout, width);
}

void QNPrivateAppUtility::drawWrappedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    layOut(layout, rect.width());
    painter.save();
    painter.setClipRect(rect);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

double QNPrivateAppUtility::paddingTextFieldHeight(const QString& text, double width) {
    if (width < 2 * kInset)
        return 0;
    const QString measured = text.isEmpty() ? QStringLiteral(" ") : text;
    return wrappedTextHeight(measured, messageFont(), width - 2 * kInset) + 2 * kInset;
}

double QNPrivateAppUtility::heightOfTextFieldString(const QString& text, double width) {
    if (width <= 0)
        return 0;
    return wrappedTextHeight(text, messageFont(), width);
}

QSizeF QNPrivateAppUtility::showImageSize(const QSizeF& size, double box) {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0 || box <= 0)
        return {0, 0};
    if (box >= w && box >= h)
        return size;
    if (w > h)
        return {box, h * box / w};
    return {w * box / h, box};
}
