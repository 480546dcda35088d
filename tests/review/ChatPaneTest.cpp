#include "ChatSheetFixture.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/review/QNConversationPane.h"
#include "Kestrine/review/QNMsgCellView.h"
#include "Kestrine/review/QNTableCellViewMsgImg.h"
#include "Kestrine/review/QNTableCellViewMsgText.h"
#include "PrivateDataTestSupport.h"
#include "platform/core/NamedImage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/HostileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace privatedata_test;

namespace {

QNBackupRecordRef message(const QString& text, const QVariant& direction, const QVariantMap& more = {}) {
    QVariantMap v{{"text", text}, {"messageDate", QStringLiteral("2026-11-0%1 09:30:00").arg(text.size() % 9 + 1)}};
    if (direction.isValid())
        v.insert("messageDirection", direction);
    v.insert(more);
    return record(QStringLiteral("msg"), v);
}

QNConversationGroupRef conversation(const QString& title, const QString& date, QNBackupRecordList data) {
    auto g = std::make_shared<QNConversationGroup>();
    g->chat_identifier = title;
    g->date = date;
    g->data = std::move(data);
    return g;  // selected, as the search delivers it
}

class ChatPane : public ChatSheetFixture {
protected:
    void SetUp() override {
        ChatSheetFixture::SetUp();
        datas->msg = std::make_shared<QNConversationGroupList>(QNConversationGroupList{
            conversation("+1 555 0100", "2026-11-02 08:00:00",
                         {message("Hi", "Incoming"), message("Hello back", "Outgoing"), message("ok", "incoMING")}),
            conversation("anna@example.com", "2026-11-03", {message("Lunch?", QVariant())}),
            conversation(QString(), QString(), {message("?", "Incoming")})});
        datas->cal_rmder = std::make_shared<QNBackupRecordList>(QNBackupRecordList{record("cal_rmder", {{"title", "x"}})});
    }
    QNConversationPane& pane() { return dynamic_cast<QNConversationPane&>(*sheet->pane("msg")); }
    QNMsgCellView* row(qint64 r) {
        return dynamic_cast<QNMsgCellView*>(sheet->messageTableView->viewAtColumn_row(0, r));
    }
    void click(qint64 r) {
        ASSERT_TRUE(row(r));
        row(r)->btnMsgCheck->click();
        pump();
    }
};

// The review opens on Messages with its conversations listed and the first
// one shown, and with nothing selected: Erase now is off.
TEST_F(ChatPane, OpensOnMessagesWithNothingSelected) {
    open();
    EXPECT_EQ(sheet->mainTableViewSelectedRow(), 0);
    EXPECT_TRUE(sheet->msgView->isVisibleTo(sheet->window()));
    EXPECT_EQ(sheet->messageTableView->numberOfRows(), 3);
    EXPECT_EQ(sheet->msgDetailTableView->numberOfRows(), 3);
    EXPECT_EQ(sheet->labelMsgPhone->text(), "+1 555 0100");
    EXPECT_FALSE(sheet->labelMsgToText->text().isEmpty());
    EXPECT_EQ(sheet->messageTableView->selectedRow(), -1);
    for (const auto& g : *datas->msg) {
        EXPECT_FALSE(g->isSelected);
        for (const auto& r : g->data)
            EXPECT_FALSE(r->isSelected());
    }
    EXPECT_EQ(sheet->dataSourceState("msg"), 0);
    EXPECT_FALSE(sheet->isEraseNowEnabled());
    // Rows: title and day; a group without them shows nothing.
    ASSERT_TRUE(row(0) && row(2));
    EXPECT_EQ(row(0)->labelMsgTitle->text(), "+1 555 0100");
    EXPECT_EQ(row(0)->labelMsgDate->text(), "2026-11-02");
    EXPECT_EQ(row(1)->labelMsgDate->text(), "2026-11-03");  // no blank: the whole string
    EXPECT_TRUE(row(2)->labelMsgTitle->text().isEmpty());
    EXPECT_TRUE(row(2)->labelMsgDate->text().isEmpty());
    EXPECT_EQ(sheet->messageTableView->rectOfRow(0).height(), 32);
}

// Texts as bubbles by direction: "Incoming" in any letter case is received
// (grey, on the left); no direction is sent.
TEST_F(ChatPane, BubblesByDirection) {
    open();
    const auto& items = pane().detailDataSource();
    ASSERT_EQ(items.size(), 3);
    const bool received[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->mAppMsg->isMsgSent, received[i]) << i;
        auto* cell = dynamic_cast<QNTableCellViewMsgText*>(sheet->msgDetailTableView->viewAtColumn_row(0, i));
        ASSERT_TRUE(cell) << i;
        EXPECT_EQ(cell->paddingLabelContent->textBackgroundColor(),
                  received[i] ? QNTableCellViewMsgText::receivedColor() : QNTableCellViewMsgText::sentColor());
        const int column = sheet->msgDetailTableView->columnWidth(0);
        EXPECT_EQ(cell->paddingLabelContent->x(), received[i] ? 8 : std::max(8, column - 280 - 8)) << i;
        EXPECT_EQ(sheet->msgDetailTableView->rectOfRow(i).height(),
                  items[i]->mAppMsg->heightOfMsgHeader() + items[i]->mAppMsg->heightOfMsgBody());
    }
    sheet->messageTableView->selectRow(1);
    pump();
    EXPECT_EQ(sheet->labelMsgPhone->text(), "anna@example.com");
    ASSERT_EQ(pane().detailDataSource().size(), 1);
    EXPECT_FALSE(pane().detailDataSource()[0]->mAppMsg->isMsgSent);
    // No conversation selected: the first one again.
    sheet->messageTableView->deselectAll();
    pump();
    EXPECT_EQ(sheet->labelMsgPhone->text(), "+1 555 0100");
}

