#pragma once

#include "Kestrine/privatedata/QNAppItem.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "platform/media/ImageCache.h"

#include <QList>

namespace platform {
class CheckBox;
}
class QNMsgCellView;

// The pane of one chat kind (Messages, Kik, Viber, LINE, WhatsApp, WeChat)
// over the conversation view the sheet owns (msgView, with
// messageTableView, msgDetailTableView, labelMsgToText and labelMsgPhone).
//
// How a chat pane plugs in: a file QNEraseData+<Kind>.cpp in this folder
// derives from this class for the kind's key, implements buildItem (one
// QNAppItem per record of the conversation on show; a pane that builds its
// message models lazily leaves mAppMsg empty there and completes the item in
// prepareItem, which runs before a row is measured, drawn or counted), and
// registers itself in qnRegisterPane_<Kind>() with QNEraseDataPaneRegistry.
// The sheet routes both shared tables' calls to the pane of the current
// data-type row; everything else (conversation rows, bubbles, row heights,
// showing a conversation, per-conversation selection, check-all, the
// three-state value, availability) is here and can be overridden.
//
// Selection is per conversation: "isSelected" on the group and the records'
// own selection. Conversations start unselected: nothing is erased that the
// user did not tick. Main thread only.
class QNConversationPane : public QNEraseDataPane {
public:
    QNConversationPane(QNEraseData& sheet, QString key);

    void awakeFromNib() override;
    void updateInitUI() override;
    qint64 numberOfRows(platform::TableView* table) override;
    QWidget* viewFor(platform::TableView* table, const QString& columnId, qint64 row) override;
    double heightOfRow(platform::TableView* table, qint64 row) override;
    void selectionDidChange(platform::TableView* table) override;
    void updateUI_checkAll(bool all) override;
    int allDataCheckState() override;
    bool isAvailable() override;
    void enableUI(bool enable) override;
    void reloadData() override;

    // Shows conversation `row`; with none selected (-1) the first one. A row
    // past the end shows nothing.
    virtual void updateDetail(qint64 row);
    // How many leading chat rows fill the chat table's height.
    quint64 visibleItemCount();
    // Every conversation ticked (and at least one).
    bool allAreSelected() const;
    // Action of a conversation row's box.
    virtual void clickItem(platform::CheckBox* box);

    QNConversationGroupList groups() const;
    const QList<QNAppItemRef>& detailDataSource() const { return detail_; }
    // The conversation on show, -1 for none.
    qint64 shownGroupIndex() const { return shownGroup_; }
    const platform::media::ImageCache& pictureCache() const { return pictures_; }

    // Heights of the two kinds of row that are not bubbles.
    static constexpr double kConversationRowHeight = 32.0;
    static constexpr double kPlainRowHeight = 48.0;

protected:
    // The chat item of one record; nullptr skips the record.
    virtual QNAppItemRef buildItem(const QNBackupRecordRef& record) = 0;
    // Completes an item before its row is used (lazy models).
    virtual void prepareItem(qint64 /*row*/, QNAppItem& /*item*/) {}
    virtual QWidget* conversationCell(platform::TableView* table, qint64 row);
    virtual QWidget* bubbleCell(platform::TableView* table, const QString& columnId, qint64 row);
    // The group of a row, nullptr outside the list.
    QNConversationGroupRef groupAt(qint64 row) const;
    // The chat item of a row (prepared), nullptr outside the list.
    QNAppItemRef itemAt(qint64 row);
    // Rebuilds the chat list from conversation `row` (inside the list).
    void showGroup(qint64 row);
    // Empties the chat list and the conversation's name.
    void showNothing();
    // Redraws the kind's data-type row and has Erase now brought up to date.
    void selectionChanged();
    platform::TableView* conversationTable() const { return sheet().messageTableView; }
    platform::TableView* chatTable() const { return sheet().msgDetailTableView; }
    bool isShown() const { return sheet().currentMessagingPane() == this; }

private:
    QList<QNAppItemRef> detail_;
    qint64 shownGroup_ = -1;
    // Pictures of the bubbles, decoded off the main thread to fit a 360-pixel
    // box (the largest bubble at twice its size).
    platform::media::ImageCache pictures_{48ll * 1024 * 1024, 360, platform::media::ImageCache::Scale::Fit};
};

// The chat item the Messages pane builds for one message record.
QNAppItemRef QNMessagePaneItem(const QNBackupRecordRef& record);
