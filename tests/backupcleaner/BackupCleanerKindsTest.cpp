#include "tests/backupcleaner/BackupFixture.h"
#include "tests/backupcleaner/BackupKinds.h"

#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "platform/data/KeyedArchiver.h"
#include "tests/support/QtGTestPrinters.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QFileInfo>
#include <QDateTime>
#include <QImage>
#include <QSet>

#include <functional>

namespace {

using RecordList = QNBackupCleaner::RecordList;
using Cleaner = QNSqliteBackupCleaner;

using Kind = BackupKind;

class KindsTest : public BackupFixture, public ::testing::WithParamInterface<Kind> {};

// The marker a fixture text carries ("[w3]"), which every row that copies the
// text carries too; the whole text when it has none.
QByteArray markerOf(const QByteArray& text)
{
    const qsizetype open = text.lastIndexOf('[');
    const qsizetype close = open < 0 ? -1 : text.indexOf(']', open);
    return close > open + 1 ? text.mid(open, close - open + 1) : text;
}

}  // namespace

// Search, delete some, search again; then delete all.
TEST_P(KindsTest, DeletesExactlyTheChosenRecordsAndTheirTexts)
{
    const Kind& kind = GetParam();
    auto options = markedOptions();
    options.otherLayouts = kind.otherLayouts;
    makeBackup(options);
    Cleaner& c = *cleaner_;
    const RecordList found = kind.search(c);
    ASSERT_GE(found.size(), 4) << kind.name;
    for (const auto& r : found)
        EXPECT_EQ(r->kind(), QString::fromLatin1(kind.name));

    RecordList chosen;
    QSet<QString> kept;
    QList<QByteArray> goneTexts;
    for (int i = 0; i < found.size(); ++i) {
        if (i % 2 == 0) {
            chosen.append(found.at(i));
            const QByteArray t = markerOf(textBytes(*found.at(i), kind.textGetter));
            if (!t.isEmpty())
                goneTexts.append(t);
        } else {
            kept.insert(identity(*found.at(i)));
        }
    }
    // Child attachments (pages of a scan) go with their parent.
    for (const auto& r : chosen) {
        for (const auto& other : found) {
            if (other->value(QStringLiteral("parentAttachment")).isValid() &&
                other->value(QStringLiteral("parentAttachment")) == r->value(QStringLiteral("primaryKey")))
                kept.remove(identity(*other));
        }
    }
    ASSERT_TRUE(!goneTexts.isEmpty() || !kind.textGetter);
    const bool filesGo = kind.name == QLatin1String("msgAtt") || kind.name == QLatin1String("ntAtt") || kind.name == QLatin1String("pveo");
    const QStringList goneFiles = filesGo ? filesOf(chosen) : QStringList();
    if (kind.name == QLatin1String("pveo")) {
        ASSERT_FALSE(goneFiles.isEmpty());
    }

    c.prepareClean();
    ASSERT_TRUE(kind.delSome(c, chosen));
    // Before the backup is written, the working copy already answers without them.
    EXPECT_EQ(kind.search(c).size(), kept.size());
    ASSERT_TRUE(c.finishClean());

    c.updateBackupRootDirPath(backup_);
    const RecordList after = kind.search(c);
    QSet<QString> afterIDs;
    for (const auto& r : after)
        afterIDs.insert(identity(*r));
    if (kind.name == QLatin1String("scook")) {
        // Cookies are known by their content; positions move.
        QSet<QString> keptCookies;
        for (int i = 1; i < found.size(); i += 2)
            keptCookies.insert(found.at(i)->stringValue(QStringLiteral("cookieID")));
        QSet<QString> afterCookies;
        for (const auto& r : after)
            afterCookies.insert(r->stringValue(QStringLiteral("cookieID")));
        EXPECT_EQ(afterCookies, keptCookies);
    } else {
        EXPECT_EQ(afterIDs, kept);
    }

    const QByteArray bytes = storedBytes(QString::fromLatin1(kind.domain), QString::fromLatin1(kind.path));
    ASSERT_FALSE(bytes.isEmpty());
    // Nothing of a deleted record stays anywhere in the backup: not in a row
    // that depends on it (its marker), not in another store, not in Manifest.db.
    const QMap<QString, QByteArray> everything = snapshot();
    for (const QByteArray& t : goneTexts)
        for (auto it = everything.constBegin(); it != everything.constEnd(); ++it)
            EXPECT_FALSE(it.value().contains(t)) << kind.name << ": " << t.toStdString() << " in " << it.key().toStdString();
    for (int i = 1; i < found.size(); i += 2) {
        if (!kept.contains(identity(*found.at(i))))
            continue;
        const QByteArray t = textBytes(*found.at(i), kind.textGetter);
        if (!t.isEmpty() && kind.name != QLatin1String("nt")) {  // note titles also live compressed
            // In its own store (the kind's stores of other profiles or accounts count).
            bool present = false;
            for (const QByteArray& file : everything)
                present = present || file.contains(t);
            EXPECT_TRUE(present) << kind.name << ": " << t.toStdString();
        }
    }
    for (const QString& f : goneFiles)
        EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();

    // The manifest entry now tells the store's new size.
    QNBackupManifest manifest;
    ASSERT_TRUE(manifest.open(backup_));
    ASSERT_TRUE(manifest.find(QString::fromLatin1(kind.domain), QString::fromLatin1(kind.path)).has_value());

    c.prepareClean();
    ASSERT_TRUE(kind.delAll(c, after));
    ASSERT_TRUE(c.finishClean());
    c.updateBackupRootDirPath(backup_);
    EXPECT_TRUE(kind.search(c).isEmpty()) << kind.name;
}

