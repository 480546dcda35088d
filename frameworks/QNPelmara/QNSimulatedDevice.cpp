/*
 * Plays a device whose state lives in a folder: identity, apps, listings, copies, removals, photo
 * library syncs and erase read or change files under it. Presence is derived from the folder's
 * state, and polling turns each change of it into queued notifications, posted by one thread at a
 * time with no watch lock held. File operations resolve a device path inside its root before
 * touching anything, and walks and copies test the cancel flag as they go. Photo database changes
 * made during a sync are staged and take effect when it stops. Erase runs on its own thread, takes
 * the device through a restart and announces its return last.
 */
#include "frameworks/QNPelmara/QNSimulatedDevice.h"

#include "frameworks/QNPelmara/QNBackupPassword.h"
#include "frameworks/QNPelmara/QNFileCopy.h"
#include "frameworks/QNPelmara/QNLocalCopy.h"

#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <deque>
#include <vector>

namespace {

namespace N = QNPelmaraNotifications;
namespace K = QNDeviceKeys;

// Serves both as the read size of chunked copies and as the limit up to which copyOut copies in
// one step: exactly 1048576 bytes still takes the single step, one byte more takes the loop.
constexpr qint64 kCopyChunk = 1024 * 1024;
constexpr int kDefaultRestartMs = 3000;

// The photo library's files, rewritten only inside the sync bracket.
const QString kPhotoDataFolder = QStringLiteral("/PhotoData/");
const QString kPhotoDatabase = QStringLiteral("Photos.sqlite");
// Built from kPhotoDatabase, so it must stay below it: constants at this level are initialised in
// the order they are written.
const QStringList kPhotoDatabaseFiles{kPhotoDatabase, kPhotoDatabase + QStringLiteral("-wal"),
                                      kPhotoDatabase + QStringLiteral("-shm")};
// Marks a file that the sync removed: an empty "Photos.sqlite-wal.removed" in the staging folder
// makes applySyncStaging unlink the live "Photos.sqlite-wal". Only its existence counts, not its
// content.
const QString kRemovedSuffix = QStringLiteral(".removed");

// The name of the photo database file at `local`, or a null QString.
QString photoDatabaseFile(const QString& afcRoot, const QString& local) {
    // Compares whole paths, so a file of the same name in a subfolder of PhotoData is treated like
    // any other file.
    for (const QString& name : kPhotoDatabaseFiles)
        if (local == afcRoot + kPhotoDataFolder + name)
            return name;
    return {};
}

// Looks at the entry itself and not through a link, so a dangling symlink counts as present. An
// lstat that fails for whatever reason counts as absent.
bool lexists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Gives 0 for a missing file, a folder or a link, so applySyncStaging can add and subtract sizes
// without testing for existence first.
qint64 regularFileSize(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

// "/Downloads/" → "/Downloads"; "" → "/".
QString normalizedDeviceFolder(const QString& deviceFolder) {
    QString folder = deviceFolder;
    if (!folder.startsWith(QLatin1Char('/')))
        folder.prepend(QLatin1Char('/'));
    // The size test keeps the root from being chopped to an empty string: "//" loses one slash and
    // stays "/".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The root is the one normalized folder that ends in a slash: "/" and "a" give "/a", while "/DCIM"
// and "a" give "/DCIM/a".
QString joinDevicePath(const QString& folder, const QString& name) {
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// Joins both parts into one decimal string: 2 s and 5 ns give "2000000005".
QString nanoseconds(const struct statx_timestamp& t) {
    return QString::number(qint64(t.tv_sec) * 1000000000LL + qint64(t.tv_nsec));
}

// Adds up the files below `path`; folders themselves add nothing. Links count as 0 and are tested
// before isDir(), which would follow them: otherwise a link to a parent folder could recurse
// without end and outside files would be counted.
qint64 treeSize(const QString& path) {
    QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return info.isSymLink() ? 0 : info.size();
    qint64 total = 0;
    // Hidden and System are asked for explicitly, since QDir leaves such entries out by default
    // and the total would fall short.
    const auto entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        total += treeSize(entry.filePath());
    return total;
}

// JSON has a single number type, so whole numbers are told apart here: 5.0 becomes the qint64 5.
// For 2.5 toInteger() falls back to 0, which differs from 2.5, so the double is kept.
QVariant jsonToVariant(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        if (double(i) == d)
            return QVariant::fromValue<qint64>(i);
        return d;
    }
    return value.toVariant();
}

// A missing, non-numeric, fractional or negative value gives 0; cast directly, a negative one
// would turn into a huge unsigned number.
quint64 unsignedField(const QJsonObject& device, const QString& key) {
    const qint64 v = device.value(key).toInteger(0);
    return v > 0 ? quint64(v) : 0;
}

void post(const QString& name, const void* object, const QVariantMap& info = {}) {
    platform::NotificationCenter::defaultCenter().post(name, object, info);
}

}  // namespace

// Event state shared with the threads that post: it outlives the device
// while a post is under way.
struct QNSimulatedDevice::Watch {
    // Guards the other fields. It is released before a notification is posted.
    std::mutex mutex;
    bool watching = false;
    // The presence last turned into notifications. pollNow queues only what leads from here to the
    // current presence, so repeated polls without a change stay silent.
    Presence announced = Presence::Absent;
    std::deque<QString> queue;
    // True while one thread is posting from the queue. Other threads then only add to it, which
    // keeps the notifications in order.
    bool draining = false;
};

// One run of the watcher thread.
struct QNSimulatedDevice::WatchRun {
    // Guards `stop`. The watcher thread and the device share ownership of the run, so the thread
    // can still read `stop` after the device is gone, and a later start gets a run of its own that
    // an earlier stop cannot end.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

namespace {

// Joins a finished or finishing thread, or lets it go when it is the caller
// itself (it touches nothing of the device on its way out).
void joinOrRelease(std::thread& thread) {
    if (!thread.joinable())
        return;
    // A thread cannot join itself, and destroying a std::thread that is still joinable terminates
    // the process, so detaching is what remains for the caller's own thread.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

}  // namespace

QNSimulatedDevice::QNSimulatedDevice(QString folder) : QNSimulatedDevice(std::move(folder), Options{}) {}

QNSimulatedDevice::QNSimulatedDevice(QString folder, Options options)
    : folder_(std::move(folder)), options_(options), watch_(std::make_shared<Watch>()) {
    completeInterruptedRestoreAtOpening();
}

// Ends the threads in stages: the watcher first, then the signals that cut short running tasks and
// waits, then the joins. Each handle is moved out under its mutex but joined without it, because a
// finishing thread may need that mutex; waitInterruptible, for one, takes threadMutex_.
QNSimulatedDevice::~QNSimulatedDevice() {
    stopWatching();
    {
        std::lock_guard lock(taskMutex_);
        taskCancelled_ = true;
        taskCancelFlag_.store(true);
    }
    {
        std::lock_guard lock(threadMutex_);
        // Set under the mutex that waitInterruptible sleeps on, so the change cannot slip in
        // between its test and its sleep and leave the wake-up unnoticed. A restart under way then
        // returns false and announces nothing.
        destroying_ = true;
    }
    wake_.notify_all();
    std::thread retired, eraser, task;
    {
        std::lock_guard lock(threadMutex_);
        retired = std::move(retiredWatcher_);
    }
    {
        std::lock_guard lock(eraseMutex_);
        eraser = std::move(eraser_);
    }
    {
        std::lock_guard lock(taskMutex_);
        task = std::move(task_);
    }
    joinOrRelease(retired);
    joinOrRelease(eraser);
    joinOrRelease(task);
}

// ---- connection state and events ------------------------------------------

QNDeviceFolder::ConnectionState QNSimulatedDevice::connectionState() const {
    // Identifies a file's version without reading it. A missing file keeps the default stamp, so
    // its appearing or vanishing also counts as a change, and the inode reveals a file replaced by
    // another of equal size.
    const auto stampOf = [](const QString& path) {
        FileStamp stamp;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return stamp;
        stamp.exists = true;
        stamp.inode = quint64(st.st_ino);
        stamp.size = qint64(st.st_size);
        stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        return stamp;
    };
    // Both stamps are taken before the state is read. In the other order, a change between read
    // and stamp would store a new stamp beside old state, and the cache would keep serving it.
    const FileStamp device = stampOf(folder_.deviceFile());
    const FileStamp state = stampOf(folder_.stateFile());
    std::lock_guard lock(stateCacheMutex_);
    if (!stateCached_ || device != deviceStamp_ || state != stateStamp_) {
        // A change during the read shows as a new stamp at the next call.
        cachedState_ = folder_.effectiveState();
        deviceStamp_ = device;
        stateStamp_ = state;
        stateCached_ = true;
    }
    return cachedState_;
}

QNSimulatedDevice::Presence QNSimulatedDevice::presence() const {
    // Tested before the folder, because a restart that is not written into the folder leaves its
    // state reading as attached.
    if (restarting_.load())
        return Presence::Absent;
    const auto state = connectionState();
    if (!state.attached)
        return Presence::Absent;
    return state.trusted ? Presence::Connected : Presence::Untrusted;
}

void QNSimulatedDevice::pollNow() {
    // A copy: an observer may destroy the device while its events are posted.
    const std::shared_ptr<Watch> watch = watch_;
    {
        // Held while presence() is read as well as while the result is stored, so two threads
        // polling at once cannot record an older reading over a newer one.
        std::lock_guard lock(watch->mutex);
        if (!watch->watching)
            return;
        const Presence now = presence();
        const Presence before = std::exchange(watch->announced, now);
        if (now == before)
            return;
        auto& q = watch->queue;
        // Queues the steps that lead to the new presence. Absent to Connected gives connecting,
        // connected; Untrusted to Connected gives just connected, since connecting was announced
        // before; Connected to Untrusted gives disconnected, connecting, not trusted.
        switch (now) {
        case Presence::Absent:
            q.push_back(N::kDeviceDisconnected);
            break;
        case Presence::Untrusted:
            // A device whose trust was withdrawn drops its session and pairs again.
            if (before == Presence::Connected)
                q.push_back(N::kDeviceDisconnected);
            q.push_back(N::kDeviceConnecting);
            q.push_back(N::kDeviceNotTrusted);
            break;
        case Presence::Connected:
            if (before == Presence::Absent)
                q.push_back(N::kDeviceConnecting);
            q.push_back(N::kDeviceConnected);
            break;
        }
        // Someone else is posting: it posts these too, in order.
        if (watch->draining)
            return;
        // Whoever sets this must go on to drainEvents, which clears it again; otherwise later
        // events would be queued but never posted.
        watch->draining = true;
    }
    drainEvents(watch, this);
}

// Works on `watch` and uses `poster` only as the sender's address, so it can go on after an
// observer has destroyed the device.
void QNSimulatedDevice::drainEvents(const std::shared_ptr<Watch>& watch, const void* poster) {
    for (;;) {
        QString name;
        {
            std::lock_guard lock(watch->mutex);
            // The empty test and the clearing of `draining` share one lock. An event queued at
            // that moment is therefore either seen here, or its poll finds `draining` false and
            // posts it itself. Once watching has stopped, the remaining events are dropped.
            if (watch->queue.empty() || !watch->watching) {
                watch->queue.clear();
                watch->draining = false;
                return;
            }
            name = watch->queue.front();
            watch->queue.pop_front();
        }
        post(name, poster);  // no lock held: observers may call back in
    }
}

void QNSimulatedDevice::applicationDidFinishLaunching() {
    {
        std::lock_guard lock(watch_->mutex);
        if (watch_->watching)
            return;
        watch_->watching = true;
        // Starting from Absent makes the first poll announce a device that is already attached.
        watch_->announced = Presence::Absent;
    }
    pollNow();
    std::lock_guard lock(threadMutex_);
    // An observer called during the first poll may already have started the watcher. Assigning
    // over a joinable thread would terminate the process.
    if (watcher_.joinable())
        return;
    auto run = std::make_shared<WatchRun>();
    watchRun_ = run;
    const auto interval = options_.pollInterval;
    watcher_ = std::thread([run, this, interval] { watchLoop(run, this, interval); });
}

void QNSimulatedDevice::watchLoop(const std::shared_ptr<WatchRun>& run, QNSimulatedDevice* device,
                                  std::chrono::milliseconds interval) {
    // After a poll only `run` is touched: an observer may have stopped or even
    // destroyed the device during it.
    std::unique_lock lock(run->mutex);
    // `stop` is read with the lock held, and the lock is let go for the poll so that stopWatching
    // can set it meanwhile. The wait tests it before sleeping, so a stop made during a poll ends
    // the loop without another interval.
    while (!run->stop) {
        lock.unlock();
        device->pollNow();
        lock.lock();
        run->wake.wait_for(lock, interval, [&run] { return run->stop; });
    }
}

// Switches posting off first, then signals the watcher and waits for it. The handles are taken
// under threadMutex_ and joined after its release, since an observer running on the watcher may
// itself call in here and need that mutex.
void QNSimulatedDevice::stopWatching() {
    {
        std::lock_guard lock(watch_->mutex);
        watch_->watching = false;
        watch_->queue.clear();
    }
    std::thread watcher, retired;
    std::shared_ptr<WatchRun> run;
    {
        std::lock_guard lock(threadMutex_);
        watcher = std::move(watcher_);
        run = std::move(watchRun_);
        // A retired watcher is one that was stopped from its own thread. It is collected here
        // unless it is the caller again, which cannot join itself.
        if (retiredWatcher_.joinable() && retiredWatcher_.get_id() != std::this_thread::get_id())
            retired = std::move(retiredWatcher_);
    }
    if (run) {
        {
            std::lock_guard lock(run->mutex);
            run->stop = true;
        }
        run->wake.notify_all();
    }
    if (retired.joinable())
        retired.join();
    if (!watcher.joinable())
        return;
    if (watcher.get_id() == std::this_thread::get_id()) {
        // Asked from an observer on the watcher itself: it ends once this post
        // returns, and is joined by the next stop or by the destructor.
        std::lock_guard lock(threadMutex_);
        if (retiredWatcher_.joinable())
            retiredWatcher_.detach();  // an older one, long finished its work
        retiredWatcher_ = std::move(watcher);
    } else {
        watcher.join();
    }
}

bool QNSimulatedDevice::waitInterruptible(std::chrono::milliseconds duration) {
    std::unique_lock lock(threadMutex_);
    // wait_for returns the value of the predicate, hence the negation: true means the full
    // duration passed, false that the device is being destroyed.
    return !wake_.wait_for(lock, duration, [this] { return destroying_; });
}

// ---- identity ---------------------------------------------------------------

std::optional<QJsonObject> QNSimulatedDevice::readDeviceIfUsable() const {
    if (!usable())
        return std::nullopt;
    return folder_.readDevice();
}

QVariantMap QNSimulatedDevice::deviceInfo() {
    const auto device = readDeviceIfUsable();
    if (!device)
        return {};
    QVariantMap info;
    // These numbers are always in the result, as 0 when the record lacks them, whereas a missing
    // text field below leaves its key out.
    for (const QString& key : {K::kTotalDiskCapacity, K::kTotalSystemCapacity, K::kAmountDataAvailable})
        info.insert(key, QVariant::fromValue<quint64>(unsignedField(*device, key)));
    for (const QString& key : {K::kDeviceName, K::kMarketingName, K::kUniqueDeviceID, K::kProductType, K::kProductVersion})
        if (device->contains(key))
            info.insert(key, device->value(key).toString());
    return info;
}

bool QNSimulatedDevice::deviceIsTrusted() { return usable(); }

QString QNSimulatedDevice::deviceUIID() {
    // Turns away only an absent device, so an untrusted one still gives its identifier, unlike
    // deviceInfo.
    if (presence() == Presence::Absent)
        return {};
    const auto device = folder_.readDevice();
    if (!device || !device->value(K::kUniqueDeviceID).isString())
        return {};
    return device->value(K::kUniqueDeviceID).toString();
}

QString QNSimulatedDevice::targetIdentifier() { return deviceUIID(); }

// ---- locating service -----------------------------------------------------------

bool QNSimulatedDevice::findiPhoneIsEnabled() {
    const auto device = readDeviceIfUsable();
    // Also false when the device is not usable, so false alone does not prove the service is off;
    // doErase tests usable() before it relies on this.
    return device && device->value(K::kFindMyiPhoneEnabled).toBool(false);
}

// ---- apps ---------------------------------------------------------------------

QVariantMap QNSimulatedDevice::appList() {
    const auto device = readDeviceIfUsable();
    if (!device)
        return {};
    QVariantMap apps;
    for (const QJsonValue& value : device->value(K::kApps).toArray()) {
        const QJsonObject app = value.toObject();
        const QString bundleID = app.value(QStringLiteral("CFBundleIdentifier")).toString();
        // The identifier is the key of the result, so an entry without one cannot be listed, and a
        // later entry with the same identifier replaces an earlier one.
        if (bundleID.isEmpty())
            continue;
        QVariantMap info;
        // The icon file and data folder are paths inside the device folder, used by appIcon and
        // uninstallApp, and are kept out of the result.
        for (auto it = app.begin(); it != app.end(); ++it)
            if (it.key() != K::kIconFile && it.key() != K::kDataFolder)
                info.insert(it.key(), jsonToVariant(it.value()));
        apps.insert(bundleID, info);
    }
    return apps;
}

QImage QNSimulatedDevice::appIcon(const QString& bundleIdentifier) {
    const auto device = readDeviceIfUsable();
    if (!device || bundleIdentifier.isEmpty())
        return {};
    for (const QJsonValue& value : device->value(K::kApps).toArray()) {
        const QJsonObject app = value.toObject();
        if (app.value(QStringLiteral("CFBundleIdentifier")).toString() != bundleIdentifier)
            continue;
        const QString iconFile = app.value(K::kIconFile).toString();
        const auto path = platform::path::safeJoin(folder_.appsRoot(), iconFile);
        if (!path || QNDeviceFolder::confine(folder_.appsRoot(), iconFile) != path)
            return {};
        QImageReader reader(*path);
        // The format is taken from the file's content, so an icon with a wrong or missing
        // extension can still be decoded.
        reader.setDecideFormatFromContent(true);
        return reader.read();
    }
    return {};
}

bool QNSimulatedDevice::uninstallApp(const QString& bundleIdentifier) {
    if (!usable() || bundleIdentifier.isEmpty())
        return false;
    if (QNDeviceFolder::isReplaced(folder_.appsRoot()) || QNDeviceFolder::isReplaced(folder_.domainsRoot()))
        return false;
    // Held from reading the record to writing it, so a concurrent change of the free space is not
    // lost. adjustAvailable locks the same mutex, which is why the space is worked out here
    // instead.
    std::lock_guard lock(dataMutex_);
    auto device = folder_.readDevice();
    if (!device)
        return false;
    QJsonArray apps = device->value(K::kApps).toArray();
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const QJsonObject app = apps.at(i).toObject();
        if (app.value(QStringLiteral("CFBundleIdentifier")).toString() != bundleIdentifier)
            continue;
        if (app.value(K::kRefusesUninstall).toBool(false))
            return false;  // a system app, or one under management
        apps.removeAt(i);
        device->insert(K::kApps, apps);
        const qint64 freed = app.value(QStringLiteral("StaticDiskUsage")).toInteger(0) +
                             app.value(QStringLiteral("DynamicDiskUsage")).toInteger(0);
        const qint64 total = device->value(K::kTotalDiskCapacity).toInteger(0);
        const qint64 available = device->value(K::kAmountDataAvailable).toInteger(0);
        // Keeps the free space between 0 and the capacity: with a capacity of 100, 90 free and an
        // app of 20, the sum of 110 is stored as 100. A negative app size counts as 0.
        device->insert(K::kAmountDataAvailable, qBound<qint64>(0, available + qMax<qint64>(0, freed), total));
        // The record goes first: if it cannot be written, no file of the app has been touched yet.
        if (!folder_.writeDevice(*device))
            return false;
        for (const QString& key : {K::kDataFolder, K::kIconFile}) {
            const QString relative = app.value(key).toString();
            if (relative.isEmpty())
                continue;
            if (const auto path = platform::path::safeJoin(folder_.appsRoot(), relative))
                platform::path::removeTreeConfined(folder_.root(), *path);
        }
        // The app's own folder, when it is named after the app, and its data.
        // Removed from the device folder down, so a link in place of apps/ or
        // domains/ is never walked through.
        if (const auto own = platform::path::safeJoin(folder_.appsRoot(), bundleIdentifier))
            platform::path::removeTreeConfined(folder_.root(), *own);
        if (const auto domain = platform::path::safeJoin(folder_.domainsRoot(), QStringLiteral("AppDomain-") + bundleIdentifier))
            platform::path::removeTreeConfined(folder_.root(), *domain);
        return true;
    }
    return false;
}

// ---- listings -----------------------------------------------------------------

std::optional<QString> QNSimulatedDevice::afcPath(const QString& devicePath) const {
    return QNDeviceFolder::confine(folder_.afcRoot(), devicePath);
}

std::optional<QString> QNSimulatedDevice::crashPath(const QString& devicePath) const {
    return QNDeviceFolder::confine(folder_.crashRoot(), devicePath);
}

template <typename Visit>
bool QNSimulatedDevice::walkFiles(const QString& root, const QString& deviceFolder, Visit&& visit) {
    // False means the walk did not finish. Files visited before a cancel or disconnect have
    // already reached `visit`, so a caller's list may be partly filled.
    if (cancelled_.load() || !usable())
        return false;
    const auto start = QNDeviceFolder::confine(root, deviceFolder);
    if (!start || !QFileInfo(*start).isDir())
        return false;
    // Depth-first in name order; symlinks are never entered or listed.
    struct Pending {
        QString localPath;
        QString devicePath;
    };
    QList<Pending> stack{{*start, normalizedDeviceFolder(deviceFolder)}};
    while (!stack.isEmpty()) {
        const Pending dir = stack.takeLast();
        // Names the device cannot be asked for again (not valid UTF-8) are
        // not listed: a stand-in could name another file.
        const QStringList names = platform::path::exactFolderNames(dir.localPath).value_or(QStringList());
        QList<Pending> subdirs;
        QList<QFileInfo> files;
        // Runs backwards, so the subfolders are collected last name first and takeLast() takes the
        // first name next; files are prepended to get back into forward order. With folders a, b,
        // c, `subdirs` holds c, b, a and a is entered first.
        for (auto it = names.crbegin(); it != names.crend(); ++it) {
            const QFileInfo entry(dir.localPath + QLatin1Char('/') + *it);
            if (entry.isSymLink())
                continue;
            if (entry.isDir())
                subdirs.append({entry.filePath(), joinDevicePath(dir.devicePath, entry.fileName())});
            else if (entry.isFile())
                files.prepend(entry);
        }
        for (const QFileInfo& file : files) {
            // Cancellation and usability are tested after the step, so a change made while it runs
            // still keeps this file from being visited.
            step();
            if (cancelled_.load() || !usable())
                return false;
            visit(joinDevicePath(dir.devicePath, file.fileName()), file);
        }
        stack.append(subdirs);  // reversed order: the first name is taken next
    }
    return !cancelled_.load();
}

bool QNSimulatedDevice::clickDeviceFileList(const QString& deviceFolder, const QString&,
                                            QList<QVariantMap>& outFilesAttr) {
    return walkFiles(folder_.afcRoot(), deviceFolder, [&](const QString& devicePath, const QFileInfo& info) {
        // Appends to the caller's list without clearing it, so entries from earlier calls stay.
        outFilesAttr.append({{QStringLiteral("srcPath"), devicePath},
                             {QStringLiteral("st_size"), QVariant::fromValue<qint64>(info.size())}});
    });
}

bool QNSimulatedDevice::getDeviceFilesInfo(const QString& deviceFolder, QStringList& outFilesAttr) {
    return walkFiles(folder_.afcRoot(), deviceFolder,
                     [&](const QString& devicePath, const QFileInfo&) { outFilesAttr.append(devicePath); });
}

QList<QVariantMap> QNSimulatedDevice::crashReports() {
    QList<QVariantMap> reports;
    // The walk's result is not used: a cancelled walk gives the reports found up to then, and an
    // unusable device gives an empty list.
    walkFiles(folder_.crashRoot(), QStringLiteral("/"), [&](const QString& devicePath, const QFileInfo& info) {
        reports.append({{QStringLiteral("srcPath"), devicePath},
                        {QStringLiteral("st_size"), QVariant::fromValue<qint64>(info.size())}});
    });
    return reports;
}

bool QNSimulatedDevice::afcFileExist(const QString& devicePath) {
    if (!usable())
        return false;
    const auto path = afcPath(devicePath);
    if (!path)
        return false;
    struct stat st {};
    // A link counts as absent, in line with walkFiles, which does not list links.
    return ::lstat(QFile::encodeName(*path).constData(), &st) == 0 && !S_ISLNK(st.st_mode);
}

QVariantMap QNSimulatedDevice::afcFileAttributes(const QString& devicePath) {
    if (!usable())
        return {};
    const auto path = afcPath(devicePath);
    if (!path)
        return {};
    struct statx sx {};
    if (::statx(AT_FDCWD, QFile::encodeName(*path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0)
        return {};
    if (S_ISLNK(sx.stx_mode))
        return {};
    // Not every file system keeps a birth time; the modification time stands in.
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0;
    // The values here are strings, even st_size, which the listings give as a qint64. Times are
    // nanoseconds since the epoch.
    return {{QStringLiteral("st_size"), QString::number(qint64(sx.stx_size))},
            {QStringLiteral("st_birthtime"), nanoseconds(hasBirth ? sx.stx_btime : sx.stx_mtime)},
            {QStringLiteral("st_mtime"), nanoseconds(sx.stx_mtime)},
            {QStringLiteral("st_ifmt"), S_ISDIR(sx.stx_mode) ? QStringLiteral("S_IFDIR") : QStringLiteral("S_IFREG")}};
}

// ---- copies -------------------------------------------------------------------

bool QNSimulatedDevice::copyOut(const QString& source, const QString& localPath) {
    if (cancelled_.load() || localPath.isEmpty())
        return false;
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    QNLocalCopy out;
    if (!out.open(localPath))
        return false;
    if (in.size() <= kCopyChunk) {
        // Most files are small: one step, copied in the kernel.
        step();
        // The number of bytes copied must equal the file's size, so a short copy fails before
        // commit() is reached.
        if (cancelled_.load() || !usable() || QNFileCopy::copyAll(in.handle(), out.fd()) != in.size())
            return false;
    } else {
        // Large ones in chunks, so a Stop ends them early.
        thread_local std::vector<char> buffer(static_cast<size_t>(kCopyChunk));
        // The buffer belongs to the thread, so parallel copies do not share it and a further large
        // file on the same thread needs no new allocation.
        for (;;) {
            step();
            if (cancelled_.load() || !usable())
                return false;
            // A negative count is an error and 0 is the end, so a file of 1048577 bytes takes
            // three rounds: 1048576 bytes, 1 byte, then the empty read that leaves the loop.
            const qint64 n = in.read(buffer.data(), kCopyChunk);
            if (n < 0 || (n > 0 && !out.write(buffer.data(), n)))
                return false;
            if (n == 0)
                break;
        }
    }
    // A last look at the cancel flag: a Stop that arrives after the final read still prevents the
    // commit.
    return !cancelled_.load() && out.commit();
}

bool QNSimulatedDevice::clickCopyRemoteFile(const QString& devicePath, const QString& localPath) {
    return copyRemoteFile(devicePath, localPath);
}

bool QNSimulatedDevice::copyRemoteFile(const QString& devicePath, const QString& localPath) {
    if (!usable())
        return false;
    const auto source = afcPath(devicePath);
    return source && copyOut(*source, localPath);
}

bool QNSimulatedDevice::copyCrashReport(const QString& localPath, const QString& devicePath) {
    if (!usable())
        return false;
    const auto source = crashPath(devicePath);
    return source && copyOut(*source, localPath);
}

bool QNSimulatedDevice::clickCopyLocal2RemoteFile(const QString& localPath, const QString& deviceFilePath) {
    if (!usable())
        return false;
    const auto target = afcPath(deviceFilePath);
    if (!target || *target == folder_.afcRoot())
        return false;
    // The photo database files take another route: during a sync they go to the staging folder,
    // and the live library is left alone until stopItunesSync.
    const QString photoFile = photoDatabaseFile(folder_.afcRoot(), *target);
    if (!photoFile.isNull()) {
        if (!syncing_.load())
            return false;  // the library is in use outside a sync
        return stageSyncUpload(photoFile, localPath);
    }
    QFile in(localPath);
    if (!QFileInfo(localPath).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo targetInfo(*target);
    if (targetInfo.isDir() || !QDir().mkpath(targetInfo.absolutePath()))
        return false;
    // Measured before the commit, which puts the new file in the old one's place. Replacing 300
    // bytes with 500 later gives adjustAvailable a change of -200.
    const qint64 before = targetInfo.exists() ? targetInfo.size() : 0;
    // Written whole or not at all: a half-uploaded database would be worse than the old one.
    QNLocalCopy out;
    if (!out.open(*target))
        return false;
    qint64 written = 0;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        // An empty chunk is a failure only together with a read error; by itself it just adds
        // nothing.
        if ((chunk.isEmpty() && in.error() != QFileDevice::NoError) || !out.write(chunk.constData(), chunk.size()))
            return false;
        written += chunk.size();
    }
    if (!out.commit())
        return false;
    adjustAvailable(before - written);
    return true;
}

// ---- removal ------------------------------------------------------------------

bool QNSimulatedDevice::removeConfined(const QString& root, const QString& devicePath) {
    if (!usable())
        return false;
    const auto path = QNDeviceFolder::confine(root, devicePath);
    if (!path || *path == root)
        return false;  // never the whole file system
    struct stat st {};
    // A target that does not exist is reported as a failure, not as already removed.
    if (::lstat(QFile::encodeName(*path).constData(), &st) != 0)
        return false;
    const QString photoFile = root == folder_.afcRoot() ? photoDatabaseFile(root, *path) : QString();
    // During a sync the removal is only noted in the staging folder, so a sync that is never
    // committed leaves the file in place.
    if (!photoFile.isNull() && syncing_.load())
        return stageSyncRemoval(photoFile);
    // Has to be measured while the tree still exists; the space is given back only after the
    // removal has succeeded.
    const qint64 size = treeSize(*path);
    if (!platform::path::removeTreeConfined(folder_.root(), *path))
        return false;
    adjustAvailable(size);
    return true;
}

bool QNSimulatedDevice::launchAfcRemoveFilePath(const QString& devicePath) {
    return removeConfined(folder_.afcRoot(), devicePath);
}

bool QNSimulatedDevice::removeFilePath(const QString& devicePath) {
    return removeConfined(folder_.afcRoot(), devicePath);
}

bool QNSimulatedDevice::removeCrashFilePath(const QString& devicePath) {
    return removeConfined(folder_.crashRoot(), devicePath);
}

// A positive delta frees space, a negative one uses it. The result stays between 0 and the
// capacity: with a capacity of 100 and 10 free, -30 gives 0. Callers have finished their file
// change by now, and nothing here undoes it.
void QNSimulatedDevice::adjustAvailable(qint64 delta) {
    if (delta == 0)
        return;
    std::lock_guard lock(dataMutex_);
    auto device = folder_.readDevice();
    if (!device)
        return;
    const qint64 total = device->value(K::kTotalDiskCapacity).toInteger(0);
    const qint64 available = device->value(K::kAmountDataAvailable).toInteger(0);
    device->insert(K::kAmountDataAvailable, qBound<qint64>(0, available + delta, qMax<qint64>(0, total)));
    folder_.writeDevice(*device);
}

// ---- sync, cancellation -------------------------------------------------------

bool QNSimulatedDevice::startItunesSync() {
    if (!usable())
        return false;
    std::lock_guard lock(syncMutex_);
    // What an earlier sync committed is finished, what it left uncommitted goes.
    if (!applySyncStaging())
        return false;
    // Set only after earlier staging has been settled, so this sync's uploads cannot mix with
    // leftovers.
    syncing_.store(true);
    return true;
}

bool QNSimulatedDevice::stopItunesSync() {
    std::lock_guard lock(syncMutex_);
    // Clears the flag whatever the outcome below, so a second stop without a new start returns
    // false and commits nothing.
    if (!syncing_.exchange(false))
        return false;
    // A device gone before the sync closed keeps its library as it was.
    if (!usable()) {
        dropSyncStaging();
        return false;
    }
    return commitSyncStaging();
}

// ---- the photo database's sync staging ----------------------------------------------

bool QNSimulatedDevice::stageSyncUpload(const QString& name, const QString& localPath) {
    std::lock_guard lock(syncMutex_);
    const QString staging = folder_.syncStagingRoot();
    if (!QDir().mkpath(staging))
        return false;
    QFile in(localPath);
    if (!QFileInfo(localPath).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    QNLocalCopy out;
    if (!out.open(staging + QLatin1Char('/') + name))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        if ((chunk.isEmpty() && in.error() != QFileDevice::NoError) || !out.write(chunk.constData(), chunk.size()))
            return false;
    }
    // The last action on a name wins: an upload cancels an earlier removal mark, just as
    // stageSyncRemoval deletes an earlier upload.
    QFile::remove(staging + QLatin1Char('/') + name + kRemovedSuffix);
    return out.commit();
}

bool QNSimulatedDevice::stageSyncRemoval(const QString& name) {
    std::lock_guard lock(syncMutex_);
    const QString staging = folder_.syncStagingRoot();
    if (!QDir().mkpath(staging))
        return false;
    QFile::remove(staging + QLatin1Char('/') + name);
    QFile marker(staging + QLatin1Char('/') + name + kRemovedSuffix);
    return marker.open(QIODevice::WriteOnly);
}

// Called by stopItunesSync with syncMutex_ already held, so it does not lock; the staging
// functions take that mutex themselves. A sync that staged nothing counts as committed.
bool QNSimulatedDevice::commitSyncStaging() {
    const QString staging = folder_.syncStagingRoot();
    if (!lexists(staging))
        return true;
    // Creating this file is the point of decision: staging without it is discarded by
    // applySyncStaging, staging with it is carried through, even by the next sync start after an
    // interruption. NewOnly makes the open fail if the file already exists.
    QFile marker(staging + QStringLiteral("/commit"));
    if (!marker.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        return false;
    marker.close();
    return applySyncStaging();
}

bool QNSimulatedDevice::applySyncStaging() {
    const QString staging = folder_.syncStagingRoot();
    if (!lexists(staging))
        return true;
    if (!lexists(staging + QStringLiteral("/commit"))) {
        dropSyncStaging();  // never committed: the library stays as it was
        return !lexists(staging);
    }
    const QString live = folder_.afcRoot() + kPhotoDataFolder;
    const auto staged = [&](const QString& name) { return lexists(staging + QLatin1Char('/') + name); };
    if (!QNDeviceFolder::isPlainFolder(folder_.afcRoot()) || !QDir().mkpath(live))
        return false;
    qint64 freed = 0;
    // First what goes: the old main file's log and index, which would replay
    // over a new main file, and what the sync removed. Then the new files.
    // Every step can be done again after a stop anywhere.
    const bool newMain = staged(kPhotoDatabase);
    // Example: with a new main file and "-wal" staged, the live "-wal" is skipped because the
    // rename below replaces it, and the live "-shm" is unlinked. With only "-wal.removed" staged,
    // just the live "-wal" goes.
    for (const QString& name : kPhotoDatabaseFiles) {
        if (name == kPhotoDatabase || staged(name) || !(newMain || staged(name + kRemovedSuffix)))
            continue;
        freed += regularFileSize(live + name);
        // A file that is already gone is fine: an interrupted earlier run may have unlinked it.
        if (::unlink(QFile::encodeName(live + name).constData()) != 0 && errno != ENOENT)
            return false;
    }
    for (const QString& name : kPhotoDatabaseFiles) {
        if (!staged(name))
            continue;
        freed += regularFileSize(live + name) - regularFileSize(staging + QLatin1Char('/') + name);
        // A rename replaces the live file in one move and takes the name out of staging, so a
        // repeated run skips what was already moved and goes on with the rest.
        if (::rename(QFile::encodeName(staging + QLatin1Char('/') + name).constData(),
                     QFile::encodeName(live + name).constData()) != 0)
            return false;
    }
    // Goes only after every rename, since a run that finds it missing discards the staging. It
    // also goes before the folder is cleared, so a stop during the clearing leaves mere leftovers
    // that the next run throws away.
    if (::unlink(QFile::encodeName(staging + QStringLiteral("/commit")).constData()) != 0)
        return false;
    dropSyncStaging();
    adjustAvailable(freed);
    return true;
}

void QNSimulatedDevice::dropSyncStaging() {
    platform::path::removeTreeConfined(folder_.root(), folder_.syncStagingRoot());
}

// Clears the flag that makes walkFiles and copyOut return false at once; while it stays set,
// further listings and copies fail too.
void QNSimulatedDevice::reset() { cancelled_.store(false); }

void QNSimulatedDevice::setIsCancelled(bool cancelled) { cancelled_.store(cancelled); }

// ---- erase --------------------------------------------------------------------

int QNSimulatedDevice::restartMilliseconds() const {
    const auto device = folder_.readDevice();
    // A missing record or value gives 3000 ms, and a negative value is raised to 0.
    return qMax(0, device ? device->value(K::kRestartMilliseconds).toInt(kDefaultRestartMs) : kDefaultRestartMs);
}

bool QNSimulatedDevice::restart(std::chrono::milliseconds duration, const std::function<void()>& whileDown) {
    std::optional<QNDeviceFolder::ConnectionState> before;
    bool hadStateFile = false;
    // With this option the outage is also written into the folder itself. Whether a state file
    // existed is remembered, so that a folder without one ends up without one again.
    if (options_.restartInFolder) {
        hadStateFile = QFileInfo::exists(folder_.stateFile());
        before = folder_.effectiveState();
        // First: a process that ends during the restart would leave the device
        // away for good; the next opening of the folder brings it back.
        folder_.writeRestartMarker(hadStateFile ? before : std::nullopt);
    }
    restarting_.store(true);
    if (before)
        folder_.writeState({false, before->trusted});
    // After an erase this finds no change and queues nothing, because doErase has already set
    // restarting_ and eraseRun has polled.
    pollNow();  // the device drops off
    if (options_.restartNotice)
        options_.restartNotice();
    if (whileDown)
        whileDown();
    const bool waited = waitInterruptible(duration);
    // The folder's state is put back even when destruction cut the wait short; only then is the
    // marker removed, as it is no longer needed for a recovery.
    if (before) {
        if (hadStateFile)
            folder_.writeState(*before);
        else
            QFile::remove(folder_.stateFile());
        folder_.removeRestartMarker();
    }
    if (!waited)
        return false;
    // From here presence() follows the folder again, but nothing is announced yet: the caller
    // polls once it has let go of what observers might need.
    restarting_.store(false);
    return true;
}

// Refusals are thrown to the caller before anything changes. The erase itself runs on eraser_
// after this returns, so a normal return means it was started, not that it is done.
void QNSimulatedDevice::doErase() {
    if (!usable())
        throw QNPelmaraException("no connected device to erase");
    if (findiPhoneIsEnabled())
        throw QNPelmaraException("the device's locating service is on");
    if (taskBusy_.load())
        throw QNPelmaraException("a backup or restore of the device is running");
    const int restartMs = restartMilliseconds();
    std::lock_guard lock(eraseMutex_);
    // Held until the device is back: no backup, restore or other erase of
    // this folder meanwhile, from this process or another.
    QNDeviceFolder::TaskLock folderLock = folder_.tryLockTasks();
    if (!folderLock.held())
        throw QNPelmaraException(folderLock.busy() ? "a backup, restore or erase of the device is running"
                                                   : "the device folder cannot be locked");
    // The exchange lets a single caller move restarting_ from false to true. The device reads as
    // absent from this moment, before the erase thread has begun.
    bool idle = false;
    if (!restarting_.compare_exchange_strong(idle, true))
        throw QNPelmaraException("the device is restarting");
    if (options_.eraseAdmittedHook)
        options_.eraseAdmittedHook();
    // The previous erase thread may still be announcing the device's return
    // (possibly to the caller of this erase): the new thread joins it first.
    eraser_ = std::thread(
        [this, restartMs, previous = std::move(eraser_), folderLock = std::move(folderLock)]() mutable {
            if (previous.joinable())
                previous.join();
            eraseRun(std::chrono::milliseconds(restartMs), folderLock);
        });
}

void QNSimulatedDevice::eraseRun(std::chrono::milliseconds restartDuration, QNDeviceFolder::TaskLock& folderLock) {
    pollNow();  // the device drops off
    {
        // Held for the wipe and the new record together, and released before the restart, so other
        // users of the record need not wait until the device is back.
        std::lock_guard lock(dataMutex_);
        const QString root = folder_.root();
        // A restore's staging goes too, whatever state it was left in.
        for (const QString& dir : {folder_.afcRoot(), folder_.crashRoot(), folder_.appsRoot(), folder_.domainsRoot(),
                                   folder_.restoreStagingRoot(), folder_.syncStagingRoot()})
            platform::path::removeTreeConfined(root, dir);
        folder_.makeSkeleton();
        // The record is edited in place, so fields not set here, such as the device's name and
        // identifier, outlive the erase.
        if (auto device = folder_.readDevice()) {
            const qint64 total = device->value(K::kTotalDiskCapacity).toInteger(0);
            const qint64 used = device->value(K::kFactoryDataUsage).toInteger(0);
            device->insert(K::kApps, QJsonArray());
            // What remains after the factory usage, never below 0: a capacity of 100 with 30 used
            // gives 70, with 120 used gives 0.
            device->insert(K::kAmountDataAvailable, qBound<qint64>(0, total - used, qMax<qint64>(0, total)));
            device->insert(K::kFindMyiPhoneEnabled, false);
            device->insert(K::kBackupEncrypted, false);
            QNBackupPassword::forget(*device);
            folder_.writeDevice(*device);
        }
    }
    // False means the device is being destroyed, so its return is not announced.
    if (!restart(restartDuration))
        return;
    folderLock.release();  // before the return is announced: an observer may erase again
    pollNow();  // and comes back; nothing of the device is touched after this
}
