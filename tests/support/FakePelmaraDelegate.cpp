#include "tests/support/FakePelmaraDelegate.h"

#include "platform/core/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace N = QNPelmaraNotifications;

namespace {

QString folderPrefix(const QString& deviceFolder) {
    QString folder = deviceFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
}

}  // namespace

FakePelmaraDelegate::FakePelmaraDelegate() {
    udid_ = QStringLiteral("fake0000000000000000000000000000000000001");
    info_ = {{QStringLiteral("TotalDiskCapacity"), QVariant::fromValue<quint64>(60ULL << 30)},
             {QStringLiteral("TotalSystemCapacity"), QVariant::fromValue<quint64>(4ULL << 30)},
             {QStringLiteral("AmountDataAvailable"), QVariant::fromValue<quint64>(16ULL << 30)},
             {QStringLiteral("DeviceName"), QStringLiteral("Fake Phone")},
             {QStringLiteral("MarketingName"), QStringLiteral("iPhone 13")}};
}

// ---- recording ------------------------------------------------------------------

bool FakePelmaraDelegate::enter(const QString& name, const QVariantList& args, const QString& path) {
    Hook hook;
    bool ok = true;
    {
        std::lock_guard lock(mutex_);
        calls_.append({name, args});
        hook = hooks_.value(name);
        ok = !failing(name, path);
        auto it = cancelAfter_.find(name);
        if (it != cancelAfter_.end()) {
            if (it.value() <= 0) {
                cancelled_.store(true);
                cancelAfter_.erase(it);
            } else {
                --it.value();
            }
        }
    }
    if (hook)
        hook(Call{name, args});
    return ok;
}

bool FakePelmaraDelegate::failing(const QString& name, const QString& path) const {
    const auto it = failures_.find(name);
    if (it == failures_.end())
        return false;
    return it->contains(QString()) || (!path.isEmpty() && it->contains(path));
}

QList<FakePelmaraDelegate::Call> FakePelmaraDelegate::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

QStringList FakePelmaraDelegate::callNames() const {
    std::lock_guard lock(mutex_);
    QStringList names;
    for (const Call& call : calls_)
        names.append(call.name);
    return names;
}

QList<FakePelmaraDelegate::Call> FakePelmaraDelegate::callsOf(const QString& name) const {
    std::lock_guard lock(mutex_);
    QList<Call> out;
    for (const Call& call : calls_)
        if (call.name == name)
            out.append(call);
    return out;
}

int FakePelmaraDelegate::callCount(const QString& name) const { return int(callsOf(name).size()); }

void FakePelmaraDelegate::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void FakePelmaraDelegate::setHook(const QString& name, Hook hook) {
    std::lock_guard lock(mutex_);
    hooks_.insert(name, std::move(hook));
}

// ---- scripting ------------------------------------------------------------------

void FakePelmaraDelegate::setDeviceInfo(const QVariantMap& info) {
    std::lock_guard lock(mutex_);
    info_ = info;
}
void FakePelmaraDelegate::setTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
}
void FakePelmaraDelegate::setDeviceUIID(const QString& identifier) {
    std::lock_guard lock(mutex_);
    udid_ = identifier;
}
void FakePelmaraDelegate::setApp(const QString& bundleIdentifier, const QVariantMap& info, const QImage& icon) {
    std::lock_guard lock(mutex_);
    apps_.insert(bundleIdentifier, info);
    if (!icon.isNull())
        icons_.insert(bundleIdentifier, icon);
}
void FakePelmaraDelegate::setDeviceFile(const QString& devicePath, const QByteArray& contents, qint64 birthNs,
                                        qint64 mtimeNs) {
    std::lock_guard lock(mutex_);
    files_.insert(devicePath, {contents, birthNs, mtimeNs});
}
bool FakePelmaraDelegate::hasDeviceFile(const QString& devicePath) const {
    std::lock_guard lock(mutex_);
    return files_.contains(devicePath);
}
QByteArray FakePelmaraDelegate::deviceFile(const QString& devicePath) const {
    std::lock_guard lock(mutex_);
    return files_.value(devicePath).contents;
}
QStringList FakePelmaraDelegate::deviceFiles() const {
    std::lock_guard lock(mutex_);
    return files_.keys();
}
void FakePelmaraDelegate::setCrashReport(const QString& devicePath, const QByteArray& contents) {
    std::lock_guard lock(mutex_);
    crash_.insert(devicePath, {contents, 0, 0});
}
bool FakePelmaraDelegate::hasCrashReport(const QString& devicePath) const {
    std::lock_guard lock(mutex_);
    return crash_.contains(devicePath);
}
void FakePelmaraDelegate::setBackupEncryption(bool encrypted, const QString& password) {
    std::lock_guard lock(mutex_);
    encrypted_ = encrypted;
    backupPassword_ = password;
}
void FakePelmaraDelegate::setKeychainPassword(const QString& password) {
    std::lock_guard lock(mutex_);
    keychainPassword_ = password;
}
void FakePelmaraDelegate::setFindiPhoneEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    findMy_ = enabled;
}
void FakePelmaraDelegate::setBackupScript(const BackupScript& script) {
    std::lock_guard lock(mutex_);
    backupScript_ = script;
}
void FakePelmaraDelegate::setRestoreScript(const RestoreScript& script) {
    std::lock_guard lock(mutex_);
    restoreScript_ = script;
}
void FakePelmaraDelegate::setCancelBackupRestoreAnswer(bool answer) {
    std::lock_guard lock(mutex_);
    cancelBackupRestoreAnswer_ = answer;
}
void FakePelmaraDelegate::failOperation(const QString& name, const QString& path) {
    std::lock_guard lock(mutex_);
    failures_[name].append(path);
}
void FakePelmaraDelegate::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}
void FakePelmaraDelegate::setEraseThrows(bool throws) {
    std::lock_guard lock(mutex_);
    eraseThrows_ = throws;
}
void FakePelmaraDelegate::setErasePostsEvents(bool posts) {
    std::lock_guard lock(mutex_);
    erasePostsEvents_ = posts;
}
void FakePelmaraDelegate::cancelAfter(const QString& name, int n) {
    std::lock_guard lock(mutex_);
    cancelAfter_.insert(name, n);
}

