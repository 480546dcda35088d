#include "ChatSheetFixture.h"
#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/review/QNConversationPane.h"
#include "Kestrine/review/QNMsgCellView.h"
#include "Kestrine/review/QNTableCellViewMsgText.h"
#include "Kestrine/review/QNWeChatPane.h"
#include "PrivateDataTestSupport.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/Window.h"
#include "tests/support/FakeBackupCleaner.h"
#include "tests/support/FakePelmaraDelegate.h"
#include "tests/support/HostileNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace privatedata_test;

namespace {

// What a chat row shows: the bubble, whether it is drawn as received (on
// the left) and its text or picture.
struct Shown {
    QString bubble;
    bool received = false;
    QString content;
    bool operator==(const Shown& o) const {
        return bubble == o.bubble && received == o.received && content == o.content;
    }
};

void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{" << s.bubble.toStdString() << ", " << (s.received ? "received" : "sent") << ", \""
        << s.content.toStdString() << "\"}";
}

// A picture as the tests name it: its file, a placeholder or its size.
QString pictureName(const QNAppMsgPictureKind& m) {
    if (!m.imageFileFullPath.isEmpty())
        return QStringLiteral("file ") + QFileInfo(m.imageFileFullPath).fileName();
    if (m.image.isNull())
        return QStringLiteral("none");
    if (m.image == platform::namedImage(QStringLiteral("video")))
        return QStringLiteral("placeholder video");
    if (m.image == platform::namedImage(QStringLiteral("image")))
        return QStringLiteral("placeholder image");
    return QStringLiteral("picture %1x%2").arg(m.image.width()).arg(m.image.height());
}

Shown shownBy(const QNAppMsg* msg) {
    if (!msg)
        return {QStringLiteral("plain"), false, {}};
    Shown s{QNChatBubbleIdentifier(msg), msg->isMsgSent, {}};
    if (auto* text = dynamic_cast<const QNAppMsgText*>(msg))
        s.content = text->information();
    else if (auto* picture = dynamic_cast<const QNAppMsgPictureKind*>(msg))
        s.content = pictureName(*picture);
    return s;
}

QNConversationGroupRef conversation(const QString& title, const QString& date, const QNBackupRecordList& data) {
    auto g = std::make_shared<QNConversationGroup>();
    g->chat_identifier = title;
    g->date = date;
    g->data = data;
    return g;
}

struct Case {
    const char* name;
    QVariantMap record;
    Shown shown;
};

class ChatAppPanes : public ChatSheetFixture {
protected:
    // Puts the kind's pane on show by choosing its row; the WeChat row,
    // which the list never shows, as the sheet would.
    void show(const QString& key) {
        const qint64 row = QNEraseData::mainTableViewIndex(key);
        if (row < sheet->privateDataTableView->numberOfRows())
            sheet->privateDataTableView->selectRow(row);
        else
            sheet->selectPrivateDataIndexInTableView(row);
        pump();
    }
    QNConversationPane& pane(const QString& key) { return dynamic_cast<QNConversationPane&>(*sheet->pane(key)); }
    // What chat row `row` of the pane on show draws, through the sheet as
    // the table asks for it.
    Shown shownAt(qint64 row) {
        QWidget* cell = sheet->tableView_viewForTableColumn_row(sheet->msgDetailTableView,
                                                                QNChatBubbleCell::columnIdentifier(), row);
        auto* bubble = dynamic_cast<QNChatBubbleCell*>(cell);
        if (!bubble)
            return shownBy(nullptr);
        const Shown s = shownBy(bubble->mAppItem() ? bubble->mAppItem()->mAppMsg.get() : nullptr);
        EXPECT_EQ(sheet->tableView_heightOfRow(sheet->msgDetailTableView, row),
                  bubble->mAppItem()->mAppMsg->heightOfMsgHeader() + bubble->mAppItem()->mAppMsg->heightOfMsgBody());
        return s;
    }
    QNMsgCellView* conversationRow(qint64 r) {
        return dynamic_cast<QNMsgCellView*>(sheet->messageTableView->viewAtColumn_row(0, r));
    }
    // One conversation of the cases' records in the kind's list; checks each
    // row against its case.
    void checkTable(const QString& key, const std::vector<Case>& cases) {
        QNBackupRecordList data;
        for (const Case& c : cases)
            data << record(key, c.record);
        *datas->conversationsSlot(key) =
            std::make_shared<QNConversationGroupList>(QNConversationGroupList{conversation("c", "2026-11-02 08:00:00", data)});
        open();
        show(key);
        ASSERT_EQ(sheet->numberOfRowsInTableView(sheet->msgDetailTableView), qint64(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(shownAt(qint64(i)), cases[i].shown) << cases[i].name;
    }

};

const QString kDate = QStringLiteral("2026-11-02 08:00:00");

TEST_F(ChatAppPanes, Viber) {
    checkTable(
        "viber",
        {
            {"received text", {{"isMsgSent", false}, {"strDate", kDate}, {"strMsgText", "hi"}}, {"msgtxt", true, "hi"}},
            {"sent text", {{"isMsgSent", true}, {"strMsgText", "yo"}}, {"msgtxt", false, "yo"}},
            {"attachment by its file name",
             {{"isAttach", true}, {"strAttachName", ""}, {"strAttachFileName", "plan.pdf"}, {"strMsgText", "t"}},
             {"msgtxt", true, "plan.pdf"}},
            {"attachment by its name", {{"isAttach", true}, {"strAttachName", "Plan"}, {"strAttachFileName", "plan.pdf"}},
             {"msgtxt", true, "Plan"}},
            {"attachment by its metadata", {{"isAttach", true}, {"strAttachMetaData", "{w:1}"}, {"strMsgText", "t"}},
             {"msgtxt", true, "{w:1}"}},
            {"attachment without texts: the message text", {{"isAttach", true}, {"strMsgText", "caption"}},
             {"msgtxt", true, "caption"}},
            {"no attachment: its names are not read", {{"strAttachName", "n"}, {"strMetaData", "meta"}},
             {"msgtxt", true, "meta"}},
            {"no texts at all", {{"isMsgSent", true}}, {"msgtxt", false, ""}},
            {"video", {{"isVideo", true}, {"fileFullPath", "/tmp/x.mp4"}}, {"msgimg", true, "placeholder video"}},
            {"picture", {{"isImage", true}, {"isMsgSent", true}, {"fileFullPath", "/tmp/x.jpg"}},
             {"msgimg", false, "placeholder image"}},
            {"picture and video", {{"isImage", true}, {"isVideo", true}}, {"msgimg", true, "placeholder video"}},
        });
}

TEST_F(ChatAppPanes, Line) {
    checkTable("line",
               {
                   {"with a sender: received", {{"numSender", 5}, {"strText", "hi"}}, {"msgtxt", true, "hi"}},
                   {"sender 0 is a sender too", {{"numSender", 0}, {"strText", "0"}}, {"msgtxt", true, "0"}},
                   {"without a sender: sent", {{"strText", "yo"}}, {"msgtxt", false, "yo"}},
                   {"nil text", {{"numSender", 1}}, {"msgtxt", true, ""}},
                   {"audio", {{"isAudio", true}}, {"msgimg", false, "placeholder video"}},
                   {"video", {{"isVideo", true}, {"numSender", 2}}, {"msgimg", true, "placeholder video"}},
                   {"picture", {{"isImage", true}}, {"msgimg", false, "placeholder image"}},
               });
}

TEST_F(ChatAppPanes, WhatsApp) {
    QTemporaryDir dir;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString thumb = dir.filePath("a.thumb"), photo = dir.filePath("a.jpg"), clip = dir.filePath("a.mp4"),
                  voice = dir.filePath("a.opus");
    ASSERT_TRUE(picture.save(thumb, "PNG") && picture.save(photo, "JPEG"));
    for (const QString& f : {clip, voice}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
    }
    const QString missing = dir.filePath("gone.jpg");
    checkTable(
        "whatsapp",
        {
            {"from me: sent", {{"isFromme", true}, {"strMsgDate", kDate}, {"strMsgText", "yo"}}, {"msgtxt", false, "yo"}},
            {"not from me: received", {{"isFromme", false}, {"strMsgText", "hi"}}, {"msgtxt", true, "hi"}},
            {"nil text", {}, {"msgtxt", true, ""}},
            {"picture with its thumbnail",
             {{"isImage", true}, {"localMediaItemThumbFilePath", thumb}, {"localMediaItemFilePath", photo}},
             {"msgimg", true, "file a.thumb"}},
            {"picture, thumbnail gone: the picture",
             {{"isImage", true}, {"localMediaItemThumbFilePath", missing}, {"localMediaItemFilePath", photo}},
             {"msgimg", true, "file a.jpg"}},
            {"picture, both gone", {{"isImage", true}, {"localMediaItemThumbFilePath", ""}, {"localMediaItemFilePath", missing}},
             {"msgimg", true, "placeholder image"}},
            {"picture named by a folder", {{"isImage", true}, {"isFromme", true}, {"localMediaItemFilePath", dir.path()}},
             {"msgimg", false, "placeholder image"}},
            {"video with its thumbnail", {{"isVideo", true}, {"localMediaItemThumbFilePath", thumb}, {"localMediaItemFilePath", clip}},
             {"msgimg", true, "file a.thumb"}},
            // The video's own file is no picture: its placeholder, not a blank bubble.
            {"video without a thumbnail", {{"isVideo", true}, {"localMediaItemFilePath", clip}},
             {"msgimg", true, "placeholder video"}},
            {"audio without a thumbnail", {{"isAudio", true}, {"isFromme", true}, {"localMediaItemFilePath", voice}},
             {"msgimg", false, "placeholder video"}},
            {"audio without files", {{"isAudio", true}}, {"msgimg", true, "placeholder video"}},
        });
}

TEST_F(ChatAppPanes, Kik) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    checkTable(
        "kik",
        {
            {"type 2: sent", {{"numType", 2}, {"recvTimestamp", kDate}, {"body", "yo"}, {"outDisplayContent", "yo"}},
             {"msgtxt", false, "yo"}},
            {"type 1: received", {{"numType", 1}, {"outDisplayContent", "hi"}}, {"msgtxt", true, "hi"}},
            {"no type: received", {{"outDisplayContent", "hey"}}, {"msgtxt", true, "hey"}},
            {"the content is shown, not the body", {{"body", "old"}, {"outDisplayContent", "new"}}, {"msgtxt", true, "new"}},
            {"nil content", {{"body", "old"}}, {"msgtxt", true, ""}},
            {"attachment: its picture",
             {{"isAttach", true}, {"isImage", true}, {"numType", 2}, {"outDisplayContent", picture}},
             {"msgimg", false, "picture 40x30"}},
            {"attachment: its text", {{"isAttach", true}, {"outDisplayContent", "caption"}}, {"msgtxt", true, "caption"}},
            {"attachment: neither picture nor text", {{"isAttach", true}, {"outDisplayContent", 42}}, {"msgtxt", true, ""}},
            {"attachment: no content", {{"isAttach", true}, {"isVideo", true}}, {"msgtxt", true, ""}},
            // A picture is never taken for a text.
            {"picture outside an attachment", {{"outDisplayContent", picture}}, {"msgtxt", true, ""}},
        });
}

// Kik builds its rows again from the record's current content each time the
// table asks; the first models are those of the record's body.
TEST_F(ChatAppPanes, KikRowsFollowTheRecordsContent) {
    auto r = record("kik", {{"body", "first"}, {"outDisplayContent", "first"}});
    auto p = record("kik", {{"isImage", true}, {"isAttach", true}});
    datas->kik = std::make_shared<QNConversationGroupList>(QNConversationGroupList{conversation("k", kDate, {r, p})});
    open();
    show("kik");
    EXPECT_EQ(shownAt(0), (Shown{"msgtxt", true, "first"}));
    EXPECT_EQ(shownAt(1), (Shown{"msgtxt", true, ""}));
    r->setValue("outDisplayContent", "edited");
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    p->setValue("outDisplayContent", picture);
    EXPECT_EQ(shownAt(0), (Shown{"msgtxt", true, "edited"}));
    EXPECT_EQ(shownAt(1), (Shown{"msgimg", true, "picture 20x20"}));
    // Rows outside the conversation keep what they have.
    EXPECT_EQ(sheet->tableView_heightOfRow(sheet->msgDetailTableView, 2), QNConversationPane::kPlainRowHeight);
    EXPECT_EQ(sheet->tableView_heightOfRow(sheet->msgDetailTableView, -1), QNConversationPane::kPlainRowHeight);
}

// The four panes share the conversation pane: titles, days, selection per
// conversation, the kind's own row in the data-type list, and an empty list
// shows nothing whatever the other kinds hold.
TEST_F(ChatAppPanes, ConversationsAndTheirBoxes) {
    const QStringList keys{"kik", "viber", "line", "whatsapp"};
    for (const QString& key : keys)
        *datas->conversationsSlot(key) = std::make_shared<QNConversationGroupList>(QNConversationGroupList{
            conversation(key + " one", "2026-11-02 08:00:00", {record(key, {}), record(key, {})}),
            conversation(key + " two", "2026-11-03 09:00:00", {record(key, {})})});
    open();
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        show(key);
        EXPECT_TRUE(sheet->msgView->isVisibleTo(sheet->window()));
        EXPECT_EQ(sheet->messageTableView->numberOfRows(), 2);
        EXPECT_EQ(sheet->msgDetailTableView->numberOfRows(), 2);
        EXPECT_EQ(sheet->labelMsgPhone->text(), key + " one");
        ASSERT_TRUE(conversationRow(1));
        EXPECT_EQ(conversationRow(1)->labelMsgTitle->text(), key + " two");
        EXPECT_EQ(conversationRow(1)->labelMsgDate->text(), "2026-11-03");
        EXPECT_EQ(sheet->dataSourceState(key), 0);
        EXPECT_FALSE(sheet->isEraseNowEnabled());
        conversationRow(1)->btnMsgCheck->click();
        pump();
        EXPECT_TRUE(datas->conversations(key)->at(1)->isSelected);
        EXPECT_TRUE(datas->conversations(key)->at(1)->data[0]->isSelected());
        EXPECT_FALSE(datas->conversations(key)->at(0)->data[0]->isSelected());
        EXPECT_EQ(sheet->dataSourceState(key), -1);
        EXPECT_TRUE(sheet->isEraseNowEnabled());
        // The kind's own row shows it.
        auto* rowBox = sheet->privateDataTableView->viewAtColumn_row(0, QNEraseData::mainTableViewIndex(key))
                           ->findChild<platform::CheckBox*>();
        ASSERT_TRUE(rowBox);
        EXPECT_EQ(rowBox->state(), -1);
        sheet->messageTableView->selectRow(1);
        pump();
        EXPECT_EQ(sheet->labelMsgPhone->text(), key + " two");
        EXPECT_EQ(sheet->msgDetailTableView->numberOfRows(), 1);
        conversationRow(1)->btnMsgCheck->click();
        pump();
        EXPECT_EQ(sheet->dataSourceState(key), 0);
        EXPECT_FALSE(sheet->isEraseNowEnabled());
    }
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        (*datas->conversationsSlot(key))->clear();
        show(key);
        EXPECT_EQ(sheet->messageTableView->numberOfRows(), 0);
        EXPECT_EQ(sheet->msgDetailTableView->numberOfRows(), 0);
        EXPECT_TRUE(sheet->labelMsgPhone->text().isEmpty());
        EXPECT_EQ(sheet->dataSourceState(key), 0);
        EXPECT_FALSE(sheet->pane(key)->isAvailable());
    }
}

