#include "Kestrine/privatedata/QNAppItem.h"
#include "Kestrine/privatedata/QNAppItemList.h"
#include "Kestrine/privatedata/QNAppMsg.h"
#include "Kestrine/privatedata/QNPrivateAppUtility.h"
#include "platform/core/NamedImage.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QString writePicture(const QTemporaryDir& dir, int w, int h) {
    const QString path = dir.filePath(QStringLiteral("p%1x%2.png").arg(w).arg(h));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

TEST(ChatModel, HeaderAndTextBody) {
    QNAppMsgText text;
    EXPECT_EQ(text.heightOfMsgHeader(), 17.0);
    text.isHeaderVisible = false;
    EXPECT_EQ(text.heightOfMsgHeader(), 4.0);
    EXPECT_EQ(text.heightOfMsgBody(), 16.0);  // nil
    text.setInformation(QString(""));
    EXPECT_EQ(text.heightOfMsgBody(), 16.0);
    text.setInformation(QStringLiteral("See you at eight"));
    const double one = QNPrivateAppUtility::paddingTextFieldHeight(text.information(), 280.0);
    EXPECT_EQ(text.heightOfMsgBody(), one);
    EXPECT_GT(one, 16.0);
    // A longer text wraps into more lines; the measure follows a changed text.
    text.setInformation(QString(40, QLatin1Char('w')).append(QStringLiteral(" ")).repeated(8));
    EXPECT_GT(text.heightOfMsgBody(), one);
}

