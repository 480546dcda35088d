// Restores a backup onto a simulated device and ends the process at a chosen
// point of the run, as a crash would: "step N" at the N-th entry staged,
// "move N" before the N-th rename of the commit.
// Exits 3 when it stopped there, 0 when the restore finished first, 1 else.
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/core/NotificationCenter.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 1;
    const QString device = QString::fromLocal8Bit(argv[1]);
    const QString backup = QString::fromLocal8Bit(argv[2]);
    const bool atStep = std::strcmp(argv[3], "step") == 0;
    const int stopAt = std::atoi(argv[4]);
    int seen = 0;
    const auto count = [&] {
        if (++seen == stopAt)
            std::_Exit(3);
    };
    QNSimulatedDevice::Options options;
    (atStep ? options.stepHook : options.restoreMoveHook) = count;
    QNSimulatedDevice sim(device, options);

    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    bool success = false;
    const auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        QNPelmaraNotifications::kRestoreResult, &sim, [&](const platform::Notification& n) {
            std::lock_guard lock(mutex);
            success = n.userInfo().value(QNPelmaraNotifications::kRestoreResultSuccess).toBool();
            ended = true;
            done.notify_all();
        });
    sim.restoreFromFolder(backup, 1);
    {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return ended; }))
            return 1;
    }
    while (sim.isBackupOrRestoreRunning())  // its restart
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return success ? 0 : 1;
}
