#include "platform/core/Workspace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<Workspace*> sharedOverride{nullptr};

// The kernel keeps this many bytes of a process's name (/proc/<pid>/comm).
constexpr qsizetype kProcessNameBytes = 15;

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// Field 22 of /proc/<pid>/stat; 0 when unreadable. The name in field 2 may hold
// blanks and parentheses, so the fields are counted from its last ')'.
quint64 processStartTime(const QString& procDir)
{
    const QByteArray stat = readProcFile(procDir + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (state), so field 22 is fields[19].
    if (fields.size() < 20)
        return 0;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    return ok ? start : 0;
}

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

bool sendSignalThroughPidFd(int fd, int sig)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
#else
    (void)fd;
    (void)sig;
    errno = ENOSYS;
    return false;
#endif
}

}  // namespace

Workspace::~Workspace() = default;

Workspace& Workspace::shared()
{
    if (Workspace* override = sharedOverride.load())
        return *override;
    static SystemWorkspace* system = new SystemWorkspace;
    return *system;
}

void Workspace::setShared(Workspace* workspace)
{
    sharedOverride.store(workspace);
}

QList<RunningApplication> SystemWorkspace::runningApplications() const
{
    QList<RunningApplication> apps;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString dir = QStringLiteral("/proc/") + entry;
        const QByteArray comm = readProcFile(dir + QStringLiteral("/comm")).trimmed();
        if (comm.isEmpty())
            continue;  // gone meanwhile, or a kernel oddity
        RunningApplication app;
        app.pid = pid;
        app.startTime = processStartTime(dir);
        QString exe = QFileInfo(QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget()).fileName();
        // The kernel marks a program file removed since it was started.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        // The first argument names the program as it was started (a link's
        // name, a script's interpreter); readable for other users' processes too.
        const QByteArray cmdline = readProcFile(dir + QStringLiteral("/cmdline"));
        const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
        const QString started = argv0.isEmpty() ? QString() : QFileInfo(QString::fromUtf8(argv0)).fileName();
        app.executableName = exe.isEmpty() ? started : exe;
        // The kernel cuts the process name to 15 bytes; the full name is the
        // one of the two whose start it is. A process that renamed itself
        // keeps its own short name.
        const QString shortName = QString::fromUtf8(comm);
        auto startsAs = [&](const QString& full) {
            return !full.isEmpty() && full.toUtf8().left(kProcessNameBytes) == comm;
        };
        if (startsAs(exe))
            app.bundleIdentifier = exe;
        else if (startsAs(started))
            app.bundleIdentifier = started;
        else
            app.bundleIdentifier = shortName;
        app.localizedName = app.bundleIdentifier;
        apps.append(app);
    }
    return apps;
}

bool SystemWorkspace::forceTerminate(const RunningApplication& app)
{
    // kill() with 0 or a negative pid would reach whole process groups.
    if (app.pid <= 0 || app.startTime == 0)
        return false;
    const auto pid = static_cast<pid_t>(app.pid);
    if (static_cast<qint64>(pid) != app.pid)
        return false;
    const QString dir = QStringLiteral("/proc/") + QString::number(app.pid);

    // The descriptor pins the process, so the start-time check below cannot be
    // overtaken by the pid being reused.
    const int fd = openPidFd(pid);
    if (fd >= 0) {
        bool killed = false;
        if (processStartTime(dir) == app.startTime)
            killed = sendSignalThroughPidFd(fd, SIGKILL);
        ::close(fd);
        return killed;
    }
    if (errno != ENOSYS)
        return false;  // no such process
    if (processStartTime(dir) != app.startTime)
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

bool SystemWorkspace::openURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

bool SystemWorkspace::revealInFileManager(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace platform
