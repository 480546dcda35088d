#include "Kestrine/review/QNMsgCellView.h"

#include <QHBoxLayout>
#include <QPainter>

QNElidingLabel::QNElidingLabel(QWidget* parent) : platform::Label(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void QNElidingLabel::setStringValue(const QString& value) {
    platform::Label::setStringValue(value);
    setToolTip(value);
}

QSize QNElidingLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void QNElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

QNMsgCellView::QNMsgCellView(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    btnMsgCheck = new platform::CheckBox;
    btnMsgCheck->setObjectName(QStringLiteral("btnMsgCheck"));
    labelMsgTitle = new QNElidingLabel;
    labelMsgTitle->setObjectName(QStringLiteral("labelMsgTitle"));
    labelMsgDate = new QNElidingLabel;
    labelMsgDate->setObjectName(QStringLiteral("labelMsgDate"));
    labelMsgDate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = labelMsgDate->font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
    labelMsgDate->setFont(small);
    QPalette palette = labelMsgDate->palette();
    palette.setColor(QPalette::WindowText, QColor(102, 102, 102));
    labelMsgDate->setPalette(palette);
    labelMsgDate->setMinimumWidth(labelMsgDate->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 2);
    row->addWidget(btnMsgCheck);
    row->addWidget(labelMsgTitle, 1);
    row->addWidget(labelMsgDate);
}

QNMsgCellView::~QNMsgCellView() {
    life_.reset();
    uninstallGroupSelectedNotification();
}

void QNMsgCellView::installGroupSelectedNotification(const QString& name) {
    groupSelected_.follow(name, life_, [this](const platform::Notification& n) { mainThreadRecvCheckedState(n); });
}

void QNMsgCellView::uninstallGroupSelectedNotification() { groupSelected_.stop(); }

void QNMsgCellView::mainThreadRecvCheckedState(const platform::Notification& notification) {
    btnMsgCheck->setState(QNCheckedPayload(notification) ? platform::kCheckStateOn : platform::kCheckStateOff);
}
