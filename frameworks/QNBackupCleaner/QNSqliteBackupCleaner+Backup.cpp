#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

// Not built yet: the searches and deletions of a device backup.

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchMessage()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchCalendar()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchCallHistory()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchSafariCookie()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchSafariCache()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchSafariHistory()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchPhotoVideo()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchNote()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchMessageAttach()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchNoteAttach()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchKik()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchViber()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchLine()
{
    return {};
}

QNSqliteBackupCleaner::RecordList QNSqliteBackupCleaner::searchWhatsApp()
{
    return {};
}

bool QNSqliteBackupCleaner::delAllMessage()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllCalendar()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllCallHistory()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllSafariCookie()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllSafariCache()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllSafariHistory()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllPhotoVideo()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllNote()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllMessageAttach()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllNoteAttach()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllKik(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delAllViber()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllLine()
{
    return false;
}

bool QNSqliteBackupCleaner::delAllWhatsApp(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeMessage(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeCalendar(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeCallHistory(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeSafariCookie(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeSafariCache(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeSafariHistory(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomePhotoVideo(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeNote(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeMessageAttach(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeNoteAttach(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeKik(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeViber(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeLine(const RecordList& /*records*/)
{
    return false;
}

bool QNSqliteBackupCleaner::delSomeWhatsApp(const RecordList& /*records*/)
{
    return false;
}

