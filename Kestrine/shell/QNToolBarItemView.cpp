#include "Kestrine/shell/QNToolBarItemView.h"

#include <QPainter>
#include <QPainterPath>

QNToolBarItemView::QNToolBarItemView(QWidget* parent) : QWidget(parent) {}

void QNToolBarItemView::setSelected(bool selected) {
    isSeleceted = selected;
    update();
}

void QNToolBarItemView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!isSeleceted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(plate, Qt::white);
}
