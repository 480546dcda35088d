/*
 * Paints a centred image and, while animating, a band of light sweeping over part of it. A timer
 * advances phase_ and requests a repaint, and paintEvent() derives the band's position from phase_
 * alone. The timer runs only while the widget is both animating and visible.
 */
#include "Kestrine/scan/QNScanAnimationView.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kFrames = 60;
constexpr int kFrameMilliseconds = 30;
}  // namespace

QNScanAnimationView::QNScanAnimationView(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(kFrameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % kFrames;
        update();
    });
}

void QNScanAnimationView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void QNScanAnimationView::setAnimating(bool animating) {
    animating_ = animating;
    // A hidden widget only remembers the wish; showEvent() starts the timer later.
    if (animating_ && isVisible())
        timer_.start();
    else
        timer_.stop();
    update();
}

void QNScanAnimationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (animating_)
        timer_.start();
}

void QNScanAnimationView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void QNScanAnimationView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target = rect();
    if (!image_.isNull()) {
        QSizeF size = image_.size();
        size.scale(target.size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF(0, 0), size);
        target.moveCenter(QRectF(rect()).center());
        p.drawImage(target, image_);
    }
    if (!animating_)
        return;
    // A soft band of light that travels down the screen and back.
    const QRectF screen(target.left() + target.width() * 0.34, target.top() + target.height() * 0.17,
                        target.width() * 0.32, target.height() * 0.62);
    // The cosine eases the turns: phase 0 gives 0, 15 gives 0.5, 30 gives 1, then back.
    const double t = 0.5 - 0.5 * std::cos(2 * M_PI * phase_ / kFrames);
    const double y = screen.top() + t * screen.height();
    QLinearGradient band(0, y - 14, 0, y + 14);
    band.setColorAt(0, QColor(22, 167, 242, 0));
    band.setColorAt(0.5, QColor(22, 167, 242, 150));
    band.setColorAt(1, QColor(22, 167, 242, 0));
    p.save();
    p.setClipRect(screen);
    p.fillRect(QRectF(screen.left(), y - 14, screen.width(), 28), band);
    p.setPen(QPen(QColor(22, 167, 242), 1.5));
    p.drawLine(QPointF(screen.left(), y), QPointF(screen.right(), y));
    p.restore();
}
