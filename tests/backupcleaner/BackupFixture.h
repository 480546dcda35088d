#pragma once

#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "tools/QNDemoPrivateData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// While it lives, finishClean cannot write the new manifest beside the backup
// at `root` (a folder stands where its copy goes): the write-back fails.
class ScopedWriteBackFailure {
public:
    explicit ScopedWriteBackFailure(const QString& root);
    ~ScopedWriteBackFailure();
    ScopedWriteBackFailure(const ScopedWriteBackFailure&) = delete;
    ScopedWriteBackFailure& operator=(const ScopedWriteBackFailure&) = delete;
};

// A backup folder made from the real store layouts, and a cleaner on it.
class BackupFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Writes the domains (markers on every text), lets `edit` change them, then
    // makes the backup and points a fresh cleaner at it.
    void makeBackup(const QNDemoPrivateData::Options& options = markedOptions());
    static QNDemoPrivateData::Options markedOptions();
    void writeDomains(const QNDemoPrivateData::Options& options);

    QString domainPath(const QString& domain, const QString& relativePath) const;
    // The stored file of an entry in the backup (by its computed fileID).
    QString storedPath(const QString& domain, const QString& relativePath) const;
    QByteArray storedBytes(const QString& domain, const QString& relativePath) const;
    // Every file under the backup folder with its content, to compare before and after.
    QMap<QString, QByteArray> snapshot() const;

    // Runs SQL on a store of the domains folder before the backup is made.
    void editDomainStore(const QString& domain, const QString& relativePath, const QStringList& sql);

    QTemporaryDir tmp_;
    QString domains_;
    QString backup_;
    std::unique_ptr<QNSqliteBackupCleaner> cleaner_;
};

// The lines of the shared list of hostile names, escapes decoded.
QStringList hostileNames();