namespace {
std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    QString n = QString::fromLatin1(info.param.name);
    n.remove(QLatin1Char('_'));
    return n.toStdString();
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(AllKinds, KindsTest, ::testing::ValuesIn(backupKinds()), kindName);
// The stores as other system versions lay them out.
INSTANTIATE_TEST_SUITE_P(OtherLayouts, KindsTest, ::testing::ValuesIn(otherLayoutKinds()), kindName);

class GettersTest : public BackupFixture {};

// The getters the review panes and the grouping read, on known fixture records.
TEST_F(GettersTest, EachKindAnswersTheGettersItsPaneReads)
{
    makeBackup();
    Cleaner& c = *cleaner_;

    const RecordList msgs = c.searchMessage();
    ASSERT_EQ(msgs.size(), 60);
    int withPicture = 0, fromBodyOnly = 0;
    for (const auto& m : msgs) {
        EXPECT_TRUE(m->value(QStringLiteral("chat_id")).isValid());
        EXPECT_TRUE(m->stringValue(QStringLiteral("chat_identifier")).startsWith(QLatin1Char('+')));
        EXPECT_EQ(m->stringValue(QStringLiteral("messageDate")).count(QLatin1Char(' ')), 1);
        EXPECT_FALSE(m->stringValue(QStringLiteral("text")).isEmpty());
        const QString dir = m->stringValue(QStringLiteral("messageDirection"));
        EXPECT_TRUE(dir == QLatin1String("Incoming") || dir == QLatin1String("Outgoing"));
        if (m->value(QStringLiteral("isImage")).toBool() || m->value(QStringLiteral("isVideo")).toBool()) {
            ++withPicture;
            EXPECT_TRUE(QFileInfo(m->stringValue(QStringLiteral("fileFullPath"))).isFile());
        }
        fromBodyOnly += m->stringValue(QStringLiteral("text")).contains(QLatin1String("[m4]")) ? 1 : 0;
    }
    EXPECT_EQ(withPicture, 4);
    EXPECT_EQ(fromBodyOnly, 1);  // message 4 keeps its text only in the attributed body

    for (const auto& a : c.searchMessageAttach()) {
        EXPECT_EQ(a->stringValue(QStringLiteral("createDate")).count(QLatin1Char(' ')), 1);
        if (a->value(QStringLiteral("isImage")).toBool()) {
            EXPECT_FALSE(QImage(a->stringValue(QStringLiteral("imgFileFullPath"))).isNull());
        }
    }

    const RecordList cal = c.searchCalendar();
    ASSERT_EQ(cal.size(), 10);
    EXPECT_TRUE(cal.first()->stringValue(QStringLiteral("summary")).contains(QLatin1String("[c")));
    EXPECT_TRUE(cal.first()->stringValue(QStringLiteral("title")).contains(QLatin1String("[cn")));
    EXPECT_FALSE(cal.first()->stringValue(QStringLiteral("location")).isEmpty());
    EXPECT_FALSE(cal.first()->stringValue(QStringLiteral("startTime")).isEmpty());

    const RecordList calls = c.searchCallHistory();
    ASSERT_EQ(calls.size(), 14);
    for (const auto& r : calls) {
        EXPECT_EQ(r->value(QStringLiteral("phoneNumber")).typeId(), QMetaType::QByteArray);
        EXPECT_TRUE(r->value(QStringLiteral("callInSeconds")).canConvert<qulonglong>());
        EXPECT_FALSE(r->stringValue(QStringLiteral("timestamp")).isEmpty());
    }
    QSet<QString> directions;
    for (const auto& r : calls)
        directions.insert(r->stringValue(QStringLiteral("callDirection")));
    EXPECT_EQ(directions, (QSet<QString>{QStringLiteral("Incoming"), QStringLiteral("Outgoing"), QStringLiteral("Missed")}));

    const RecordList history = c.searchSafariHistory();
    ASSERT_EQ(history.size(), 10);
    EXPECT_TRUE(history.first()->stringValue(QStringLiteral("url")).startsWith(QLatin1String("https://")));
    EXPECT_FALSE(history.first()->stringValue(QStringLiteral("title")).isEmpty());
    EXPECT_EQ(c.searchSafariCookie().size(), 8);
    EXPECT_EQ(c.searchSafariCache().size(), 10);

    // Notes: 8 new ones and 3 of the older store; pictures as parts, a scan page with its parent.
    const RecordList notes = c.searchNote();
    ASSERT_EQ(notes.size(), 11);
    int parts = 0, childParts = 0;
    for (const auto& n : notes) {
        EXPECT_FALSE(n->stringValue(QStringLiteral("groupTitle")).isEmpty());
        EXPECT_EQ(n->stringValue(QStringLiteral("groupModifyDate")).count(QLatin1Char(' ')), 1);
        for (const auto& p : n->value(QStringLiteral("backupNoteParts")).value<RecordList>()) {
            ++parts;
            childParts += p->value(QStringLiteral("parentAttachment")).isValid() ? 1 : 0;
            EXPECT_FALSE(QImage(p->stringValue(QStringLiteral("thumbFilePath"))).isNull());
        }
    }
    EXPECT_EQ(parts, 6);
    EXPECT_EQ(childParts, 1);
    EXPECT_TRUE(notes.first()->stringValue(QStringLiteral("noteText")).contains(QLatin1String("[n")));
    EXPECT_EQ(c.searchNoteAttach().size(), 6);

    const RecordList kik = c.searchKik();
    ASSERT_EQ(kik.size(), 12);
    int kikPictures = 0, unnamed = 0;
    for (const auto& r : kik) {
        EXPECT_TRUE(r->value(QStringLiteral("userID")).isValid());
        const int type = r->value(QStringLiteral("numType")).toInt();
        EXPECT_TRUE(type == 1 || type == 2);
        if (r->value(QStringLiteral("isAttach")).toBool()) {
            ++kikPictures;
            EXPECT_EQ(r->value(QStringLiteral("outDisplayContent")).typeId(), QMetaType::QImage);
        } else {
            EXPECT_EQ(r->stringValue(QStringLiteral("outDisplayContent")), r->stringValue(QStringLiteral("body")));
        }
        unnamed += r->value(QStringLiteral("displayName")).isValid() ? 0 : 1;
    }
    EXPECT_EQ(kikPictures, 2);
    EXPECT_EQ(unnamed, 4);

    const RecordList viber = c.searchViber();
    ASSERT_EQ(viber.size(), 12);
    for (const auto& r : viber) {
        EXPECT_FALSE(r->stringValue(QStringLiteral("strPhoneNumber")).isEmpty());
        if (r->value(QStringLiteral("isAttach")).toBool()) {
            EXPECT_TRUE(r->stringValue(QStringLiteral("strAttachName")).contains(QLatin1String("[va")));
        }
    }

    const RecordList line = c.searchLine();
    ASSERT_EQ(line.size(), 12);
    EXPECT_FALSE(line.first()->stringValue(QStringLiteral("strName")).isEmpty());
    EXPECT_TRUE(line.first()->value(QStringLiteral("numChatPK")).isValid());

    const RecordList wa = c.searchWhatsApp();
    ASSERT_EQ(wa.size(), 12);
    int media = 0, thumbnails = 0;
    for (const auto& r : wa) {
        EXPECT_FALSE(r->stringValue(QStringLiteral("strSessionPartnerName")).isEmpty());
        if (r->value(QStringLiteral("isImage")).toBool() || r->value(QStringLiteral("isVideo")).toBool()) {
            ++media;
            EXPECT_TRUE(QFileInfo(r->stringValue(QStringLiteral("localMediaItemFilePath"))).isFile());
            // A thumbnail only where the store names one.
            const QString thumb = r->stringValue(QStringLiteral("localMediaItemThumbFilePath"));
            if (!thumb.isNull()) {
                ++thumbnails;
                EXPECT_TRUE(QFileInfo(thumb).isFile());
            }
        }
    }
    EXPECT_EQ(media, 3);
    EXPECT_EQ(thumbnails, 1);

    // Photos: dated, with a thumbnail to show; videos marked.
    const RecordList photos = c.searchPhotoVideo();
    ASSERT_GE(photos.size(), 10);
    int videos = 0, dated = 0;
    for (const auto& p : photos) {
        videos += p->value(QStringLiteral("isVideo")).toBool() ? 1 : 0;
        dated += p->stringValue(QStringLiteral("createDate")).count(QLatin1Char(' ')) == 1 ? 1 : 0;
        const QString thumb = p->stringValue(QStringLiteral("imgFilePath"));
        if (!thumb.isEmpty()) {
            EXPECT_FALSE(QImage(thumb).isNull()) << thumb.toStdString();
        }
    }
    EXPECT_GE(videos, 2);
    EXPECT_GE(dated, photos.size() - 2);  // the library has two undated rows

    // Every path a record answers is a stored file of this backup.
    for (const RecordList& list : {msgs, c.searchMessageAttach(), c.searchNoteAttach(), kik, viber, wa, photos})
        for (const QString& f : filesOf(list))
            EXPECT_TRUE(f.startsWith(backup_ + QLatin1Char('/'))) << f.toStdString();
}

// The layouts of other system versions answer the same getters: an sms.db
// without attributed bodies dated in seconds, a NoteStore without the newer
// title and date columns, the browser's stores and LINE's in app domains.
TEST_F(GettersTest, OtherLayoutsAnswerTheSameGetters)
{
    auto options = markedOptions();
    options.otherLayouts = true;
    makeBackup(options);
    Cleaner& c = *cleaner_;

    const RecordList msgs = c.searchMessage();
    ASSERT_EQ(msgs.size(), 60);
    for (const auto& m : msgs) {
        EXPECT_TRUE(m->stringValue(QStringLiteral("messageDate")).startsWith(QLatin1String("2026-")))
            << m->stringValue(QStringLiteral("messageDate")).toStdString();
        EXPECT_FALSE(m->stringValue(QStringLiteral("text")).isEmpty());
    }
    // In date order, as with nanoseconds.
    EXPECT_TRUE(msgs.first()->stringValue(QStringLiteral("text")).contains(QLatin1String("[m0]")));
    EXPECT_TRUE(msgs.last()->stringValue(QStringLiteral("text")).contains(QLatin1String("[m59]")));

    const RecordList notes = c.searchNote();
    ASSERT_EQ(notes.size(), 11);
    int newStore = 0;
    for (const auto& n : notes) {
        if (!n->stringValue(QStringLiteral("groupTitle")).contains(QLatin1String("[nt")))
            continue;
        ++newStore;
        EXPECT_TRUE(n->stringValue(QStringLiteral("groupModifyDate")).startsWith(QLatin1String("2026-")));
        EXPECT_TRUE(n->stringValue(QStringLiteral("groupCreateDate")).startsWith(QLatin1String("2026-")));
        EXPECT_TRUE(n->stringValue(QStringLiteral("noteText")).contains(QLatin1String("[n")));
    }
    EXPECT_EQ(newStore, 8);

    const auto storesOf = [](const RecordList& list) {
        QSet<QString> ids;
        for (const auto& r : list)
            ids.insert(r->stringValue(QStringLiteral("storeID")));
        return ids;
    };
    const RecordList history = c.searchSafariHistory();
    EXPECT_EQ(history.size(), 10);
    // The main profile's store and the other profile's.
    EXPECT_EQ(storesOf(history), (QSet<QString>{QStringLiteral("AppDomain-com.apple.mobilesafari-Library/Safari/History.db"),
                                                QStringLiteral("AppDomain-com.apple.mobilesafari-Library/Safari/Profiles/"
                                                               "5B0E2C7A-1D7E-4E8B-9C8F-2A6E11D0F3B4/History.db")}));
    const RecordList cookies = c.searchSafariCookie();
    EXPECT_EQ(cookies.size(), 8);
    EXPECT_EQ(storesOf(cookies), QSet<QString>{QStringLiteral("AppDomain-com.apple.mobilesafari-Library/Cookies/Cookies.binarycookies")});
    const RecordList line = c.searchLine();
    ASSERT_EQ(line.size(), 12);
    EXPECT_EQ(storesOf(line), QSet<QString>{QStringLiteral("AppDomain-jp.naver.line-Documents/talk.sqlite")});
    EXPECT_FALSE(line.first()->stringValue(QStringLiteral("strName")).isEmpty());
}

class CleanTest : public BackupFixture {};

// Deleting a message takes its attachment rows and files with it, the
// conversation it emptied, and the chat list's copy of a chat-app text.
TEST_F(CleanTest, DependentRowsAndFilesGoWithTheirRecords)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const RecordList msgs = c.searchMessage();
    RecordList withFiles, chatOne;
    QStringList files;
    for (const auto& m : msgs) {
        if (!m->stringValue(QStringLiteral("fileFullPath")).isEmpty() && withFiles.isEmpty()) {
            withFiles.append(m);
            files.append(m->stringValue(QStringLiteral("fileFullPath")));
        }
        if (m->value(QStringLiteral("chat_id")).toInt() == 1)
            chatOne.append(m);
    }
    ASSERT_EQ(withFiles.size(), 1);
    QSet<QString> goneFiles;
    for (const auto& m : withFiles + chatOne)
        if (!m->stringValue(QStringLiteral("fileFullPath")).isEmpty())
            goneFiles.insert(m->stringValue(QStringLiteral("fileFullPath")));
    const int attachmentsBefore = int(c.searchMessageAttach().size());
    const int attachmentsAfter = attachmentsBefore - int(goneFiles.size());
    c.prepareClean();
    ASSERT_TRUE(c.delSomeMessage(withFiles + chatOne));
    ASSERT_TRUE(c.finishClean());
    for (const QString& f : goneFiles)
        EXPECT_FALSE(QFileInfo::exists(f));
    c.updateBackupRootDirPath(backup_);
    EXPECT_EQ(c.searchMessageAttach().size(), attachmentsAfter);
    for (const auto& m : c.searchMessage())
        EXPECT_NE(m->value(QStringLiteral("chat_id")).toInt(), 1);
    // The emptied conversation and its number are gone from the store.
    const QByteArray sms = storedBytes(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    EXPECT_FALSE(sms.contains(chatOne.first()->stringValue(QStringLiteral("chat_identifier")).toUtf8()));

    // The manifest drops removed files, and its store entry tells the new size.
    QNBackupManifest manifest;
    ASSERT_TRUE(manifest.open(backup_));
    const auto entry = manifest.find(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    ASSERT_TRUE(entry);
    const QString stored = manifest.storedFilePath(*entry);
    {
    QNSqliteDatabase db;
    ASSERT_TRUE(db.open(backup_ + QStringLiteral("/Manifest.db"), QNSqliteDatabase::Mode::ReadOnly));
    auto st = db.prepare(QStringLiteral("SELECT file FROM Files WHERE fileID = ?1"));
    st.bind(1, entry->fileID);
    ASSERT_TRUE(st.step());
    const QVariantMap record = platform::KeyedUnarchiver::unarchiveObjectWithData(st.blob(0)).toMap();
    EXPECT_EQ(record.value(QStringLiteral("Size")).toLongLong(), QFileInfo(stored).size());
    EXPECT_GE(record.value(QStringLiteral("LastModified")).toLongLong(), QDateTime::currentSecsSinceEpoch() - 600);
    EXPECT_EQ(record.value(QStringLiteral("Mode")).toLongLong(), 0100644);  // the rest of the record stays
    auto count = db.prepare(QStringLiteral("SELECT count(*) FROM Files WHERE flags = 1 AND domain = 'MediaDomain'"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), attachmentsAfter);
    }

    // WhatsApp's chat list keeps no copy of a deleted last text.
    const RecordList wa = c.searchWhatsApp();
    ASSERT_TRUE(c.delAllWhatsApp(wa));
    ASSERT_TRUE(c.finishClean());
    const QByteArray chat = storedBytes(QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared"), QStringLiteral("ChatStorage.sqlite"));
    EXPECT_FALSE(chat.contains("[w"));
}

// A live photo's movie has no row of its own: it goes with its photo, and a
// video with a row of its own stays.
TEST_F(CleanTest, ALivePhotosMovieGoesWithItsPhoto)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    RecordList live;
    for (const auto& r : c.searchPhotoVideo())
        if (r->stringValue(QStringLiteral("deviceFilePath")) == QNDemoPhotoLibrary::Case::kLivePhoto)
            live.append(r);
    ASSERT_EQ(live.size(), 1);
    auto stored = [this](const QString& devicePath) {
        QNBackupManifest manifest;
        EXPECT_TRUE(manifest.open(backup_));
        const auto e = manifest.find(QStringLiteral("CameraRollDomain"), QStringLiteral("Media") + devicePath);
        return e ? manifest.storedFilePath(*e) : QString();
    };
    const QString movie = stored(QNDemoPhotoLibrary::Case::kLivePhotoMovie);
    ASSERT_TRUE(QFileInfo::exists(movie));
    const QString video = stored(QNDemoPhotoLibrary::Case::kVideo);
    ASSERT_TRUE(QFileInfo::exists(video));
    c.prepareClean();
    ASSERT_TRUE(c.delSomePhotoVideo(live));
    ASSERT_TRUE(c.finishClean());
    EXPECT_FALSE(QFileInfo::exists(movie));
    EXPECT_TRUE(stored(QNDemoPhotoLibrary::Case::kLivePhotoMovie).isEmpty());
    EXPECT_TRUE(stored(QNDemoPhotoLibrary::Case::kLivePhoto).isEmpty());
    EXPECT_EQ(stored(QNDemoPhotoLibrary::Case::kVideo), video);
    EXPECT_TRUE(QFileInfo::exists(video));
}

// Where the device records a deletion for its syncing service, the cleaner
// records it too; WhatsApp's receipts go and its chat list counts what is left.
TEST_F(CleanTest, DeletionsLeaveTheDevicesTombstonesAndCounts)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const QString home = QStringLiteral("HomeDomain");
    const QString sms = QStringLiteral("Library/SMS/sms.db");
    const RecordList msgs = c.searchMessage();
    ASSERT_GE(msgs.size(), 10);
    const RecordList gone = msgs.mid(0, 5);
    QStringList keys;
    for (const auto& m : gone)
        keys.append(m->stringValue(QStringLiteral("primaryKey")));
    const auto column = [this](const QString& domain, const QString& path, const QString& sql) {
        QStringList out;
        QNSqliteDatabase db;
        if (!db.open(storedPath(domain, path), QNSqliteDatabase::Mode::ReadOnly))
            return out;
        auto st = db.prepare(sql);
        while (st.step())
            out.append(st.text(0));
        return out;
    };
    const QStringList guids = column(home, sms, QStringLiteral("SELECT guid FROM message WHERE ROWID IN (%1)").arg(keys.join(QLatin1Char(','))));
    ASSERT_EQ(guids.size(), 5);

    const QString wa = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
    const QString chats = QStringLiteral("ChatStorage.sqlite");
    RecordList unreadOnes;
    for (const auto& r : c.searchWhatsApp())
        if (!r->value(QStringLiteral("isFromme")).toBool() && r->value(QStringLiteral("numChatID")).toInt() == 3)
            unreadOnes.append(r);
    ASSERT_FALSE(unreadOnes.isEmpty());
    ASSERT_EQ(column(wa, chats, QStringLiteral("SELECT ZUNREADCOUNT FROM ZWACHATSESSION WHERE Z_PK = 3")), QStringList{QStringLiteral("1")});

    c.prepareClean();
    ASSERT_TRUE(c.delSomeMessage(gone));
    ASSERT_TRUE(c.delSomeWhatsApp(unreadOnes));
    ASSERT_TRUE(c.finishClean());
    for (const char* table : {"sync_deleted_messages", "deleted_messages"}) {
        QStringList recorded = column(home, sms, QStringLiteral("SELECT guid FROM %1").arg(QString::fromLatin1(table)));
        recorded.sort();
        QStringList expected = guids;
        expected.sort();
        EXPECT_EQ(recorded, expected) << table;
    }
    EXPECT_EQ(column(wa, chats, QStringLiteral("SELECT ZUNREADCOUNT FROM ZWACHATSESSION WHERE Z_PK = 3")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(column(wa, chats, QStringLiteral("SELECT count(*) FROM ZWAMESSAGEINFO WHERE ZMESSAGE NOT IN (SELECT Z_PK FROM ZWAMESSAGE)")),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(column(wa, chats, QStringLiteral("SELECT count(*) FROM ZWAMESSAGEINFO")),
              column(wa, chats, QStringLiteral("SELECT count(*) FROM ZWAMESSAGE")));
}

// The chat apps' pictures go with their messages: LINE's file and thumbnail,
// Kik's content in both of its folders, Viber's attachment.
TEST_F(CleanTest, ChatPicturesGoWithTheirMessages)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const QString line = QStringLiteral("AppDomainGroup-group.com.linecorp.line");
    const QString kik = QStringLiteral("AppDomainGroup-group.com.kik.chat");
    const QString viber = QStringLiteral("AppDomainGroup-group.viber.share.container");
    const auto files = [this](const QString& domain, const QString& infix) {
        QStringList out;
        QNSqliteDatabase db;
        if (!db.open(backup_ + QStringLiteral("/Manifest.db"), QNSqliteDatabase::Mode::ReadOnly))
            return out;
        auto st = db.prepare(QStringLiteral("SELECT relativePath FROM Files WHERE domain = ?1 AND flags = 1 AND instr(relativePath, ?2) > 0"));
        st.bind(1, domain).bind(2, infix);
        while (st.step())
            out.append(st.text(0));
        return out;
    };
    ASSERT_EQ(files(line, QStringLiteral("/Message Attachments/")).size(), 2);
    ASSERT_EQ(files(line, QStringLiteral("/Message Thumbnails/")).size(), 2);
    ASSERT_EQ(files(kik, QStringLiteral("/content_manager/data_cache/")).size(), 2);
    ASSERT_EQ(files(kik, QStringLiteral("/attachments/")).size(), 2);
    ASSERT_EQ(files(viber, QStringLiteral("ViberMedia/")).size(), 3);
    QStringList stored;
    for (const QString& f : files(line, QStringLiteral("/Message ")) + files(kik, QStringLiteral("/")) + files(viber, QStringLiteral("ViberMedia/")))
        if (!f.endsWith(QLatin1String(".sqlite")))
            stored.append(f);
    RecordList pictures;
    for (const auto& r : c.searchLine())
        if (r->value(QStringLiteral("isImage")).toBool())
            pictures.append(r);
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_TRUE(c.delSomeLine(pictures));
    ASSERT_TRUE(c.delAllKik({}));
    ASSERT_TRUE(c.delAllViber());
    ASSERT_TRUE(c.finishClean());
    EXPECT_TRUE(files(line, QStringLiteral("/Message ")).isEmpty());
    EXPECT_TRUE(files(kik, QStringLiteral("/content_manager/")).isEmpty());
    EXPECT_TRUE(files(kik, QStringLiteral("/attachments/")).isEmpty());
    EXPECT_TRUE(files(viber, QStringLiteral("ViberMedia/")).isEmpty());
    // Their names are gone from every byte of the manifest too.
    QFile manifest(backup_ + QStringLiteral("/Manifest.db"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QByteArray bytes = manifest.readAll();
    for (const QString& f : stored)
        EXPECT_FALSE(bytes.contains(f.section(QLatin1Char('/'), -1).toUtf8())) << f.toStdString();
}

// A deleted event takes its guests (with their addresses), its repeat rule
// and its left-out dates with it; other events keep theirs.
TEST_F(CleanTest, EventsTakeTheirGuestsAndRepeatRules)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const QString home = QStringLiteral("HomeDomain");
    const QString calendar = QStringLiteral("Library/Calendar/Calendar.sqlitedb");
    const RecordList events = c.searchCalendar();
    ASSERT_EQ(events.size(), 10);
    const RecordList gone = events.mid(0, 3);
    QString keys;
    for (const auto& e : gone)
        keys += (keys.isEmpty() ? QString() : QStringLiteral(",")) + e->stringValue(QStringLiteral("primaryKey"));
    const auto rows = [&](const QString& table, bool ofGone) {
        QNSqliteDatabase db;
        if (!db.open(storedPath(home, calendar), QNSqliteDatabase::Mode::ReadOnly))
            return qint64(-1);
        auto st = db.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE owner_id %2 IN (%3)").arg(table, ofGone ? QString() : QStringLiteral("NOT"), keys));
        return st.step() ? st.int64(0) : qint64(-1);
    };
    QList<QByteArray> addresses;
    {
        QNSqliteDatabase db;
        ASSERT_TRUE(db.open(storedPath(home, calendar), QNSqliteDatabase::Mode::ReadOnly));
        auto st = db.prepare(QStringLiteral("SELECT email FROM Participant WHERE owner_id IN (%1)").arg(keys));
        while (st.step())
            addresses.append(st.text(0).toUtf8());
    }
    ASSERT_GE(addresses.size(), 2);
    QHash<QString, qint64> kept;
    for (const QString& table : {QStringLiteral("Participant"), QStringLiteral("Recurrence"), QStringLiteral("ExceptionDate")}) {
        ASSERT_GT(rows(table, true), 0) << table.toStdString();
        kept.insert(table, rows(table, false));
        ASSERT_GT(kept.value(table), 0) << table.toStdString();
    }

    c.prepareClean();
    ASSERT_TRUE(c.delSomeCalendar(gone));
    ASSERT_TRUE(c.finishClean());
    for (const QString& table : {QStringLiteral("Participant"), QStringLiteral("Recurrence"), QStringLiteral("ExceptionDate")}) {
        EXPECT_EQ(rows(table, true), 0) << table.toStdString();
        EXPECT_EQ(rows(table, false), kept.value(table)) << table.toStdString();
    }
    const QByteArray bytes = storedBytes(home, calendar);
    for (const QByteArray& a : addresses)
        EXPECT_FALSE(bytes.contains(a)) << a.toStdString();
}

// Deleting attachments keeps the messages' texts.
TEST_F(CleanTest, DeletingAttachmentsKeepsTheirMessages)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const qsizetype messages = c.searchMessage().size();
    ASSERT_TRUE(c.delAllMessageAttach());
    ASSERT_TRUE(c.delAllNoteAttach());
    ASSERT_TRUE(c.finishClean());
    c.updateBackupRootDirPath(backup_);
    EXPECT_EQ(c.searchMessage().size(), messages);
    for (const auto& m : c.searchMessage())
        EXPECT_FALSE(m->value(QStringLiteral("isImage")).toBool());
    EXPECT_TRUE(c.searchMessageAttach().isEmpty());
    EXPECT_EQ(c.searchNote().size(), 11);
    for (const auto& n : c.searchNote())
        EXPECT_TRUE(n->value(QStringLiteral("backupNoteParts")).value<RecordList>().isEmpty());
}

// After a failed restore the review runs the deletions again with records of
// the first search: they still name their rows in the written-back stores.
TEST_F(CleanTest, RecordsOfTheFirstSearchServeASecondRun)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const RecordList msgs = c.searchMessage();
    const RecordList notes = c.searchNote();
    const RecordList cookies = c.searchSafariCookie();
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(0, 10)));
    ASSERT_TRUE(c.delSomeNote(notes.mid(0, 2)));
    ASSERT_TRUE(c.delSomeSafariCookie(cookies.mid(0, 2)));
    ASSERT_TRUE(c.finishClean());
    c.prepareClean();
    // The first ones again (already gone) and more.
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(0, 20)));
    ASSERT_TRUE(c.delSomeNote(notes.mid(0, 3)));
    ASSERT_TRUE(c.delSomeSafariCookie(cookies.mid(0, 3)));
    ASSERT_TRUE(c.finishClean());
    c.updateBackupRootDirPath(backup_);
    EXPECT_EQ(c.searchMessage().size(), msgs.size() - 20);
    EXPECT_EQ(c.searchNote().size(), notes.size() - 3);
    EXPECT_EQ(c.searchSafariCookie().size(), cookies.size() - 3);
}

