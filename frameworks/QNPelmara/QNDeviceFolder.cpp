#include "frameworks/QNPelmara/QNDeviceFolder.h"

#include "platform/data/Path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// device.json and state.json are small; anything larger is not ours.
constexpr qint64 kMaxJsonBytes = 16 * 1024 * 1024;

std::optional<QJsonObject> readJsonObject(const QString& path) {
    QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxJsonBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool writeJsonObject(const QString& path, const QJsonObject& object) {
    // Written whole under a temporary name beside it and renamed over the old
    // file, so a reader never sees half of it. No flush to disk: the folder
    // stands in for a device, and a flush per change (every removal adjusts
    // the free space) made deleting thousands of files crawl.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

}  // namespace

QNDeviceFolder::QNDeviceFolder(QString root) : root_(QDir::cleanPath(std::move(root))) {}

QString QNDeviceFolder::defaultFolder() {
    const QString fromEnv = qEnvironmentVariable("KESTRINE_DEVICE");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestrine/device");
}

QString QNDeviceFolder::deviceFile() const { return root_ + QStringLiteral("/device.json"); }
QString QNDeviceFolder::stateFile() const { return root_ + QStringLiteral("/state.json"); }
QString QNDeviceFolder::afcRoot() const { return root_ + QStringLiteral("/afc"); }
QString QNDeviceFolder::crashRoot() const { return root_ + QStringLiteral("/crash"); }
QString QNDeviceFolder::appsRoot() const { return root_ + QStringLiteral("/apps"); }
QString QNDeviceFolder::domainsRoot() const { return root_ + QStringLiteral("/domains"); }
QString QNDeviceFolder::taskLockFile() const { return root_ + QStringLiteral("/.task.lock"); }
QString QNDeviceFolder::restoreStagingRoot() const { return root_ + QStringLiteral("/.restore-staging"); }
QString QNDeviceFolder::restartFile() const { return root_ + QStringLiteral("/.restart"); }
QString QNDeviceFolder::syncStagingRoot() const { return root_ + QStringLiteral("/.sync-staging"); }

namespace {
const QString kStateFileKey = QStringLiteral("StateFile");
}  // namespace

bool QNDeviceFolder::writeRestartMarker(const std::optional<ConnectionState>& comeBackTo) const {
    QJsonObject marker;
    marker.insert(kStateFileKey, comeBackTo.has_value());
    if (comeBackTo) {
        marker.insert(QNDeviceKeys::kAttached, comeBackTo->attached);
        marker.insert(QNDeviceKeys::kTrusted, comeBackTo->trusted);
    }
    return writeJsonObject(restartFile(), marker);
}

bool QNDeviceFolder::finishInterruptedRestart() const {
    const auto marker = readJsonObject(restartFile());
    if (!marker)
        return false;
    bool ok = true;
    if (marker->value(kStateFileKey).toBool(false))
        ok = writeState({marker->value(QNDeviceKeys::kAttached).toBool(false), marker->value(QNDeviceKeys::kTrusted).toBool(false)});
    else
        ok = !QFileInfo::exists(stateFile()) || QFile::remove(stateFile());
    if (ok)
        removeRestartMarker();
    return ok;
}

void QNDeviceFolder::removeRestartMarker() const { QFile::remove(restartFile()); }

bool QNDeviceFolder::isPlainFolder(const QString& root) {
    struct stat st {};
    return ::lstat(QFile::encodeName(root).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool QNDeviceFolder::isReplaced(const QString& root) {
    struct stat st {};
    return ::lstat(QFile::encodeName(root).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool QNDeviceFolder::exists() const { return QFileInfo(deviceFile()).isFile(); }

std::optional<QJsonObject> QNDeviceFolder::readDevice() const { return readJsonObject(deviceFile()); }

bool QNDeviceFolder::writeDevice(const QJsonObject& device) const { return writeJsonObject(deviceFile(), device); }

std::optional<QNDeviceFolder::ConnectionState> QNDeviceFolder::readState() const {
    const auto object = readJsonObject(stateFile());
    if (!object)
        return std::nullopt;
    ConnectionState state;
    state.attached = object->value(QNDeviceKeys::kAttached).toBool(false);
    state.trusted = object->value(QNDeviceKeys::kTrusted).toBool(false);
    return state;
}

bool QNDeviceFolder::writeState(const ConnectionState& state) const {
    QJsonObject object;
    object.insert(QNDeviceKeys::kAttached, state.attached);
    object.insert(QNDeviceKeys::kTrusted, state.trusted);
    return writeJsonObject(stateFile(), object);
}

QNDeviceFolder::ConnectionState QNDeviceFolder::effectiveState() const {
    const auto device = readDevice();
    if (!device)
        return {};
    if (const auto state = readState())
        return *state;
    return {true, device->value(QNDeviceKeys::kTrusted).toBool(true)};
}

bool QNDeviceFolder::makeSkeleton() const {
    QDir dir;
    return dir.mkpath(afcRoot()) && dir.mkpath(crashRoot()) && dir.mkpath(appsRoot()) && dir.mkpath(domainsRoot());
}

QNDeviceFolder::TaskLock::TaskLock(TaskLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), busy_(std::exchange(other.busy_, false)) {}

QNDeviceFolder::TaskLock& QNDeviceFolder::TaskLock::operator=(TaskLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        busy_ = std::exchange(other.busy_, false);
    }
    return *this;
}

void QNDeviceFolder::TaskLock::release() {
    if (fd_ >= 0)
        ::close(fd_);  // drops the flock
    fd_ = -1;
}

QNDeviceFolder::TaskLock QNDeviceFolder::tryLockTasks() const {
    TaskLock lock;
    // Never through a link, and never blocking on something that is not a file.
    const int fd = ::open(QFile::encodeName(taskLockFile()).constData(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return lock;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return lock;
    }
    // Each open is its own lock holder, so two objects in one process exclude
    // each other as two processes do.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lock.busy_ = errno == EWOULDBLOCK;
        ::close(fd);
        return lock;
    }
    lock.fd_ = fd;
    return lock;
}

namespace {

// True when no existing component between root (exclusive) and path is a
// symlink: a device folder must never lead outside itself.
bool noSymlinkBelow(const QString& root, const QString& path) {
    if (path.size() <= root.size())
        return true;
    const QStringList parts = path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = root;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        struct stat st {};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            return true;  // the rest does not exist yet
        if (S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

}  // namespace

std::optional<QString> QNDeviceFolder::confine(const QString& root, const QString& devicePath) {
    if (!isPlainFolder(root))
        return std::nullopt;
    QString path = devicePath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    auto joined = platform::path::safeJoinDevicePath(root, path);
    if (!joined || !noSymlinkBelow(root, *joined))
        return std::nullopt;
    return joined;
}
