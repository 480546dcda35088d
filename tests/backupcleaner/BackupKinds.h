#pragma once

#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The fourteen kinds of a backup, each with its search, deletions and store.
struct BackupKind {
    using RecordList = QNBackupCleaner::RecordList;
    using Cleaner = QNSqliteBackupCleaner;

    const char* name;
    std::function<RecordList(Cleaner&)> search;
    std::function<bool(Cleaner&, const RecordList&)> delSome;
    std::function<bool(Cleaner&, const RecordList&)> delAll;
    // The getter whose text the deleted record must take out of the store's bytes.
    const char* textGetter;
    const char* domain;
    const char* path;
    // Where the store lies in the other layouts (QNDemoPrivateData::Options::
    // otherLayouts); null when those leave this kind as it is.
    const char* otherDomain = nullptr;
    const char* otherPath = nullptr;
    // This entry reads a backup made with the other layouts.
    bool otherLayouts = false;
};

const QList<BackupKind>& backupKinds();
// The kinds the other layouts change, with their stores where those put them.
QList<BackupKind> otherLayoutKinds();

// A device leaves this kind's store out of an unencrypted backup: it keeps
// call and browser history for encrypted ones only, and no cache at all.
bool leftOutOfDeviceBackups(const BackupKind& kind);

// The text of a getter as stored (bytes for the call history's numbers).
QByteArray textBytes(const QNBackupRecord& r, const char* getter);
// A record's identity: its store and key (and a cookie's content).
QString identity(const QNBackupRecord& r);
// Every file the records point at.
QStringList filesOf(const QNBackupCleaner::RecordList& records);
