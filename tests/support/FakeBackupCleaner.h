#pragma once

#include "Kestrine/interfaces/QNBackupCleaner.h"

#include <QMap>
#include <QStringList>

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
    void finishClean() override { record(QStringLiteral("finishClean")); }

    void delAllMessage() override { record(QStringLiteral("delAllMessage")); }
    void delAllCalendar() override { record(QStringLiteral("delAllCalendar")); }
    void delAllCallHistory() override { record(QStringLiteral("delAllCallHistory")); }
    void delAllSafariCookie() override { record(QStringLiteral("delAllSafariCookie")); }
    void delAllSafariCache() override { record(QStringLiteral("delAllSafariCache")); }
    void delAllSafariHistory() override { record(QStringLiteral("delAllSafariHistory")); }
    void delAllPhotoVideo() override { record(QStringLiteral("delAllPhotoVideo")); }
    void delAllNote() override { record(QStringLiteral("delAllNote")); }
    void delAllMessageAttach() override { record(QStringLiteral("delAllMessageAttach")); }
    void delAllNoteAttach() override { record(QStringLiteral("delAllNoteAttach")); }
    void delAllKik(const RecordList& r) override { record(QStringLiteral("delAllKik"), r); }
    void delAllViber() override { record(QStringLiteral("delAllViber")); }
    void delAllLine() override { record(QStringLiteral("delAllLine")); }
    void delAllWhatsApp(const RecordList& r) override { record(QStringLiteral("delAllWhatsApp"), r); }

    void delSomeMessage(const RecordList& r) override { record(QStringLiteral("delSomeMessage"), r); }
    void delSomeCalendar(const RecordList& r) override { record(QStringLiteral("delSomeCalendar"), r); }
    void delSomeCallHistory(const RecordList& r) override { record(QStringLiteral("delSomeCallHistory"), r); }
    void delSomeSafariCookie(const RecordList& r) override { record(QStringLiteral("delSomeSafariCookie"), r); }
    void delSomeSafariCache(const RecordList& r) override { record(QStringLiteral("delSomeSafariCache"), r); }
    void delSomeSafariHistory(const RecordList& r) override { record(QStringLiteral("delSomeSafariHistory"), r); }
    void delSomePhotoVideo(const RecordList& r) override { record(QStringLiteral("delSomePhotoVideo"), r); }
    void delSomeNote(const RecordList& r) override { record(QStringLiteral("delSomeNote"), r); }
    void delSomeMessageAttach(const RecordList& r) override { record(QStringLiteral("delSomeMessageAttach"), r); }
    void delSomeNoteAttach(const RecordList& r) override { record(QStringLiteral("delSomeNoteAttach"), r); }
    void delSomeKik(const RecordList& r) override { record(QStringLiteral("delSomeKik"), r); }
    void delSomeViber(const RecordList& r) override { record(QStringLiteral("delSomeViber"), r); }
    void delSomeLine(const RecordList& r) override { record(QStringLiteral("delSomeLine"), r); }
    void delSomeWhatsApp(const RecordList& r) override { record(QStringLiteral("delSomeWhatsApp"), r); }

private:
    void record(const QString& name, const RecordList& records = {});
    RecordList search(const QString& name);

    mutable std::mutex mutex_;
    QList<Call> calls_;
    PhotoItemList photos_;
    MediaItemList media_;
    QMap<QString, RecordList> searches_;
    bool delPhotoItemsAnswer_ = true;
    bool cancelled_ = false;
    QString backupRoot_;
};
