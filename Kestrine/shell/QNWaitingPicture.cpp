#include "Kestrine/shell/QNWaitingPicture.h"

#include "platform/core/NamedImage.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QTimer>

namespace {

const char kAnimatingProperty[] = "qnAnimating";
const char kTurnTimerName[] = "qnTurnTimer";
constexpr int kTurnSteps = 12;  // the arrows look the same after half a turn

// The waiting picture: the device with its restart arrows turned by `step`.
QPixmap waitingPicture(int step) {
    QPixmap picture = platform::namedPixmap(QStringLiteral("eraseWaiting"));
    const QPixmap arrows = platform::namedPixmap(QStringLiteral("eraseWaitingArrows"));
    if (picture.isNull() || arrows.isNull())
        return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(arrows.rect()).center();
    painter.translate(centre);
    painter.rotate(-30.0 * step);
    painter.translate(-centre);
    painter.drawPixmap(0, 0, arrows);
    return picture;
}

}  // namespace

namespace QNWaitingPicture {

void install(QLabel* waiting, QLabel* done) {
    if (waiting) {
        waiting->setPixmap(waitingPicture(0));
        auto* timer = new QTimer(waiting);
        timer->setObjectName(QLatin1String(kTurnTimerName));
        timer->setInterval(90);
        QObject::connect(timer, &QTimer::timeout, waiting, [waiting, step = 0]() mutable {
            step = (step + 1) % kTurnSteps;
            waiting->setPixmap(waitingPicture(step));
        });
    }
    if (done)
        done->setPixmap(platform::namedPixmap(QStringLiteral("eraseDone")));
}

void setAnimating(QLabel* imageView, bool on) {
    if (!imageView)
        return;
    imageView->setProperty(kAnimatingProperty, on);
    if (QMovie* movie = imageView->movie()) {
        if (on)
            movie->start();
        else
            movie->stop();
    }
    if (auto* timer = imageView->findChild<QTimer*>(QLatin1String(kTurnTimerName), Qt::FindDirectChildrenOnly)) {
        if (on)
            timer->start();
        else
            timer->stop();
    }
}

bool isAnimating(const QLabel* imageView) {
    return imageView && imageView->property(kAnimatingProperty).toBool();
}

}  // namespace QNWaitingPicture
