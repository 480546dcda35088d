/*
 * Shows WeChat conversations with a check box on each conversation and on each text bubble, and
 * keeps the boxes in step with the records' own selection, which is the only place the state is
 * stored. A click writes to the records first, then posts to the notification names given to the
 * affected rows or reloads the row, and last has the sheet refresh its summary controls. Names are
 * handed out as cells are made, so a row not yet drawn has none and simply picks up the state when
 * it is built.
 */
#include "Kestrine/review/QNWeChatPane.h"

#include "Kestrine/review/QNMsgCellView.h"
#include "Kestrine/review/QNTableCellViewMsgText.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/TableView.h"

void qnRegisterPane_WeChat();

namespace {
// Names are never reused within a run: a row made again follows a fresh one.
quint64 groupNameCounter = 0;
quint64 itemNameCounter = 0;

// An empty name stands for a row that has had no cell yet, so there is nothing to tell. The new
// state travels as the notification's QVariant value.
void postChecked(const QString& name, bool selected) {
    if (!name.isEmpty())
        platform::NotificationCenter::defaultCenter().post(name, nullptr, {}, QVariant(selected));
}
}  // namespace

QNWeChatPane::QNWeChatPane(QNEraseData& sheet) : QNConversationPane(sheet, QStringLiteral("wechat")) {}

QNAppItemRef QNWeChatPane::buildAppItemFromBackupWeChat(const QNBackupRecordRef& r) {
    if (!r)
        return nullptr;
    const QVariant des = r->value(QStringLiteral("numDes"));
    // A missing or null numDes counts as sent by the owner. The result goes into isMsgSent, which
    // in this model is true for a received message.
    const bool received = des.isValid() && !des.isNull() && des.toBool();
    auto msg = std::make_shared<QNAppMsgText>();
    msg->date = r->stringValue(QStringLiteral("strCreateTime"));
    msg->isMsgSent = received;
    msg->setInformation(r->stringValue(QStringLiteral("strMessage")));
    // The box sits on the far side from the bubble.
    msg->isLeftSelecedBtnVisible = !received;
    msg->isRightSelecedBtnVisible = received;
    auto item = std::make_shared<QNAppItem>();
    item->mAppMsg = msg;
    item->representedObject = r;
    return item;
}

int QNWeChatPane::wechatDataSourceState(const QNBackupRecordList& records) { return QNSelectionState(records); }

// Flattens the conversations into one list, so the pane's overall state is worked out over single
// messages and not over conversations. Null records are left out.
QNBackupRecordList QNWeChatPane::allRecords() const {
    QNBackupRecordList out;
    for (const auto& g : groups())
        for (const auto& r : g->data)
            if (r)
                out << r;
    return out;
}

bool QNWeChatPane::allWeChatAreSelected() const { return QNSelectionState(allRecords()) == 1; }

int QNWeChatPane::allDataCheckState() { return QNSelectionState(allRecords()); }

bool QNWeChatPane::isAvailable() {
    // No erase step deletes WeChat messages: a selection here erases nothing
    // and must not enable Erase now.
    return false;
}

QString QNWeChatPane::groupNotificationName(const QNConversationGroup* group) const {
    // A group whose row has not been made gives an empty string.
    return groupNames_.value(group);
}

void QNWeChatPane::updateDetail(qint64 row) {
    // No conversation selected: the chat on show stays.
    if (row < 0)
        return;
    // With no conversations there is nothing for showGroup to show, as it needs a row inside the
    // list; both tables are only reloaded.
    if (groups().isEmpty()) {
        if (conversationTable())
            conversationTable()->reloadData();
        if (chatTable())
            chatTable()->reloadData();
        return;
    }
    if (row >= groups().size())
        return;
    showGroup(row);
}

QWidget* QNWeChatPane::conversationCell(platform::TableView* table, qint64 row) {
    QWidget* view = QNConversationPane::conversationCell(table, row);
    auto* cell = dynamic_cast<QNMsgCellView*>(view);
    const QNConversationGroupRef group = groupAt(row);
    if (!cell || !group)
        return view;
    // Each cell made gets a new name, and the insert replaces the group's old one, so later posts
    // go to the latest cell's name.
    const QString name = QStringLiteral("qngnn_%1").arg(++groupNameCounter);
    groupNames_.insert(group.get(), name);
    cell->installGroupSelectedNotification(name);
    platform::CheckBox* box = cell->btnMsgCheck;
    // An empty conversation cannot be partly selected, so its box is limited to on and off.
    box->setAllowsMixedState(!group->data.isEmpty());
    box->setState(wechatDataSourceState(group->data));
    return cell;
}

