#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DeviceEventRecorder.h"
#include "tests/support/TempSimulatedDevice.h"
#include "tests/support/QtGTestPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QStringList kConnected{"dwcg", "ddcd"};
const QStringList kNotTrusted{"dwcg", "dint"};

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

ToolRun runTool(const QStringList& args) {
    ToolRun run;
    QTemporaryDir output;
    if (!output.isValid())
        return run;
    std::vector<std::string> arguments;
    for (const QString& a : args)
        arguments.push_back(a.toStdString());
    const QString out = output.filePath("stdout");
    const QString err = output.filePath("stderr");
    ChildProcess p;
    if (!p.start(KESTRINE_DEVICE_TOOL, arguments, QFile::encodeName(out).toStdString(),
                 QFile::encodeName(err).toStdString()) ||
        !p.waitForFinished(10s))
        return run;
    run.exitCode = p.exitCode();
    run.out = readText(out);
    run.err = readText(err);
    return run;
}

// Events that follow one change of state, as the watcher posts them.
QStringList eventsAfter(DeviceEventRecorder& recorder, qsizetype expected) {
    recorder.waitForCount(expected, 5s);
    // A short settle so that a wrong extra event would be seen too.
    std::this_thread::sleep_for(100ms);
    QStringList events = recorder.events();
    recorder.clear();
    return events;
}

}  // namespace

TEST(DeviceEvents, LaunchAnnouncesAnAttachedDevice) {
    for (bool trusted : {true, false}) {
        TempSimulatedDevice fixture;
        fixture.setState(true, trusted);
        auto device = fixture.makeDevice();
        DeviceEventRecorder recorder(device.get());
        device->applicationDidFinishLaunching();
        // Announced before the launch call returns, then never again while nothing changes.
        EXPECT_EQ(recorder.events(), trusted ? kConnected : kNotTrusted);
        device->applicationDidFinishLaunching();
        device->pollNow();
        EXPECT_EQ(recorder.events().size(), 2);
    }
}

TEST(DeviceEvents, NothingIsPostedBeforeLaunchOrAfterStop) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice();
    DeviceEventRecorder recorder(device.get());
    device->pollNow();
    EXPECT_TRUE(recorder.events().isEmpty());
    device->applicationDidFinishLaunching();
    device->stopWatching();
    recorder.clear();
    fixture.setState(false, true);
    device->pollNow();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(recorder.events().isEmpty());
}

// Each change of state, and the events a real device gives for it.
TEST(DeviceEvents, StateChangesPostTheEventsOfARealDevice) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice(1h);  // no background polling: pollNow drives it
    DeviceEventRecorder recorder(device.get());
    device->applicationDidFinishLaunching();
    recorder.clear();

    struct Step {
        bool attached;
        bool trusted;
        QStringList events;
    };
    const Step steps[] = {
        {false, true, {"dddd"}},                  // unplugged
        {true, false, {"dwcg", "dint"}},          // plugged, computer not trusted
        {true, true, {"ddcd"}},                   // user trusts the computer
        {true, false, {"dddd", "dwcg", "dint"}},  // trust withdrawn: the session drops
        {false, false, {"dddd"}},
        {true, true, {"dwcg", "ddcd"}},
        {true, true, {}},                         // no change, no event
    };
    for (const Step& step : steps) {
        fixture.setState(step.attached, step.trusted);
        device->pollNow();
        EXPECT_EQ(recorder.events(), step.events) << step.attached << step.trusted;
        recorder.clear();
    }
}

TEST(DeviceEvents, FolderAppearingLaterIsADeviceBeingPluggedIn) {
    QTemporaryDir parent;
    const QString root = parent.filePath("device");
    QNSimulatedDevice::Options options;
    options.pollInterval = 20ms;
    QNSimulatedDevice device(root, options);
    DeviceEventRecorder recorder(&device);
    device.applicationDidFinishLaunching();
    EXPECT_TRUE(recorder.events().isEmpty());
    QNDeviceFolder folder(root);
    ASSERT_TRUE(QDir().mkpath(root) && folder.makeSkeleton());
    ASSERT_TRUE(folder.writeDevice(QJsonObject{{"UniqueDeviceID", "late"}}));
    EXPECT_EQ(eventsAfter(recorder, 2), kConnected);
    EXPECT_EQ(device.deviceUIID(), "late");
}

// ---- the control command -------------------------------------------------------------

