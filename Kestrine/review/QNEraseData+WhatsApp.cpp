#include "Kestrine/review/QNChatAppPane.h"

#include <QFileInfo>

void qnRegisterPane_WhatsApp();

namespace {
// A media file the backup cleaner put on the computer: an absolute path to
// a regular file (a relative one would be read from wherever we run).
bool isLocalFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile();
}

// WhatsApp: a media message shows its thumbnail; without one a picture shows
// its own file, and a video or an audio message, whose file is no picture,
// its placeholder.
class WhatsAppPane : public QNLazyChatAppPane {
public:
    explicit WhatsAppPane(QNEraseData& s) : QNLazyChatAppPane(s, QStringLiteral("whatsapp")) {}

protected:
    std::shared_ptr<QNAppMsg> buildModel(const QNBackupRecord& r) override {
        const bool received = !QNChatFlag(r, "isFromme");
        const QString date = r.stringValue(QStringLiteral("strMsgDate"));
        const bool videoOrAudio = QNChatFlag(r, "isVideo") || QNChatFlag(r, "isAudio");
        if (!videoOrAudio && !QNChatFlag(r, "isImage"))
            return QNChatTextMessage(date, received, r.stringValue(QStringLiteral("strMsgText")));
        const QString thumbnail = r.stringValue(QStringLiteral("localMediaItemThumbFilePath"));
        if (isLocalFile(thumbnail))
            return QNChatPictureMessage(date, received, thumbnail);
        const QString media = r.stringValue(QStringLiteral("localMediaItemFilePath"));
        if (!videoOrAudio && isLocalFile(media))
            return QNChatPictureMessage(date, received, media);
        return QNChatPictureMessage(date, received, {}, QNChatPlaceholder(videoOrAudio));
    }
};
}  // namespace

void qnRegisterPane_WhatsApp() {
    QNEraseDataPaneRegistry::add(QStringLiteral("whatsapp"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<WhatsAppPane>(s);
    });
}
