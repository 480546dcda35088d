#pragma once

#include "Kestrine/interfaces/QNBackupRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// The private-data data source: what the searches of one backup found, by
// kind. The backup-and-search sheet fills it, the review sheet and its panes
// read it and remove erased records from it. Records, groups and lists are
// shared by reference; nothing here copies a record. A list that is null is an
// absent kind; an empty list counts as absent too.

using QNBackupRecordRef = std::shared_ptr<QNBackupRecord>;
using QNBackupRecordList = QList<QNBackupRecordRef>;
using QNBackupRecordListRef = std::shared_ptr<QNBackupRecordList>;

// One conversation (messages, Kik, Viber, LINE, WhatsApp).
struct QNConversationGroup {
    QNBackupRecordList data;         // "data": its records in search order, never empty
    QString date;                    // "date": null when absent
    QString chat_identifier;         // "chat_identifier": null when absent
    std::atomic<bool> isSelected{true};  // "isSelected": the panes change it, the erase worker reads it
};
using QNConversationGroupRef = std::shared_ptr<QNConversationGroup>;
using QNConversationGroupList = QList<QNConversationGroupRef>;
using QNConversationGroupListRef = std::shared_ptr<QNConversationGroupList>;

// The items of one day (photos and videos, message and note attachments).
// The selection lives in the items.
struct QNDateGroup {
    QString title;            // "title": the date word
    QNBackupRecordList data;  // "data": the items of that date in search order
};
using QNDateGroupRef = std::shared_ptr<QNDateGroup>;
using QNDateGroupList = QList<QNDateGroupRef>;
using QNDateGroupListRef = std::shared_ptr<QNDateGroupList>;

// How a kind is held.
enum class QNBackupDataShape { Conversations, DateGroups, Records };

struct QNBackupDatas {
    // Conversation groups.
    QNConversationGroupListRef msg;
    QNConversationGroupListRef kik;
    QNConversationGroupListRef viber;
    QNConversationGroupListRef line;
    QNConversationGroupListRef whatsapp;
    // Date groups. "msgAtt" is an empty list when messages were found and no
    // message attachment.
    QNDateGroupListRef pveo;
    QNDateGroupListRef msgAtt;
    QNDateGroupListRef ntAtt;
    // Records as the search returned them.
    QNBackupRecordListRef cal_rmder;
    QNBackupRecordListRef chis;
    QNBackupRecordListRef scook;
    QNBackupRecordListRef cach;
    QNBackupRecordListRef shis;
    QNBackupRecordListRef nt;
    // "wechat" has a review row but no search: it is never set.
    QNConversationGroupListRef wechat;
    // How many records each search returned, by kind key (only kinds whose
    // search ran). A kind's records that joined no group are counted here.
    QHash<QString, qint64> searchedCounts;

    // The kind keys in search order, then "wechat".
    static const QStringList& keys() {
        static const QStringList k{QStringLiteral("msg"),   QStringLiteral("msgAtt"),   QStringLiteral("cal_rmder"),
                                   QStringLiteral("chis"),  QStringLiteral("scook"),    QStringLiteral("cach"),
                                   QStringLiteral("shis"),  QStringLiteral("pveo"),     QStringLiteral("nt"),
                                   QStringLiteral("ntAtt"), QStringLiteral("kik"),      QStringLiteral("viber"),
                                   QStringLiteral("line"),  QStringLiteral("whatsapp"), QStringLiteral("wechat")};
        return k;
    }

    static std::optional<QNBackupDataShape> shapeOf(const QString& key) {
        static const QStringList conversations{QStringLiteral("msg"), QStringLiteral("kik"), QStringLiteral("viber"),
                                               QStringLiteral("line"), QStringLiteral("whatsapp"),
                                               QStringLiteral("wechat")};
        static const QStringList dates{QStringLiteral("pveo"), QStringLiteral("msgAtt"), QStringLiteral("ntAtt")};
        if (conversations.contains(key))
            return QNBackupDataShape::Conversations;
        if (dates.contains(key))
            return QNBackupDataShape::DateGroups;
        if (keys().contains(key))
            return QNBackupDataShape::Records;
        return std::nullopt;
    }

    // The slot of a kind by key; nullptr for an unknown key or another shape.
    QNConversationGroupListRef* conversationsSlot(const QString& key) {
        if (key == QLatin1String("msg")) return &msg;
        if (key == QLatin1String("kik")) return &kik;
        if (key == QLatin1String("viber")) return &viber;
        if (key == QLatin1String("line")) return &line;
        if (key == QLatin1String("whatsapp")) return &whatsapp;
        if (key == QLatin1String("wechat")) return &wechat;
        return nullptr;
    }
    QNDateGroupListRef* dateGroupsSlot(const QString& key) {
        if (key == QLatin1String("pveo")) return &pveo;
        if (key == QLatin1String("msgAtt")) return &msgAtt;
        if (key == QLatin1String("ntAtt")) return &ntAtt;
        return nullptr;
    }
    QNBackupRecordListRef* recordsSlot(const QString& key) {
        if (key == QLatin1String("cal_rmder")) return &cal_rmder;
        if (key == QLatin1String("chis")) return &chis;
        if (key == QLatin1String("scook")) return &scook;
        if (key == QLatin1String("cach")) return &cach;
        if (key == QLatin1String("shis")) return &shis;
        if (key == QLatin1String("nt")) return &nt;
        return nullptr;
    }

    // Read access by key (null: absent, unknown or another shape).
    QNConversationGroupListRef conversations(const QString& key) const {
        auto* self = const_cast<QNBackupDatas*>(this);
        auto* slot = self->conversationsSlot(key);
        return slot ? *slot : nullptr;
    }
    QNDateGroupListRef dateGroups(const QString& key) const {
        auto* slot = const_cast<QNBackupDatas*>(this)->dateGroupsSlot(key);
        return slot ? *slot : nullptr;
    }
    QNBackupRecordListRef records(const QString& key) const {
        auto* slot = const_cast<QNBackupDatas*>(this)->recordsSlot(key);
        return slot ? *slot : nullptr;
    }

    // Whether the kind is set (possibly to an empty list).
    bool contains(const QString& key) const {
        return conversations(key) || dateGroups(key) || records(key);
    }
    // Whether the kind holds at least one group or record.
    bool hasData(const QString& key) const {
        if (auto c = conversations(key)) return !c->isEmpty();
        if (auto d = dateGroups(key)) return !d->isEmpty();
        if (auto r = records(key)) return !r->isEmpty();
        return false;
    }
    // The keys that are set, in the order of keys().
    QStringList presentKeys() const {
        QStringList present;
        for (const QString& key : keys())
            if (contains(key))
                present << key;
        return present;
    }
    // Empties every kind.
    void clear() { *this = QNBackupDatas(); }
};

using QNBackupDatasRef = std::shared_ptr<QNBackupDatas>;