// Titles, texts and attachment names from a device are shown as they are; a
// media path is read only when it names a regular file by an absolute path,
// and nothing is written, moved or removed.
TEST_F(ChatAppPanes, HostileNames) {
    QTemporaryDir root;
    const QString media = root.filePath("media");
    ASSERT_TRUE(QDir().mkpath(media));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(root.filePath("x"), "PNG"));  // what "../x" would reach
    const QStringList names = hostileNames();
    ASSERT_FALSE(names.isEmpty());
    QNBackupRecordList whatsapp, viber, kik, line;
    for (const QString& name : names) {
        whatsapp << record("whatsapp", {{"isImage", true}, {"localMediaItemThumbFilePath", QString()},
                                        {"localMediaItemFilePath", name}});
        whatsapp << record("whatsapp", {{"strMsgText", name}});
        viber << record("viber", {{"isAttach", true}, {"strAttachName", name}, {"strAttachFileName", name}});
        kik << record("kik", {{"isAttach", true}, {"outDisplayContent", name}});
        line << record("line", {{"strText", name}});
    }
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
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(media));  // relative names would be read from here
    datas->whatsapp = std::make_shared<QNConversationGroupList>(QNConversationGroupList{conversation(names.last(), kDate, whatsapp)});
    datas->viber = std::make_shared<QNConversationGroupList>(QNConversationGroupList{conversation(names.first(), kDate, viber)});
    datas->kik = std::make_shared<QNConversationGroupList>(QNConversationGroupList{conversation("k", kDate, kik)});
    datas->line = std::make_shared<QNConversationGroupList>(QNConversationGroupList{conversation("l", kDate, line)});
    open();
    for (const QString& key : {QStringLiteral("viber"), QStringLiteral("kik"), QStringLiteral("line")}) {
        show(key);
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(shownAt(i).content, names[i]) << key.toStdString() << " " << i;
    }
    show("whatsapp");
    EXPECT_EQ(sheet->labelMsgPhone->text(), names.last());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // A relative name is never looked up where we run.
        if (!QFileInfo(names[i]).isAbsolute()) {
            EXPECT_EQ(shownAt(2 * i).content, "placeholder image") << i;
        }
        EXPECT_EQ(shownAt(2 * i + 1).content, names[i]) << i;
    }
    sheet->msgDetailTableView->scrollToY(sheet->msgDetailTableView->contentHeight());
    settle();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    EXPECT_EQ(listing(), before);
}

