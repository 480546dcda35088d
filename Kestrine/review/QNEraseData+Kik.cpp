#include "Kestrine/review/QNChatAppPane.h"

void qnRegisterPane_Kik();

namespace {
// Kik: every message of a conversation is built when it is shown, and built
// again from the record's current content each time its row is measured or
// drawn. An attachment whose content is a picture shows that picture.
class KikPane : public QNConversationPane {
public:
    explicit KikPane(QNEraseData& s) : QNConversationPane(s, QStringLiteral("kik")) {}

    // A message the owner sent has type 2.
    static bool isMessageSent(const QNBackupRecord* r) {
        if (!r)
            return false;
        const QVariant type = r->value(QStringLiteral("numType"));
        return type.isValid() && !type.isNull() && type.toLongLong() == 2;
    }

    static QNAppItemRef buildAppItemFromBackupKik(const QNBackupRecordRef& r) {
        if (!r)
            return nullptr;
        const bool received = !isMessageSent(r.get());
        const QString date = r->stringValue(QStringLiteral("recvTimestamp"));
        auto item = std::make_shared<QNAppItem>();
        if (QNChatFlag(*r, "isVideo") || QNChatFlag(*r, "isImage"))
            item->mAppMsg = QNChatPictureMessage(date, received, {});
        else
            item->mAppMsg = QNChatTextMessage(date, received, r->stringValue(QStringLiteral("body")));
        return item;
    }

    static std::shared_ptr<QNAppMsg> rebuiltModel(const QNBackupRecord& r) {
        const bool received = !isMessageSent(&r);
        const QString date = r.stringValue(QStringLiteral("recvTimestamp"));
        const QVariant content = r.value(QStringLiteral("outDisplayContent"));
        const bool isPicture = content.typeId() == QMetaType::QImage;
        const bool attach = QNChatFlag(r, "isAttach");
        if (attach && isPicture)
            return QNChatPictureMessage(date, received, {}, content.value<QImage>());
        // A picture is never shown as text; an attachment shows only a text.
        QString text;
        if (attach)
            text = content.typeId() == QMetaType::QString ? content.toString() : QString();
        else if (!isPicture && content.isValid())
            text = content.toString();
        return QNChatTextMessage(date, received, text);
    }

protected:
    QNAppItemRef buildItem(const QNBackupRecordRef& record) override { return buildAppItemFromBackupKik(record); }

    // fixAppItem:row: the record is found again by row in the conversation on
    // show; a row whose record cannot be found keeps its model.
    void prepareItem(qint64 row, QNAppItem& item) override {
        const QNConversationGroupRef group = groupAt(shownGroupIndex());
        if (!group || row < 0 || row >= group->data.size() || !group->data.at(row))
            return;
        item.mAppMsg = rebuiltModel(*group->data.at(row));
    }
};
}  // namespace

void qnRegisterPane_Kik() {
    QNEraseDataPaneRegistry::add(QStringLiteral("kik"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<KikPane>(s);
    });
}
