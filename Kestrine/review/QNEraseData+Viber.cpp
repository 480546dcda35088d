#include "Kestrine/review/QNChatAppPane.h"

void qnRegisterPane_Viber();

namespace {
// Viber: a picture or a video is shown by its placeholder, never by its
// file; a text is the attachment's name, else the message text, else its
// metadata.
class ViberPane : public QNLazyChatAppPane {
public:
    explicit ViberPane(QNEraseData& s) : QNLazyChatAppPane(s, QStringLiteral("viber")) {}

    static QString backupViberInformation(const QNBackupRecord& r) {
        if (QNChatFlag(r, "isAttach"))
            for (const char* getter : {"strAttachName", "strAttachFileName", "strAttachMetaData"}) {
                const QString text = r.stringValue(QString::fromLatin1(getter));
                if (!text.isEmpty())
                    return text;
            }
        for (const char* getter : {"strMsgText", "strMetaData"}) {
            const QString text = r.stringValue(QString::fromLatin1(getter));
            if (!text.isEmpty())
                return text;
        }
        return {};
    }

protected:
    std::shared_ptr<QNAppMsg> buildModel(const QNBackupRecord& r) override {
        // The record's flag is the owner's sending; the model's is receiving.
        const bool received = !QNChatFlag(r, "isMsgSent");
        const QString date = r.stringValue(QStringLiteral("strDate"));
        const bool video = QNChatFlag(r, "isVideo");
        if (video || QNChatFlag(r, "isImage"))
            return QNChatPictureMessage(date, received, {}, QNChatPlaceholder(video));
        return QNChatTextMessage(date, received, backupViberInformation(r));
    }
};
}  // namespace

void qnRegisterPane_Viber() {
    QNEraseDataPaneRegistry::add(QStringLiteral("viber"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<ViberPane>(s);
    });
}