// ---- WeChat ----

QNBackupRecordRef wechat(const QString& text, const QVariant& des, bool selected = false) {
    QVariantMap v{{"strMessage", text}, {"strCreateTime", kDate}};
    if (des.isValid())
        v.insert("numDes", des);
    auto r = record("wechat", v);
    r->setIsSelected(selected);
    return r;
}

class WeChatPane : public ChatAppPanes {
protected:
    void SetUp() override {
        ChatAppPanes::SetUp();
        // Three messages, one of them selected; a conversation without any.
        datas->wechat = std::make_shared<QNConversationGroupList>(QNConversationGroupList{
            conversation("w one", kDate, {wechat("in", true), wechat("out", false), wechat("out too", QVariant())}),
            conversation("w empty", kDate, {})});
        datas->cal_rmder = std::make_shared<QNBackupRecordList>(QNBackupRecordList{record("cal_rmder", {{"title", "x"}})});
    }
    // The pane on show with its records' selection as the fixture sets it
    // (the pane starts from nothing).
    QNWeChatPane& openWeChat(const QList<bool>& selected = {false, true, false}) {
        open();
        const auto& data = datas->wechat->at(0)->data;
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i]->setIsSelected(selected.value(i));
        show("wechat");
        settle();
        return dynamic_cast<QNWeChatPane&>(*sheet->pane("wechat"));
    }
    QNTableCellViewMsgText* bubble(qint64 r) {
        return dynamic_cast<QNTableCellViewMsgText*>(sheet->msgDetailTableView->viewAtColumn_row(0, r));
    }
};