// Pictures as pictures, videos as the video picture, a picture that does
// not load as the placeholder.
TEST_F(ChatPane, PicturesAndVideos) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("IMG_0001.PNG");
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(photo, "PNG"));
    const QString clip = dir.filePath("clip.mov");
    QFile(clip).open(QIODevice::WriteOnly);
    datas->msg->prepend(conversation("media", "2026-11-04 10:00:00",
                                     {message("", "Incoming", {{"isImage", true}, {"fileFullPath", photo}}),
                                      message("", "Outgoing", {{"isVideo", true}, {"fileFullPath", clip}}),
                                      message("", "Outgoing", {{"isImage", true}, {"isVideo", true}, {"fileFullPath", clip}}),
                                      message("", "Incoming", {{"isImage", true}, {"fileFullPath", dir.filePath("gone.jpg")}})}));
    open();
    settle();
    const auto cellAt = [this](int r) {
        return dynamic_cast<QNTableCellViewMsgImg*>(sheet->msgDetailTableView->viewAtColumn_row(0, r));
    };
    for (int r = 0; r < 4; ++r)
        ASSERT_TRUE(cellAt(r)) << r;
    EXPECT_EQ(cellAt(0)->imgView->size(), QSize(180, 135));
    EXPECT_EQ(cellAt(0)->imgView->image().pixelColor(10, 10), QColor(Qt::darkGreen));
    const QImage video = platform::namedImage("video");
    ASSERT_FALSE(video.isNull());
    EXPECT_EQ(cellAt(1)->imgView->image(), video);
    EXPECT_EQ(cellAt(2)->imgView->image(), video);
    EXPECT_EQ(cellAt(3)->imgView->image(), platform::namedImage("image"));
    EXPECT_EQ(pane().pictureCache().decodeCount(), 2);  // the photo and the missing file
}

