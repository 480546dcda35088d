#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "platform/core/NotificationCenter.h"
#include "tests/backupcleaner/BackupKinds.h"
#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CopyTree.h"
#include "tests/support/DeviceEventRecorder.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tools/QNDemoPhotoLibrary.h"
#include "tools/QNDemoPrivateData.h"

#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
namespace N = QNPelmaraNotifications;

namespace {

// The first notification of a name that a device posts.
class ResultWaiter {
public:
    ResultWaiter(const void* poster, const QString& name)
        : observation_(platform::NotificationCenter::defaultCenter().addObserver(name, poster, [this](const platform::Notification& n) {
              std::lock_guard lock(mutex_);
              if (!info_)
                  info_ = n.userInfo();
              changed_.notify_all();
          }))
    {
    }
    std::optional<QVariantMap> wait(std::chrono::milliseconds timeout = 30s)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return info_.has_value(); });
        return info_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<QVariantMap> info_;
    platform::Observation observation_;
};

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What one kind's deletion takes out, and what must be left.
struct Edit {
    const BackupKind* kind = nullptr;
    QNBackupCleaner::RecordList chosen;
    QSet<QString> kept;  // identities (cookies: their content)
    QList<QByteArray> goneTexts;
    QStringList goneDeviceFiles;
};

QString keyOf(const BackupKind& kind, const QNBackupRecord& r)
{
    return kind.name == QLatin1String("scook") ? r.stringValue(QStringLiteral("cookieID")) : identity(r);
}

// A record whose deletion takes nothing of another kind along: a message
// without attachment, a note without parts, an attachment without pages.
bool standsAlone(const BackupKind& kind, const QNBackupRecord& r, const QNBackupCleaner::RecordList& all)
{
    const QString name = QString::fromLatin1(kind.name);
    if (name == QLatin1String("msg"))
        return !r.value(QStringLiteral("isImage")).isValid() && !r.value(QStringLiteral("isVideo")).isValid();
    if (name == QLatin1String("nt"))
        return r.value(QStringLiteral("backupNoteParts")).value<QNBackupCleaner::RecordList>().isEmpty();
    if (name == QLatin1String("ntAtt")) {
        for (const auto& other : all)
            if (other->value(QStringLiteral("parentAttachment")) == r.value(QStringLiteral("primaryKey")))
                return false;
    }
    return true;
}

std::optional<QString> backUp(QNSimulatedDevice& sim, const QString& into, qint64 taskID)
{
    ResultWaiter backedUp(&sim, N::kBackupResult);
    sim.backup(into, taskID);
    const auto result = backedUp.wait();
    if (!result || !result->value(N::kBackupResultSuccess).toBool())
        return std::nullopt;
    return result->value(N::kBackupResultPath).toString();
}

}  // namespace