void FakePelmaraDelegate::postEvent(const QString& name) {
    platform::NotificationCenter::defaultCenter().post(name, this);
}

// ---- the device -------------------------------------------------------------------

void FakePelmaraDelegate::applicationDidFinishLaunching() { enter(QStringLiteral("applicationDidFinishLaunching"), {}); }

QVariantMap FakePelmaraDelegate::deviceInfo() {
    if (!enter(QStringLiteral("deviceInfo"), {}))
        return {};
    std::lock_guard lock(mutex_);
    return info_;
}

bool FakePelmaraDelegate::deviceIsTrusted() {
    if (!enter(QStringLiteral("deviceIsTrusted"), {}))
        return false;
    std::lock_guard lock(mutex_);
    return trusted_;
}

QString FakePelmaraDelegate::deviceUIID() {
    if (!enter(QStringLiteral("deviceUIID"), {}))
        return {};
    std::lock_guard lock(mutex_);
    return udid_;
}

QString FakePelmaraDelegate::targetIdentifier() {
    if (!enter(QStringLiteral("targetIdentifier"), {}))
        return {};
    std::lock_guard lock(mutex_);
    return udid_;
}

bool FakePelmaraDelegate::changeBackupPassword(const QString& oldPassword, const QString& newPassword, int* error) {
    if (!enter(QStringLiteral("changeBackupPassword"), {oldPassword, newPassword})) {
        if (error)
            *error = -1;
        return false;
    }
    std::lock_guard lock(mutex_);
    if (oldPassword.isNull() && !newPassword.isEmpty() && !encrypted_) {
        encrypted_ = true;
        backupPassword_ = newPassword;
        return true;
    }
    if (encrypted_ && !oldPassword.isNull() && oldPassword == backupPassword_) {
        encrypted_ = !newPassword.isNull();
        backupPassword_ = newPassword;
        return true;
    }
    if (error)
        *error = -1;
    return false;
}

bool FakePelmaraDelegate::isEncryptBackup() {
    if (!enter(QStringLiteral("isEncryptBackup"), {}))
        return false;
    std::lock_guard lock(mutex_);
    return encrypted_;
}

QString FakePelmaraDelegate::backupPasswordFromKeychain() {
    if (!enter(QStringLiteral("backupPasswordFromKeychain"), {}))
        return {};
    std::lock_guard lock(mutex_);
    return keychainPassword_;
}

QVariantMap FakePelmaraDelegate::appList() {
    if (!enter(QStringLiteral("appList"), {}))
        return {};
    std::lock_guard lock(mutex_);
    return apps_;
}

QImage FakePelmaraDelegate::appIcon(const QString& bundleIdentifier) {
    if (!enter(QStringLiteral("appIcon"), {bundleIdentifier}, bundleIdentifier))
        return {};
    std::lock_guard lock(mutex_);
    return icons_.value(bundleIdentifier);
}

bool FakePelmaraDelegate::uninstallApp(const QString& bundleIdentifier) {
    if (!enter(QStringLiteral("uninstallApp"), {bundleIdentifier}, bundleIdentifier))
        return false;
    std::lock_guard lock(mutex_);
    icons_.remove(bundleIdentifier);
    return apps_.remove(bundleIdentifier) > 0;
}

