#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "frameworks/QNBackupCleaner/QNSqliteBackupCleaner.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "platform/core/NotificationCenter.h"
#include "tests/support/DeviceEventRecorder.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tools/QNDemoPrivateData.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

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

qint64 count(const QString& path, const QString& table)
{
    QNSqliteDatabase db;
    if (!db.open(path, QNSqliteDatabase::Mode::ReadOnly))
        return -1;
    auto st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + table);
    return st.step() ? st.int64(0) : -1;
}

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Back up the simulated device, delete records in the backup, restore it: the
// device accepts the edited backup and its domains hold the edited stores.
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
    ASSERT_TRUE(QNDemoPrivateData::writeDomains(domains, options, &error)) << error.toStdString();

    auto sim = device.makeDevice();
    DeviceEventRecorder events(sim.get());
    sim->applicationDidFinishLaunching();
    ASSERT_TRUE(events.waitForCount(2));
    events.clear();

    QTemporaryDir out;
    ResultWaiter backedUp(sim.get(), N::kBackupResult);
    sim->backup(out.path(), 1);
    const auto backup = backedUp.wait();
    ASSERT_TRUE(backup && backup->value(N::kBackupResultSuccess).toBool());
    const QString folder = backup->value(N::kBackupResultPath).toString();

    QNSqliteBackupCleaner cleaner;
    cleaner.updateBackupRootDirPath(folder);
    const auto messages = cleaner.searchMessage();
    ASSERT_EQ(messages.size(), 60);
    QNBackupCleaner::RecordList chosen;
    for (const auto& m : messages)
        if (m->stringValue(QStringLiteral("text")).contains(QLatin1String("[m1")))  // [m1] and [m10] … [m19]
            chosen.append(m);
    ASSERT_EQ(chosen.size(), 11);
    const auto notes = cleaner.searchNote();
    ASSERT_FALSE(notes.isEmpty());
    cleaner.prepareClean();
    ASSERT_TRUE(cleaner.delSomeMessage(chosen));
    ASSERT_TRUE(cleaner.delAllCallHistory());
    ASSERT_TRUE(cleaner.delSomeNote({notes.first()}));
    ASSERT_TRUE(cleaner.delAllSafariCookie());
    ASSERT_TRUE(cleaner.finishClean());

    ResultWaiter restored(sim.get(), N::kRestoreResult);
    sim->restoreWithTaskID(2);
    const auto restore = restored.wait();
    ASSERT_TRUE(restore && restore->value(N::kRestoreResultSuccess).toBool())
        << (restore ? restore->value(N::kRestoreResultErrorCode).toLongLong() : -1);
    ASSERT_TRUE(events.waitForCount(3, 30s));
    EXPECT_EQ(events.events().last(), QStringLiteral("ddcd"));

    const QString sms = domains + QStringLiteral("/HomeDomain/Library/SMS/sms.db");
    EXPECT_EQ(count(sms, QStringLiteral("message")), 49);
    EXPECT_FALSE(bytes(sms).contains("[m1]"));
    EXPECT_FALSE(bytes(sms).contains("[m15]"));
    EXPECT_TRUE(bytes(sms).contains("[m2]"));
    EXPECT_EQ(count(domains + QStringLiteral("/HomeDomain/Library/CallHistoryDB/CallHistory.storedata"), QStringLiteral("ZCALLRECORD")), 0);
    EXPECT_EQ(count(domains + QStringLiteral("/AppDomainGroup-group.com.apple.notes/NoteStore.sqlite"),
                    QStringLiteral("ZICCLOUDSYNCINGOBJECT WHERE ZNOTEDATA IS NOT NULL")),
              7);
    EXPECT_FALSE(bytes(domains + QStringLiteral("/HomeDomain/Library/Cookies/Cookies.binarycookies")).contains("[k"));
    // The untouched stores came back as they were.
    EXPECT_EQ(count(domains + QStringLiteral("/HomeDomain/Library/Calendar/Calendar.sqlitedb"), QStringLiteral("CalendarItem")), 10);
    sim->stopWatching();
}