// Back up the simulated device, delete some records of every kind in the
// backup, restore it: the device accepts the edited backup, and its stores
// hold exactly the records that were kept.
TEST(RestoreEditedBackup, TheDeviceComesBackWithoutTheDeletedRecords)
{
    TempSimulatedDevice device;
    ASSERT_TRUE(device.isValid());
    QNDemoPrivateData::Options options;
    options.messages = 60;
    options.conversations = 4;
    options.markTexts = true;
    QString error;
    const QString domains = device.folder().domainsRoot();
    const QString afc = device.folder().afcRoot();
    ASSERT_TRUE(QNDemoPrivateData::writeDomains(domains, options, &error)) << error.toStdString();
    ASSERT_TRUE(QNDemoPhotoLibrary::write(afc, QNDemoPhotoLibrary::kDefaultPhotoCount, &error)) << error.toStdString();

    auto sim = device.makeDevice();
    DeviceEventRecorder events(sim.get());
    sim->applicationDidFinishLaunching();
    ASSERT_TRUE(events.waitForCount(2));
    events.clear();

    QTemporaryDir out;
    const auto folder = backUp(*sim, out.path(), 1);
    ASSERT_TRUE(folder);

    // As a device's unencrypted backup: no caches, no call or browser history.
    {
        QNBackupManifest manifest;
        ASSERT_TRUE(manifest.open(*folder));
        for (const auto& [domain, path] : {std::pair{"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"},
                                           std::pair{"HomeDomain", "Library/Safari/History.db"},
                                           std::pair{"HomeDomain", "Library/Caches/com.apple.mobilesafari/Cache.db"}})
            EXPECT_FALSE(manifest.find(QString::fromLatin1(domain), QString::fromLatin1(path))) << path;
        EXPECT_TRUE(manifest.find(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db")));
    }

    QNSqliteBackupCleaner cleaner;
    cleaner.updateBackupRootDirPath(*folder);
    QList<Edit> edits;
    for (const BackupKind& kind : backupKinds()) {
        SCOPED_TRACE(kind.name);
        Edit e;
        e.kind = &kind;
        const auto found = kind.search(cleaner);
        if (leftOutOfDeviceBackups(kind)) {
            EXPECT_TRUE(found.isEmpty());
            continue;
        }
        ASSERT_GE(found.size(), 4);
        for (qsizetype i = 0; i < found.size(); ++i) {
            const auto& r = found.at(i);
            if (i % 3 != 0 || !standsAlone(kind, *r, found)) {
                e.kept.insert(keyOf(kind, *r));
                continue;
            }
            e.chosen.append(r);
            const QByteArray t = textBytes(*r, kind.textGetter);
            if (!t.isEmpty())
                e.goneTexts.append(t);
            if (!r->stringValue(QStringLiteral("deviceFilePath")).isEmpty())
                e.goneDeviceFiles.append(r->stringValue(QStringLiteral("deviceFilePath")));
        }
        ASSERT_FALSE(e.chosen.isEmpty());
        ASSERT_FALSE(e.kept.isEmpty());
        edits.append(e);
    }
    cleaner.prepareClean();
    for (const Edit& e : edits)
        ASSERT_TRUE(e.kind->delSome(cleaner, e.chosen)) << e.kind->name;
    ASSERT_TRUE(cleaner.finishClean());

    ResultWaiter restored(sim.get(), N::kRestoreResult);
    sim->restoreWithTaskID(2);
    const auto restore = restored.wait();
    ASSERT_TRUE(restore && restore->value(N::kRestoreResultSuccess).toBool())
        << (restore ? restore->value(N::kRestoreResultErrorCode).toLongLong() : -1);
    ASSERT_TRUE(events.waitForCount(3, 30s));
    EXPECT_EQ(events.events().last(), QStringLiteral("ddcd"));

    // The restored device, read through a backup of its own, holds exactly
    // the kept records of every kind, and its stores none of the deleted texts.
    QTemporaryDir again;
    const auto after = backUp(*sim, again.path(), 3);
    ASSERT_TRUE(after);
    QNSqliteBackupCleaner reader;
    reader.updateBackupRootDirPath(*after);
    for (const Edit& e : edits) {
        const BackupKind& kind = *e.kind;
        SCOPED_TRACE(kind.name);
        QSet<QString> now;
        for (const auto& r : kind.search(reader))
            now.insert(keyOf(kind, *r));
        EXPECT_EQ(now, e.kept);
        const QString domain = QString::fromLatin1(kind.domain);
        const QString path = QString::fromLatin1(kind.path);
        const QString store = domain == QLatin1String("CameraRollDomain") ? afc + path.mid(QStringLiteral("Media").size())
                                                                          : domains + QLatin1Char('/') + domain + QLatin1Char('/') + path;
        const QByteArray stored = bytes(store);
        ASSERT_FALSE(stored.isEmpty()) << store.toStdString();
        for (const QByteArray& t : e.goneTexts)
            EXPECT_FALSE(stored.contains(t)) << t.toStdString();
        for (const QString& f : e.goneDeviceFiles)
            EXPECT_FALSE(QFileInfo::exists(afc + f)) << f.toStdString();
    }
    sim->stopWatching();
}

// finishClean ended before any of its writing steps, as a crash would end it:
// the next reading of the backup finds it as it was or wholly edited, with
// nothing left of the edit beside it, and the device restores it.
TEST(RestoreEditedBackup, FinishCleanEndedAtAnyStepLeavesTheBackupAsItWasOrWhollyEdited)
{
    TempSimulatedDevice device;
    ASSERT_TRUE(device.isValid());
    QNDemoPrivateData::Options options;
    options.messages = 20;
    options.conversations = 2;
    QString error;
    ASSERT_TRUE(QNDemoPrivateData::writeDomains(device.folder().domainsRoot(), options, &error)) << error.toStdString();
    auto sim = device.makeDevice();
    DeviceEventRecorder events(sim.get());
    sim->applicationDidFinishLaunching();
    ASSERT_TRUE(events.waitForCount(2));
    QTemporaryDir out;
    const auto folder = backUp(*sim, out.path(), 1);
    ASSERT_TRUE(folder);
    qsizetype messages = 0;
    qsizetype calendar = 0;
    {
        QNSqliteBackupCleaner reader;
        reader.updateBackupRootDirPath(*folder);
        messages = reader.searchMessage().size();
        calendar = reader.searchCalendar().size();
    }
    ASSERT_GE(messages, 5);
    ASSERT_GT(calendar, 0);

    bool finished = false;
    for (int stopAt = 1; !finished && stopAt < 60; ++stopAt) {
        SCOPED_TRACE(stopAt);
        QTemporaryDir copies;
        const QString dir = copies.filePath("backup");
        ASSERT_TRUE(copyTree(*folder, dir));
        ChildProcess child;
        ASSERT_TRUE(child.start(CLEAN_STOP_CHILD, {QFile::encodeName(dir).toStdString(), std::to_string(stopAt)}));
        ASSERT_TRUE(child.waitForFinished(60s));
        ASSERT_TRUE(child.exitCode() == 0 || child.exitCode() == 3) << child.exitCode();
        finished = child.exitCode() == 0;

        QNSqliteBackupCleaner after;
        after.updateBackupRootDirPath(dir);
        const qsizetype nowMessages = after.searchMessage().size();
        const qsizetype nowCalendar = after.searchCalendar().size();
        const bool edited = nowMessages == messages - 5;
        EXPECT_TRUE(edited ? nowCalendar == 0 : nowMessages == messages && nowCalendar == calendar)
            << nowMessages << " messages, " << nowCalendar << " calendar items";
        if (finished) {
            EXPECT_TRUE(edited);
        }
        EXPECT_FALSE(QFileInfo::exists(QNBackupManifest::editFolder(dir)));
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            EXPECT_TRUE(QNBackupManifest::isValidFileID(name) || name.endsWith(QLatin1String(".plist")) ||
                        name.startsWith(QLatin1String("Manifest.db")))
                << name.toStdString();
        }

        ResultWaiter restored(sim.get(), N::kRestoreResult);
        sim->restoreFromFolder(dir, 10 + stopAt);
        const auto restore = restored.wait();
        ASSERT_TRUE(restore);
        EXPECT_TRUE(restore->value(N::kRestoreResultSuccess).toBool()) << restore->value(N::kRestoreResultErrorCode).toLongLong();
        for (int i = 0; i < 2000 && sim->isBackupOrRestoreRunning(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(finished);
    sim->stopWatching();
}
