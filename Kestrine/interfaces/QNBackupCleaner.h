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

    // Before the first deletion step of a run (also clears the cancel flag).
    virtual void prepareClean() = 0;
    // After the last one: writes the edited stores back into the backup and
    // updates its manifest; false when the backup could not be brought up to date.
    virtual bool finishClean() = 0;

    // Every deletion answers whether it succeeded; false leaves that store as it was.

    virtual bool delAllMessage() = 0;
    virtual bool delAllCalendar() = 0;
    virtual bool delAllCallHistory() = 0;
    virtual bool delAllSafariCookie() = 0;
    virtual bool delAllSafariCache() = 0;
    virtual bool delAllSafariHistory() = 0;
    virtual bool delAllPhotoVideo() = 0;
    virtual bool delAllNote() = 0;
    virtual bool delAllMessageAttach() = 0;
    virtual bool delAllNoteAttach() = 0;
    virtual bool delAllKik(const RecordList& records) = 0;
    virtual bool delAllViber() = 0;
    virtual bool delAllLine() = 0;
    virtual bool delAllWhatsApp(const RecordList& records) = 0;

    virtual bool delSomeMessage(const RecordList& records) = 0;
    virtual bool delSomeCalendar(const RecordList& records) = 0;
    virtual bool delSomeCallHistory(const RecordList& records) = 0;
    virtual bool delSomeSafariCookie(const RecordList& records) = 0;
    virtual bool delSomeSafariCache(const RecordList& records) = 0;
    virtual bool delSomeSafariHistory(const RecordList& records) = 0;
    virtual bool delSomePhotoVideo(const RecordList& records) = 0;
    virtual bool delSomeNote(const RecordList& records) = 0;
    virtual bool delSomeMessageAttach(const RecordList& records) = 0;
    virtual bool delSomeNoteAttach(const RecordList& records) = 0;
    virtual bool delSomeKik(const RecordList& records) = 0;
    virtual bool delSomeViber(const RecordList& records) = 0;
    virtual bool delSomeLine(const RecordList& records) = 0;
    virtual bool delSomeWhatsApp(const RecordList& records) = 0;
};
