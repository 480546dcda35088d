#pragma once

#include "Kestrine/interfaces/QNBackupRecord.h"
#include "Kestrine/interfaces/QNMediaItem.h"
#include "Kestrine/interfaces/QNPhotoItem.h"

#include <QList>
#include <QString>

#include <memory>

// The backup-cleaner framework as Kestrine calls it: reads and edits local
// copies of the device's databases and the databases of a device backup.
// One shared object from defaultBackupCleaner() at each use (nullptr: the step
// is skipped); called from workers. An empty list answers "nil or empty".
class QNBackupCleaner {
public:
    using PhotoItemList = QList<std::shared_ptr<QNPhotoItem>>;
    using MediaItemList = QList<std::shared_ptr<QNMediaItem>>;
    using RecordList = QList<std::shared_ptr<QNBackupRecord>>;

    virtual ~QNBackupCleaner() = default;

    // Thread-safe; nullptr is allowed and is the default.
    static std::shared_ptr<QNBackupCleaner> defaultBackupCleaner();
    static void setDefaultBackupCleaner(std::shared_ptr<QNBackupCleaner> cleaner);

    // Local copy of "/PhotoData/Photos.sqlite" → its photos and videos.
    virtual PhotoItemList searchPhotos(const QString& localPhotosSqlitePath) = 0;
    // Local copy of "/iTunes_Control/iTunes/MediaLibrary.sqlitedb" → its media files.
    virtual MediaItemList searchMediaLibrary(const QString& localMediaLibraryPath) = 0;
    // Removes the given items from the local photo database; true when it was edited.
    virtual bool delPhotoItems(const PhotoItemList& items, const QString& photosPath) = 0;

    virtual void setIsCancelled(bool cancelled) = 0;
    // The backup directory the following searches and deletions work on.
    virtual void updateBackupRootDirPath(const QString& backupDirectory) = 0;

    // The fourteen searches of a backup.
    virtual RecordList searchMessage() = 0;
    virtual RecordList searchCalendar() = 0;
    virtual RecordList searchCallHistory() = 0;
    virtual RecordList searchSafariCookie() = 0;
    virtual RecordList searchSafariCache() = 0;
    virtual RecordList searchSafariHistory() = 0;
    virtual RecordList searchPhotoVideo() = 0;
    virtual RecordList searchNote() = 0;
    virtual RecordList searchMessageAttach() = 0;
    virtual RecordList searchNoteAttach() = 0;
    virtual RecordList searchKik() = 0;
    virtual RecordList searchViber() = 0;
    virtual RecordList searchLine() = 0;
    virtual RecordList searchWhatsApp() = 0;

    // Before the first and after the last deletion step of a run.
    virtual void prepareClean() = 0;
    virtual void finishClean() = 0;

    virtual void delAllMessage() = 0;
    virtual void delAllCalendar() = 0;
    virtual void delAllCallHistory() = 0;
    virtual void delAllSafariCookie() = 0;
    virtual void delAllSafariCache() = 0;
    virtual void delAllSafariHistory() = 0;
    virtual void delAllPhotoVideo() = 0;
    virtual void delAllNote() = 0;
    virtual void delAllMessageAttach() = 0;
    virtual void delAllNoteAttach() = 0;
    virtual void delAllKik(const RecordList& records) = 0;
    virtual void delAllViber() = 0;
    virtual void delAllLine() = 0;
    virtual void delAllWhatsApp(const RecordList& records) = 0;

    virtual void delSomeMessage(const RecordList& records) = 0;
    virtual void delSomeCalendar(const RecordList& records) = 0;
    virtual void delSomeCallHistory(const RecordList& records) = 0;
    virtual void delSomeSafariCookie(const RecordList& records) = 0;
    virtual void delSomeSafariCache(const RecordList& records) = 0;
    virtual void delSomeSafariHistory(const RecordList& records) = 0;
    virtual void delSomePhotoVideo(const RecordList& records) = 0;
    virtual void delSomeNote(const RecordList& records) = 0;
    virtual void delSomeMessageAttach(const RecordList& records) = 0;
    virtual void delSomeNoteAttach(const RecordList& records) = 0;
    virtual void delSomeKik(const RecordList& records) = 0;
    virtual void delSomeViber(const RecordList& records) = 0;
    virtual void delSomeLine(const RecordList& records) = 0;
    virtual void delSomeWhatsApp(const RecordList& records) = 0;
};
