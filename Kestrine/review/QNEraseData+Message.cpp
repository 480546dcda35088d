#include "Kestrine/review/QNConversationPane.h"

#include "platform/core/NamedImage.h"

void qnRegisterPane_Message();

namespace {
// The Messages pane: every message of the conversation on show is built at
// once, a text as a text bubble, a picture or a video as a picture bubble.
class MessagePane : public QNConversationPane {
public:
    explicit MessagePane(QNEraseData& s) : QNConversationPane(s, QStringLiteral("msg")) {}

protected:
    QNAppItemRef buildItem(const QNBackupRecordRef& record) override { return buildAppItemFromBackupMsg(record); }

public:
    static QNAppItemRef buildAppItemFromBackupMsg(const QNBackupRecordRef& record) {
        if (!record)
            return nullptr;
        const QVariant direction = record->value(QStringLiteral("messageDirection"));
        const bool received =
            direction.isValid() && direction.toString().compare(QLatin1String("Incoming"), Qt::CaseInsensitive) == 0;
        const bool video = record->value(QStringLiteral("isVideo")).toBool();
        const bool image = record->value(QStringLiteral("isImage")).toBool();
        auto item = std::make_shared<QNAppItem>();
        if (video || image) {
            auto msg = std::make_shared<QNAppMsgImg>();
            // A video is shown by the video picture: its file is no picture.
            if (video)
                msg->image = platform::namedImage(QStringLiteral("video"));
            else
                msg->imageFileFullPath = record->stringValue(QStringLiteral("fileFullPath"));
            item->mAppMsg = msg;
        } else {
            auto msg = std::make_shared<QNAppMsgText>();
            msg->setInformation(record->stringValue(QStringLiteral("text")));
            item->mAppMsg = msg;
        }
        item->mAppMsg->date = record->stringValue(QStringLiteral("messageDate"));
        item->mAppMsg->isMsgSent = received;
        item->mAppMsg->isLeftSelecedBtnVisible = false;
        item->mAppMsg->isRightSelecedBtnVisible = false;
        return item;
    }
};
}  // namespace

QNAppItemRef QNMessagePaneItem(const QNBackupRecordRef& record) { return MessagePane::buildAppItemFromBackupMsg(record); }

void qnRegisterPane_Message() {
    QNEraseDataPaneRegistry::add(QStringLiteral("msg"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<MessagePane>(s);
    });
}
