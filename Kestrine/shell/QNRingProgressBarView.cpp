#include "Kestrine/shell/QNRingProgressBarView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double kMinimumRadius = 32.0;
constexpr double kRingWidth = 10.0;

QPainterPath sector(double radius, double degrees)
{
    QPainterPath path;
    path.moveTo(0, 0);
    // Negative sweep: clockwise on screen, as the share grows from the top.
    path.arcTo(QRectF(-radius, -radius, 2 * radius, 2 * radius), 0, -degrees);
    path.closeSubpath();
    return path;
}

QFont ringFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(24);
    return font;
}

}  // namespace

QNRingProgressBarView::QNRingProgressBarView(QWidget* parent)
    : QWidget(parent)
{
    awakeFromNib();
    attributes_.font = ringFont();
    attributes_.foregroundColor = palette().color(QPalette::Text);
}

void QNRingProgressBarView::awakeFromNib()
{
    color_ = QColor::fromRgbF(125.0f / 255.0f, 197.0f / 255.0f, 154.0f / 255.0f, 1.0f);
    informationColor_ = QColor::fromRgbF(241.0f / 255.0f, 166.0f / 255.0f, 103.0f / 255.0f, 1.0f);
    warningColor_ = QColor::fromRgbF(1.0f, 69.0f / 255.0f, 0.0f, 1.0f);
}

void QNRingProgressBarView::viewDidMoveToWindow()
{
    progress_ = 0;
    attributes_ = platform::TextAttributes();
    attributes_.font = ringFont();
    attributes_.foregroundColor = palette().color(QPalette::Text);
}

bool QNRingProgressBarView::event(QEvent* e)
{
    // Entering another top-level window counts as moving into a window.
    if (e->type() == QEvent::Show && window() != lastWindow_.data()) {
        lastWindow_ = window();
        viewDidMoveToWindow();
    }
    return QWidget::event(e);
}

void QNRingProgressBarView::setMyProgress(int progress)
{
    if (progress < 0 || progress > 100)
        return;
    progress_ = progress;
    ++redrawRequests_;
    update();
}

double QNRingProgressBarView::radius() const
{
    const double r = std::min(width(), height()) / 2.0;
    return r >= kMinimumRadius ? r - 8.0 : 0.0;
}

QColor QNRingProgressBarView::colorForProgress(int progress) const
{
    if (progress >= 80)
        return warningColor_;
    if (progress > 20)
        return informationColor_;
    return color_;
}

void QNRingProgressBarView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    ++paintCount_;
    lastDraw_ = DrawInfo();
    const double r = radius();
    if (r < kMinimumRadius)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(270);

    painter.fillPath(sector(r, 360), QColor::fromRgbF(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1.0f));
    const double sweep = progress_ * 3.6;
    const QColor share = colorForProgress(progress_);
    if (progress_ > 0)
        painter.fillPath(sector(r, sweep), share);
    painter.fillPath(sector(r - kRingWidth, 360), palette().color(QPalette::Window));

    painter.rotate(90);
    const QString text = QStringLiteral("%1%").arg(progress_);
    const QFont font = attributes_.font.value_or(ringFont());
    const QColor textColor = attributes_.foregroundColor.value_or(palette().color(QPalette::Text));
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), Qt::AlignCenter, text);

    lastDraw_.drewRing = true;
    lastDraw_.outerRadius = r;
    lastDraw_.innerRadius = r - kRingWidth;
    lastDraw_.sweepDegrees = sweep;
    lastDraw_.shareColor = share;
    lastDraw_.text = text;
}
