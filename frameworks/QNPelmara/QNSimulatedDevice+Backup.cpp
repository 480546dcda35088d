// Backup, restore and backup encryption of the simulated device.
#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "frameworks/QNPelmara/QNBackupLayout.h"
#include "frameworks/QNPelmara/QNBackupPassword.h"
#include "frameworks/QNPelmara/QNFileCopy.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"

#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace N = QNPelmaraNotifications;
namespace K = QNDeviceKeys;
namespace E = QNDeviceErrors;
namespace L = QNBackupLayout;

const QString kCameraRollDomain = QStringLiteral("CameraRollDomain");
const QString kAppDomainPrefix = QStringLiteral("AppDomain-");
// Camera roll paths of a backup and the media folders they are on the device.
const QString kMediaFolder = QStringLiteral("Media");
const QString kMediaDCIM = QStringLiteral("Media/DCIM");
const QString kMediaPhotoData = QStringLiteral("Media/PhotoData");

void post(const QString& name, const void* object, const QVariantMap& info) {
    platform::NotificationCenter::defaultCenter().post(name, object, info);
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// ---- walking the device's data ------------------------------------------------------

struct SourceEntry {
    QString domain;
    QString relativePath;
    QByteArray localPath;
    int flags = 0;
    struct stat st {};
    QString linkTarget;
};

bool isAtOrUnder(const QString& relativePath, const QString& folder) {
    return relativePath == folder || relativePath.startsWith(folder + QLatin1Char('/'));
}

// Browser history, of the main profile and of every other one.
bool isBrowserHistory(const QString& relativePath) {
    const QString safari = QStringLiteral("Library/Safari/");
    if (!relativePath.startsWith(safari))
        return false;
    const QString rest = relativePath.mid(safari.size());
    const QString profiles = QStringLiteral("Profiles/");
    const QString name = rest.startsWith(profiles) ? rest.mid(profiles.size()).section(QLatin1Char('/'), 1) : rest;
    return name.startsWith(QLatin1String("History.db"));
}

// What a device leaves out of its backups: every domain's caches, an app's
// temporary files, and what it keeps only in encrypted backups (call history,
// browser history, health data and the keychain) -- this device makes
// unencrypted backups only.
bool leftOutOfBackup(const QString& domain, const QString& relativePath) {
    if (domain == QLatin1String("HealthDomain") || domain == QLatin1String("KeychainDomain"))
        return true;
    if (isAtOrUnder(relativePath, QStringLiteral("Library/Caches")) || isBrowserHistory(relativePath))
        return true;
    if (domain == QLatin1String("HomeDomain") && isAtOrUnder(relativePath, QStringLiteral("Library/CallHistoryDB")))
        return true;
    return domain.startsWith(kAppDomainPrefix) && isAtOrUnder(relativePath, QStringLiteral("tmp"));
}

// The longest path this computer takes, terminating NUL included.
constexpr qsizetype kPathMax = PATH_MAX;

// Depth-first, in byte order of the names; links are recorded, never entered.
// Answers 0, or the error that fails the backup: whatever of the device's data
// cannot be read or named is never left out silently (its restore would
// delete it). `restorePlace` is where the restore stages the domain; every
// path must fit there as well.
int walkTree(const QByteArray& dir, const QString& domain, const QString& prefix, const QByteArray& restorePlace,
             std::vector<SourceEntry>& out) {
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return errno == ENAMETOOLONG ? E::kPathTooLong : errno == ENOENT ? 0 : E::kUnreadableData;
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (errno != 0) {
        ::closedir(d);
        return E::kUnreadableData;
    }
    std::sort(names.begin(), names.end());
    const int fd = ::dirfd(d);
    int code = 0;
    for (const QByteArray& name : names) {
        SourceEntry entry;
        if (::fstatat(fd, name.constData(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // gone meanwhile
            code = E::kUnreadableData;
            break;
        }
        const auto component = platform::path::exactFileName(name);
        if (!component) {
            code = E::kUnreadableData;
            break;
        }
        entry.domain = domain;
        entry.relativePath = prefix.isEmpty() ? *component : prefix + QLatin1Char('/') + *component;
        if (leftOutOfBackup(domain, entry.relativePath))
            continue;
        entry.localPath = dir + '/' + name;
        const QByteArray place = restorePlace + '/' + name;
        if (entry.localPath.size() >= kPathMax || place.size() >= kPathMax) {
            code = E::kPathTooLong;
            break;
        }
        if (S_ISDIR(entry.st.st_mode)) {
            entry.flags = L::kFlagFolder;
            const QByteArray sub = entry.localPath;
            const QString rel = entry.relativePath;
            out.push_back(std::move(entry));
            if ((code = walkTree(sub, domain, rel, place, out)) != 0)
                break;
        } else if (S_ISREG(entry.st.st_mode)) {
            entry.flags = L::kFlagFile;
            out.push_back(std::move(entry));
        } else if (S_ISLNK(entry.st.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(entry.localPath.constData(), target.data(), size_t(target.size()));
            if (n < 0 && errno == ENOENT)
                continue;
            if (n <= 0) {
                code = E::kUnreadableData;
                break;
            }
            target.resize(n);
            const auto linkTarget = platform::path::exactFileName(target);
            if (!linkTarget) {
                code = E::kUnreadableData;
                break;
            }
            entry.flags = L::kFlagLink;
            entry.linkTarget = *linkTarget;
            out.push_back(std::move(entry));
        }
    }
    ::closedir(d);
    return code;
}

bool isDirectory(const QString& path) {
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 treeBytes(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    DIR* d = ::opendir(path.constData());
    if (!d)
        return 0;
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    qint64 total = 0;
    for (const QByteArray& name : names)
        total += treeBytes(path + '/' + name);
    return total;
}

L::FileRecord recordOf(const SourceEntry& entry, qint64 size) {
    L::FileRecord r;
    r.relativePath = entry.relativePath;
    r.target = entry.linkTarget;
    r.size = size;
    r.lastModified = qint64(entry.st.st_mtim.tv_sec);
    r.lastStatusChange = qint64(entry.st.st_ctim.tv_sec);
    r.birth = r.lastModified;
    r.inode = qint64(entry.st.st_ino);
    r.mode = int(entry.st.st_mode & 0xFFFF);
    return r;
}

// Writes a new file below `dir` with only the owner allowed in.
int createPrivate(const QByteArray& path) {
    return ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool makePrivateDir(const QByteArray& path) { return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST; }

// Progress in whole steps, posted only when it rises.
class Progress {
public:
    using Send = std::function<void(const QString& name, const QVariantMap& info)>;
    Progress(Send send, QString name, QString key, bool asDouble)
        : send_(std::move(send)), name_(std::move(name)), key_(std::move(key)), asDouble_(asDouble) {}
    void report(int percent) {
        percent = qBound(0, percent, 100);
        if (percent <= last_)
            return;
        last_ = percent;
        send_(name_, {{key_, asDouble_ ? QVariant(double(percent)) : QVariant(percent)}});
    }

private:
    Send send_;
    QString name_;
    QString key_;
    bool asDouble_;
    int last_ = -1;
};


// ---- the restore's commit ----------------------------------------------------------

bool exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// <device>/.restore-staging: the new data in domains/, DCIM/ and PhotoData/,
// and, once the commit has begun, the data it replaces in replaced/. The
// commit marker is written when the staging is complete; from then on the
// restore only goes forward, also after its process ended half-way (what was
// written is in the page cache: a process's end loses none of it).
struct RestoreStaging {
    explicit RestoreStaging(const QNDeviceFolder& folder)
        : path(folder.restoreStagingRoot()),
          stage(encoded(path)),
          marker(stage + "/commit"),
          replaced(stage + "/replaced"),
          moves{{{stage + "/domains", replaced + "/domains", encoded(folder.domainsRoot())},
                 {stage + "/DCIM", replaced + "/DCIM", encoded(folder.afcRoot() + QStringLiteral("/DCIM"))},
                 {stage + "/PhotoData", replaced + "/PhotoData", encoded(folder.afcRoot() + QStringLiteral("/PhotoData"))}}} {}

    struct Move {
        QByteArray staged;
        QByteArray replaced;
        QByteArray live;
    };
    QString path;
    QByteArray stage;
    QByteArray marker;
    QByteArray replaced;
    std::array<Move, 3> moves;
};

bool writeCommitMarker(const QByteArray& path) {
    static constexpr char kText[] = "domains DCIM PhotoData\n";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, kText, sizeof kText - 1) == ssize_t(sizeof kText - 1);
    return ::close(fd) == 0 && written;
}

// Undoes the moves of a commit that failed in this process.
bool moveBack(const RestoreStaging::Move& move) {
    if (!exists(move.staged) && exists(move.live) && ::rename(move.live.constData(), move.staged.constData()) != 0)
        return false;
    if (exists(move.replaced) && !exists(move.live) && ::rename(move.replaced.constData(), move.live.constData()) != 0)
        return false;
    return true;
}

// ---- restore validation -------------------------------------------------------------

struct RestoreEntry {
    QString domain;
    QString relativePath;
    QString fileID;
    int flags = 0;
    L::FileRecord record;
};

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A domain name becomes one folder name on the device.
bool isDomainName(const QString& domain) {
    if (domain.isEmpty() || domain.startsWith(QLatin1Char('.')) || domain.contains(QLatin1Char('/')) ||
        domain.contains(QChar(0)) || domain.toUtf8().size() > 255)
        return false;
    return platform::path::safeJoin(QStringLiteral("/x"), domain).has_value();
}

// Where a camera-roll path lives below the media file system, or nullopt
// when it is not one of the media folders.
std::optional<QString> cameraRollPlace(const QString& relativePath) {
    for (const QString& media : {kMediaDCIM, kMediaPhotoData})
        if (relativePath == media || relativePath.startsWith(media + QLatin1Char('/')))
            return relativePath.mid(kMediaFolder.size() + 1);
    return std::nullopt;
}

// The backup's "<xx>" folders, each opened once and never through a link.
class StoredFiles {
public:
    explicit StoredFiles(int backupFd) : backupFd_(backupFd) {}
    ~StoredFiles() {
        for (const int fd : dirs_)
            if (fd >= 0)
                ::close(fd);
    }
    StoredFiles(const StoredFiles&) = delete;
    StoredFiles& operator=(const StoredFiles&) = delete;

    // A regular file's size, or -1 (missing, a link, anything else).
    qint64 size(const QString& id) {
        const int dir = dirOf(id);
        struct stat st {};
        if (dir < 0 || ::fstatat(dir, id.toLatin1().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return -1;
        return qint64(st.st_size);
    }
    int open(const QString& id) {
        const int dir = dirOf(id);
        if (dir < 0)
            return -1;
        const int fd = ::openat(dir, id.toLatin1().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    int dirOf(const QString& id) {
        bool ok = false;
        const int index = id.left(2).toInt(&ok, 16);
        if (!ok || index < 0 || index > 255)
            return -1;
        if (dirs_[index] == -2)
            dirs_[index] = ::openat(backupFd_, id.left(2).toLatin1().constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        return dirs_[index];
    }
    int backupFd_;
    std::array<int, 256> dirs_ = [] {
        std::array<int, 256> a{};
        a.fill(-2);
        return a;
    }();
};


// Reads the backup's Files table and checks every row and stored file; the
// first fault refuses the whole backup.
int validateBackup(const QString& dir, StoredFiles& stored, std::vector<RestoreEntry>& out,
                   const std::atomic<bool>* cancel, const std::function<bool()>& shouldStop) {
    if (!isRegularFile(dir + QLatin1Char('/') + L::kStatusPlist))
        return E::kUnfinishedBackup;
    const QVariantMap status = platform::plist::fromFile(dir + QLatin1Char('/') + L::kStatusPlist).toMap();
    if (status.value(QStringLiteral("SnapshotState")).toString() != L::kSnapshotFinished)
        return E::kUnfinishedBackup;
    if (!isRegularFile(dir + QLatin1Char('/') + L::kManifestPlist))
        return E::kInvalidBackup;
    const QVariantMap manifest = platform::plist::fromFile(dir + QLatin1Char('/') + L::kManifestPlist).toMap();
    if (manifest.isEmpty())
        return E::kInvalidBackup;
    if (manifest.value(QStringLiteral("IsEncrypted")).toBool())
        return E::kEncryptedBackup;

    const QString dbPath = dir + QLatin1Char('/') + L::kManifestDb;
    if (!isRegularFile(dbPath))
        return E::kInvalidBackup;
    QNSqliteDatabase db;  // untrusted: read-only, no attach, no trusted schema
    if (!db.open(dbPath, QNSqliteDatabase::Mode::ReadOnly, cancel))
        return E::kInvalidBackup;
    // A query that would never end ends with the run: cancelled, or the device gone.
    db.setInterruptCheck(shouldStop);
    auto rows = db.prepare(QStringLiteral("SELECT fileID, domain, relativePath, flags, file FROM Files"));
    if (!rows.isValid())
        return E::kInvalidBackup;
    QSet<QString> seen;
    while (rows.step()) {
        RestoreEntry entry;
        entry.fileID = rows.text(0);
        // Names as the backup holds them, or the backup is refused: decoded
        // stand-ins would let two names meet or rename a file.
        const auto domain = rows.exactText(1);
        const auto relativePath = rows.exactText(2);
        if (!domain || (!relativePath && !rows.isNull(2)))
            return E::kInvalidBackup;
        entry.domain = *domain;
        entry.relativePath = relativePath.value_or(QString());
        const qint64 flags = rows.int64(3);
        if (!L::isFileID(entry.fileID) || L::fileID(entry.domain, entry.relativePath) != entry.fileID)
            return E::kInvalidBackup;
        if (seen.contains(entry.fileID))
            return E::kInvalidBackup;
        seen.insert(entry.fileID);
        if (!isDomainName(entry.domain))
            return E::kInvalidBackup;
        if (flags != L::kFlagFile && flags != L::kFlagFolder && flags != L::kFlagLink)
            return E::kInvalidBackup;
        entry.flags = int(flags);
        if (entry.relativePath.isEmpty() && entry.flags == L::kFlagFolder)
            continue;  // the domain's own folder
        // Each path stays inside its domain (and the camera roll inside its media folders).
        if (!platform::path::safeJoin(QStringLiteral("/x"), entry.relativePath))
            return E::kInvalidBackup;
        if (entry.domain == kCameraRollDomain && entry.relativePath != kMediaFolder &&
            !cameraRollPlace(entry.relativePath))
            return E::kInvalidBackup;
        if (entry.flags == L::kFlagFile) {
            const auto record = L::decodeFileRecord(rows.blob(4));
            if (!record)
                return E::kInvalidBackup;
            entry.record = *record;
            if (stored.size(entry.fileID) != record->size)
                return E::kInvalidBackup;
        }
        out.push_back(std::move(entry));
    }
    if (rows.failed())
        return E::kInvalidBackup;
    return 0;
}

}  // namespace

// ---- encryption -------------------------------------------------------------------

std::optional<bool> QNSimulatedDevice::backupEncryptedFlag() const {
    const auto device = readDeviceIfUsable();
    if (!device)
        return std::nullopt;
    return device->value(K::kBackupEncrypted).toBool(false);
}

bool QNSimulatedDevice::isEncryptBackup() { return backupEncryptedFlag().value_or(false); }

QString QNSimulatedDevice::backupPasswordFromKeychain() {
    const auto device = readDeviceIfUsable();
    if (!device || !device->value(K::kKeychainBackupPassword).isString())
        return {};
    const QString password = device->value(K::kKeychainBackupPassword).toString();
    return password.isEmpty() ? QString() : password;
}

bool QNSimulatedDevice::changeBackupPassword(const QString& oldPassword, const QString& newPassword, int* error) {
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return false;
    };
    if (!usable())
        return fail(E::kNoDevice);
    std::lock_guard lock(dataMutex_);
    auto device = folder_.readDevice();
    if (!device)
        return fail(E::kNoDevice);
    const bool encrypted = device->value(K::kBackupEncrypted).toBool(false);
    if (!encrypted) {
        if (!oldPassword.isEmpty())
            return fail(E::kNotEncrypted);
        if (newPassword.isEmpty())
            return fail(E::kInvalidPassword);
        if (!QNBackupPassword::store(*device, newPassword))
            return fail(E::kWriteFailed);
        device->insert(K::kBackupEncrypted, true);
    } else {
        if (oldPassword.isEmpty())
            return fail(E::kAlreadyEncrypted);
        if (!QNBackupPassword::matches(*device, oldPassword))
            return fail(E::kWrongPassword);
        if (newPassword.isEmpty()) {
            QNBackupPassword::forget(*device);
            device->insert(K::kBackupEncrypted, false);
        } else if (!QNBackupPassword::store(*device, newPassword)) {
            return fail(E::kWriteFailed);
        }
    }
    if (!folder_.writeDevice(*device))
        return fail(E::kWriteFailed);
    return true;
}

// ---- running one task at a time -------------------------------------------------------

QString QNSimulatedDevice::lastBackupFolder() const {
    std::lock_guard lock(taskMutex_);
    return lastBackup_;
}

void QNSimulatedDevice::notifyTask(const QString& name, const QVariantMap& info) const {
    if (options_.taskNotice)
        options_.taskNotice(name, info);
    else
        post(name, this, info);
}

void QNSimulatedDevice::postTaskRefusal(TaskKind kind, qint64 taskID, int code) {
    const void* self = this;
    platform::dispatch::globalAsync([self, notice = options_.taskNotice, kind, taskID, code] {
        const auto send = [&](const QString& name, const QVariantMap& info) {
            if (notice)
                notice(name, info);
            else
                post(name, self, info);
        };
        if (kind == TaskKind::Backup)
            send(N::kBackupResult, {{N::kBackupResultSuccess, false},
                                    {N::kBackupResultTaskID, QVariant::fromValue<qint64>(taskID)},
                                    {N::kBackupResultErrorCode, QVariant::fromValue<quint32>(quint32(code))}});
        else
            send(N::kRestoreResult,
                 {{N::kRestoreResultSuccess, false}, {N::kRestoreResultErrorCode, QVariant::fromValue<qint64>(code)}});
    });
}

bool QNSimulatedDevice::beginTask(TaskKind kind, qint64 taskID, std::function<void()> run) {
    if (!usable()) {
        postTaskRefusal(kind, taskID, E::kNoDevice);
        return false;
    }
    {
        // Admitted and armed in one step: a cancel sees either no run or
        // this one with its flags reset.
        std::lock_guard lock(taskMutex_);
        if (taskBusy_.load()) {
            postTaskRefusal(kind, taskID, E::kBusy);  // never queued behind the running one
            return false;
        }
        QNDeviceFolder::TaskLock folderLock = folder_.tryLockTasks();
        if (!folderLock.held()) {
            // Another object or process backs up, restores or erases the device.
            postTaskRefusal(kind, taskID, folderLock.busy() ? E::kBusy : E::kWriteFailed);
            return false;
        }
        taskLock_ = std::move(folderLock);
        taskCancelled_ = false;
        taskCommitting_ = false;
        taskCancelFlag_.store(false);
        taskBusy_.store(true);
    }
    if (options_.taskAdmittedHook)
        options_.taskAdmittedHook();
    std::lock_guard lock(taskMutex_);
    // The previous run may still be posting its last words: the new one waits for it.
    task_ = std::thread([previous = std::move(task_), run = std::move(run)]() mutable {
        if (previous.joinable())
            previous.join();
        run();
    });
    return true;
}

void QNSimulatedDevice::endTask(const QString& madeBackup) {
    std::lock_guard lock(taskMutex_);
    if (!madeBackup.isEmpty())
        lastBackup_ = madeBackup;
    taskLock_.release();
    taskBusy_.store(false);
}

bool QNSimulatedDevice::taskShouldStop(int* code) const {
    if (taskCancelFlag_.load()) {
        *code = E::kCancelled;
        return true;
    }
    if (!usable()) {
        *code = E::kDeviceLost;
        return true;
    }
    return false;
}

bool QNSimulatedDevice::enterCommit() {
    std::lock_guard lock(taskMutex_);
    if (taskCancelled_)
        return false;
    taskCommitting_ = true;
    return true;
}

bool QNSimulatedDevice::cancelBackupRestore() {
    std::lock_guard lock(taskMutex_);
    if (!taskBusy_.load() || taskCommitting_ || taskCancelled_)
        return false;
    taskCancelled_ = true;
    taskCancelFlag_.store(true);
    return true;
}

// ---- backup ---------------------------------------------------------------------------

void QNSimulatedDevice::backup(const QString& folder, qint64 taskID) {
    if (backupEncryptedFlag().value_or(false)) {
        postTaskRefusal(TaskKind::Backup, taskID, E::kBackupEncrypted);
        return;
    }
    beginTask(TaskKind::Backup, taskID, [this, folder, taskID] { backupRun(folder, taskID); });
}

void QNSimulatedDevice::backupRun(const QString& folder, qint64 taskID) {
    QString made;
    QString staging;
    const auto finish = [&](int code) {
        if (code != 0 && !staging.isEmpty())
            platform::path::removeTreeConfined(folder, staging);
        endTask(code == 0 ? made : QString());
        QVariantMap info{{N::kBackupResultSuccess, code == 0}, {N::kBackupResultTaskID, QVariant::fromValue<qint64>(taskID)}};
        if (code == 0)
            info.insert(N::kBackupResultPath, made);
        else
            info.insert(N::kBackupResultErrorCode, QVariant::fromValue<quint32>(quint32(code)));
        notifyTask(N::kBackupResult, info);  // nothing of the device is touched after this
    };

    Progress progress([this](const QString& n, const QVariantMap& i) { notifyTask(n, i); }, N::kBackupProgress, N::kBackupProgressPercent, true);
    progress.report(0);
    if (!completeInterruptedRestore())
        return finish(E::kWriteFailed);  // never a backup of half-restored data
    const auto device = readDeviceIfUsable();
    if (!device)
        return finish(E::kNoDevice);
    if (device->value(K::kBackupEncrypted).toBool(false))
        return finish(E::kBackupEncrypted);
    const QString udid = device->value(K::kUniqueDeviceID).toString();
    if (!isDomainName(udid))  // the backup folder's name: one plain folder name
        return finish(E::kWriteFailed);
    const auto target = platform::path::safeJoin(folder, udid);
    const auto stagingPath = platform::path::safeJoin(folder, QLatin1Char('.') + udid + QStringLiteral(".partial"));
    if (!target || !stagingPath || folder.isEmpty() || !QDir().mkpath(folder))
        return finish(E::kWriteFailed);
    made = *target;
    if (!platform::path::removeTreeConfined(folder, *stagingPath) || !makePrivateDir(encoded(*stagingPath)))
        return finish(E::kWriteFailed);
    staging = *stagingPath;
    const QByteArray stage = encoded(staging);

    // What the backup holds: every domain, and the camera roll from the media file system.
    std::vector<SourceEntry> entries;
    {
        // Never the data of a folder elsewhere that a link stands in for.
        if (QNDeviceFolder::isReplaced(folder_.domainsRoot()) || QNDeviceFolder::isReplaced(folder_.afcRoot()))
            return finish(E::kUnreadableData);
        const QString stagedDomains = folder_.restoreStagingRoot() + QStringLiteral("/domains/");
        const auto domains = platform::path::exactFolderNames(folder_.domainsRoot());
        if (!domains && isDirectory(folder_.domainsRoot()))
            return finish(E::kUnreadableData);
        for (const QString& domain : domains.value_or(QStringList())) {
            const QString path = folder_.domainsRoot() + QLatin1Char('/') + domain;
            if (!isDomainName(domain) || domain == kCameraRollDomain || !isDirectory(path))
                continue;
            if (const int code = walkTree(encoded(path), domain, QString(), encoded(stagedDomains + domain), entries))
                return finish(code);
        }
        bool mediaListed = false;
        for (const QString& media : {kMediaDCIM, kMediaPhotoData}) {
            const QString path = folder_.afcRoot() + QLatin1Char('/') + media.mid(kMediaFolder.size() + 1);
            if (!isDirectory(path))
                continue;
            SourceEntry folderEntry;
            if (::lstat(encoded(path).constData(), &folderEntry.st) != 0)
                continue;
            if (!mediaListed) {
                SourceEntry top = folderEntry;
                top.domain = kCameraRollDomain;
                top.relativePath = kMediaFolder;
                top.flags = L::kFlagFolder;
                entries.push_back(top);
                mediaListed = true;
            }
            folderEntry.domain = kCameraRollDomain;
            folderEntry.relativePath = media;
            folderEntry.flags = L::kFlagFolder;
            entries.push_back(folderEntry);
            const QString staged = folder_.restoreStagingRoot() + QLatin1Char('/') + media.mid(kMediaFolder.size() + 1);
            if (const int code = walkTree(encoded(path), kCameraRollDomain, media, encoded(staged), entries))
                return finish(code);
        }
    }
    qint64 totalBytes = 0;
    for (const SourceEntry& e : entries)
        if (e.flags == L::kFlagFile)
            totalBytes += qint64(e.st.st_size);

    // The plists first, the snapshot marked unfinished until the end.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(QLatin1Char('-'));
    QVariantMap apps;
    QStringList installed;
    for (const QJsonValue& value : device->value(K::kApps).toArray()) {
        const QJsonObject app = value.toObject();
        const QString id = app.value(QStringLiteral("CFBundleIdentifier")).toString();
        if (id.isEmpty())
            continue;
        installed.append(id);
        apps.insert(id, QVariantMap{{QStringLiteral("CFBundleIdentifier"), id},
                                    {QStringLiteral("CFBundleVersion"), app.value(QStringLiteral("CFBundleShortVersionString")).toString()},
                                    {QStringLiteral("ContainerContentClass"), QStringLiteral("Data/Application")}});
    }
    const QString name = device->value(K::kDeviceName).toString();
    const QVariantMap lockdown{{QStringLiteral("DeviceName"), name},
                               {QStringLiteral("ProductType"), device->value(K::kProductType).toString()},
                               {QStringLiteral("ProductVersion"), device->value(K::kProductVersion).toString()},
                               {QStringLiteral("UniqueDeviceID"), udid}};
    const QVariantMap info{{QStringLiteral("Device Name"), name},
                           {QStringLiteral("Display Name"), name},
                           {QStringLiteral("GUID"), uuid},
                           {QStringLiteral("Installed Applications"), installed},
                           {QStringLiteral("Last Backup Date"), now},
                           {QStringLiteral("Product Name"), device->value(K::kMarketingName).toString()},
                           {QStringLiteral("Product Type"), device->value(K::kProductType).toString()},
                           {QStringLiteral("Product Version"), device->value(K::kProductVersion).toString()},
                           {QStringLiteral("Target Identifier"), udid},
                           {QStringLiteral("Target Type"), QStringLiteral("Device")},
                           {QStringLiteral("Unique Identifier"), udid.toUpper()}};
    const QVariantMap manifest{{QStringLiteral("IsEncrypted"), false},
                               {QStringLiteral("Version"), QStringLiteral("10.0")},
                               {QStringLiteral("Date"), now},
                               {QStringLiteral("SystemDomainsVersion"), QStringLiteral("24.0")},
                               {QStringLiteral("WasPasscodeSet"), false},
                               {QStringLiteral("Lockdown"), lockdown},
                               {QStringLiteral("Applications"), apps}};
    QVariantMap status{{QStringLiteral("BackupState"), QStringLiteral("new")},
                       {QStringLiteral("IsFullBackup"), true},
                       {QStringLiteral("SnapshotState"), QStringLiteral("uploading")},
                       {QStringLiteral("UUID"), uuid},
                       {QStringLiteral("Date"), now},
                       {QStringLiteral("Version"), QStringLiteral("3.3")}};
    const QString statusPath = staging + QLatin1Char('/') + L::kStatusPlist;
    using platform::plist::Format;
    if (!platform::plist::toFile(info, staging + QLatin1Char('/') + L::kInfoPlist, Format::Xml) ||
        !platform::plist::toFile(manifest, staging + QLatin1Char('/') + L::kManifestPlist, Format::Binary) ||
        !platform::plist::toFile(status, statusPath, Format::Binary))
        return finish(E::kWriteFailed);

    QNSqliteDatabase db;
    if (!db.create(staging + QLatin1Char('/') + L::kManifestDb) || !db.exec(QStringLiteral("PRAGMA journal_mode=MEMORY")) ||
        !db.exec(QStringLiteral("PRAGMA synchronous=OFF")) ||
        !db.exec(QStringLiteral(
            "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB);"
            "CREATE INDEX FilesDomainIdx ON Files(domain);"
            "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
            "CREATE INDEX FilesFlagsIdx ON Files(flags);"
            "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);")) ||
        !db.begin())
        return finish(E::kWriteFailed);
    auto insert = db.prepare(QStringLiteral("INSERT INTO Files (fileID, domain, relativePath, flags, file) VALUES (?1, ?2, ?3, ?4, ?5)"));
    auto property = db.prepare(QStringLiteral("INSERT INTO Properties (key, value) VALUES (?1, ?2)"));
    if (!insert.isValid() || !property.isValid() ||
        !property.bind(1, QStringLiteral("Version")).bind(2, QByteArray("10.0")).run())
        return finish(E::kWriteFailed);

    // Manifest.db rows are written by a second thread while this one copies:
    // the records and inserts then cost no copying time.
    struct Row {
        const SourceEntry* entry;
        QString id;
        qint64 size;
    };
    std::mutex rowsMutex;
    std::condition_variable rowsReady;
    std::deque<Row> rows;
    bool rowsClosed = false;
    std::atomic<bool> rowsFailed{false};
    std::thread writer([&] {
        std::vector<Row> batch;
        for (;;) {
            {
                std::unique_lock lock(rowsMutex);
                rowsReady.wait(lock, [&] { return rowsClosed || !rows.empty(); });
                if (rows.empty())
                    return;
                batch.assign(rows.begin(), rows.end());
                rows.clear();
            }
            for (const Row& row : batch) {
                if (rowsFailed.load())
                    continue;
                const bool ok = insert.bind(1, row.id)
                                    .bind(2, row.entry->domain)
                                    .bind(3, row.entry->relativePath)
                                    .bind(4, qint64(row.entry->flags))
                                    .bind(5, L::encodeFileRecord(recordOf(*row.entry, row.size)))
                                    .run();
                insert.reset();
                if (!ok)
                    rowsFailed.store(true);
            }
        }
    });
    // Ends the writer; true when every row was written.
    const auto closeRows = [&] {
        {
            std::lock_guard lock(rowsMutex);
            rowsClosed = true;
        }
        rowsReady.notify_all();
        if (writer.joinable())
            writer.join();
        return !rowsFailed.load();
    };
    const auto pushRow = [&](Row row) {
        {
            std::lock_guard lock(rowsMutex);
            rows.push_back(std::move(row));
        }
        rowsReady.notify_one();
    };

    // Files are copied by two threads: one copy waits on the kernel while the
    // other's next file is opened. This thread keeps the order of the walk,
    // the checks between files and the progress.
    struct CopyJob {
        const SourceEntry* entry;
        QString id;
    };
    constexpr size_t kQueuedJobs = 64;
    std::mutex jobsMutex;
    std::condition_variable jobsReady;
    std::condition_variable jobsSpace;
    std::deque<CopyJob> jobs;
    bool jobsClosed = false;
    std::atomic<qint64> copied{0};
    std::atomic<int> copyError{0};
    const auto copier = [&] {
        for (;;) {
            CopyJob job;
            {
                std::unique_lock lock(jobsMutex);
                jobsReady.wait(lock, [&] { return jobsClosed || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            jobsSpace.notify_one();
            if (copyError.load() != 0 || taskCancelFlag_.load())
                continue;
            const int in = ::open(job.entry->localPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (in < 0 && errno == ENOENT)
                continue;  // removed meanwhile: not part of this backup
            if (in < 0) {
                // Left out, its restore would delete it.
                copyError.store(E::kUnreadableData);
                continue;
            }
            const int out = createPrivate(stage + '/' + L::storedFilePath(job.id).toLatin1());
            if (out < 0) {
                ::close(in);
                copyError.store(E::kWriteFailed);
                continue;
            }
            const qint64 size = QNFileCopy::copyAll(in, out);
            ::close(in);
            if (::close(out) != 0 || size < 0) {
                copyError.store(E::kWriteFailed);
                continue;
            }
            copied.fetch_add(size);
            pushRow({job.entry, std::move(job.id), size});
        }
    };
    std::thread copiers[2] = {std::thread(copier), std::thread(copier)};
    const auto closeCopiers = [&] {
        {
            std::lock_guard lock(jobsMutex);
            jobsClosed = true;
        }
        jobsReady.notify_all();
        for (std::thread& t : copiers)
            if (t.joinable())
                t.join();
        return copyError.load();
    };
    const auto abandon = [&](int code) {
        closeCopiers();
        closeRows();
        db.rollback();
        return finish(code);
    };

    QSet<QString> subfolders;
    for (const SourceEntry& entry : entries) {
        step();
        int code = 0;
        if (taskShouldStop(&code))
            return abandon(code);
        if (const int failed = copyError.load())
            return abandon(failed);
        if (rowsFailed.load())
            return abandon(E::kWriteFailed);
        QString id = L::fileID(entry.domain, entry.relativePath);
        if (entry.flags != L::kFlagFile) {
            pushRow({&entry, std::move(id), 0});
            continue;
        }
        const QString sub = id.left(2);
        if (!subfolders.contains(sub)) {
            if (!makePrivateDir(stage + '/' + sub.toLatin1()))
                return abandon(E::kWriteFailed);
            subfolders.insert(sub);
        }
        {
            std::unique_lock lock(jobsMutex);
            jobsSpace.wait(lock, [&] { return jobs.size() < kQueuedJobs; });
            jobs.push_back({&entry, std::move(id)});
        }
        jobsReady.notify_one();
        if (totalBytes > 0)
            progress.report(int(copied.load() * 98 / totalBytes));
    }
    if (const int code = closeCopiers())
        return abandon(code);
    {
        int code = 0;
        if (taskShouldStop(&code))  // a cancel while the last files were copied
            return abandon(code);
    }
    if (totalBytes > 0)
        progress.report(int(copied.load() * 98 / totalBytes));
    if (!closeRows()) {
        db.rollback();
        return finish(E::kWriteFailed);
    }
    if (!db.commit())
        return finish(E::kWriteFailed);
    insert = {};
    property = {};
    db.close();

    int code = 0;
    if (taskShouldStop(&code))
        return finish(code);
    status.insert(QStringLiteral("SnapshotState"), L::kSnapshotFinished);
    if (!platform::plist::toFile(status, statusPath, Format::Binary))
        return finish(E::kWriteFailed);
    if (!enterCommit())
        return finish(E::kCancelled);
    // The finished backup takes the place of an earlier one only now.
    if (!L::exchangePaths(stage, encoded(made)))
        return finish(E::kWriteFailed);
    platform::path::removeTreeConfined(folder, staging);  // the earlier backup, if any
    staging.clear();
    ::chmod(encoded(made).constData(), 0700);
    progress.report(100);
    finish(0);
}

// ---- restore --------------------------------------------------------------------------

void QNSimulatedDevice::restoreWithTaskID(qint64 taskID) {
    const QString last = lastBackupFolder();
    if (last.isEmpty()) {
        postTaskRefusal(TaskKind::Restore, taskID, E::kNoBackup);
        return;
    }
    restoreFromFolder(last, taskID);
}

void QNSimulatedDevice::restoreFromFolder(const QString& backupFolder, qint64 taskID) {
    beginTask(TaskKind::Restore, taskID, [this, backupFolder, taskID] { restoreRun(backupFolder, taskID); });
}

void QNSimulatedDevice::restoreRun(const QString& backupFolder, qint64 taskID) {
    Q_UNUSED(taskID);
    const QString root = folder_.root();
    const RestoreStaging layout(folder_);
    const QString& staging = layout.path;
    const QByteArray& stage = layout.stage;
    int backupFd = -1;
    const auto fail = [&](int code) {
        if (backupFd >= 0)
            ::close(backupFd);
        if (!exists(layout.marker))  // a begun commit is finished, never dropped
            platform::path::removeTreeConfined(root, staging);
        endTask();
        notifyTask(N::kRestoreResult,
                   {{N::kRestoreResultSuccess, false}, {N::kRestoreResultErrorCode, QVariant::fromValue<qint64>(code)}});
    };

    Progress progress([this](const QString& n, const QVariantMap& i) { notifyTask(n, i); }, N::kRestoreProgress, N::kRestoreProgressPercent, false);
    progress.report(0);
    if (!completeInterruptedRestore())
        return fail(E::kWriteFailed);
    // An edit of the backup that a process left committed is finished first
    // (one never committed is dropped): the backup is whole, old or new.
    if (!QNBackupManifest::finishInterruptedEdit(backupFolder))
        return fail(E::kInvalidBackup);
    backupFd = ::open(encoded(backupFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backupFd < 0)
        return fail(E::kNoBackup);
    std::vector<RestoreEntry> entries;
    StoredFiles stored(backupFd);
    int stopCode = 0;
    const auto shouldStop = [&] { return taskShouldStop(&stopCode); };
    if (const int code = validateBackup(backupFolder, stored, entries, &taskCancelFlag_, shouldStop)) {
        int why = 0;
        return fail(taskShouldStop(&why) ? why : code);
    }
    progress.report(5);

    // Everything is staged beside the device's data, then moved into place.
    if (!platform::path::removeTreeConfined(root, staging) || !makePrivateDir(stage))
        return fail(E::kWriteFailed);
    const QByteArray& stagedDomains = layout.moves[0].staged;
    for (const RestoreStaging::Move& move : layout.moves)
        if (::mkdir(move.staged.constData(), 0755) != 0)
            return fail(E::kWriteFailed);
    if (!makePrivateDir(layout.replaced))
        return fail(E::kWriteFailed);

    qint64 totalBytes = 0;
    for (const RestoreEntry& e : entries)
        if (e.flags == L::kFlagFile)
            totalBytes += e.record.size;
    qint64 restoredBytes = 0;
    QSet<QByteArray> madeDirs;
    const auto placeOf = [&](const RestoreEntry& e) -> std::optional<QByteArray> {
        if (e.domain == kCameraRollDomain) {
            if (e.relativePath == kMediaFolder)
                return std::nullopt;
            const auto place = platform::path::safeJoin(QFile::decodeName(stage), *cameraRollPlace(e.relativePath));
            return place ? std::optional(encoded(*place)) : std::nullopt;
        }
        const auto domainDir = platform::path::safeJoin(QFile::decodeName(stagedDomains), e.domain);
        const auto place = domainDir ? platform::path::safeJoin(*domainDir, e.relativePath) : std::nullopt;
        return place ? std::optional(encoded(*place)) : std::nullopt;
    };
    // Makes the folders above a staged path; the staging tree holds no links.
    const auto makeParents = [&](const QByteArray& path) {
        std::vector<QByteArray> missing;
        QByteArray dir = path.left(path.lastIndexOf('/'));
        while (dir.size() > stage.size() && !madeDirs.contains(dir)) {
            missing.push_back(dir);
            dir = dir.left(dir.lastIndexOf('/'));
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->constData(), 0755) != 0 && errno != EEXIST)
                return false;
            madeDirs.insert(*it);
        }
        return true;
    };

    for (const RestoreEntry& entry : entries) {
        step();
        int code = 0;
        if (taskShouldStop(&code))
            return fail(code);
        if (entry.flags == L::kFlagLink)
            continue;  // links are not brought back: a backup must not point the device elsewhere
        const auto place = placeOf(entry);
        if (!place) {
            if (entry.domain == kCameraRollDomain && entry.relativePath == kMediaFolder)
                continue;
            return fail(E::kInvalidBackup);
        }
        if (!makeParents(*place))
            return fail(E::kInvalidBackup);
        if (entry.flags == L::kFlagFolder) {
            if (!madeDirs.contains(*place)) {
                struct stat st {};
                const bool isDir = ::lstat(place->constData(), &st) == 0 && S_ISDIR(st.st_mode);
                if (!isDir && ::mkdir(place->constData(), 0755) != 0)
                    return fail(E::kInvalidBackup);
                madeDirs.insert(*place);
            }
            continue;
        }
        const int in = stored.open(entry.fileID);
        if (in < 0)
            return fail(E::kInvalidBackup);
        const int out = ::open(place->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               mode_t((entry.record.mode & 0777) | 0600));
        if (out < 0) {
            ::close(in);
            return fail(E::kInvalidBackup);  // two entries for one place
        }
        const qint64 size = QNFileCopy::copyAll(in, out);
        ::close(in);
        if (size == entry.record.size && entry.record.lastModified > 0) {
            const struct timespec times[2] = {{time_t(entry.record.lastModified), 0}, {time_t(entry.record.lastModified), 0}};
            ::futimens(out, times);
        }
        if (::close(out) != 0 || size < 0)
            return fail(E::kWriteFailed);
        if (size != entry.record.size)
            return fail(E::kInvalidBackup);  // changed since it was checked
        restoredBytes += size;
        if (totalBytes > 0)
            progress.report(5 + int(restoredBytes * 90 / totalBytes));
    }
    ::close(backupFd);
    backupFd = -1;

    int code = 0;
    if (taskShouldStop(&code))
        return fail(code);
    if (!enterCommit())
        return fail(E::kCancelled);

    bool moved = false;
    {
        std::lock_guard lock(dataMutex_);
        if (!writeCommitMarker(layout.marker)) {
            ::unlink(layout.marker.constData());
        } else {
            moved = moveRestoredIn();
            if (!moved) {
                // Failed here, not by the process ending: put the old data back.
                bool back = true;
                for (auto it = layout.moves.rbegin(); it != layout.moves.rend(); ++it)
                    back = moveBack(*it) && back;
                if (back)
                    ::unlink(layout.marker.constData());
            }
        }
    }
    if (!moved)
        return fail(E::kWriteFailed);
    progress.report(100);
    notifyTask(N::kRestoreResult, {{N::kRestoreResultSuccess, true}});

    // The device restarts with the restored data; meanwhile its figures are
    // brought up to date and the replaced data is dropped.
    const auto settle = [this] {
        std::lock_guard lock(dataMutex_);
        settleRestore();
    };
    const bool back = restart(std::chrono::milliseconds(restartMilliseconds()), settle);
    endTask();
    if (back)
        pollNow();  // nothing of the device is touched after this
}

bool QNSimulatedDevice::moveRestoredIn() {
    const RestoreStaging layout(folder_);
    const auto rename = [this](const QByteArray& from, const QByteArray& to) {
        if (options_.restoreMoveHook)
            options_.restoreMoveHook();
        return ::rename(from.constData(), to.constData()) == 0;
    };
    // Never moves a folder that a link in place of a root leads to.
    if (QNDeviceFolder::isReplaced(folder_.afcRoot()) || QNDeviceFolder::isReplaced(folder_.domainsRoot()))
        return false;
    ::mkdir(encoded(folder_.afcRoot()).constData(), 0755);
    // Each folder's data goes aside, then the new data takes its place; a
    // folder whose staged data is gone is in place already. Repeating any
    // step after a stop anywhere is harmless.
    for (const RestoreStaging::Move& move : layout.moves) {
        if (!exists(move.staged))
            continue;
        if (exists(move.live)) {
            if (exists(move.replaced)) {
                // Made after the old data went aside: replaced as well.
                if (!platform::path::removeTreeConfined(folder_.root(), QFile::decodeName(move.live)))
                    return false;
            } else if (!rename(move.live, move.replaced)) {
                return false;
            }
        }
        if (!rename(move.staged, move.live))
            return false;
    }
    return true;
}

void QNSimulatedDevice::settleRestore() {
    const RestoreStaging layout(folder_);
    auto device = folder_.readDevice();
    if (device) {
        qint64 before = 0;
        qint64 after = 0;
        for (const RestoreStaging::Move& move : layout.moves) {
            before += treeBytes(move.replaced);
            after += treeBytes(move.live);
        }
        const qint64 total = device->value(K::kTotalDiskCapacity).toInteger(0);
        const qint64 available = device->value(K::kAmountDataAvailable).toInteger(0);
        device->insert(K::kAmountDataAvailable, qBound<qint64>(0, available + before - after, qMax<qint64>(0, total)));
        QJsonArray apps = device->value(K::kApps).toArray();
        for (qsizetype i = 0; i < apps.size(); ++i) {
            QJsonObject app = apps.at(i).toObject();
            const QString domain = kAppDomainPrefix + app.value(QStringLiteral("CFBundleIdentifier")).toString();
            const auto old = platform::path::safeJoin(QFile::decodeName(layout.moves[0].replaced), domain);
            const auto now = platform::path::safeJoin(folder_.domainsRoot(), domain);
            const qint64 freed = (old ? treeBytes(encoded(*old)) : 0) - (now ? treeBytes(encoded(*now)) : 0);
            const qint64 usage = app.value(QStringLiteral("DynamicDiskUsage")).toInteger(0);
            app.insert(QStringLiteral("DynamicDiskUsage"), qMax<qint64>(0, usage - freed));
            apps.replace(i, app);
        }
        device->insert(K::kApps, apps);
    }
    // From here on the figures are never brought up to date twice; what is
    // left below is replaced data only.
    ::unlink(layout.marker.constData());
    if (device)
        folder_.writeDevice(*device);
    platform::path::removeTreeConfined(folder_.root(), layout.path);
}

bool QNSimulatedDevice::completeInterruptedRestore() {
    std::lock_guard lock(dataMutex_);
    const RestoreStaging layout(folder_);
    if (!exists(layout.stage))
        return true;
    if (!exists(layout.marker))
        return platform::path::removeTreeConfined(folder_.root(), layout.path);
    if (!moveRestoredIn())
        return false;
    settleRestore();
    return true;
}

void QNSimulatedDevice::completeInterruptedRestoreAtOpening() {
    const bool staged = exists(encoded(folder_.restoreStagingRoot()));
    const bool restarting = exists(encoded(folder_.restartFile()));
    const bool syncStaged = exists(encoded(folder_.syncStagingRoot()));
    if (!staged && !restarting && !syncStaged)
        return;
    // A held lock means a live restore, erase or restart of another object or process.
    const QNDeviceFolder::TaskLock lock = folder_.tryLockTasks();
    if (!lock.held())
        return;
    if (staged)
        completeInterruptedRestore();
    if (restarting)
        folder_.finishInterruptedRestart();  // its process ended while the device was away
    if (syncStaged) {
        // A photo-database swap a process left committed is finished; one it
        // never committed is dropped.
        std::lock_guard sync(syncMutex_);
        applySyncStaging();
    }
}
