#include "tests/backupcleaner/BackupFixture.h"
#include "tests/backupcleaner/BackupKinds.h"

#include "tests/support/QtGTestPrinters.h"

namespace {

using RecordList = QNBackupCleaner::RecordList;

// A store as another version of the system or the app keeps it: without
// columns or tables the kind can do without, or without one it needs.
struct StoreVersion {
    const char* name;
    const char* kind;
    const char* domain;
    const char* path;
    QStringList sql;
    // The kind still answers every record (else: nothing, the store lacks what it needs).
    bool answers = true;
};

const BackupKind& kindNamed(const char* name)
{
    for (const BackupKind& k : backupKinds())
        if (qstrcmp(k.name, name) == 0)
            return k;
    return backupKinds().first();
}

const char* const kSms = "Library/SMS/sms.db";
const char* const kCalendar = "Library/Calendar/Calendar.sqlitedb";
const char* const kReminders = "Library/Reminders/Container_v1/Stores/Data-6E1C4F0A-3B2D-4C5E-8F7A-9D0B1C2E3F40.sqlite";
const char* const kCalls = "Library/CallHistoryDB/CallHistory.storedata";
const char* const kNotes = "NoteStore.sqlite";
const char* const kNotesDomain = "AppDomainGroup-group.com.apple.notes";
const char* const kWhatsApp = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";

QList<StoreVersion> storeVersions()
{
    const auto drop = [](const char* table, std::initializer_list<const char*> columns) {
        QStringList out;
        for (const char* c : columns)
            out << QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(QString::fromLatin1(table), QString::fromLatin1(c));
        return out;
    };
    return {
        {"messagesBeforeRecentlyDeleted", "msg", "HomeDomain", kSms,
         QStringList{QStringLiteral("DROP TABLE chat_recoverable_message_join"), QStringLiteral("DROP TABLE recoverable_message_part"),
                     QStringLiteral("DROP TABLE sync_deleted_messages"), QStringLiteral("DROP TABLE deleted_messages")} +
             drop("attachment", {"mime_type", "uti"})},
        {"messagesWithoutDates", "msg", "HomeDomain", kSms, QStringList{QStringLiteral("DROP INDEX message_idx_handle")} + drop("message", {"date"}),
         false},
        {"attachmentsWithoutSizes", "msgAtt", "HomeDomain", kSms, drop("attachment", {"total_bytes", "created_date", "transfer_name"})},
        {"eventsWithoutGuestsOrFiles", "cal_rmder", "HomeDomain", kCalendar,
         QStringList{QStringLiteral("DROP TABLE Identity"), QStringLiteral("DROP TABLE Attachment"), QStringLiteral("DROP TABLE AttachmentFile"),
                     QStringLiteral("DROP TABLE Location")} +
             drop("CalendarItem", {"description", "end_date"})},
        {"remindersWithoutLists", "cal_rmder", "HomeDomain", kReminders,
         QStringList{QStringLiteral("DROP TABLE ZREMCDBASELIST"), QStringLiteral("DROP TABLE ZREMCDOBJECT")} + drop("ZREMCDREMINDER", {"ZNOTES"})},
        {"callsWithoutHandles", "chis", "HomeDomain", kCalls,
         QStringList{QStringLiteral("DROP TABLE ZHANDLE"), QStringLiteral("DROP TABLE Z_2REMOTEPARTICIPANTHANDLES")} +
             drop("ZCALLRECORD", {"ZNAME", "ZSERVICE_PROVIDER"})},
        {"callsOnlyInHandles", "chis", "HomeDomain", kCalls, drop("ZCALLRECORD", {"ZADDRESS"})},
        {"callsWithoutDates", "chis", "HomeDomain", kCalls, drop("ZCALLRECORD", {"ZDATE"}), false},
        {"historyWithoutTombstones", "shis", "HomeDomain", "Library/Safari/History.db",
         QStringList{QStringLiteral("DROP TABLE history_tombstones")} + drop("history_visits", {"title"})},
        {"notesWithoutGenerationsOrSnippets", "nt", kNotesDomain, kNotes,
         drop("ZICCLOUDSYNCINGOBJECT", {"ZSNIPPET", "ZGENERATION", "ZGENERATION1", "ZMARKEDFORDELETION", "ZPARENTATTACHMENT"})},
        {"noteAttachmentsWithoutTitles", "ntAtt", kNotesDomain, kNotes, drop("ZICCLOUDSYNCINGOBJECT", {"ZTITLE", "ZGENERATION1"})},
        {"notesWithoutBodies", "nt", kNotesDomain, kNotes, QStringList{QStringLiteral("DROP TABLE ZICNOTEDATA")}, false},
        {"whatsAppWithoutPreviewsOrReceipts", "whatsapp", kWhatsApp, "ChatStorage.sqlite",
         QStringList{QStringLiteral("DROP TABLE ZWAMESSAGEDATAITEM"), QStringLiteral("DROP TABLE ZWAMESSAGEINFO")} +
             drop("ZWAMEDIAITEM", {"ZXMPPTHUMBPATH", "ZTITLE"}) + drop("ZWACHATSESSION", {"ZUNREADCOUNT", "ZLASTMESSAGETEXT"}) +
             drop("ZWAMESSAGE", {"ZMEDIAITEM", "ZMESSAGEINFO"})},
        {"kikWithoutAttachmentsOrUsers", "kik", "AppDomainGroup-group.com.kik.chat", "cores/private/2f6c1d8e0b9a4c7d8e5f3a2b1c0d9e8f/kik.sqlite",
         QStringList{QStringLiteral("DROP TABLE ZKIKATTACHMENT"), QStringLiteral("DROP TABLE ZKIKUSER"), QStringLiteral("DROP TABLE ZKIKCHAT")} +
             drop("ZKIKMESSAGE", {"ZRECEIVEDTIMESTAMP"})},
        {"viberWithoutPlacesOrCalls", "viber", "AppDomainGroup-group.viber.share.container", "com.viber/database/Contacts.data",
         QStringList{QStringLiteral("DROP TABLE ZVIBERLOCATION"), QStringLiteral("DROP TABLE ZRECENT"), QStringLiteral("DROP TABLE ZPHONENUMBER")} +
             drop("ZCONVERSATION", {"ZINTERLOCUTOR"})},
        {"lineWithoutUsersOrIDs", "line", "AppDomainGroup-group.com.linecorp.line",
         "Library/Application Support/PrivateStore/P_u4f1c2a/Messages/Line.sqlite",
         QStringList{QStringLiteral("DROP TABLE ZUSER")} + drop("ZMESSAGE", {"ZID", "ZCONTENTTYPE"})},
        {"lineWithoutTimes", "line", "AppDomainGroup-group.com.linecorp.line", "Library/Application Support/PrivateStore/P_u4f1c2a/Messages/Line.sqlite",
         drop("ZMESSAGE", {"ZTIMESTAMP"}), false},
        {"whatsAppWithoutSessions", "whatsapp", kWhatsApp, "ChatStorage.sqlite", QStringList{QStringLiteral("DROP TABLE ZWACHATSESSION")}, false},
    };
}

class StoreVersionsTest : public BackupFixture, public ::testing::WithParamInterface<StoreVersion> {};

}  // namespace