QWidget* QNWeChatPane::bubbleCell(platform::TableView* table, const QString& columnId, qint64 row) {
    const QNAppItemRef item = itemAt(row);
    // Named before the cell is made; the same name is installed on the cell below, which lets
    // postItemNames address this bubble.
    if (item && item->mAppMsg)
        item->appItemCheckedDidChangedNotification = QStringLiteral("vxItem_%1").arg(++itemNameCounter);
    QWidget* view = QNConversationPane::bubbleCell(table, columnId, row);
    auto* cell = dynamic_cast<QNTableCellViewMsgText*>(view);
    // The typeid test asks for exactly QNAppMsgText: a bubble of a derived message type is
    // returned as the base class made it, without selection boxes.
    if (!cell || !item || !item->mAppMsg || typeid(*item->mAppMsg) != typeid(QNAppMsgText))
        return view;
    cell->installItemSelectedNotification(item->appItemCheckedDidChangedNotification);
    const QNConversationGroupRef group = groupAt(shownGroupIndex());
    // The row comes from the table: checked against both ends.
    const bool selected = group && row >= 0 && row < group->data.size() && group->data.at(row) &&
                          group->data.at(row)->isSelected();
    // Both boxes are set up alike, whichever side is visible. The tag carries the chat row, from
    // which clickWechatItemChecked finds the record again.
    for (platform::CheckBox* box : {cell->btnCheckLeft.data(), cell->btnCheckRight.data()}) {
        box->setTag(row);
        box->setAction([this](platform::CheckBox* b) { clickWechatItemChecked(b); });
        box->setState(selected ? platform::kCheckStateOn : platform::kCheckStateOff);
        box->setEnabled(!sheet().isRestoreingOrDeleting());
    }
    return cell;
}

void QNWeChatPane::postItemNames(bool selected) const {
    for (const QNAppItemRef& item : detailDataSource())
        if (item)
            postChecked(item->appItemCheckedDidChangedNotification, selected);
}

void QNWeChatPane::clickItem(platform::CheckBox* box) { clickWeChatGroup(box); }

void QNWeChatPane::clickWeChatGroup(platform::CheckBox* box) {
    if (!box || sheet().isRestoreingOrDeleting())
        return;
    // The box carries its group itself, so the click does not depend on the row still pointing at
    // the same conversation.
    const QNConversationGroupRef* held = box->representedAs<QNConversationGroupRef>();
    const QNConversationGroupRef group = held ? *held : nullptr;
    if (!group)
        return;
    // A click never leaves the box mixed: it becomes a full selection, or off when the
    // conversation has no messages. With 2 of 5 messages selected, a box in the mixed state
    // therefore selects all 5.
    if (box->state() == platform::kCheckStateMixed)
        box->setState(group->data.isEmpty() ? platform::kCheckStateOff : platform::kCheckStateOn);
    const bool selected = box->state() == platform::kCheckStateOn;
    for (const auto& r : group->data)
        if (r)
            r->setIsSelected(selected);
    // The chat list holds items of the conversation on show only, so the bubbles are told just
    // when the clicked row is that one. The test for 0 or more keeps a tag of -1 from matching
    // "none shown".
    if (box->tag() >= 0 && box->tag() == shownGroupIndex())
        postItemNames(selected);
    sheet().refreshMainTableView(key());
    sheet().updateRmBtnState();
}

void QNWeChatPane::clickWechatItemChecked(platform::CheckBox* box) {
    if (!box || sheet().isRestoreingOrDeleting())
        return;
    const qint64 row = box->tag();
    const qint64 shown = shownGroupIndex();
    const QNConversationGroupRef group = groupAt(shown);
    if (group && row >= 0 && row < group->data.size() && group->data.at(row))
        group->data.at(row)->setIsSelected(box->state() == platform::kCheckStateOn);
    // One message can turn its conversation's box on, off or mixed, so that row is built again and
    // conversationCell works out the state from the records.
    if (shown >= 0 && conversationTable())
        conversationTable()->reloadDataForRowIndexes({shown}, {0});
    sheet().refreshMainTableView(key());
    sheet().updateRmBtnState();
}

void QNWeChatPane::updateUI_checkAll(bool all) {
    const QNConversationGroupList list = groups();
    if (list.isEmpty())
        return;
    for (const auto& g : list)
        for (const auto& r : g->data)
            if (r)
                r->setIsSelected(all);
    // The table is shared with the other chat panes, so it is reloaded only while this pane is the
    // current one.
    if (isShown() && conversationTable())
        conversationTable()->reloadData();
}

void QNWeChatPane::clickAllWechatSelectItems(platform::CheckBox* box) {
    if (!box)
        return;
    if (box->state() == platform::kCheckStateMixed)
        box->setState(platform::kCheckStateOn);
    const bool selected = box->state() == platform::kCheckStateOn;
    // Names are collected here and posted after the loop, so whoever is notified finds the records
    // of every conversation already updated.
    QStringList names;
    for (const auto& g : groups()) {
        for (const auto& r : g->data)
            if (r)
                r->setIsSelected(selected);
        const QString name = groupNames_.value(g.get());
        if (!name.isEmpty())
            names << name;
    }
    for (const QString& name : names)
        postChecked(name, selected);
    postItemNames(selected);
    sheet().updateCheckBoxAllState();
    sheet().updateRmBtnState();
}

void qnRegisterPane_WeChat() {
    QNEraseDataPaneRegistry::add(QStringLiteral("wechat"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<QNWeChatPane>(s);
    });
}