QList<QVariantMap> FakePelmaraDelegate::crashReports() {
    if (!enter(QStringLiteral("crashReports"), {}) || cancelled_.load())
        return {};
    std::lock_guard lock(mutex_);
    QList<QVariantMap> reports;
    for (auto it = crash_.cbegin(); it != crash_.cend(); ++it)
        reports.append({{QStringLiteral("srcPath"), it.key()},
                        {QStringLiteral("st_size"), QVariant::fromValue<qint64>(it->contents.size())}});
    return reports;
}

QStringList FakePelmaraDelegate::filesBelow(const QString& deviceFolder) const {
    const QString prefix = folderPrefix(deviceFolder);
    QStringList out;
    for (auto it = files_.cbegin(); it != files_.cend(); ++it)
        if (it.key().startsWith(prefix))
            out.append(it.key());
    return out;
}

bool FakePelmaraDelegate::clickDeviceFileList(const QString& deviceFolder, const QString& dstPath,
                                              QList<QVariantMap>& outFilesAttr) {
    if (!enter(QStringLiteral("clickDeviceFileList"), {deviceFolder, dstPath}, deviceFolder) || cancelled_.load())
        return false;
    std::lock_guard lock(mutex_);
    const QStringList paths = filesBelow(deviceFolder);
    for (const QString& path : paths)
        outFilesAttr.append({{QStringLiteral("srcPath"), path},
                             {QStringLiteral("st_size"), QVariant::fromValue<qint64>(files_.value(path).contents.size())}});
    return !paths.isEmpty();
}

bool FakePelmaraDelegate::getDeviceFilesInfo(const QString& deviceFolder, QStringList& outFilesAttr) {
    if (!enter(QStringLiteral("getDeviceFilesInfo"), {deviceFolder}, deviceFolder) || cancelled_.load())
        return false;
    std::lock_guard lock(mutex_);
    const QStringList paths = filesBelow(deviceFolder);
    outFilesAttr.append(paths);
    return !paths.isEmpty();
}

bool FakePelmaraDelegate::afcFileExist(const QString& devicePath) {
    if (!enter(QStringLiteral("afcFileExist"), {devicePath}, devicePath))
        return false;
    std::lock_guard lock(mutex_);
    return files_.contains(devicePath) || !filesBelow(devicePath).isEmpty();
}

QVariantMap FakePelmaraDelegate::afcFileAttributes(const QString& devicePath) {
    if (!enter(QStringLiteral("afcFileAttributes"), {devicePath}, devicePath))
        return {};
    std::lock_guard lock(mutex_);
    const auto it = files_.constFind(devicePath);
    if (it == files_.cend())
        return {};
    return {{QStringLiteral("st_size"), QString::number(it->contents.size())},
            {QStringLiteral("st_birthtime"), QString::number(it->birthNs)},
            {QStringLiteral("st_mtime"), QString::number(it->mtimeNs)}};
}