// Queries follow the store's own schema: a version without what the kind can
// do without answers every record and deletes them; one without what it needs
// answers nothing.
TEST_P(StoreVersionsTest, AnswersFromWhatTheStoreHas)
{
    const StoreVersion& version = GetParam();
    const BackupKind& kind = kindNamed(version.kind);
    makeBackup();
    const qsizetype before = kind.search(*cleaner_).size();
    ASSERT_GE(before, 4);

    editDomainStore(QString::fromLatin1(version.domain), QString::fromLatin1(version.path), version.sql);
    makeBackup();
    const RecordList found = kind.search(*cleaner_);
    const QString store = QString::fromLatin1(version.domain) + QLatin1Char('-') + QString::fromLatin1(version.path);
    if (!version.answers) {
        for (const auto& r : found)
            EXPECT_NE(r->stringValue(QStringLiteral("storeID")), store);
        return;
    }
    ASSERT_EQ(found.size(), before);
    const RecordList gone = found.mid(0, 2);
    ASSERT_TRUE(kind.delSome(*cleaner_, gone));
    ASSERT_TRUE(cleaner_->finishClean());
    cleaner_->updateBackupRootDirPath(backup_);
    QSet<QString> after;
    for (const auto& r : kind.search(*cleaner_))
        after.insert(identity(*r));
    EXPECT_EQ(after.size(), before - 2);
    for (const auto& r : gone)
        EXPECT_FALSE(after.contains(identity(*r)));
}

INSTANTIATE_TEST_SUITE_P(Versions, StoreVersionsTest, ::testing::ValuesIn(storeVersions()),
                         [](const ::testing::TestParamInfo<StoreVersion>& info) { return std::string(info.param.name); });
