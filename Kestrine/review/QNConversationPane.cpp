#include "Kestrine/review/QNConversationPane.h"

#include "Kestrine/review/QNMsgCellView.h"
#include "Kestrine/review/QNTableCellViewMsgImg.h"
#include "Kestrine/review/QNTableCellViewMsgText.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/TableView.h"

#include <typeinfo>

void qnRegisterChatCells(platform::TableView* conversations, platform::TableView* messages) {
    conversations->registerViewFactory(QStringLiteral("msgcellview"), [] { return new QNMsgCellView; });
    messages->registerViewFactory(QStringLiteral("msgtxt"), [] { return new QNTableCellViewMsgText; });
    messages->registerViewFactory(QStringLiteral("msgimg"), [] { return new QNTableCellViewMsgImg; });
    messages->registerViewFactory(QStringLiteral("msglocation"), [] { return new QNTableCellViewMsgLocation; });
    messages->registerViewFactory(QStringLiteral("msgvoice"), [] { return new QNTableCellViewMsgVoice; });
    messages->registerViewFactory(QStringLiteral("msgcontactcard"), [] { return new QNTableCellViewMsgContactCard; });
    messages->registerViewFactory(QStringLiteral("msgexpression"), [] { return new QNTableCellViewMsgExpression; });
    messages->registerViewFactory(QStringLiteral("msgshare"), [] { return new QNTableCellViewMsgShare; });
    // The plain cell of a row whose message no bubble shows.
    messages->registerViewFactory(QNChatBubbleCell::columnIdentifier(), [] { return new QWidget; });
}

QNConversationPane::QNConversationPane(QNEraseData& sheet, QString key) : QNEraseDataPane(sheet, std::move(key)) {
    // The search delivers conversations selected; the review starts with
    // none, so that one click never erases a kind the user did not open.
    for (const auto& g : groups()) {
        g->isSelected.store(false);
        for (const auto& r : g->data)
            if (r)
                r->setIsSelected(false);
    }
}

QNConversationGroupList QNConversationPane::groups() const {
    auto list = sheet().dataSource()->conversations(key());
    return list ? *list : QNConversationGroupList{};
}

QNConversationGroupRef QNConversationPane::groupAt(qint64 row) const {
    auto list = sheet().dataSource()->conversations(key());
    if (!list || row < 0 || row >= list->size())
        return nullptr;
    return list->at(row);
}

QNAppItemRef QNConversationPane::itemAt(qint64 row) {
    if (row < 0 || row >= detail_.size())
        return nullptr;
    const QNAppItemRef& item = detail_.at(row);
    if (item)
        prepareItem(row, *item);
    return item;
}

void QNConversationPane::awakeFromNib() {
    setPaneView(sheet().msgView);
    detail_.clear();
}

void QNConversationPane::updateInitUI() {
    if (sheet().labelMsgPhone)
        sheet().labelMsgPhone->setStringValue(QString());
    platform::TableView* chat = chatTable();
    platform::TableView* conversations = conversationTable();
    if (!chat || !conversations)
        return;
    chat->setSelectionHighlightStyle(platform::SelectionHighlightStyle::None);
    if (sheet().labelMsgToText)
        NSControlUtility::updateTextColor_title(
            sheet().labelMsgToText, QColor(Qt::black),
            platform::localizedString(QStringLiteral("msg.to.text"), QStringLiteral("ErasePrivateData")));
    conversations->reloadData();
    if (groups().isEmpty()) {
        showNothing();
        chat->reloadData();
    } else {
        updateDetail(0);
    }
}

void QNConversationPane::showNothing() {
    shownGroup_ = -1;
    detail_.clear();
    if (sheet().labelMsgPhone)
        sheet().labelMsgPhone->setStringValue(QString());
}

void QNConversationPane::updateDetail(qint64 row) {
    const qint64 n = groups().size();
    if (row < 0) {
        if (n == 0) {
            showNothing();
            if (conversationTable())
                conversationTable()->reloadData();
            if (chatTable())
                chatTable()->reloadData();
            return;
        }
        row = 0;
    }
    if (row >= n) {
        showNothing();
        if (chatTable())
            chatTable()->reloadData();
        return;
    }
    showGroup(row);
}

void QNConversationPane::showGroup(qint64 row) {
    const QNConversationGroupRef group = groupAt(row);
    if (!group)
        return;
    platform::TableView* chat = chatTable();
    // Without a delegate while the list is rebuilt; attached again, the
    // table takes the new row count and heights.
    if (chat)
        chat->setDelegate(nullptr);
    detail_.clear();
    detail_.reserve(group->data.size());
    for (const auto& record : group->data)
        if (QNAppItemRef item = buildItem(record))
            detail_.append(std::move(item));
    shownGroup_ = row;
    if (chat) {
        chat->setDelegate(&sheet());
        const quint64 visible = visibleItemCount();
        if (visible > 0)
            chat->reloadDataForRowRange(0, qint64(visible) - 1, {0});
    }
    if (sheet().labelMsgPhone)
        sheet().labelMsgPhone->setStringValue(group->chat_identifier.isNull() ? QString() : group->chat_identifier);
}

quint64 QNConversationPane::visibleItemCount() {
    const double h = chatTable() ? chatTable()->height() : 0;
    double sum = 0;
    for (qint64 i = 0; i < detail_.size(); ++i) {
        const QNAppItemRef item = itemAt(i);
        if (item && item->mAppMsg)
            sum += item->mAppMsg->heightOfMsgHeader() + item->mAppMsg->heightOfMsgBody();
        if (sum >= h)
            return quint64(i + 1);
    }
    return quint64(detail_.size());
}

