#pragma once

#include "Kestrine/interfaces/QNBackupCleaner.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <mutex>

// A scriptable backup cleaner for tests: answers scripted photo, media and
// record lists, records every call (with the records handed to the deletions)
// and lets a test make delPhotoItems fail. Thread-safe.
class FakeBackupCleaner : public QNBackupCleaner {
public:
    struct Call {
        QString name;
        QString path;        // the path argument, if any
        RecordList records;  // the records handed over, if any
        PhotoItemList photos;
    };

    QList<Call> calls() const;
    QStringList callNames() const;
    bool isCancelled() const;
    QString backupRootDirPath() const;

    void setPhotos(const PhotoItemList& items);
    void setMediaItems(const MediaItemList& items);
    void setDelPhotoItemsAnswer(bool answer);
    // Answer of one of the fourteen searches, by its name ("searchMessage" ...).
    void setSearchResult(const QString& search, const RecordList& records);
    // Makes one deletion ("delSomeNote" ...) or "finishClean" answer false.
    void setFailing(const QString& operation, bool failing = true);
    // Runs at the start of each of the fourteen searches, with its name, on
    // the searching thread and outside the fake's lock (a test may block there).
    void setSearchHook(std::function<void(const QString&)> hook);
    // Every value handed to setIsCancelled, in order.
    QList<bool> cancelHistory() const;

    PhotoItemList searchPhotos(const QString& localPhotosSqlitePath) override;
    MediaItemList searchMediaLibrary(const QString& localMediaLibraryPath) override;
    bool delPhotoItems(const PhotoItemList& items, const QString& photosPath) override;
    void setIsCancelled(bool cancelled) override;
    void updateBackupRootDirPath(const QString& backupDirectory) override;

    RecordList searchMessage() override { return search(QStringLiteral("searchMessage")); }
    RecordList searchCalendar() override { return search(QStringLiteral("searchCalendar")); }
    RecordList searchCallHistory() override { return search(QStringLiteral("searchCallHistory")); }
    RecordList searchSafariCookie() override { return search(QStringLiteral("searchSafariCookie")); }
    RecordList searchSafariCache() override { return search(QStringLiteral("searchSafariCache")); }
    RecordList searchSafariHistory() override { return search(QStringLiteral("searchSafariHistory")); }
    RecordList searchPhotoVideo() override { return search(QStringLiteral("searchPhotoVideo")); }
    RecordList searchNote() override { return search(QStringLiteral("searchNote")); }
    RecordList searchMessageAttach() override { return search(QStringLiteral("searchMessageAttach")); }
    RecordList searchNoteAttach() override { return search(QStringLiteral("searchNoteAttach")); }
    RecordList searchKik() override { return search(QStringLiteral("searchKik")); }
    RecordList searchViber() override { return search(QStringLiteral("searchViber")); }
    RecordList searchLine() override { return search(QStringLiteral("searchLine")); }
    RecordList searchWhatsApp() override { return search(QStringLiteral("searchWhatsApp")); }

    void prepareClean() override { record(QStringLiteral("prepareClean")); }
    bool finishClean() override { return record(QStringLiteral("finishClean")); }

    bool delAllMessage() override { return record(QStringLiteral("delAllMessage")); }
    bool delAllCalendar() override { return record(QStringLiteral("delAllCalendar")); }
    bool delAllCallHistory() override { return record(QStringLiteral("delAllCallHistory")); }
    bool delAllSafariCookie() override { return record(QStringLiteral("delAllSafariCookie")); }
    bool delAllSafariCache() override { return record(QStringLiteral("delAllSafariCache")); }
    bool delAllSafariHistory() override { return record(QStringLiteral("delAllSafariHistory")); }
    bool delAllPhotoVideo() override { return record(QStringLiteral("delAllPhotoVideo")); }
    bool delAllNote() override { return record(QStringLiteral("delAllNote")); }
    bool delAllMessageAttach() override { return record(QStringLiteral("delAllMessageAttach")); }
    bool delAllNoteAttach() override { return record(QStringLiteral("delAllNoteAttach")); }
    bool delAllKik(const RecordList& r) override { return record(QStringLiteral("delAllKik"), r); }
    bool delAllViber() override { return record(QStringLiteral("delAllViber")); }
    bool delAllLine() override { return record(QStringLiteral("delAllLine")); }
    bool delAllWhatsApp(const RecordList& r) override { return record(QStringLiteral("delAllWhatsApp"), r); }

    bool delSomeMessage(const RecordList& r) override { return record(QStringLiteral("delSomeMessage"), r); }
    bool delSomeCalendar(const RecordList& r) override { return record(QStringLiteral("delSomeCalendar"), r); }
    bool delSomeCallHistory(const RecordList& r) override { return record(QStringLiteral("delSomeCallHistory"), r); }
    bool delSomeSafariCookie(const RecordList& r) override { return record(QStringLiteral("delSomeSafariCookie"), r); }
    bool delSomeSafariCache(const RecordList& r) override { return record(QStringLiteral("delSomeSafariCache"), r); }
    bool delSomeSafariHistory(const RecordList& r) override { return record(QStringLiteral("delSomeSafariHistory"), r); }
    bool delSomePhotoVideo(const RecordList& r) override { return record(QStringLiteral("delSomePhotoVideo"), r); }
    bool delSomeNote(const RecordList& r) override { return record(QStringLiteral("delSomeNote"), r); }
    bool delSomeMessageAttach(const RecordList& r) override { return record(QStringLiteral("delSomeMessageAttach"), r); }
    bool delSomeNoteAttach(const RecordList& r) override { return record(QStringLiteral("delSomeNoteAttach"), r); }
    bool delSomeKik(const RecordList& r) override { return record(QStringLiteral("delSomeKik"), r); }
    bool delSomeViber(const RecordList& r) override { return record(QStringLiteral("delSomeViber"), r); }
    bool delSomeLine(const RecordList& r) override { return record(QStringLiteral("delSomeLine"), r); }
    bool delSomeWhatsApp(const RecordList& r) override { return record(QStringLiteral("delSomeWhatsApp"), r); }

private:
    // Records the call; answers false for a name set to fail.
    bool record(const QString& name, const RecordList& records = {});
    RecordList search(const QString& name);

    mutable std::mutex mutex_;
    QList<Call> calls_;
    PhotoItemList photos_;
    MediaItemList media_;
    QMap<QString, RecordList> searches_;
    bool delPhotoItemsAnswer_ = true;
    QStringList failing_;
    bool cancelled_ = false;
    QString backupRoot_;
    std::function<void(const QString&)> searchHook_;
    QList<bool> cancelHistory_;
};
