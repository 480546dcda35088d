#include "tests/backupcleaner/BackupFixture.h"

#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "frameworks/QNBackupCleaner/QNBackupSession.h"

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "tools/QNBackupFolderWriter.h"
#include "tools/QNDemoPhotoLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

void BackupFixture::SetUp()
{
    ASSERT_TRUE(tmp_.isValid());
    domains_ = tmp_.filePath(QStringLiteral("domains"));
    backup_ = tmp_.filePath(QStringLiteral("backup/0000-TESTDEVICE"));
}

QNDemoPrivateData::Options BackupFixture::markedOptions()
{
    QNDemoPrivateData::Options o;
    o.messages = 60;
    o.conversations = 4;
    o.markTexts = true;
    return o;
}

void BackupFixture::writeDomains(const QNDemoPrivateData::Options& options)
{
    QString error;
    ASSERT_TRUE(QNDemoPrivateData::writeDomains(domains_, options, &error)) << error.toStdString();
    // The camera roll as a device keeps it: its library has rows only in its -wal.
    ASSERT_TRUE(QNDemoPhotoLibrary::write(domains_ + QStringLiteral("/CameraRollDomain/Media"), QNDemoPhotoLibrary::kDefaultPhotoCount, &error))
        << error.toStdString();
}

void BackupFixture::makeBackup(const QNDemoPrivateData::Options& options)
{
    QString error;
    if (!QDir(domains_).exists()) {
        writeDomains(options);
        if (HasFatalFailure())
            return;
    }
    QDir(backup_).removeRecursively();
    ASSERT_TRUE(QNBackupFolderWriter::write(domains_, backup_, {}, &error)) << error.toStdString();
    cleaner_ = std::make_unique<QNSqliteBackupCleaner>();
    cleaner_->updateBackupRootDirPath(backup_);
}

QString BackupFixture::domainPath(const QString& domain, const QString& relativePath) const
{
    return domains_ + QLatin1Char('/') + domain + QLatin1Char('/') + relativePath;
}

QString BackupFixture::storedPath(const QString& domain, const QString& relativePath) const
{
    const QString id = QNBackupFolderWriter::fileID(domain, relativePath);
    return backup_ + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
}

QByteArray BackupFixture::storedBytes(const QString& domain, const QString& relativePath) const
{
    QFile f(storedPath(domain, relativePath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QMap<QString, QByteArray> BackupFixture::snapshot() const
{
    QMap<QString, QByteArray> out;
    QDirIterator it(backup_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            out.insert(p, f.readAll());
    }
    return out;
}

void BackupFixture::editDomainStore(const QString& domain, const QString& relativePath, const QStringList& sql)
{
    if (!QDir(domains_).exists()) {
        writeDomains(markedOptions());
        if (HasFatalFailure())
            return;
    }
    QNSqliteDatabase db;
    ASSERT_TRUE(db.open(domainPath(domain, relativePath), QNSqliteDatabase::Mode::ReadWrite));
    for (const QString& s : sql)
        ASSERT_TRUE(db.exec(s)) << s.toStdString() << ": " << db.lastError().toStdString();
}

QStringList hostileNames()
{
    QFile f(QStringLiteral(KESTRINE_HOSTILE_NAMES));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("<EMPTY>")) {
            out.append(QString());
            continue;
        }
        line.replace(QLatin1String("<LONG>"), QString(300, QLatin1Char('a')));
        line.replace(QLatin1String("\\0"), QString(QChar(0)));
        line.replace(QLatin1String("\\n"), QStringLiteral("\n"));
        line.replace(QLatin1String("\\t"), QStringLiteral("\t"));
        out.append(line);
    }
    return out;
}

ScopedWriteBackFailure::ScopedWriteBackFailure(const QString& root)
{
    QNBackupSession::setFinishStepHook(
        [root] { QDir().mkpath(QNBackupManifest::editFolder(root) + QStringLiteral("/Manifest.db/x")); });
}

ScopedWriteBackFailure::~ScopedWriteBackFailure()
{
    QNBackupSession::setFinishStepHook({});
}
