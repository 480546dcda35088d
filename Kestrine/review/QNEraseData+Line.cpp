#include "Kestrine/review/QNChatAppPane.h"

void qnRegisterPane_Line();

namespace {
// LINE: a message with a sender is one the owner received; a picture, a
// video or an audio message is shown by its placeholder.
class LinePane : public QNLazyChatAppPane {
public:
    explicit LinePane(QNEraseData& s) : QNLazyChatAppPane(s, QStringLiteral("line")) {}

protected:
    std::shared_ptr<QNAppMsg> buildModel(const QNBackupRecord& r) override {
        const QVariant sender = r.value(QStringLiteral("numSender"));
        const bool received = sender.isValid() && !sender.isNull();
        const QString date = r.stringValue(QStringLiteral("strDate"));
        const bool videoOrAudio = QNChatFlag(r, "isVideo") || QNChatFlag(r, "isAudio");
        if (videoOrAudio || QNChatFlag(r, "isImage"))
            return QNChatPictureMessage(date, received, {}, QNChatPlaceholder(videoOrAudio));
        return QNChatTextMessage(date, received, r.stringValue(QStringLiteral("strText")));
    }
};
}  // namespace

void qnRegisterPane_Line() {
    QNEraseDataPaneRegistry::add(QStringLiteral("line"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<LinePane>(s);
    });
}
