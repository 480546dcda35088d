#include "tools/QNBackupFolderWriter.h"

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "platform/data/Crypto.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace QNBackupFolderWriter {

QString fileID(const QString& domain, const QString& relativePath)
{
    return QString::fromLatin1(platform::crypto::sha1((domain + QLatin1Char('-') + relativePath).toUtf8()).toHex());
}

bool write(const QString& domainsRoot, const QString& backupFolder, const Options& options, QString* error)
{
    auto fail = [error](const QString& what) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(what);
        return false;
    };
    if (!QDir().mkpath(backupFolder))
        return fail(backupFolder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    using platform::plist::Format;
    if (!platform::plist::toFile(QVariantMap{{QStringLiteral("Device Name"), QStringLiteral("Test iPhone")},
                                             {QStringLiteral("Product Version"), QStringLiteral("17.2")},
                                             {QStringLiteral("Last Backup Date"), now}},
                                 backupFolder + QStringLiteral("/Info.plist"), Format::Xml) ||
        !platform::plist::toFile(QVariantMap{{QStringLiteral("IsEncrypted"), options.encrypted},
                                             {QStringLiteral("Version"), QStringLiteral("10.0")}},
                                 backupFolder + QStringLiteral("/Manifest.plist"), Format::Binary) ||
        !platform::plist::toFile(QVariantMap{{QStringLiteral("SnapshotState"), QStringLiteral("finished")},
                                             {QStringLiteral("IsFullBackup"), false},
                                             {QStringLiteral("Version"), QStringLiteral("3.3")}},
                                 backupFolder + QStringLiteral("/Status.plist"), Format::Binary))
        return fail(QStringLiteral("the backup's property lists"));

    QNSqliteDatabase db;
    const QString manifest = backupFolder + QStringLiteral("/Manifest.db");
    QFile::remove(manifest);
    if (!db.create(manifest) ||
        !db.exec(QStringLiteral("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)")) ||
        !db.exec(QStringLiteral("CREATE INDEX FilesDomainIdx ON Files(domain)")) ||
        !db.exec(QStringLiteral("CREATE INDEX FilesRelativePathIdx ON Files(relativePath)")) ||
        !db.exec(QStringLiteral("CREATE INDEX FilesFlagsIdx ON Files(flags)")) ||
        !db.exec(QStringLiteral("CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB)")) || !db.begin())
        return fail(manifest);
    auto insert = db.prepare(QStringLiteral("INSERT INTO Files VALUES (?1, ?2, ?3, ?4, ?5)"));
    const QDir root(domainsRoot);
    for (const QString& domain : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString base = root.filePath(domain);
        QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            const QString rel = QDir(base).relativeFilePath(path);
            const QString id = fileID(domain, rel);
            const bool isFile = info.isFile();
            const QByteArray record = platform::KeyedArchiver::archivedDataWithRootObject(
                QVariantMap{{QStringLiteral("Size"), isFile ? info.size() : 0},
                            {QStringLiteral("LastModified"), info.lastModified().toSecsSinceEpoch()},
                            {QStringLiteral("Mode"), isFile ? 0100644 : 040755},
                            {QStringLiteral("RelativePath"), rel}});
            insert.reset();
            insert.bind(1, id).bind(2, domain).bind(3, rel).bind(4, qint64(isFile ? 1 : 2)).bind(5, record);
            if (!insert.run())
                return fail(manifest);
            if (!isFile)
                continue;
            const QString target = backupFolder + QLatin1Char('/') + id.left(2) + QLatin1Char('/') + id;
            QDir().mkpath(backupFolder + QLatin1Char('/') + id.left(2));
            QFile::remove(target);
            if (!QFile::copy(path, target))
                return fail(target);
        }
    }
    if (!db.commit())
        return fail(manifest);
    return true;
}

}  // namespace QNBackupFolderWriter