bool FakePelmaraDelegate::copyOut(const QMap<QString, File>& from, const QString& devicePath, const QString& localPath) {
    QByteArray contents;
    {
        std::lock_guard lock(mutex_);
        const auto it = from.constFind(devicePath);
        if (it == from.cend())
            return false;
        contents = it->contents;
    }
    if (cancelled_.load() || !QDir().mkpath(QFileInfo(localPath).absolutePath()))
        return false;
    QFile file(localPath);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

bool FakePelmaraDelegate::clickCopyRemoteFile(const QString& devicePath, const QString& localPath) {
    if (!enter(QStringLiteral("clickCopyRemoteFile"), {devicePath, localPath}, devicePath) || cancelled_.load())
        return false;
    return copyOut(files_, devicePath, localPath);
}

bool FakePelmaraDelegate::copyRemoteFile(const QString& devicePath, const QString& localPath) {
    if (!enter(QStringLiteral("copyRemoteFile"), {devicePath, localPath}, devicePath) || cancelled_.load())
        return false;
    return copyOut(files_, devicePath, localPath);
}

bool FakePelmaraDelegate::copyCrashReport(const QString& localPath, const QString& devicePath) {
    if (!enter(QStringLiteral("copyCrashReport"), {localPath, devicePath}, devicePath) || cancelled_.load())
        return false;
    return copyOut(crash_, devicePath, localPath);
}

bool FakePelmaraDelegate::launchAfcRemoveFilePath(const QString& devicePath) {
    if (!enter(QStringLiteral("launchAfcRemoveFilePath"), {devicePath}, devicePath))
        return false;
    std::lock_guard lock(mutex_);
    const QStringList below = filesBelow(devicePath);
    for (const QString& path : below)
        files_.remove(path);
    return files_.remove(devicePath) > 0 || !below.isEmpty();
}

bool FakePelmaraDelegate::removeFilePath(const QString& devicePath) {
    if (!enter(QStringLiteral("removeFilePath"), {devicePath}, devicePath))
        return false;
    std::lock_guard lock(mutex_);
    const QStringList below = filesBelow(devicePath);
    for (const QString& path : below)
        files_.remove(path);
    return files_.remove(devicePath) > 0 || !below.isEmpty();
}

bool FakePelmaraDelegate::removeCrashFilePath(const QString& devicePath) {
    if (!enter(QStringLiteral("removeCrashFilePath"), {devicePath}, devicePath))
        return false;
    std::lock_guard lock(mutex_);
    return crash_.remove(devicePath) > 0;
}

bool FakePelmaraDelegate::clickCopyLocal2RemoteFile(const QString& localPath, const QString& deviceFilePath) {
    if (!enter(QStringLiteral("clickCopyLocal2RemoteFile"), {localPath, deviceFilePath}, deviceFilePath))
        return false;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray contents = file.readAll();
    std::lock_guard lock(mutex_);
    files_.insert(deviceFilePath, {contents, 0, 0});
    return true;
}

void FakePelmaraDelegate::doErase() {
    enter(QStringLiteral("doErase"), {});
    bool throws = false;
    bool posts = false;
    {
        std::lock_guard lock(mutex_);
        throws = eraseThrows_;
        posts = erasePostsEvents_;
        if (!throws && posts) {
            files_.clear();
            crash_.clear();
            apps_.clear();
            icons_.clear();
        }
    }
    if (throws)
        throw QNPelmaraException("erase refused by the test");
    if (posts) {
        postEvent(N::kDeviceDisconnected);
        postEvent(N::kDeviceConnected);
    }
}

bool FakePelmaraDelegate::startItunesSync() {
    if (!enter(QStringLiteral("startItunesSync"), {}))
        return false;
    syncing_.store(true);
    return true;
}

bool FakePelmaraDelegate::stopItunesSync() {
    if (!enter(QStringLiteral("stopItunesSync"), {}))
        return false;
    return syncing_.exchange(false);
}

void FakePelmaraDelegate::reset() {
    enter(QStringLiteral("reset"), {});
    cancelled_.store(false);
}

void FakePelmaraDelegate::setIsCancelled(bool cancelled) {
    enter(QStringLiteral("setIsCancelled"), {cancelled});
    cancelled_.store(cancelled);
}

void FakePelmaraDelegate::backup(const QString& folder, qint64 taskID) {
    enter(QStringLiteral("backup"), {folder, taskID});
    BackupScript script;
    {
        std::lock_guard lock(mutex_);
        script = backupScript_;
    }
    if (!script.post)
        return;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (double p : script.progress)
        center.post(N::kBackupProgress, this, {{N::kBackupProgressPercent, p}});
    QVariantMap result{{N::kBackupResultSuccess, script.success},
                       {N::kBackupResultTaskID, QVariant::fromValue<qint64>(taskID)}};
    if (!script.backupPath.isNull())
        result.insert(N::kBackupResultPath, script.backupPath);
    if (script.errorCode)
        result.insert(N::kBackupResultErrorCode, QVariant::fromValue<quint32>(*script.errorCode));
    center.post(N::kBackupResult, this, result);
}

void FakePelmaraDelegate::restoreWithTaskID(qint64 taskID) {
    enter(QStringLiteral("restoreWithTaskID"), {taskID});
    RestoreScript script;
    {
        std::lock_guard lock(mutex_);
        script = restoreScript_;
    }
    if (!script.post)
        return;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (int p : script.progress)
        center.post(N::kRestoreProgress, this, {{N::kRestoreProgressPercent, p}});
    center.post(N::kRestoreResult, this,
                {{N::kRestoreResultSuccess, script.success},
                 {N::kRestoreResultErrorCode, QVariant::fromValue<qint64>(script.errorCode)}});
    if (script.success && script.restartDevice) {
        postEvent(N::kDeviceDisconnected);
        postEvent(N::kDeviceConnected);
    }
}

bool FakePelmaraDelegate::cancelBackupRestore() {
    if (!enter(QStringLiteral("cancelBackupRestore"), {}))
        return false;
    std::lock_guard lock(mutex_);
    return cancelBackupRestoreAnswer_;
}

bool FakePelmaraDelegate::findiPhoneIsEnabled() {
    if (!enter(QStringLiteral("findiPhoneIsEnabled"), {}))
        return false;
    std::lock_guard lock(mutex_);
    return findMy_;
}
