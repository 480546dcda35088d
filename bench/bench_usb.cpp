// Copies a device's media (about 1 GiB in 5,000 files) to the computer
// through the USB backend and the device emulator, and `cp -r` of the same
// folder in the same run as the reference. Then backs the device up, through
// the USB backend and, as the reference, with the simulated device directly.
//
//   bench_usb [MiB] [files]      (defaults 1024 and 5000)
//
// Prints one "name: value unit" a line, last the ratio.

#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "frameworks/QNPelmara/QNUsbDevice.h"
#include "platform/core/NotificationCenter.h"
#include "tools/QNDeviceEmulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

double mibPerSecond(qint64 bytes, qint64 ms) { return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0; }

// Milliseconds of one backup into `folder`, or -1 when it failed.
qint64 timedBackup(QNPelmaraDelegate& device, const QString& folder) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> success;
    const auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        QNPelmaraNotifications::kBackupResult, &device, [&](const platform::Notification& n) {
            std::lock_guard lock(mutex);
            success = n.userInfo().value(QNPelmaraNotifications::kBackupResultSuccess).toBool();
            done.notify_all();
        });
    QElapsedTimer timer;
    timer.start();
    device.backup(folder, 1);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return success.has_value(); });
    return *success ? timer.elapsed() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    const qint64 files = argc > 2 ? std::atoll(argv[2]) : 5000;
    QTemporaryDir work;
    const QString root = work.filePath("device");
    QNDeviceFolder folder(root);
    if (!folder.makeSkeleton() ||
        !folder.writeDevice({{"UniqueDeviceID", "00008030-0000000000000000000000000000bench"},
                             {"DeviceName", "Bench Phone"},
                             {"ProductType", "iPhone14,5"},
                             {"TotalDiskCapacity", 64LL << 30},
                             {"AmountDataAvailable", 32LL << 30},
                             {"Trusted", true}})) {
        std::fprintf(stderr, "cannot make the device\n");
        return 1;
    }
    // Files of varied sizes around the mean, in folders of 100 as a camera roll keeps them.
    const qint64 total = mib << 20;
    const qint64 mean = total / files;
    QByteArray block(4 << 20, '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + 7);
    QStringList paths;
    qint64 bytes = 0;
    for (qint64 i = 0; i < files; ++i) {
        const qint64 size = (i % 2) ? mean / 2 : mean + mean / 2;
        const QString path = QStringLiteral("/DCIM/%1APPLE/IMG_%2.JPG").arg(100 + i / 100).arg(i, 5, 10, QLatin1Char('0'));
        const QString local = folder.afcRoot() + path;
        QDir().mkpath(QFileInfo(local).absolutePath());
        QFile out(local);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 left = size; left > 0;) {
            const qint64 n = std::min<qint64>(left, block.size());
            out.write(block.constData(), n);
            left -= n;
        }
        bytes += size;
        paths.append(path);
    }

    const QString socket = work.filePath("usbmuxd");
    ::setenv("USBMUXD_SOCKET_ADDRESS", QFile::encodeName("UNIX:" + socket).constData(), 1);
    QNDeviceEmulator emulator(root, socket);
    if (!emulator.start())
        return 1;
    QNUsbDevice device;
    device.applicationDidFinishLaunching();
    for (int i = 0; i < 1000 && !device.deviceIsTrusted(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!device.deviceIsTrusted()) {
        std::fprintf(stderr, "the emulated device did not connect\n");
        return 1;
    }

    // Reference first, so that both read from a warm page cache.
    QElapsedTimer timer;
    timer.start();
    if (QProcess::execute("cp", {"-r", folder.afcRoot() + "/DCIM", work.filePath("cp-copy")}) != 0)
        return 1;
    const qint64 cpMs = timer.elapsed();

    timer.restart();
    const QString target = work.filePath("usb-copy");
    for (const QString& path : paths)
        if (!device.copyRemoteFile(path, target + path)) {
            std::fprintf(stderr, "copy of %s failed\n", qPrintable(path));
            return 1;
        }
    const qint64 usbMs = timer.elapsed();

    QNSimulatedDevice simulated(root);
    const qint64 simulatedBackupMs = timedBackup(simulated, work.filePath("simulated-backups"));
    const qint64 usbBackupMs = timedBackup(device, work.filePath("usb-backups"));
    device.stopWatching();
    emulator.stop();
    if (simulatedBackupMs < 0 || usbBackupMs < 0) {
        std::fprintf(stderr, "a backup failed\n");
        return 1;
    }

    std::printf("files: %lld files\n", static_cast<long long>(files));
    std::printf("data: %.1f MiB\n", double(bytes) / (1024.0 * 1024.0));
    std::printf("cp -r: %.1f MiB/s\n", mibPerSecond(bytes, cpMs));
    std::printf("usb copy: %.1f MiB/s\n", mibPerSecond(bytes, usbMs));
    std::printf("simulated backup: %.1f MiB/s\n", mibPerSecond(bytes, simulatedBackupMs));
    std::printf("usb backup: %.1f MiB/s\n", mibPerSecond(bytes, usbBackupMs));
    std::printf("backup usb/simulated: %.2f x\n",
                simulatedBackupMs > 0 ? double(usbBackupMs) / double(simulatedBackupMs) : 0.0);
    std::printf("ratio copy/cp: %.2f\n", cpMs > 0 ? double(usbMs) / double(cpMs) : 0.0);
    return 0;
}