qint64 QNConversationPane::numberOfRows(platform::TableView* table) {
    if (table && table == conversationTable())
        return groups().size();
    if (table && table == chatTable())
        return detail_.size();
    return 0;
}

QWidget* QNConversationPane::viewFor(platform::TableView* table, const QString& columnId, qint64 row) {
    if (table && table == conversationTable())
        return conversationCell(table, row);
    if (table && table == chatTable())
        return bubbleCell(table, columnId, row);
    return nullptr;
}

double QNConversationPane::heightOfRow(platform::TableView* table, qint64 row) {
    if (table && table == conversationTable())
        return kConversationRowHeight;
    if (table && table == chatTable()) {
        const QNAppItemRef item = itemAt(row);
        if (item && !QNChatBubbleIdentifier(item->mAppMsg.get()).isEmpty())
            return item->mAppMsg->heightOfMsgHeader() + item->mAppMsg->heightOfMsgBody();
        return kPlainRowHeight;
    }
    return 0;
}

void QNConversationPane::selectionDidChange(platform::TableView* table) {
    if (table && table == conversationTable())
        updateDetail(table->selectedRow());
}

QWidget* QNConversationPane::conversationCell(platform::TableView* table, qint64 row) {
    auto* cell = dynamic_cast<QNMsgCellView*>(table->makeViewWithIdentifier(QStringLiteral("msgcellview")));
    if (!cell)
        return nullptr;
    // A reused row follows nothing of the conversation it showed before.
    cell->uninstallGroupSelectedNotification();
    const QNConversationGroupRef group = groupAt(row);
    platform::CheckBox* box = cell->btnMsgCheck;
    box->setTag(row);
    box->setRepresentedObject(group);
    box->setEnabled(group && !sheet().isRestoreingOrDeleting());
    box->setState(group && group->isSelected.load() ? platform::kCheckStateOn : platform::kCheckStateOff);
    box->setAction([this](platform::CheckBox* b) { clickItem(b); });
    cell->labelMsgTitle->setStringValue(group && !group->chat_identifier.isNull() ? group->chat_identifier : QString());
    cell->labelMsgDate->setStringValue(group && !group->date.isNull() ? group->date.section(QLatin1Char(' '), 0, 0)
                                                                      : QString());
    return cell;
}

QWidget* QNConversationPane::bubbleCell(platform::TableView* table, const QString& columnId, qint64 row) {
    const QNAppItemRef item = itemAt(row);
    const QString identifier = item ? QNChatBubbleIdentifier(item->mAppMsg.get()) : QString();
    if (identifier.isEmpty())
        return table->makeViewWithIdentifier(columnId);
    auto* cell = dynamic_cast<QNChatBubbleCell*>(table->makeViewWithIdentifier(identifier));
    if (!cell)
        return nullptr;
    if (auto* picture = dynamic_cast<QNTableCellViewMsgImg*>(cell))
        picture->setPictureCache(&pictures_);
    cell->setIsAllowedSingleMsgCheck(true);
    cell->updateUI(item, table);
    return cell;
}

void QNConversationPane::clickItem(platform::CheckBox* box) {
    if (!box || sheet().isRestoreingOrDeleting())
        return;
    const bool selected = box->state() == platform::kCheckStateOn;
    const QNConversationGroupRef* held = box->representedAs<QNConversationGroupRef>();
    const QNConversationGroupRef group = held ? *held : nullptr;
    if (!group)
        return;
    for (const auto& r : group->data)
        if (r)
            r->setIsSelected(selected);
    group->isSelected.store(selected);
    selectionChanged();
}

void QNConversationPane::selectionChanged() {
    sheet().refreshMainTableView(key());
    QNEraseData* s = &sheet();
    platform::dispatch::performOnMainThread(static_cast<const QObject*>(s), [s] { s->updateRmBtnState(); });
}

void QNConversationPane::updateUI_checkAll(bool all) {
    const QNConversationGroupList list = groups();
    if (list.isEmpty())
        return;
    for (const auto& g : list) {
        g->isSelected.store(all);
        for (const auto& r : g->data)
            if (r)
                r->setIsSelected(all);
    }
    if (isShown() && conversationTable())
        conversationTable()->reloadData();
}

bool QNConversationPane::allAreSelected() const {
    const QNConversationGroupList list = groups();
    if (list.isEmpty())
        return false;
    for (const auto& g : list)
        if (!g->isSelected.load())
            return false;
    return true;
}

int QNConversationPane::allDataCheckState() {
    if (allAreSelected())
        return 1;
    return isAvailable() ? -1 : 0;
}

bool QNConversationPane::isAvailable() {
    for (const auto& g : groups())
        if (g->isSelected.load())
            return true;
    return false;
}

void QNConversationPane::enableUI(bool enable) {
    if (conversationTable())
        conversationTable()->setEnabled(enable);
}

void QNConversationPane::reloadData() {
    // Erased records were taken out of the groups: the pane shows what is left.
    if (!isShown())
        return;
    if (conversationTable())
        conversationTable()->reloadData();
    updateDetail(shownGroup_ < 0 ? -1 : std::min<qint64>(shownGroup_, groups().size() - 1));
}
