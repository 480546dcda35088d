#include "Kestrine/privatedata/QNAppMsg.h"

#include "Kestrine/privatedata/QNPrivateAppUtility.h"
#include "platform/media/ImageCodec.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

QNAppMsg::~QNAppMsg() = default;

void QNAppMsgText::setInformation(const QString& information) {
    information_ = information;
    measuredWidth_ = -1;
}

double QNAppMsgText::heightOfMsgBody() {
    if (information_.isEmpty())
        return 16.0;
    const double width = QNPrivateAppUtility::defaultPrivateAppUtility().msgTextWidthInTableCellView();
    if (width != measuredWidth_) {
        measuredHeight_ = QNPrivateAppUtility::paddingTextFieldHeight(information_, width);
        measuredWidth_ = width;
    }
    return measuredHeight_;
}

QSizeF QNPictureFileSize(const QString& path) {
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isFile())  // no FIFO or device: the header is read on the main thread
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
        size.width() > platform::media::kMaxImageSide || size.height() > platform::media::kMaxImageSide ||
        qint64(size.width()) * size.height() > platform::media::kMaxImagePixels)
        return {};
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return QSizeF(size);
}

QSizeF QNAppMsgPictureKind::showImageSize() {
    if (isParsedImageSize)
        return mImgShowSize;
    const QSizeF source = image.isNull() ? QNPictureFileSize(imageFileFullPath) : QSizeF(image.size());
    double w = source.width(), h = source.height();
    if (!source.isValid() || w <= 0 || h <= 0)
        return {mImgMinShowSize, mImgMinShowSize};
    imageScaling = QNImageScaling::None;
    if (w > mImgMaxShowSize || h > mImgMaxShowSize) {
        if (w > h) {
            h = h / w * mImgMaxShowSize;
            w = mImgMaxShowSize;
        } else {
            w = w / h * mImgMaxShowSize;
            h = mImgMaxShowSize;
        }
        // Drawn whole with its shape, even where the box was raised to 32.
        imageScaling = QNImageScaling::ProportionallyDown;
    }
    sourceSize_ = source;
    isParsedImageSize = true;
    // Kept here as well, so a bubble that asks before the row height does
    // not leave the message at 32 x 32.
    mImgShowSize = {std::max(mImgMinShowSize, w), std::max(mImgMinShowSize, h)};
    return mImgShowSize;
}

double QNAppMsgPictureKind::heightOfMsgBody() {
    if (!isParsedImageSize) {
        const QSizeF s = showImageSize();
        mImgShowSize = s.width() > 0 && s.height() > 0 ? s : QSizeF(32.0, 32.0);
    }
    return std::max(32.0, mImgShowSize.height()) + 2 + 2;
}