// Shown sizes, the image view's scaling and the body height by picture size.
// A scaled-down picture is drawn whole with its shape (scaling proportionally
// down), and that stays so on every later call.
TEST(ChatModel, PictureSizes) {
    QTemporaryDir dir;
    struct Case {
        int w, h;
        QSizeF shown;
        QNImageScaling scaling;
        double body;
    };
    const Case cases[] = {
        {360, 90, {180, 45}, QNImageScaling::ProportionallyDown, 49},
        {1000, 50, {180, 32}, QNImageScaling::ProportionallyDown, 36},
        {100, 20, {100, 32}, QNImageScaling::None, 36},
        {180, 180, {180, 180}, QNImageScaling::None, 184},
        {200, 200, {180, 180}, QNImageScaling::ProportionallyDown, 184},
        {50, 400, {32, 180}, QNImageScaling::ProportionallyDown, 184},
        {10, 10, {32, 32}, QNImageScaling::None, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        QNAppMsgImg file;
        file.imageFileFullPath = writePicture(dir, c.w, c.h);
        EXPECT_EQ(file.heightOfMsgBody(), c.body);
        EXPECT_TRUE(file.isParsedImageSize);
        EXPECT_EQ(file.showImageSize(), c.shown);
        EXPECT_EQ(file.imageScaling, c.scaling);
        EXPECT_EQ(file.sourceImageSize(), QSizeF(c.w, c.h));
        // The same from a picture held in memory.
        QNAppMsgVoice memory;
        memory.image = QImage(c.w, c.h, QImage::Format_RGB32);
        EXPECT_EQ(memory.showImageSize(), c.shown);
        EXPECT_EQ(memory.imageScaling, c.scaling);
        EXPECT_EQ(memory.heightOfMsgBody(), c.body);
    }
}

// Without a readable picture: 32 x 32, a 36-point body, and another try at
// the next call. A file's size is read from its header only; a FIFO, a
// folder, a file that is no picture or claims an absurd size counts as none.
TEST(ChatModel, PicturesThatCannotBeRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.jpg"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QFile text(dir.filePath(QStringLiteral("note.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // A PNG header that claims 100000 x 100000 pixels.
    QByteArray huge = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a0080200000027309c9f");
    QFile big(dir.filePath(QStringLiteral("huge.png")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(huge);
    big.close();
    for (const QString& path : {QString(), dir.filePath(QStringLiteral("missing.jpg")), fifo, dir.path(),
                                text.fileName(), big.fileName()}) {
        SCOPED_TRACE(path.toStdString());
        QNAppMsgImg msg;
        msg.imageFileFullPath = path;
        EXPECT_EQ(msg.showImageSize(), QSizeF(32, 32));
        EXPECT_FALSE(msg.isParsedImageSize);
        EXPECT_EQ(msg.heightOfMsgBody(), 36.0);
        EXPECT_EQ(msg.mImgShowSize, QSizeF(32, 32));
    }
    // Found later: fitted then.
    QNAppMsgImg later;
    later.imageFileFullPath = dir.filePath(QStringLiteral("p360x90.png"));
    EXPECT_EQ(later.heightOfMsgBody(), 36.0);
    writePicture(dir, 360, 90);
    EXPECT_EQ(later.heightOfMsgBody(), 49.0);
}

TEST(ChatModel, PictureInMemoryComesFirst) {
    QTemporaryDir dir;
    QNAppMsgImg msg;
    msg.imageFileFullPath = writePicture(dir, 360, 90);
    msg.image = QImage(40, 60, QImage::Format_RGB32);
    EXPECT_EQ(msg.msgImage().size(), QSize(40, 60));
    EXPECT_EQ(msg.showImageSize(), QSizeF(40, 60));
}

TEST(ChatModel, UtilityTables) {
    auto& u = QNPrivateAppUtility::defaultPrivateAppUtility();
    EXPECT_EQ(&u, &QNPrivateAppUtility::defaultPrivateAppUtility());
    EXPECT_EQ(u.msgTextWidthInTableCellView(), 280.0);
    EXPECT_EQ(u.msgImageWidthInTableCellView(), 280.0);
    for (auto [in, out] : {std::pair{2, 0}, {-1, -1}, {1, 1}, {0, 0}, {-2, 0}}) {
        EXPECT_EQ(QNPrivateAppUtility::checkedState(in), out) << in;
        EXPECT_EQ(QNPrivateAppUtility::customCheckedState(in), out) << in;
    }
    struct Fit {
        QSizeF size;
        double box;
        QSizeF out;
    };
    for (const Fit& f : {Fit{{400, 200}, 90, {90, 45}}, Fit{{100, 300}, 90, {30, 90}}, Fit{{50, 60}, 90, {50, 60}},
                         Fit{{0, 60}, 90, {0, 0}}, Fit{{50, 60}, 0, {0, 0}}, Fit{{-5, 60}, 90, {0, 0}}})
        EXPECT_EQ(QNPrivateAppUtility::showImageSize(f.size, f.box), f.out) << f.size.width() << "x" << f.size.height();
    EXPECT_EQ(QNPrivateAppUtility::paddingTextFieldHeight(QStringLiteral("hi"), 15.9), 0.0);
    EXPECT_EQ(QNPrivateAppUtility::paddingTextFieldHeight(QStringLiteral("hi"), 16),
              QNPrivateAppUtility::wrappedTextHeight(QStringLiteral("hi"), QNPrivateAppUtility::messageFont(), 0) + 16);
    EXPECT_EQ(QNPrivateAppUtility::heightOfTextFieldString(QStringLiteral("hi"), 0), 0.0);
    // An empty text measures as one blank line.
    EXPECT_EQ(QNPrivateAppUtility::paddingTextFieldHeight(QString(), 280),
              QNPrivateAppUtility::paddingTextFieldHeight(QStringLiteral(" "), 280));
    // A word longer than the bubble is broken inside, never cut off.
    const QString word(300, QLatin1Char('m'));
    EXPECT_GT(QNPrivateAppUtility::paddingTextFieldHeight(word, 280),
              2 * QNPrivateAppUtility::paddingTextFieldHeight(QStringLiteral("m"), 280) - 16);
}

TEST(ChatModel, DefaultsOfAMessageAndAnItem) {
    QNAppMsgImg msg;
    EXPECT_EQ(msg.mImgMinShowSize, 32.0);
    EXPECT_EQ(msg.mImgMaxShowSize, 180.0);
    EXPECT_EQ(msg.mImgShowSize, QSizeF(32, 32));
    EXPECT_EQ(msg.imageScaling, QNImageScaling::None);
    EXPECT_FALSE(msg.isMsgSent || msg.isLeftSelecedBtnVisible || msg.isRightSelecedBtnVisible || msg.isDateLabelVisible);
    EXPECT_TRUE(msg.isHeaderVisible && msg.isTitleLabelVisible && msg.isBodyVisible);
    QNAppItem item;
    EXPECT_FALSE(item.mAppMsg || item.representedObject);
    EXPECT_TRUE(item.appItemCheckedDidChangedNotification.isNull());
}

}  // namespace

namespace {

QNAppItemRef row() { return std::make_shared<QNAppItem>(); }

TEST(ConversationLists, NamesCountPerKind) {
    QNAppItemList first, second;
    const quint64 n = first.appItemSendAppListNotification.section('_', 1).toULongLong();
    EXPECT_EQ(first.appItemSendAppListNotification, QStringLiteral("aisaln_%1").arg(n));
    EXPECT_EQ(first.appListSendAppItemNotification, QStringLiteral("alsain_%1").arg(n));
    EXPECT_EQ(second.appItemSendAppListNotification, QStringLiteral("aisaln_%1").arg(n + 1));
    EXPECT_TRUE(first.dataSourceSendAppListNotification.isNull());
    QNAppWhatsAppDataSource owner(7);
    QNAppDataSource plain;
    const quint64 m = owner.dataSourceSendAppListNotification.section('_', 1).toULongLong();
    EXPECT_EQ(owner.appListSendDataSourceNotification, QStringLiteral("alsdsn_%1").arg(m));
    EXPECT_EQ(plain.dataSourceSendAppListNotification, QStringLiteral("dssaln_%1").arg(m + 1));
    EXPECT_EQ(owner.mAppID, 7);
    EXPECT_EQ(plain.mAppID, -1);
}

TEST(ConversationLists, RowsAndTheirSelection) {
    QNAppItemList list;
    EXPECT_EQ(list.currentSelectedAppItemIndex(), QNNotFound);
    EXPECT_FALSE(list.appendAppItem(nullptr));
    EXPECT_EQ(list.count(), 0u);
    list.removeCurrentSelectedAppItem();  // no selection: nothing
    ASSERT_TRUE(list.appendAppItem(row()));
    EXPECT_EQ(list.currentSelectedAppItemIndex(), 0u);
    list.appendAppItem(row());
    list.appendAppItem(row());
    list.setCurrentSelectedAppItemIndex(2);
    list.removeAppItem(2);
    EXPECT_EQ(list.currentSelectedAppItemIndex(), 1u);
    EXPECT_EQ(list.currentSelectedAppItem(), list.appItemAtIndex(1));
    EXPECT_EQ(list.appItemAtIndex(2), nullptr);
    list.removeAppItem(99);
    EXPECT_EQ(list.count(), 2u);
    // The check value lasts until the rows change or are recounted.
    list.setCheckState(1);
    EXPECT_EQ(list.checkedState(), 1);
    list.setCheckState(-1);
    EXPECT_EQ(list.checkedState(), 1);
    EXPECT_EQ(list.updateCheckedState(), 0);
    EXPECT_FALSE(list.isAppItemChecked(0));
    list.removeAllAppItems();
    EXPECT_EQ(list.currentSelectedAppItemIndex(), QNNotFound);
    list.setCheckState(1);
    EXPECT_EQ(list.checkedState(), 0);  // empty
}

TEST(ConversationLists, OwnerCheckValueAndSelection) {
    struct Case {
        QList<qint64> states;
        qint64 owner;
    };
    for (const Case& c : {Case{{1, 1}, 1}, Case{{1, 0}, -1}, Case{{0, 0}, 0}, Case{{0, -1}, -1}, Case{{}, 0}}) {
        QNAppDataSource owner;
        for (qint64 s : c.states) {
            auto list = std::make_shared<QNAppItemList>();
            list->appendAppItem(row());
            list->mCheckedState = s;
            owner.appendAppItemList(list);
        }
        EXPECT_EQ(owner.updateCheckState(), c.owner) << c.states.size();
    }
    QNAppDataSource owner;
    EXPECT_FALSE(owner.appendAppItemList(nullptr));
    for (int i = 0; i < 4; ++i) {
        auto list = std::make_shared<QNAppItemList>();
        list->appendAppItem(row());
        owner.appendAppItemList(list);
    }
    EXPECT_EQ(owner.currentSelectedItemListIndex(), 0u);
    owner.setCurrentSelectedItemListIndex(9);  // outside: ignored
    EXPECT_EQ(owner.currentSelectedItemListIndex(), 0u);
    owner.setCurrentSelectedItemListIndex(3);
    owner.removeAppItemListAtCurrentItemListIndex();
    EXPECT_EQ(owner.currentSelectedItemListIndex(), 0u);
    EXPECT_EQ(owner.itemsCount(), 3u);
    owner.setCheckState(1);
    EXPECT_EQ(owner.checkedState(), 1);
    EXPECT_EQ(owner.childContainerCheckState(2), 1);
    EXPECT_EQ(owner.childContainerCheckState(5), 0);
    owner.setChildContainerCheckState(1, 0);
    EXPECT_EQ(owner.checkedState(), -1);
    EXPECT_EQ(owner.allAppItemsCount(), 3u);
    EXPECT_TRUE(owner.appendAppItem(0, row()));
    EXPECT_FALSE(owner.appendAppItem(7, row()));
    EXPECT_EQ(owner.appItemsCount(0), 2u);
    EXPECT_EQ(owner.appItemAtIndex(0, 5), nullptr);
    EXPECT_EQ(owner.currentSelectedAppItem(), owner.appItemAtIndex(0, 0));
    owner.removeAllAppItemList();
    EXPECT_EQ(owner.currentSelectedItemListIndex(), QNNotFound);
    EXPECT_EQ(owner.currentSelectedAppItemIndex(), QNNotFound);
    EXPECT_EQ(owner.currentSelectedAppItem(), nullptr);
}

}  // namespace
