#include "tests/backupcleaner/BackupKinds.h"

namespace {

using Cleaner = QNSqliteBackupCleaner;
using RecordList = QNBackupCleaner::RecordList;

}  // namespace

const QList<BackupKind>& backupKinds()
{
    static const QList<BackupKind> kinds = {
        {"msg", &Cleaner::searchMessage, &Cleaner::delSomeMessage, [](Cleaner& c, const RecordList&) { return c.delAllMessage(); },
         "text", "HomeDomain", "Library/SMS/sms.db", "HomeDomain", "Library/SMS/sms.db"},
        {"msgAtt", &Cleaner::searchMessageAttach, &Cleaner::delSomeMessageAttach,
         [](Cleaner& c, const RecordList&) { return c.delAllMessageAttach(); }, "fileName", "HomeDomain", "Library/SMS/sms.db"},
        {"cal_rmder", &Cleaner::searchCalendar, &Cleaner::delSomeCalendar, [](Cleaner& c, const RecordList&) { return c.delAllCalendar(); },
         "summary", "HomeDomain", "Library/Calendar/Calendar.sqlitedb"},
        {"chis", &Cleaner::searchCallHistory, &Cleaner::delSomeCallHistory,
         [](Cleaner& c, const RecordList&) { return c.delAllCallHistory(); }, "phoneNumber", "HomeDomain",
         "Library/CallHistoryDB/CallHistory.storedata"},
        {"scook", &Cleaner::searchSafariCookie, &Cleaner::delSomeSafariCookie,
         [](Cleaner& c, const RecordList&) { return c.delAllSafariCookie(); }, "value", "HomeDomain", "Library/Cookies/Cookies.binarycookies",
         "AppDomain-com.apple.mobilesafari", "Library/Cookies/Cookies.binarycookies"},
        {"cach", &Cleaner::searchSafariCache, &Cleaner::delSomeSafariCache, [](Cleaner& c, const RecordList&) { return c.delAllSafariCache(); },
         "url", "HomeDomain", "Library/Caches/com.apple.mobilesafari/Cache.db"},
        {"shis", &Cleaner::searchSafariHistory, &Cleaner::delSomeSafariHistory,
         [](Cleaner& c, const RecordList&) { return c.delAllSafariHistory(); }, "title", "HomeDomain", "Library/Safari/History.db",
         "AppDomain-com.apple.mobilesafari", "Library/Safari/History.db"},
        {"pveo", &Cleaner::searchPhotoVideo, &Cleaner::delSomePhotoVideo, [](Cleaner& c, const RecordList&) { return c.delAllPhotoVideo(); },
         nullptr, "CameraRollDomain", "Media/PhotoData/Photos.sqlite"},
        {"nt", &Cleaner::searchNote, &Cleaner::delSomeNote, [](Cleaner& c, const RecordList&) { return c.delAllNote(); }, "groupTitle",
         "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"},
        {"ntAtt", &Cleaner::searchNoteAttach, &Cleaner::delSomeNoteAttach, [](Cleaner& c, const RecordList&) { return c.delAllNoteAttach(); },
         "title", "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"},
        {"kik", &Cleaner::searchKik, &Cleaner::delSomeKik, &Cleaner::delAllKik, "body", "AppDomainGroup-group.com.kik.chat",
         "cores/private/2f6c1d8e0b9a4c7d8e5f3a2b1c0d9e8f/kik.sqlite", "AppDomain-com.kik.chat", "Documents/kik.sqlite"},
        {"viber", &Cleaner::searchViber, &Cleaner::delSomeViber, [](Cleaner& c, const RecordList&) { return c.delAllViber(); }, "strMsgText",
         "AppDomainGroup-group.viber.share.container", "com.viber/database/Contacts.data", "AppDomain-com.viber", "Documents/Contacts.data"},
        {"line", &Cleaner::searchLine, &Cleaner::delSomeLine, [](Cleaner& c, const RecordList&) { return c.delAllLine(); }, "strText",
         "AppDomainGroup-group.com.linecorp.line", "Library/Application Support/PrivateStore/P_u4f1c2a/Messages/Line.sqlite",
         "AppDomain-jp.naver.line", "Documents/talk.sqlite"},
        {"whatsapp", &Cleaner::searchWhatsApp, &Cleaner::delSomeWhatsApp, &Cleaner::delAllWhatsApp, "strMsgText",
         "AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite"},
    };
    return kinds;
}

QList<BackupKind> otherLayoutKinds()
{
    QList<BackupKind> out;
    for (BackupKind k : backupKinds()) {
        if (!k.otherDomain)
            continue;
        k.domain = k.otherDomain;
        k.path = k.otherPath;
        k.otherLayouts = true;
        out.append(k);
    }
    return out;
}

bool leftOutOfDeviceBackups(const BackupKind& kind)
{
    const QLatin1String name(kind.name);
    return name == QLatin1String("chis") || name == QLatin1String("shis") || name == QLatin1String("cach");
}

QByteArray textBytes(const QNBackupRecord& r, const char* getter)
{
    if (!getter)
        return {};
    const QVariant v = r.value(QString::fromLatin1(getter));
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

QString identity(const QNBackupRecord& r)
{
    return r.stringValue(QStringLiteral("storeID")) + QLatin1Char('#') + r.stringValue(QStringLiteral("primaryKey")) +
           r.stringValue(QStringLiteral("cookieID"));
}

QStringList filesOf(const QNBackupCleaner::RecordList& records)
{
    QStringList out;
    for (const auto& r : records)
        for (const char* g : {"fileFullPath", "imgFileFullPath", "imgFilePath", "thumbFilePath", "localMediaItemFilePath", "localMediaItemThumbFilePath"})
            if (!r->stringValue(QString::fromLatin1(g)).isEmpty())
                out.append(r->stringValue(QString::fromLatin1(g)));
    return out;
}