// Conversation boxes, the row's three-state box, check-all and Erase now.
TEST_F(ChatPane, BoxesAndCheckAll) {
    open();
    const qint64 msgRow = QNEraseData::mainTableViewIndex("msg");
    click(0);
    EXPECT_TRUE(datas->msg->at(0)->isSelected);
    for (const auto& r : datas->msg->at(0)->data)
        EXPECT_TRUE(r->isSelected());
    EXPECT_FALSE(datas->msg->at(1)->data[0]->isSelected());
    EXPECT_EQ(sheet->dataSourceState("msg"), -1);
    EXPECT_TRUE(sheet->isEraseNowEnabled());
    auto* rowBox = sheet->privateDataTableView->viewAtColumn_row(0, msgRow)->findChild<platform::CheckBox*>();
    ASSERT_TRUE(rowBox);
    EXPECT_EQ(rowBox->state(), -1);
    click(1);
    click(2);
    EXPECT_EQ(sheet->dataSourceState("msg"), 1);
    EXPECT_EQ(sheet->privateDataTableView->viewAtColumn_row(0, msgRow)->findChild<platform::CheckBox*>()->state(), 1);
    click(1);
    EXPECT_EQ(sheet->dataSourceState("msg"), -1);
    for (const auto& r : datas->msg->at(1)->data)
        EXPECT_FALSE(r->isSelected());
    // Only the ticked conversations are erased.
    QHash<QString, QNEraseData::Step> steps;
    for (const auto& s : sheet->collectSteps())
        steps.insert(s.key, s);
    EXPECT_EQ(steps["msg"].records.size(), 4);
    EXPECT_FALSE(steps["msg"].all);
    // Check-all through the data-type row, off and on.
    sheet->clickSelectItem(msgRow, false);
    pump();
    EXPECT_EQ(sheet->dataSourceState("msg"), 0);
    EXPECT_FALSE(sheet->isEraseNowEnabled());
    EXPECT_EQ(row(0)->btnMsgCheck->state(), 0);
    sheet->clickSelectItem(msgRow, true);
    pump();
    EXPECT_EQ(sheet->dataSourceState("msg"), 1);
    for (qint64 r = 0; r < 3; ++r)
        EXPECT_EQ(row(r)->btnMsgCheck->state(), 1) << r;
}

TEST_F(ChatPane, AnEmptyList) {
    datas->msg = std::make_shared<QNConversationGroupList>();
    open();
    EXPECT_EQ(sheet->messageTableView->numberOfRows(), 0);
    EXPECT_EQ(sheet->msgDetailTableView->numberOfRows(), 0);
    EXPECT_TRUE(sheet->labelMsgPhone->text().isEmpty());
    EXPECT_EQ(sheet->dataSourceState("msg"), 0);
    EXPECT_FALSE(sheet->pane("msg")->isAvailable());
    sheet->pane("msg")->updateUI_checkAll(true);
    EXPECT_EQ(sheet->dataSourceState("msg"), 0);
    pane().updateDetail(-1);
    EXPECT_EQ(sheet->msgDetailTableView->numberOfRows(), 0);
}

// The two shared tables go to the pane of the current data-type row; with
// another kind current the sheet answers 0 rows and height 16.
TEST_F(ChatPane, SharedTablesFollowTheCurrentRow) {
    open();
    platform::TableView* conversations = sheet->messageTableView;
    platform::TableView* chat = sheet->msgDetailTableView;
    sheet->privateDataTableView->selectRow(QNEraseData::mainTableViewIndex("cal_rmder"));
    pump();
    EXPECT_FALSE(sheet->msgView->isVisibleTo(sheet->window()));
    EXPECT_EQ(sheet->numberOfRowsInTableView(conversations), 0);
    EXPECT_EQ(sheet->numberOfRowsInTableView(chat), 0);
    EXPECT_EQ(sheet->tableView_heightOfRow(conversations, 0), 16);
    EXPECT_EQ(sheet->tableView_heightOfRow(chat, 0), 16);
    sheet->privateDataTableView->selectRow(QNEraseData::mainTableViewIndex("msg"));
    pump();
    EXPECT_TRUE(sheet->msgView->isVisibleTo(sheet->window()));
    EXPECT_EQ(sheet->numberOfRowsInTableView(conversations), 3);
    EXPECT_EQ(sheet->numberOfRowsInTableView(chat), 3);
    EXPECT_EQ(sheet->tableView_heightOfRow(conversations, 0), 32);
    // Choosing the row again clears the conversation table's selection and
    // shows the first conversation.
    conversations->selectRow(1);
    pump();
    EXPECT_EQ(sheet->labelMsgPhone->text(), "anna@example.com");
    sheet->privateDataTableView->selectRow(QNEraseData::mainTableViewIndex("cal_rmder"));
    sheet->privateDataTableView->selectRow(QNEraseData::mainTableViewIndex("msg"));
    pump();
    EXPECT_EQ(conversations->selectedRow(), -1);
    EXPECT_EQ(sheet->labelMsgPhone->text(), "+1 555 0100");
}

