#pragma once

#include "Kestrine/review/QNConversationPane.h"

#include <QImage>

// What the Viber, LINE and WhatsApp panes share: a chat item keeps its record
// and gets its message model the first time its row is measured, drawn or
// counted, so rows never reached are never built. Kik and WeChat build their
// models themselves.
class QNLazyChatAppPane : public QNConversationPane {
public:
    using QNConversationPane::QNConversationPane;

protected:
    QNAppItemRef buildItem(const QNBackupRecordRef& record) override;
    void prepareItem(qint64 row, QNAppItem& item) override;
    // The model of one record; never null.
    virtual std::shared_ptr<QNAppMsg> buildModel(const QNBackupRecord& record) = 0;
};

// A record's boolean getter; nil counts as NO.
bool QNChatFlag(const QNBackupRecord& record, const char* getter);

// A text message of one record, no per-message check box. `received` draws
// it on the left.
std::shared_ptr<QNAppMsgText> QNChatTextMessage(const QString& date, bool received, const QString& text);
// A picture message showing `file` (a picture on the computer) or, when that
// is empty, `picture`.
std::shared_ptr<QNAppMsgImg> QNChatPictureMessage(const QString& date, bool received, const QString& file,
                                                  const QImage& picture = {});
// The picture that stands for a video or audio message (`video`) or for a
// picture the pane does not show; null when the resource is missing.
QImage QNChatPlaceholder(bool video);
