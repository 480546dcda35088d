#include "Kestrine/privatedata/QNEraseData.h"

#include "platform/widgets/Label.h"
#include "platform/widgets/TableView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

bool QNEraseData::isMessagingKey(const QString& key) {
    // The chat kinds are the kinds held as conversations.
    return QNBackupDatas::shapeOf(key) == QNBackupDataShape::Conversations;
}

QNEraseDataPane* QNEraseData::currentMessagingPane() const {
    const qint64 row = mainTableViewSelectedRow_;
    if (row < 0 || row >= rows_.size() || !isMessagingKey(rows_[row].key))
        return nullptr;
    return pane(rows_[row].key);
}

bool QNEraseData::isChatTable(const platform::TableView* table) const {
    return table && (table == messageTableView || table == msgDetailTableView);
}

void QNEraseData::installMsgView() {
    // Made once, as a child of the pane placeholder, so that it goes with the
    // window and never with one of the panes that show it.
    msgView = new QWidget(placeHolderView);
    msgView->setObjectName(QStringLiteral("msgView"));
    auto* row = new QHBoxLayout(msgView);
    row->setContentsMargins(0, 0, 0, 0);
    messageTableView = new platform::TableView;
    messageTableView->setObjectName(QStringLiteral("messageTableView"));
    messageTableView->setTableColumns({{QStringLiteral("msgcellview"), QString(), 236}});
    messageTableView->setHeaderVisible(false);
    messageTableView->setRowHeight(32);
    messageTableView->setFixedWidth(238);
    row->addWidget(messageTableView);
    auto* chat = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    labelMsgToText = new platform::Label;
    labelMsgToText->setObjectName(QStringLiteral("labelMsgToText"));
    labelMsgPhone = new platform::Label;
    labelMsgPhone->setObjectName(QStringLiteral("labelMsgPhone"));
    labelMsgPhone->setTextFormat(Qt::PlainText);
    labelMsgPhone->setTextInteractionFlags(Qt::NoTextInteraction);
    head->addWidget(labelMsgToText);
    head->addWidget(labelMsgPhone, 1);
    chat->addLayout(head);
    msgDetailTableView = new platform::TableView;
    msgDetailTableView->setObjectName(QStringLiteral("msgDetailTableView"));
    msgDetailTableView->setTableColumns({{QStringLiteral("ttcvcidd"), QString(), 300}});
    msgDetailTableView->setHeaderVisible(false);
    msgDetailTableView->setBackgroundColor(Qt::white);
    chat->addWidget(msgDetailTableView, 1);
    row->addLayout(chat, 1);
    placeHolderView->layout()->addWidget(msgView);
    msgView->hide();
    qnRegisterChatCells(messageTableView, msgDetailTableView);
}