// Rows outside the lists, as after a failed restore's trim, show nothing.
TEST_F(ChatPane, RowsOutsideTheListShowNothing) {
    open();
    pane().updateDetail(7);
    EXPECT_TRUE(pane().detailDataSource().isEmpty());
    EXPECT_TRUE(sheet->labelMsgPhone->text().isEmpty());
    EXPECT_EQ(pane().shownGroupIndex(), -1);
    auto* cell = dynamic_cast<QNMsgCellView*>(pane().viewFor(sheet->messageTableView, "msgcellview", 3));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->labelMsgTitle->text().isEmpty());
    EXPECT_FALSE(cell->btnMsgCheck->isEnabled());
    cell->btnMsgCheck->click();  // no group behind it: nothing changes
    EXPECT_EQ(sheet->dataSourceState("msg"), 0);
    delete cell;
    EXPECT_EQ(pane().heightOfRow(sheet->msgDetailTableView, -1), QNConversationPane::kPlainRowHeight);
    EXPECT_EQ(pane().heightOfRow(sheet->msgDetailTableView, 99), QNConversationPane::kPlainRowHeight);
    // Trimmed while shown: the pane shows what is left.
    pane().updateDetail(2);
    datas->msg->removeLast();
    pane().reloadData();
    EXPECT_EQ(sheet->messageTableView->numberOfRows(), 2);
    EXPECT_EQ(pane().shownGroupIndex(), 1);
}

// A reused conversation row shows the new conversation only and follows no
// name of the row it showed before.
TEST_F(ChatPane, AReusedRowShowsOnlyItsNewConversation) {
    open();
    QSet<QNMsgCellView*> cells;
    for (qint64 r = 0; r < 3; ++r) {
        ASSERT_TRUE(row(r));
        cells.insert(row(r));
        row(r)->installGroupSelectedNotification(QStringLiteral("qngnn_old%1").arg(r));
        row(r)->labelMsgTitle->setStringValue("stale");
        row(r)->labelMsgDate->setStringValue("stale");
    }
    sheet->messageTableView->reloadData();
    pump();
    for (qint64 r = 0; r < 3; ++r) {
        ASSERT_TRUE(row(r));
        EXPECT_TRUE(cells.contains(row(r))) << "not reused";
        EXPECT_NE(row(r)->labelMsgTitle->text(), "stale");
        EXPECT_NE(row(r)->labelMsgDate->text(), "stale");
        EXPECT_TRUE(row(r)->strGroupSelectDidChanged().isEmpty());
    }
    for (qint64 r = 0; r < 3; ++r)
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("qngnn_old%1").arg(r), nullptr, {}, true);
    pump();
    for (qint64 r = 0; r < 3; ++r)
        EXPECT_EQ(row(r)->btnMsgCheck->state(), 0) << r;
}

// Hostile names as picture files: the pane reads them where the record says
// and writes, moves or removes nothing anywhere.
TEST_F(ChatPane, HostilePictureNames) {
    QTemporaryDir root;
    const QString media = root.filePath("media");
    QDir().mkpath(media);
    QNBackupRecordList data;
    QImage picture(50, 40, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (const QString& name : hostileNames()) {
        const QString path = media + QLatin1Char('/') + name;
        data << message("", "Incoming", {{"isImage", true}, {"fileFullPath", path}});
    }
    picture.save(media + "/plain.png", "PNG");
    data << message("", "Incoming", {{"isImage", true}, {"fileFullPath", media + "/plain.png"}});
    datas->msg = std::make_shared<QNConversationGroupList>(QNConversationGroupList{conversation("h", "d", data)});
    const auto listing = [&] {
        QStringList all;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << it.next() + QString::number(QFileInfo(it.filePath()).size());
        all.sort();
        return all;
    };
    const QStringList before = listing();
    open();
    sheet->msgDetailTableView->scrollToY(sheet->msgDetailTableView->contentHeight());
    settle();
    EXPECT_EQ(pane().detailDataSource().size(), data.size());
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(static_cast<QNAppMsgImg&>(*pane().detailDataSource().last()->mAppMsg).showImageSize(), QSizeF(50, 40));
}

}  // namespace
