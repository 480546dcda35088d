#include "Kestrine/review/QNChatBubbleCell.h"

#include "Kestrine/shell/NSControl+Utility.h"
#include "platform/widgets/TableView.h"

#include <cmath>
#include <typeinfo>

QString QNChatBubbleIdentifier(const QNAppMsg* msg) {
    if (!msg)
        return {};
    const std::type_info& t = typeid(*msg);
    if (t == typeid(QNAppMsgText)) return QStringLiteral("msgtxt");
    if (t == typeid(QNAppMsgImg)) return QStringLiteral("msgimg");
    if (t == typeid(QNAppMsgVoice)) return QStringLiteral("msgvoice");
    if (t == typeid(QNAppMsgLocation)) return QStringLiteral("msglocation");
    if (t == typeid(QNAppMsgContactCard)) return QStringLiteral("msgcontactcard");
    if (t == typeid(QNAppMsgExpression)) return QStringLiteral("msgexpression");
    if (t == typeid(QNAppMsgShare)) return QStringLiteral("msgshare");
    return {};
}

bool QNCheckedPayload(const platform::Notification& notification) {
    const QVariant& v = notification.payload();
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QNChatBubbleCell::QNChatBubbleCell(QWidget* parent) : QWidget(parent) {
    btnCheckLeft = new platform::CheckBox(this);
    btnCheckLeft->setObjectName(QStringLiteral("btnCheckLeft"));
    btnCheckRight = new platform::CheckBox(this);
    btnCheckRight->setObjectName(QStringLiteral("btnCheckRight"));
    for (platform::CheckBox* box : {btnCheckLeft.data(), btnCheckRight.data()}) {
        box->resize(18, 18);
        box->hide();
    }
    labelTitle = new platform::Label(this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setTextFormat(Qt::PlainText);
    labelTitle->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont small = labelTitle->font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    labelTitle->setFont(small);
    QPalette palette = labelTitle->palette();
    palette.setColor(QPalette::WindowText, QColor(102, 102, 102));
    labelTitle->setPalette(palette);
    labelTitle->setGeometry(0, 0, 100, 17);
}

QNChatBubbleCell::~QNChatBubbleCell() {
    life_.reset();
    uninstallItemSelectedNotification();
}

double QNChatBubbleCell::columnWidth(platform::TableView* tableView) {
    if (!tableView)
        return -1;
    const int column = tableView->columnWithIdentifier(columnIdentifier());
    return column < 0 ? -1 : tableView->columnWidth(column);
}

void QNChatBubbleCell::resizeEvent(QResizeEvent*) {
    // The column grows and shrinks with the window: the bubble keeps its side.
    if (item_)
        layOut(width());
}

void QNFollowedName::follow(const QString& name, const platform::LifeToken& life, Handler handler) {
    if (name.isEmpty())
        return;
    stop();
    name_ = name;
    observation_ = platform::observeOnMainThread(name, nullptr, life, std::move(handler));
}

void QNFollowedName::stop() {
    observation_.remove();
    name_.clear();
}

void QNChatBubbleCell::installItemSelectedNotification(const QString& name) {
    itemSelected_.follow(name, life_, [this](const platform::Notification& n) { mainThreadRecvCheckedState(n); });
}

void QNChatBubbleCell::uninstallItemSelectedNotification() { itemSelected_.stop(); }

void QNChatBubbleCell::mainThreadRecvCheckedState(const platform::Notification& notification) {
    const int state = QNCheckedPayload(notification) ? platform::kCheckStateOn : platform::kCheckStateOff;
    btnCheckLeft->setState(state);
    btnCheckRight->setState(state);
}

void QNChatBubbleCell::bindItem(const QNAppItemRef& item) {
    if (!itemSelected_.name().isEmpty() && (!item || item->appItemCheckedDidChangedNotification != itemSelected_.name()))
        uninstallItemSelectedNotification();
    item_ = item;
}

void QNChatBubbleCell::init_UI_BtnCheck() {
    if (!item_)
        return;
    const QNAppMsg* msg = item_->mAppMsg.get();
    btnCheckLeft->setVisible(msg && msg->isLeftSelecedBtnVisible);
    btnCheckRight->setVisible(msg && msg->isRightSelecedBtnVisible);
}

void QNChatBubbleCell::updateUI_Title(const QNAppMsg& msg) {
    const QString title = msg.date.isNull() ? QString() : msg.date;
    if (msg.isCustomTitleColor && msg.customTitleColor.isValid() && !title.isEmpty())
        NSControlUtility::updateTextColor_title(labelTitle, msg.customTitleColor, title);
    else
        labelTitle->setStringValue(title);
    // The date stands over the bubble's side.
    labelTitle->setAlignment((msg.isMsgSent ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
}

QRect QNChatBubbleCell::flipped(double x, double y, double w, double h) const {
    return QRect(int(std::lround(x)), int(std::lround(cellHeight_ - y - h)), int(std::lround(w)), int(std::lround(h)));
}
