#include "Kestrine/privatedata/QNPrivateAppUtility.h"
#include "Kestrine/review/QNMsgCellView.h"
#include "Kestrine/review/QNPaddingTextField.h"
#include "Kestrine/review/QNTableCellViewMsgImg.h"
#include "Kestrine/review/QNTableCellViewMsgText.h"
#include "Kestrine/review/QNTableCellViewPrivateData.h"
#include "platform/core/NamedImage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/media/ImageCache.h"
#include "platform/widgets/TableView.h"
#include "tests/support/MainLoop.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

double textHeight(const QString& text) {
    return QNPrivateAppUtility::paddingTextFieldHeight(text, 280);
}

TEST(PaddingTextField, SizesItselfForItsText) {
    struct Case {
        const char* name;
        QString text;
        QSizeF view;
        QRectF inner;
    };
    const QString line = QStringLiteral("Running late");
    const double h = textHeight(line);
    const Case cases[] = {
        {"empty", QString(""), {280, 16}, {8, 0, 264, 16}},
        {"one line", line, {280, h}, {8, 8, 264, h - 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QNPaddingTextField field;
        field.setContentString(c.text);
        EXPECT_EQ(QSizeF(field.size()), c.view);
        EXPECT_EQ(QRectF(field.textField()->geometry()), c.inner);
        EXPECT_EQ(field.textField()->stringValue(), c.text);
    }
    // A view 10 points wide is not inset across.
    QNPaddingTextField narrow(QRectF(0, 0, 10, 40));
    EXPECT_EQ(narrow.textField()->geometry(), QRect(0, 8, 10, 24));
    EXPECT_EQ(QNPaddingTextField::textFieldRect({10, 10}), QRectF(0, 0, 10, 10));
    // A null text after a text clears it: a reused bubble keeps nothing.
    QNPaddingTextField reused;
    reused.setContentString(line);
    reused.setContentString(QString());
    EXPECT_EQ(reused.size(), QSize(280, 16));
    EXPECT_TRUE(reused.textField()->stringValue().isEmpty());
}

TEST(PaddingTextField, FillsItsBubble) {
    QNPaddingTextField field;
    field.setContentString(QStringLiteral("x"));
    const auto colourAt = [&field](int x, int y) { return field.grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(colourAt(20, 2), QColor(127, 188, 255));
    field.setTextBackgroundColor(Qt::gray);
    EXPECT_EQ(colourAt(20, 2), QColor(Qt::gray));
    field.setIsTextBgColorDisabled(true);
    EXPECT_NE(colourAt(20, 2), QColor(Qt::gray));
}

// A chat table with the bubble column `width` points wide.
struct ChatTable {
    explicit ChatTable(int width) {
        // Not the last column, which would stretch.
        table.setTableColumns({{QStringLiteral("ttcvcidd"), QString(), width}, {QStringLiteral("rest"), QString(), 1}});
        table.resize(width + 2, 400);
    }
    platform::TableView table;
};

QNAppItemRef textItem(const QString& text, bool received, bool leftBox = false, bool rightBox = false) {
    auto msg = std::make_shared<QNAppMsgText>();
    msg->setInformation(text);
    msg->date = QStringLiteral("2026-12-01 10:00:00");
    msg->isMsgSent = received;
    msg->isLeftSelecedBtnVisible = leftBox;
    msg->isRightSelecedBtnVisible = rightBox;
    auto item = std::make_shared<QNAppItem>();
    item->mAppMsg = msg;
    return item;
}

template <class Msg = QNAppMsgImg>
QNAppItemRef pictureItem(QSize size, bool received, bool leftBox = false, bool rightBox = false) {
    auto msg = std::make_shared<Msg>();
    msg->image = QImage(size, QImage::Format_RGB32);
    msg->image.fill(Qt::red);
    msg->isMsgSent = received;
    msg->isLeftSelecedBtnVisible = leftBox;
    msg->isRightSelecedBtnVisible = rightBox;
    auto item = std::make_shared<QNAppItem>();
    item->mAppMsg = msg;
    return item;
}

// Where the bubble lands: received on the left margin, sent against the
// right edge, a narrow column at the left margin; the boxes beside it.
TEST(ChatBubbles, Layout) {
    struct Case {
        const char* name;
        int column;
        QNAppItemRef item;
        int bubbleX;     // of the padded text or the picture
        int leftBoxX;    // -1: hidden
        int rightBoxX;   // -1: hidden
    };
    const QString text = QStringLiteral("On my way");
    const Case cases[] = {
        {"text received", 600, textItem(text, true), 8, -1, -1},
        {"text sent", 600, textItem(text, false), 600 - 280 - 8, -1, -1},
        {"text sent, narrow column", 250, textItem(text, false), 8, -1, -1},
        {"text received, left box", 600, textItem(text, true, true), 8 + 22, 8, -1},
        {"text sent, right box", 600, textItem(text, false, false, true), 600 - 280 - 22 - 8, -1, 600 - 8 - 18},
        {"picture received", 600, pictureItem({100, 60}, true), 8, -1, -1},
        {"picture sent", 600, pictureItem({100, 60}, false), 600 - 100 - 8, -1, -1},
        {"picture sent, narrow", 90, pictureItem({100, 60}, false), 8, -1, -1},
        {"picture sent, both boxes", 600, pictureItem({100, 60}, false, true, true), 600 - 22 - 100 - 4 - 18 - 8 + 22,
         600 - 22 - 100 - 4 - 18 - 8, 600 - 8 - 18},
        // Media bubbles go by the left box: hidden, at 8 whatever the direction.
        {"voice sent", 600, pictureItem<QNAppMsgVoice>({100, 60}, false), 8, -1, -1},
        // Shown: a group of at least 280 / 3 ends 8 before the right edge ...
        {"voice, left box, wide group", 600, pictureItem<QNAppMsgVoice>({100, 60}, true, true), 600 - 122 - 8 + 22,
         600 - 122 - 8, -1},
        // ... a narrower one starts at the middle plus 8 ...
        {"sticker, left box, narrow group", 600, pictureItem<QNAppMsgExpression>({40, 40}, true, true), 300 + 8 + 22,
         308, -1},
        // ... and never leaves the cell.
        {"sticker, left box, narrow column", 100, pictureItem<QNAppMsgExpression>({40, 40}, true, true), 100 - 62 - 8 + 22,
         100 - 62 - 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatTable chat(c.column);
        std::unique_ptr<QNChatBubbleCell> cell;
        QWidget* bubble = nullptr;
        const QString id = QNChatBubbleIdentifier(c.item->mAppMsg.get());
        if (id == "msgtxt") {
            auto* t = new QNTableCellViewMsgText;
            bubble = t->paddingLabelContent;
            cell.reset(t);
        } else {
            QNTableCellViewMsgImg* p = id == "msgimg" ? new QNTableCellViewMsgImg
                                       : id == "msgvoice" ? static_cast<QNTableCellViewMsgImg*>(new QNTableCellViewMsgVoice)
                                                          : new QNTableCellViewMsgExpression;
            bubble = p->imgView;
            cell.reset(p);
        }
        cell->updateUI(c.item, &chat.table);
        const double hdr = c.item->mAppMsg->heightOfMsgHeader(), body = c.item->mAppMsg->heightOfMsgBody();
        EXPECT_EQ(cell->size(), QSize(c.column, int(hdr + body)));
        EXPECT_EQ(bubble->x(), c.bubbleX);
        EXPECT_GE(bubble->y(), int(hdr) - 1);  // in the body band, under the title
        EXPECT_LE(bubble->geometry().bottom(), cell->height());
        EXPECT_EQ(cell->btnCheckLeft->isHidden(), c.leftBoxX < 0);
        EXPECT_EQ(cell->btnCheckRight->isHidden(), c.rightBoxX < 0);
        if (c.leftBoxX >= 0) {
            EXPECT_EQ(cell->btnCheckLeft->x(), c.leftBoxX);
        }
        if (c.rightBoxX >= 0) {
            EXPECT_EQ(cell->btnCheckRight->x(), c.rightBoxX);
        }
        EXPECT_EQ(cell->labelTitle->text(), "2026-12-01 10:00:00" == c.item->mAppMsg->date ? c.item->mAppMsg->date
                                                                                              : QString());
    }
}

TEST(ChatBubbles, TextBubbleColourAndTitle) {
    ChatTable chat(600);
    QNTableCellViewMsgText cell;
    cell.updateUI(textItem(QStringLiteral("hi"), true), &chat.table);
    EXPECT_EQ(cell.paddingLabelContent->textBackgroundColor(), QColor(128, 128, 128));
    EXPECT_EQ(cell.labelTitle->text(), "2026-12-01 10:00:00");
    EXPECT_EQ(cell.paddingLabelContent->textField()->stringValue(), "hi");
    auto sent = textItem(QString(), false);
    sent->mAppMsg->date = QString();
    cell.updateUI(sent, &chat.table);
    EXPECT_EQ(cell.paddingLabelContent->textBackgroundColor(), QColor(127, 188, 255));
    EXPECT_TRUE(cell.labelTitle->text().isEmpty());
    EXPECT_TRUE(cell.paddingLabelContent->textField()->stringValue().isEmpty());
    EXPECT_EQ(cell.paddingLabelContent->height(), 16);
    // A table without the bubble column leaves the frames, still fills the text.
    platform::TableView plain;
    const QRect before = cell.paddingLabelContent->geometry();
    cell.updateUI(textItem(QStringLiteral("again"), true), &plain);
    EXPECT_EQ(cell.paddingLabelContent->pos(), before.topLeft());
    EXPECT_EQ(cell.paddingLabelContent->textField()->stringValue(), "again");
}

// A scaled-down picture is drawn whole, fitted with its shape; a small one at
// its own size.
TEST(ChatBubbles, PicturesAreDrawnWhole) {
    ChatTable chat(600);
    struct Case {
        QSize picture;
        QSizeF drawn;
    };
    for (const Case& c : {Case{{1000, 50}, {180, 9}}, Case{{360, 90}, {180, 45}}, Case{{20, 10}, {20, 10}}}) {
        QNTableCellViewMsgImg cell;
        auto item = pictureItem(c.picture, true);
        item->mAppMsg->heightOfMsgBody();
        cell.updateUI(item, &chat.table);
        EXPECT_EQ(cell.imgView->size(),
                  static_cast<QNAppMsgImg&>(*item->mAppMsg).showImageSize().toSize());
        EXPECT_EQ(cell.imgView, cell.imageView());
        EXPECT_EQ(cell.imgView->pictureRect().size(), c.drawn) << c.picture.width() << "x" << c.picture.height();
    }
}

// A reused bubble shows nothing of its earlier row: not the text, not the
// picture (also one still being decoded), not the date.
TEST(ChatBubbles, AReusedBubbleShowsNothingOfItsEarlierRow) {
    ChatTable chat(600);
    QNTableCellViewMsgText text;
    text.updateUI(textItem(QStringLiteral("secret"), true), &chat.table);
    auto bare = std::make_shared<QNAppItem>();  // no message
    text.updateUI(bare, &chat.table);
    EXPECT_TRUE(text.paddingLabelContent->textField()->stringValue().isEmpty());
    EXPECT_TRUE(text.labelTitle->text().isEmpty());

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.png"));
    QImage(200, 100, QImage::Format_RGB32).save(first);
    platform::media::ImageCache cache(8 << 20, 360, platform::media::ImageCache::Scale::Fit);
    QNTableCellViewMsgImg picture;
    picture.setPictureCache(&cache);
    const auto fileItem = [](const QString& path) {
        auto msg = std::make_shared<QNAppMsgImg>();
        msg->imageFileFullPath = path;
        auto item = std::make_shared<QNAppItem>();
        item->mAppMsg = msg;
        return item;
    };
    picture.updateUI(fileItem(first), &chat.table);  // decoding, not shown yet
    picture.updateUI(fileItem(dir.filePath(QStringLiteral("missing.png"))), &chat.table);
    settle();
    const QImage placeholder = platform::namedImage(QStringLiteral("image"));
    ASSERT_FALSE(placeholder.isNull());
    EXPECT_EQ(picture.imgView->image(), placeholder);
    // Bound again to the first picture, it shows it once decoded.
    picture.updateUI(fileItem(first), &chat.table);
    settle();
    EXPECT_EQ(picture.imgView->image().size(), QSize(200, 100));
    EXPECT_EQ(cache.decodeCount(), 2);  // the first picture once, and the missing file
    picture.updateUI(nullptr, &chat.table);
    EXPECT_TRUE(picture.imgView->image().isNull());
}

// Check-state posts: a reused cell follows only the name installed last,
// and only a boolean true turns its boxes on.
TEST(ChatBubbles, FollowOnlyTheirNewName) {
    auto& center = platform::NotificationCenter::defaultCenter();
    QNTableCellViewMsgText bubble;
    QNMsgCellView row;
    bubble.installItemSelectedNotification(QStringLiteral("vxItem_t1"));
    bubble.installItemSelectedNotification(QStringLiteral("vxItem_t2"));
    row.installGroupSelectedNotification(QStringLiteral("qngnn_t1"));
    row.installGroupSelectedNotification(QStringLiteral("qngnn_t1"));
    row.installGroupSelectedNotification(QStringLiteral("qngnn_t2"));
    row.installGroupSelectedNotification(QString());  // changes nothing
    EXPECT_EQ(row.strGroupSelectDidChanged(), "qngnn_t2");
    const auto boxes = [&] {
        return std::tuple{bubble.btnCheckLeft->state(), bubble.btnCheckRight->state(), row.btnMsgCheck->state()};
    };
    center.post(QStringLiteral("vxItem_t1"), nullptr, {}, true);
    center.post(QStringLiteral("qngnn_t1"), nullptr, {}, true);
    pump();
    EXPECT_EQ(boxes(), std::tuple(0, 0, 0));
    center.post(QStringLiteral("vxItem_t2"), nullptr, {}, true);
    center.post(QStringLiteral("qngnn_t2"), nullptr, {}, true);
    pump();
    EXPECT_EQ(boxes(), std::tuple(1, 1, 1));
    for (const QVariant& off : {QVariant(false), QVariant(), QVariant(1), QVariant(QStringLiteral("YES"))}) {
        center.post(QStringLiteral("vxItem_t2"), nullptr, {}, true);
        center.post(QStringLiteral("qngnn_t2"), nullptr, {}, true);
        center.post(QStringLiteral("vxItem_t2"), nullptr, {}, off);
        center.post(QStringLiteral("qngnn_t2"), nullptr, {}, off);
        pump();
        EXPECT_EQ(boxes(), std::tuple(0, 0, 0)) << off.typeName();
    }
    // Bound to a row of its own (no name), the bubble stops following.
    ChatTable chat(600);
    bubble.updateUI(textItem(QStringLiteral("x"), true), &chat.table);
    EXPECT_TRUE(bubble.strItemSelectDidChanged().isEmpty());
    center.post(QStringLiteral("vxItem_t2"), nullptr, {}, true);
    pump();
    EXPECT_EQ(bubble.btnCheckLeft->state(), 0);
}

}  // namespace

namespace {

// The row of a conversation list: its box follows the list and its rows,
// and a reused row shows and follows only the list bound last.
TEST(ConversationListRow, BoxAndReuse) {
    QNTableCellViewPrivateData cell;
    auto empty = std::make_shared<QNAppItemList>();
    empty->name = QStringLiteral("Nobody");
    cell.updateUI(empty);
    EXPECT_FALSE(cell.btnCheck->isEnabled());
    EXPECT_EQ(cell.btnCheck->state(), 0);
    int posts = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto counted = center.addObserver(QString(), nullptr, [&](const platform::Notification& n) {
        if (n.name().startsWith("alsain_") || n.name().startsWith("alsdsn_"))
            ++posts;
    });
    cell.clickCheck(cell.btnCheck);
    EXPECT_EQ(posts, 0);

    auto list = std::make_shared<QNAppItemList>();
    list->appendAppItem(std::make_shared<QNAppItem>());
    list->appListSendDataSourceNotification = QStringLiteral("alsdsn_test");
    list->dataSourceSendAppListNotification = QStringLiteral("dssaln_test");
    list->name = QStringLiteral("Ben");
    list->date = QStringLiteral("Monday");
    list->context = QStringLiteral("See you");
    list->image = QImage(20, 20, QImage::Format_RGB32);
    cell.updateUI(list);
    EXPECT_TRUE(cell.btnCheck->isEnabled());
    EXPECT_EQ(cell.txtName->text(), "Ben");
    EXPECT_FALSE(cell.imgView->pixmap().isNull());
    // A click on a mixed box turns it on and stores 1 in the list.
    cell.btnCheck->setState(platform::kCheckStateMixed);
    cell.clickCheck(cell.btnCheck);
    EXPECT_EQ(cell.btnCheck->state(), 1);
    EXPECT_EQ(list->checkedState(), 1);
    EXPECT_EQ(posts, 2);
    // The owner tells the row: the box follows the list.
    list->mCheckedState = 0;
    center.post(QStringLiteral("dssaln_test"));
    pump();
    EXPECT_EQ(cell.btnCheck->state(), 0);

    // Reused for a list without name, date, preview or icon: nothing stays,
    // and the first list's names are no longer followed.
    auto other = std::make_shared<QNAppItemList>();
    other->appendAppItem(std::make_shared<QNAppItem>());
    other->imageFilePath = QStringLiteral("/nonexistent/icon.png");
    cell.updateUI(other);
    settle();
    EXPECT_TRUE(cell.txtName->text().isEmpty());
    EXPECT_TRUE(cell.txtDate->text().isEmpty());
    EXPECT_TRUE(cell.txtContext->text().isEmpty());
    EXPECT_TRUE(cell.imgView->pixmap().isNull());
    list->mCheckedState = 1;
    cell.btnCheck->setState(0);
    center.post(QStringLiteral("dssaln_test"));
    pump();
    EXPECT_EQ(cell.btnCheck->state(), 0);
    EXPECT_EQ(QNTableCellViewPrivateData::tableCellViewWidth(), 294.0);
    EXPECT_EQ(QNTableCellViewPrivateData::tableCellViewHeight(), 48.0);
}

}  // namespace
