#pragma once

#include "Kestrine/review/QNConversationPane.h"

#include <QHash>

// The WeChat pane: selection is per message. A text bubble carries its own
// box (on the far side from the bubble), a conversation's box shows all,
// some or none of its messages, and both follow each other through names
// made afresh each time a row is made. No search fills the kind and no erase
// step deletes it, so the pane never makes Erase now available.
class QNWeChatPane : public QNConversationPane {
public:
    explicit QNWeChatPane(QNEraseData& sheet);

    static QNAppItemRef buildAppItemFromBackupWeChat(const QNBackupRecordRef& record);
    // 1 all selected, -1 some, 0 none or empty.
    static int wechatDataSourceState(const QNBackupRecordList& records);

    // A row below 0 keeps the chat on show.
    void updateDetail(qint64 row) override;
    void updateUI_checkAll(bool all) override;
    int allDataCheckState() override;
    bool isAvailable() override;
    void clickItem(platform::CheckBox* box) override;

    bool allWeChatAreSelected() const;
    // Actions of a conversation's box, of a bubble's boxes and of the kind's
    // row box in the data-type list.
    void clickWeChatGroup(platform::CheckBox* box);
    void clickWechatItemChecked(platform::CheckBox* box);
    void clickAllWechatSelectItems(platform::CheckBox* box);

    // The name the conversation's row follows, empty before its row was made.
    QString groupNotificationName(const QNConversationGroup* group) const;

protected:
    QNAppItemRef buildItem(const QNBackupRecordRef& record) override { return buildAppItemFromBackupWeChat(record); }
    QWidget* conversationCell(platform::TableView* table, qint64 row) override;
    QWidget* bubbleCell(platform::TableView* table, const QString& columnId, qint64 row) override;

private:
    QNBackupRecordList allRecords() const;
    void postItemNames(bool selected) const;

    QHash<const QNConversationGroup*, QString> groupNames_;
};