TEST_F(WeChatPane, BoxesSitOnTheFarSideOfTheBubble) {
    openWeChat();
    const bool received[] = {true, false, false};
    for (int r = 0; r < 3; ++r) {
        ASSERT_TRUE(bubble(r)) << r;
        EXPECT_EQ(bubble(r)->mAppItem()->mAppMsg->isMsgSent, received[r]) << r;
        EXPECT_EQ(bubble(r)->btnCheckRight->isVisibleTo(bubble(r)), received[r]) << r;
        EXPECT_EQ(bubble(r)->btnCheckLeft->isVisibleTo(bubble(r)), !received[r]) << r;
        EXPECT_EQ(bubble(r)->btnCheckLeft->state(), r == 1 ? 1 : 0) << r;
        EXPECT_TRUE(bubble(r)->mAppItem()->appItemCheckedDidChangedNotification.startsWith("vxItem_"));
    }
    EXPECT_LT(bubble(0)->paddingLabelContent->x(), bubble(1)->paddingLabelContent->x());
}

// The conversation's box shows all, some or none of its messages; a click on
// a mixed box selects all, one on an on box clears all, and the bubbles of
// the conversation on show follow.
TEST_F(WeChatPane, ConversationBoxIsThreeState) {
    QNWeChatPane& p = openWeChat();
    ASSERT_TRUE(conversationRow(0) && conversationRow(1));
    platform::CheckBox* box = conversationRow(0)->btnMsgCheck;
    EXPECT_EQ(box->state(), -1);
    EXPECT_TRUE(box->allowsMixedState());
    EXPECT_TRUE(p.groupNotificationName(datas->wechat->at(0).get()).startsWith("qngnn_"));
    EXPECT_EQ(sheet->dataSourceState("wechat"), -1);
    box->click();
    settle();
    for (const auto& r : datas->wechat->at(0)->data)
        EXPECT_TRUE(r->isSelected());
    EXPECT_EQ(box->state(), 1);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(bubble(r)->btnCheckLeft->state(), 1) << r;
    EXPECT_EQ(sheet->dataSourceState("wechat"), 1);
    EXPECT_TRUE(p.allWeChatAreSelected());
    box->click();
    settle();
    for (const auto& r : datas->wechat->at(0)->data)
        EXPECT_FALSE(r->isSelected());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(bubble(r)->btnCheckRight->state(), 0) << r;
    // Without messages: off, and never mixed.
    EXPECT_EQ(conversationRow(1)->btnMsgCheck->state(), 0);
    EXPECT_FALSE(conversationRow(1)->btnMsgCheck->allowsMixedState());
}

