#include "Kestrine/review/QNChatAppPane.h"

#include "platform/core/NamedImage.h"

QNAppItemRef QNLazyChatAppPane::buildItem(const QNBackupRecordRef& record) {
    if (!record)
        return nullptr;
    auto item = std::make_shared<QNAppItem>();
    item->representedObject = record;
    return item;
}

void QNLazyChatAppPane::prepareItem(qint64, QNAppItem& item) {
    if (item.mAppMsg || !item.representedObject)
        return;
    item.mAppMsg = buildModel(*item.representedObject);
}

bool QNChatFlag(const QNBackupRecord& record, const char* getter) {
    const QVariant v = record.value(QString::fromLatin1(getter));
    return v.isValid() && !v.isNull() && v.toBool();
}

std::shared_ptr<QNAppMsgText> QNChatTextMessage(const QString& date, bool received, const QString& text) {
    auto msg = std::make_shared<QNAppMsgText>();
    msg->date = date;
    msg->isMsgSent = received;
    msg->setInformation(text.isNull() ? QString("") : text);
    return msg;
}

std::shared_ptr<QNAppMsgImg> QNChatPictureMessage(const QString& date, bool received, const QString& file,
                                                  const QImage& picture) {
    auto msg = std::make_shared<QNAppMsgImg>();
    msg->date = date;
    msg->isMsgSent = received;
    if (!file.isEmpty())
        msg->imageFileFullPath = file;
    else
        msg->image = picture;
    return msg;
}

QImage QNChatPlaceholder(bool video) {
    return platform::namedImage(video ? QStringLiteral("video") : QStringLiteral("image"));
}