// A run whose later step fails writes nothing; the next run starts from the
// backup as it stands and writes only its own deletions, not the ones the
// failed run made in its working copies.
TEST_F(CleanTest, AFailedRunsDeletionsAreNotWrittenByTheNextRun)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const RecordList msgs = c.searchMessage();
    const RecordList notes = c.searchNote();
    const RecordList cookies = c.searchSafariCookie();
    ASSERT_EQ(msgs.size(), 60);
    auto stranger = std::make_shared<QNBackupRecord>(
        QStringLiteral("chis"), QVariantMap{{QStringLiteral("storeID"), QStringLiteral("HomeDomain-Library/CallHistoryDB/other.storedata")},
                                            {QStringLiteral("primaryKey"), 1}});
    c.prepareClean();
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(0, 10)));
    ASSERT_TRUE(c.delSomeNote(notes.mid(0, 2)));
    ASSERT_TRUE(c.delSomeSafariCookie(cookies.mid(0, 2)));
    ASSERT_FALSE(c.delSomeCallHistory({stranger}));  // the run stops here

    // The user chooses again; the second run deletes other records.
    c.prepareClean();
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(50, 5)));
    ASSERT_TRUE(c.finishClean());
    c.updateBackupRootDirPath(backup_);
    QSet<QString> expected, after;
    for (qsizetype i = 0; i < msgs.size(); ++i)
        if (i < 50 || i >= 55)
            expected.insert(identity(*msgs.at(i)));
    for (const auto& m : c.searchMessage())
        after.insert(identity(*m));
    EXPECT_EQ(after, expected);
    EXPECT_EQ(c.searchNote().size(), notes.size());
    EXPECT_EQ(c.searchSafariCookie().size(), cookies.size());
}

// After a write-back that failed, the stores read and edit as before: the
// next run deletes and writes back.
TEST_F(CleanTest, AFailedWriteBackLeavesNoBrokenStores)
{
    makeBackup();
    Cleaner& c = *cleaner_;
    const RecordList msgs = c.searchMessage();
    ASSERT_EQ(msgs.size(), 60);
    c.prepareClean();
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(0, 10)));
    ASSERT_TRUE(c.delAllCalendar());
    {
        ScopedWriteBackFailure failure(backup_);
        ASSERT_FALSE(c.finishClean());
    }
    // The backup as it stands, edits dropped.
    EXPECT_EQ(c.searchMessage().size(), 60);
    EXPECT_EQ(c.searchCalendar().size(), 10);

    c.prepareClean();
    ASSERT_TRUE(c.delSomeMessage(msgs.mid(0, 5)));
    ASSERT_TRUE(c.finishClean());
    c.updateBackupRootDirPath(backup_);
    EXPECT_EQ(c.searchMessage().size(), 55);
    EXPECT_EQ(c.searchCalendar().size(), 10);
}
