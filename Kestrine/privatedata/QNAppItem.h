#pragma once

#include "Kestrine/interfaces/QNBackupRecord.h"
#include "Kestrine/privatedata/QNAppMsg.h"

#include <QString>

#include <memory>

// One row of a conversation's message list: the message its bubble draws,
// the backup record it stands for (when the pane keeps it) and the name on
// which the bubble hears check changes (when the pane makes one).
class QNAppItem {
public:
    std::shared_ptr<QNAppMsg> mAppMsg;
    std::shared_ptr<QNBackupRecord> representedObject;
    QString appItemCheckedDidChangedNotification;
};

using QNAppItemRef = std::shared_ptr<QNAppItem>;