TEST(DeviceControl, DrivesARunningDeviceThroughConnectTrustAndUnplug) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice();
    DeviceEventRecorder recorder(device.get());
    device->applicationDidFinishLaunching();
    EXPECT_EQ(eventsAfter(recorder, 2), kConnected);

    const QString dir = fixture.root();
    struct Step {
        const char* command;
        QStringList events;
    };
    const Step steps[] = {
        {"untrust", {"dddd", "dwcg", "dint"}},
        {"unplug", {"dddd"}},
        {"connect", {"dwcg", "dint"}},  // still not trusted
        {"trust", {"ddcd"}},
        {"unplug", {"dddd"}},
        {"connect", {"dwcg", "ddcd"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        const ToolRun run = runTool({"--device", dir, step.command});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(eventsAfter(recorder, step.events.size()), step.events);
    }
    EXPECT_TRUE(device->deviceIsTrusted());
}

TEST(DeviceControl, StatusReportsTheDeviceAndItsState) {
    TempSimulatedDevice fixture;
    ASSERT_EQ(runTool({"--device", fixture.root(), "untrust"}).exitCode, 0);
    const ToolRun run = runTool({"--device", fixture.root(), "status"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("Test Phone")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(TempSimulatedDevice::kIdentifier));
    EXPECT_TRUE(run.out.contains(QRegularExpression("attached: +yes")));
    EXPECT_TRUE(run.out.contains(QRegularExpression("trusted: +no")));
}

TEST(DeviceControl, RefusesMissingDeviceAndUnknownCommands) {
    QTemporaryDir empty;
    EXPECT_EQ(runTool({"--device", empty.path(), "connect"}).exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(empty.filePath("state.json")));
    TempSimulatedDevice fixture;
    EXPECT_EQ(runTool({"--device", fixture.root(), "explode"}).exitCode, 2);
    EXPECT_EQ(runTool({"--device", fixture.root()}).exitCode, 2);
    EXPECT_EQ(runTool({"--device"}).exitCode, 2);
}

// ---- erase -------------------------------------------------------------------------------

TEST(DeviceErase, EmptiesTheDeviceWhichDropsOffAndComesBack) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice();
    DeviceEventRecorder recorder(device.get());
    device->applicationDidFinishLaunching();
    recorder.clear();

    device->doErase();
    ASSERT_TRUE(recorder.waitForCount(3, 5s));
    EXPECT_EQ(eventsAfter(recorder, 3), (QStringList{"dddd", "dwcg", "ddcd"}));

    EXPECT_TRUE(device->deviceIsTrusted());
    EXPECT_TRUE(device->appList().isEmpty());
    EXPECT_TRUE(device->crashReports().isEmpty());
    QStringList files;
    device->getDeviceFilesInfo("/", files);
    EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
    EXPECT_TRUE(QDir(fixture.folder().appsRoot()).isEmpty());
    // Identity stays; the space is free again, save what a fresh device uses.
    EXPECT_EQ(device->deviceUIID(), TempSimulatedDevice::kIdentifier);
    EXPECT_EQ(device->deviceInfo().value("AmountDataAvailable").toULongLong(), 59ULL << 30);

    // Once back, the device can be erased again.
    device->doErase();
    EXPECT_EQ(eventsAfter(recorder, 3), (QStringList{"dddd", "dwcg", "ddcd"}));
}

// However deep the device's folders go, an erase leaves none of them.
TEST(DeviceErase, LeavesNothingHoweverDeepTheFoldersGo) {
    TempSimulatedDevice fixture;
    // 1,000 levels in the media file system and in an app's data, made one
    // level at a time (the whole path is longer than one call takes).
    for (const QString& top : {fixture.afcFile("/Downloads"), fixture.folder().domainsRoot() + "/AppDomain-x"}) {
        ASSERT_TRUE(QDir().mkpath(top));
        int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < 1000 && fd >= 0; ++i) {
            ::mkdirat(fd, "level", 0700);
            const int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        ASSERT_GE(fd, 0);
        const int file = ::openat(fd, "deepest.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
        ::close(fd);
    }
    auto device = fixture.makeDevice();
    DeviceEventRecorder recorder(device.get());
    device->applicationDidFinishLaunching();
    ASSERT_TRUE(recorder.waitForCount(2, 5s));
    recorder.clear();
    device->doErase();
    ASSERT_TRUE(recorder.waitForCount(3, 5s));
    for (const QString& root : {fixture.folder().afcRoot(), fixture.folder().domainsRoot(), fixture.folder().appsRoot()})
        EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            << root.toStdString();
}

// A handler that erases again as soon as the device is back (on the thread
// that announces it) neither deadlocks nor loses the second restart.
TEST(DeviceErase, EraseRequestedFromTheReturnEventRunsToo) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice();
    std::atomic<int> returns{0};
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        "ddcd", device.get(), [&](const platform::Notification&) {
            if (returns.fetch_add(1) == 1)
                device->doErase();
        });
    DeviceEventRecorder recorder(device.get());
    device->applicationDidFinishLaunching();  // ddcd #1
    device->doErase();                        // ddcd #2 erases again, ddcd #3
    EXPECT_TRUE(recorder.waitForCount(8, 5s));
    EXPECT_EQ(eventsAfter(recorder, 8),
              (QStringList{"dwcg", "ddcd", "dddd", "dwcg", "ddcd", "dddd", "dwcg", "ddcd"}));
    observation.remove();
}

