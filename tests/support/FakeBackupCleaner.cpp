#include "tests/support/FakeBackupCleaner.h"

bool FakeBackupCleaner::record(const QString& name, const RecordList& records) {
    std::lock_guard lock(mutex_);
    calls_.append({name, {}, records, {}});
    return !failing_.contains(name);
}

void FakeBackupCleaner::setFailing(const QString& operation, bool failing) {
    std::lock_guard lock(mutex_);
    failing_.removeAll(operation);
    if (failing)
        failing_.append(operation);
}

QList<FakeBackupCleaner::Call> FakeBackupCleaner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

QStringList FakeBackupCleaner::callNames() const {
    std::lock_guard lock(mutex_);
    QStringList names;
    for (const Call& c : calls_)
        names.append(c.name);
    return names;
}

bool FakeBackupCleaner::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

QString FakeBackupCleaner::backupRootDirPath() const {
    std::lock_guard lock(mutex_);
    return backupRoot_;
}

void FakeBackupCleaner::setPhotos(const PhotoItemList& items) {
    std::lock_guard lock(mutex_);
    photos_ = items;
}

void FakeBackupCleaner::setMediaItems(const MediaItemList& items) {
    std::lock_guard lock(mutex_);
    media_ = items;
}

void FakeBackupCleaner::setDelPhotoItemsAnswer(bool answer) {
    std::lock_guard lock(mutex_);
    delPhotoItemsAnswer_ = answer;
}

void FakeBackupCleaner::setSearchResult(const QString& search, const RecordList& records) {
    std::lock_guard lock(mutex_);
    searches_.insert(search, records);
}

QNBackupCleaner::PhotoItemList FakeBackupCleaner::searchPhotos(const QString& path) {
    std::lock_guard lock(mutex_);
    calls_.append({QStringLiteral("searchPhotos"), path, {}, {}});
    return photos_;
}

QNBackupCleaner::MediaItemList FakeBackupCleaner::searchMediaLibrary(const QString& path) {
    std::lock_guard lock(mutex_);
    calls_.append({QStringLiteral("searchMediaLibrary"), path, {}, {}});
    return media_;
}

bool FakeBackupCleaner::delPhotoItems(const PhotoItemList& items, const QString& photosPath) {
    std::lock_guard lock(mutex_);
    calls_.append({QStringLiteral("delPhotoItems"), photosPath, {}, items});
    return delPhotoItemsAnswer_;
}

void FakeBackupCleaner::setIsCancelled(bool cancelled) {
    std::lock_guard lock(mutex_);
    calls_.append({QStringLiteral("setIsCancelled"), {}, {}, {}});
    cancelled_ = cancelled;
    cancelHistory_.append(cancelled);
}

void FakeBackupCleaner::updateBackupRootDirPath(const QString& backupDirectory) {
    std::lock_guard lock(mutex_);
    calls_.append({QStringLiteral("updateBackupRootDirPath"), backupDirectory, {}, {}});
    backupRoot_ = backupDirectory;
}

void FakeBackupCleaner::setSearchHook(std::function<void(const QString&)> hook) {
    std::lock_guard lock(mutex_);
    searchHook_ = std::move(hook);
}

QList<bool> FakeBackupCleaner::cancelHistory() const {
    std::lock_guard lock(mutex_);
    return cancelHistory_;
}

QNBackupCleaner::RecordList FakeBackupCleaner::search(const QString& name) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = searchHook_;
    }
    if (hook)
        hook(name);
    std::lock_guard lock(mutex_);
    calls_.append({name, {}, {}, {}});
    return searches_.value(name);
}