// A message's box selects that message and redraws its conversation's box.
TEST_F(WeChatPane, MessageBoxSelectsItsMessage) {
    openWeChat({false, false, false});
    ASSERT_TRUE(bubble(2));
    bubble(2)->btnCheckLeft->click();
    settle();
    EXPECT_TRUE(datas->wechat->at(0)->data[2]->isSelected());
    EXPECT_EQ(conversationRow(0)->btnMsgCheck->state(), -1);
    EXPECT_EQ(sheet->dataSourceState("wechat"), -1);
    // A box whose row is gone changes no record.
    platform::CheckBox stale;
    stale.setTag(7);
    stale.setState(1);
    dynamic_cast<QNWeChatPane&>(*sheet->pane("wechat")).clickWechatItemChecked(&stale);
    stale.setTag(-1);
    dynamic_cast<QNWeChatPane&>(*sheet->pane("wechat")).clickWechatItemChecked(&stale);
    EXPECT_EQ(sheet->dataSourceState("wechat"), -1);
}

// No step deletes WeChat messages: whatever is selected there, Erase now
// stays off, and the erase has no WeChat step.
TEST_F(WeChatPane, NeverMakesEraseNowAvailable) {
    QNWeChatPane& p = openWeChat({true, true, true});
    EXPECT_EQ(p.allDataCheckState(), 1);
    EXPECT_FALSE(p.isAvailable());
    sheet->updateRmBtnState();
    EXPECT_FALSE(sheet->isEraseNowEnabled());
    for (const auto& s : sheet->collectSteps())
        EXPECT_NE(s.key, "wechat");
    // The kind's row box, were it shown: mixed becomes on, every message goes on.
    p.updateUI_checkAll(false);
    EXPECT_EQ(p.allDataCheckState(), 0);
    platform::CheckBox rowBox;
    rowBox.setAllowsMixedState(true);
    rowBox.setState(-1);
    p.clickAllWechatSelectItems(&rowBox);
    settle();
    EXPECT_EQ(rowBox.state(), 1);
    EXPECT_EQ(p.allDataCheckState(), 1);
    EXPECT_EQ(conversationRow(0)->btnMsgCheck->state(), 1);
    EXPECT_EQ(bubble(0)->btnCheckRight->state(), 1);
    EXPECT_FALSE(sheet->isEraseNowEnabled());
}