TEST(DeviceErase, DeviceIsGoneWhileRestartingAndASecondEraseIsRefused) {
    TempSimulatedDevice::Fixture slow;
    slow.restartMilliseconds = 60000;
    TempSimulatedDevice fixture(slow);
    auto device = fixture.makeDevice();
    DeviceEventRecorder recorder(device.get());
    device->applicationDidFinishLaunching();
    recorder.clear();
    device->doErase();
    ASSERT_TRUE(recorder.waitForCount(1, 5s));
    EXPECT_EQ(recorder.events(), QStringList{"dddd"});
    EXPECT_TRUE(device->isRestarting());
    EXPECT_FALSE(device->deviceIsTrusted());
    EXPECT_TRUE(device->deviceInfo().isEmpty());
    EXPECT_THROW(device->doErase(), QNPelmaraException);
    // Destroying the object mid-restart ends its thread without waiting a minute.
}

TEST(DeviceErase, UntrustedOrUnpluggedDeviceCannotBeErased) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice();
    fixture.setState(true, false);
    EXPECT_THROW(device->doErase(), QNPelmaraException);
    fixture.setState(false, true);
    EXPECT_THROW(device->doErase(), QNPelmaraException);
    EXPECT_TRUE(QFileInfo::exists(fixture.afcFile("/Downloads/a.partial")));
}

// ---- observers calling back into the device --------------------------------------------------------

// Events are posted without the device's lock: while an observer runs, another
// thread can still poll the device (and would wait forever if the lock were held).
TEST(DeviceEventObservers, AnotherThreadCanPollWhileAnObserverRuns) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice(1h);
    std::atomic<bool> otherFinished{false};
    std::atomic<int> calls{0};
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        QNPelmaraNotifications::kDeviceConnected, device.get(), [&](const platform::Notification&) {
            if (calls++ != 0)
                return;
            std::thread other([&] {
                device->pollNow();
                device->deviceInfo();
                otherFinished = true;
            });
            for (int i = 0; i < 500 && !otherFinished.load(); ++i)
                std::this_thread::sleep_for(2ms);
            other.join();  // a held lock would keep `other` waiting: the join would never return
        });
    device->applicationDidFinishLaunching();
    EXPECT_TRUE(otherFinished.load());
    device->stopWatching();
}

// An observer on the watcher thread stops watching and drops the last
// reference to the device; the watcher must not return into the freed object
// (AddressSanitizer and ThreadSanitizer builds check this run).
TEST(DeviceEventObservers, StoppingAndReleasingFromAnObserverOnTheWatcherIsSafe) {
    for (int round = 0; round < 3; ++round) {
        TempSimulatedDevice fixture;
        fixture.setState(false, true);
        auto device = fixture.makeDevice(5ms);
        std::mutex mutex;
        std::condition_variable done;
        bool released = false;
        std::shared_ptr<QNSimulatedDevice> held = device;
        const void* poster = device.get();
        auto observation = platform::NotificationCenter::defaultCenter().addObserver(
            QNPelmaraNotifications::kDeviceConnected, poster, [&](const platform::Notification&) {
                std::shared_ptr<QNSimulatedDevice> last;
                {
                    std::lock_guard lock(mutex);
                    if (released)
                        return;
                    last = std::move(held);
                }
                if (!last)
                    return;
                last->stopWatching();
                last.reset();  // the device is destroyed here, on its own watcher
                std::lock_guard lock(mutex);
                released = true;
                done.notify_all();
            });
        device->applicationDidFinishLaunching();
        device.reset();
        fixture.setState(true, true);  // the watcher sees it and posts "ddcd"
        std::unique_lock lock(mutex);
        EXPECT_TRUE(done.wait_for(lock, 5s, [&] { return released; }));
        lock.unlock();
        observation.remove();
        std::this_thread::sleep_for(20ms);  // the released watcher winds down
    }
}

TEST(DeviceEventObservers, StoppingFromAnObserverThenRelaunchingWatchesAgain) {
    TempSimulatedDevice fixture;
    auto device = fixture.makeDevice(5ms);
    DeviceEventRecorder recorder(device.get());
    std::atomic<bool> stopped{false};
    auto observation = platform::NotificationCenter::defaultCenter().addObserver(
        QNPelmaraNotifications::kDeviceDisconnected, device.get(), [&](const platform::Notification&) {
            device->stopWatching();
            stopped = true;
        });
    device->applicationDidFinishLaunching();
    ASSERT_TRUE(recorder.waitForCount(2));
    fixture.setState(false, true);
    ASSERT_TRUE(recorder.waitForCount(3));
    for (int i = 0; i < 500 && !stopped.load(); ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(device->isWatching());
    fixture.setState(true, true);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.events().size(), 3) << "nothing after the stop";
    observation.remove();
    device->applicationDidFinishLaunching();
    EXPECT_EQ(recorder.events().size(), 5);
    device->stopWatching();
}
