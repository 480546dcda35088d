#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

// What a chat bubble needs to lay itself out and draw one message. The panes
// build text and picture messages; the other picture kinds share the picture
// message's layout. Bubbles are chosen by the exact class of the message.
// Main thread only.
class QNAppMsg {
public:
    QNAppMsg() = default;
    virtual ~QNAppMsg();
    QNAppMsg(const QNAppMsg&) = delete;
    QNAppMsg& operator=(const QNAppMsg&) = delete;

    // 17 with the header shown, else 4.
    double heightOfMsgHeader() const { return isHeaderVisible ? 17.0 : 4.0; }
    virtual double heightOfMsgBody() { return heightOfMsgHeader(); }

    QString date;             // date, blank, time as the record gives it
    bool isMsgSent = false;   // YES for a message the device's owner received: drawn on the left
    bool isCustomTitleColor = false;
    QColor customTitleColor;
    bool isCustomDateColor = false;
    QColor customDateColor;
    bool isCustomContentColor = false;
    QColor customContentColor;
    bool isHeaderVisible = true;
    bool isTitleLabelVisible = true;
    bool isDateLabelVisible = false;
    bool isBodyVisible = true;
    bool isLeftSelecedBtnVisible = false;
    bool isRightSelecedBtnVisible = false;
};

class QNAppMsgText : public QNAppMsg {
public:
    const QString& information() const { return information_; }
    void setInformation(const QString& information);
    // 16 for an empty text, else the padded bubble height at the shared width.
    double heightOfMsgBody() override;

private:
    QString information_;
    double measuredWidth_ = -1;  // the body height is measured once per width
    double measuredHeight_ = 0;
};

// How a bubble's image view fits its picture, with the platform's values.
enum class QNImageScaling : unsigned { ProportionallyDown = 0, AxesIndependently = 1, None = 2 };

// Shared by the picture kinds (none of which derives from another): the shown
// size, fitted once to the picture's real size, and where the picture comes
// from. The picture itself is not decoded here: the size is read from the
// file's header, and the bubble has the picture decoded off the main thread.
class QNAppMsgPictureKind : public QNAppMsg {
public:
    QNAppMsgPictureKind() = default;

    // Fitted into 32..180 points with the picture's shape: a larger picture is
    // scaled down (and drawn whole, scaled proportionally); without a
    // readable picture 32 x 32, tried again at the next call.
    QSizeF showImageSize();
    // Body height: the shown height (at least 32) plus 2 above and below.
    double heightOfMsgBody() override;
    // The picture the pane holds in memory, or a null image.
    QImage msgImage() const { return image; }
    // The picture's own size once known; invalid before.
    QSizeF sourceImageSize() const { return sourceSize_; }

    double mImgMinShowSize = 32.0;
    double mImgMaxShowSize = 180.0;
    QSizeF mImgShowSize{32.0, 32.0};
    bool isParsedImageSize = false;
    QString imageFileFullPath;  // a file on the computer, read by content
    QImage image;
    QNImageScaling imageScaling = QNImageScaling::None;

private:
    QSizeF sourceSize_;
};

class QNAppMsgImg : public QNAppMsgPictureKind {};
class QNAppMsgVoice : public QNAppMsgPictureKind {
public:
    QString strVoice;
};
class QNAppMsgExpression : public QNAppMsgPictureKind {};
class QNAppMsgContactCard : public QNAppMsgPictureKind {};
class QNAppMsgShare : public QNAppMsgPictureKind {};
class QNAppMsgLocation : public QNAppMsgPictureKind {
public:
    QString txtLocation;
};

// The size of the picture in a file from its header, turned as its
// orientation says; invalid when the file is not a regular file, is no
// picture, or claims a size beyond what is ever decoded.
QSizeF QNPictureFileSize(const QString& path);