// Clearing the conversation table's selection keeps the chat on show.
TEST_F(WeChatPane, NoSelectionKeepsTheChat) {
    QNWeChatPane& p = openWeChat();
    sheet->messageTableView->selectRow(1);
    pump();
    EXPECT_EQ(p.shownGroupIndex(), 1);
    EXPECT_EQ(sheet->labelMsgPhone->text(), "w empty");
    sheet->messageTableView->deselectAll();
    pump();
    EXPECT_EQ(p.shownGroupIndex(), 1);
    EXPECT_EQ(sheet->labelMsgPhone->text(), "w empty");
    p.updateDetail(9);
    EXPECT_EQ(p.shownGroupIndex(), 1);
}

// As the system has it: no list at all.
TEST_F(WeChatPane, WithoutAList) {
    datas->wechat = nullptr;
    open();
    auto& p = dynamic_cast<QNWeChatPane&>(*sheet->pane("wechat"));
    EXPECT_FALSE(p.isAvailable());
    EXPECT_EQ(p.allDataCheckState(), 0);
    show("wechat");
    EXPECT_EQ(sheet->messageTableView->numberOfRows(), 0);
    EXPECT_EQ(sheet->msgDetailTableView->numberOfRows(), 0);
    EXPECT_TRUE(sheet->labelMsgPhone->text().isEmpty());
    p.updateUI_checkAll(true);
    EXPECT_EQ(p.allDataCheckState(), 0);
    platform::CheckBox rowBox;
    rowBox.setAllowsMixedState(true);
    rowBox.setState(-1);
    p.clickAllWechatSelectItems(&rowBox);
    EXPECT_EQ(rowBox.state(), 1);
    EXPECT_FALSE(sheet->isEraseNowEnabled());
}

}  // namespace
