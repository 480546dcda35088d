/*
 * Declares the cleaner that searches a device backup and deletes from it through one shared
 * session. The caller sets the backup folder with updateBackupRootDirPath(), which drops the old
 * session, and a new one is made when first needed. A deletion run begins with prepareClean(),
 * which discards edits left in the session and clears the cancel flag. One mutex guards the folder
 * and the session, while the cancel flag stands outside it.
 */
#pragma once

#include "Kestrine/interfaces/QNBackupCleaner.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// Only declared here, so the constructor and destructor are defined in the .cpp file, where the
// type is complete; unique_ptr cannot delete an incomplete type.
class QNBackupSession;

// The backup cleaner over SQLite: the photo-library search and edit
// (QNSqliteBackupCleaner+PhotoLibrary.cpp), the media library (+MediaLibrary.cpp), and the searches
// and deletions of a device backup (QNSqliteBackupCleaner+Backup.cpp). Every
// database is untrusted input (QNSqliteDatabase). Thread-safe.
class QNSqliteBackupCleaner : public QNBackupCleaner {
public:
    QNSqliteBackupCleaner();
    ~QNSqliteBackupCleaner() override;

    PhotoItemList searchPhotos(const QString& localPhotosSqlitePath) override;
    MediaItemList searchMediaLibrary(const QString& localMediaLibraryPath) override;
    bool delPhotoItems(const PhotoItemList& items, const QString& photosPath) override;
    // Takes no lock, so another thread can stop a search that is holding mutex_.
    void setIsCancelled(bool cancelled) override;
    void updateBackupRootDirPath(const QString& backupDirectory) override;
    RecordList searchMessage() override;
    RecordList searchCalendar() override;
    RecordList searchCallHistory() override;
    RecordList searchSafariCookie() override;
    RecordList searchSafariCache() override;
    RecordList searchSafariHistory() override;
    RecordList searchPhotoVideo() override;
    RecordList searchNote() override;
    RecordList searchMessageAttach() override;
    RecordList searchNoteAttach() override;
    RecordList searchKik() override;
    RecordList searchViber() override;
    RecordList searchLine() override;
    RecordList searchWhatsApp() override;
    void prepareClean() override;
    bool finishClean() override;
    bool delAllMessage() override;
    bool delAllCalendar() override;
    bool delAllCallHistory() override;
    bool delAllSafariCookie() override;
    bool delAllSafariCache() override;
    bool delAllSafariHistory() override;
    bool delAllPhotoVideo() override;
    bool delAllNote() override;
    bool delAllMessageAttach() override;
    bool delAllNoteAttach() override;
    bool delAllKik(const RecordList& records) override;
    bool delAllViber() override;
    bool delAllLine() override;
    bool delAllWhatsApp(const RecordList& records) override;
    bool delSomeMessage(const RecordList& records) override;
    bool delSomeCalendar(const RecordList& records) override;
    bool delSomeCallHistory(const RecordList& records) override;
    // An empty list returns true without looking up a cookie store.
    bool delSomeSafariCookie(const RecordList& records) override;
    bool delSomeSafariCache(const RecordList& records) override;
    bool delSomeSafariHistory(const RecordList& records) override;
    bool delSomePhotoVideo(const RecordList& records) override;
    bool delSomeNote(const RecordList& records) override;
    bool delSomeMessageAttach(const RecordList& records) override;
    bool delSomeNoteAttach(const RecordList& records) override;
    bool delSomeKik(const RecordList& records) override;
    bool delSomeViber(const RecordList& records) override;
    bool delSomeLine(const RecordList& records) override;
    bool delSomeWhatsApp(const RecordList& records) override;

    bool isCancelled() const { return cancelled_.load(); }
    QString backupRootDirPath() const;

private:
    // The backup being searched and edited (QNSqliteBackupCleaner+Backup.cpp);
    // made on first use for backupRoot_. Callers hold mutex_.
    QNBackupSession* backupSession();

    // Polled between rows by the history and cache searches. prepareClean() clears it, but
    // updateBackupRootDirPath() leaves it as it is.
    std::atomic<bool> cancelled_{false};
    // Not recursive: a method that holds it must not call another that locks it, such as
    // backupRootDirPath(). Mutable so that const getters can lock.
    mutable std::mutex mutex_;
    QString backupRoot_;
    // Replacing it invalidates pointers obtained from backupSession(), so they must not be kept
    // after mutex_ is released.
    std::unique_ptr<QNBackupSession> session_;
};
