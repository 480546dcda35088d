// Backs up a generated simulated device with about 1 GiB in its domains, then
// restores it, and measures `cp -r` of the same data into a fresh folder in
// the same run as the reference.
//
//   bench_backup [MiB] [rounds]      (defaults 1024 and 3)
//
// Each round copies with cp, backs up, copies again and restores; the
// fastest time of each across the rounds is reported (the page cache's
// write-back makes single runs noisy). Prints one "name: value unit" a line,
// last the two ratios.

#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/NotificationCenter.h"
#include "tools/QNDemoDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace N = QNPelmaraNotifications;

namespace {

// Waits for one notification of a name from one poster.
class ResultWait {
public:
    ResultWait(const QString& name, const void* poster)
        : observation_(platform::NotificationCenter::defaultCenter().addObserver(
              name, poster, [this](const platform::Notification& n) {
                  std::lock_guard lock(mutex_);
                  info_ = n.userInfo();
                  done_ = true;
                  changed_.notify_all();
              })) {}
    QVariantMap wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        return info_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QVariantMap info_;
    bool done_ = false;
    platform::Observation observation_;
};

qint64 fileCount = 0;

bool writeFiles(const QString& dir, int count, qint64 size, int seed) {
    if (!QDir().mkpath(dir))
        return false;
    QByteArray block(int(qMin<qint64>(size, 1 << 20)), '\0');
    for (int i = 0; i < count; ++i) {
        for (qsizetype b = 0; b < block.size(); b += 8)
            block[b] = char((seed * 131 + i * 7 + b) & 0xff);
        QFile f(QStringLiteral("%1/file-%2.bin").arg(dir).arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (qint64 written = 0; written < size; written += block.size())
            if (f.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
                return false;
        ++fileCount;
    }
    return true;
}

double cpSeconds(const QStringList& sources, const QString& target) {
    QDir().mkpath(target);
    ::sync();
    QElapsedTimer t;
    t.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), QStringList{QStringLiteral("-r")} + sources + QStringList{target});
    cp.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    if (cp.exitCode() != 0)
        std::fprintf(stderr, "cp failed\n");
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const int rounds = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QString root = work.filePath(QStringLiteral("device"));
    QNDemoDevice::Options options;
    options.restartMilliseconds = 0;
    QString error;
    if (!QNDemoDevice::generate(root, options, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QNDeviceFolder folder(root);
    const QString domains = folder.domainsRoot();
    // A mix of large and small files, about `mib` MiB in all.
    const qint64 unit = mib * 1024 * 1024 / 1024;  // 1/1024 of the total
    bool ok = writeFiles(domains + QStringLiteral("/HomeDomain/Library/SMS/Attachments"), 40, unit * 10, 1) &&
              writeFiles(domains + QStringLiteral("/MediaDomain/Library/SMS/Attachments/0a"), 2000, unit / 8, 2) &&
              writeFiles(domains + QStringLiteral("/AppDomain-com.example.tidepool/Documents"), 20, unit * 20, 3) &&
              writeFiles(domains + QStringLiteral("/AppDomain-com.example.tidepool/Library/Preferences"), 3000, 1024, 4) &&
              writeFiles(domains + QStringLiteral("/AppDomainGroup-group.example.tidepool/Media"), 200, unit, 5);
    if (!ok) {
        std::fprintf(stderr, "cannot write the device data\n");
        return 1;
    }
    const QStringList sources{domains, folder.afcRoot() + QStringLiteral("/DCIM"), folder.afcRoot() + QStringLiteral("/PhotoData")};

    QNSimulatedDevice device(root);
    double cpBackup = 1e9, backupSeconds = 1e9, cpRestore = 1e9, restoreSeconds = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const QString cp1 = work.filePath(QStringLiteral("cp1"));
        const QString cp2 = work.filePath(QStringLiteral("cp2"));
        cpBackup = qMin(cpBackup, cpSeconds(sources, cp1));
        QDir(cp1).removeRecursively();

        ::sync();
        QElapsedTimer t;
        t.start();
        {
            ResultWait result(N::kBackupResult, &device);
            device.backup(work.filePath(QStringLiteral("backups")), round + 1);
            if (!result.wait().value(N::kBackupResultSuccess).toBool()) {
                std::fprintf(stderr, "backup failed\n");
                return 1;
            }
        }
        backupSeconds = qMin(backupSeconds, t.nsecsElapsed() / 1e9);

        cpRestore = qMin(cpRestore, cpSeconds(sources, cp2));
        QDir(cp2).removeRecursively();
        ::sync();
        t.restart();
        {
            ResultWait result(N::kRestoreResult, &device);
            device.restoreWithTaskID(round + 1);
            if (!result.wait().value(N::kRestoreResultSuccess).toBool()) {
                std::fprintf(stderr, "restore failed\n");
                return 1;
            }
        }
        restoreSeconds = qMin(restoreSeconds, t.nsecsElapsed() / 1e9);
        while (device.isBackupOrRestoreRunning())
            ::usleep(1000);
    }

    std::printf("data: %lld MiB\n", mib);
    std::printf("files: %lld\n", fileCount);
    std::printf("rounds: %d\n", rounds);
    std::printf("cp_before_backup: %.3f s\n", cpBackup);
    std::printf("backup: %.3f s\n", backupSeconds);
    std::printf("cp_before_restore: %.3f s\n", cpRestore);
    std::printf("restore: %.3f s\n", restoreSeconds);
    std::printf("ratio backup/cp: %.2f\n", backupSeconds / cpBackup);
    std::printf("ratio restore/cp: %.2f\n", restoreSeconds / cpRestore);
    return 0;
}
