#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace platform {

struct RunningApplication {
    qint64 pid = 0;
    // On Linux the program's full name: the executable's (or, when that cannot
    // be read, the started program's) file name whose first 15 bytes are the
    // kernel's short process name, else that short name itself.
    QString bundleIdentifier;
    // The name to show; on Linux the same.
    QString localizedName;
    // Base name of the executable (empty when it cannot be read).
    QString executableName;
    // Start time of the process (clock ticks since boot); tells a reused pid apart.
    quint64 startTime = 0;
};

// The desktop workspace: running applications, web addresses, the file manager.
// Tests install their own with setShared().
class Workspace {
public:
    virtual ~Workspace();

    static Workspace& shared();
    // Installs `workspace` (not owned) as the shared one; nullptr restores the system one.
    static void setShared(Workspace* workspace);

    virtual QList<RunningApplication> runningApplications() const = 0;
    // Kills (SIGKILL) the process `app` was listed for. Kills nothing, and answers
    // false, when that process is gone, even if its pid has been reused since.
    virtual bool forceTerminate(const RunningApplication& app) = 0;
    virtual bool openURL(const QUrl& url) = 0;
    // Opens the folder holding `path` (or `path` itself when it is a folder).
    virtual bool revealInFileManager(const QString& path) = 0;
};

// The real workspace: /proc, signals and QDesktopServices.
class SystemWorkspace : public Workspace {
public:
    QList<RunningApplication> runningApplications() const override;
    bool forceTerminate(const RunningApplication& app) override;
    bool openURL(const QUrl& url) override;
    bool revealInFileManager(const QString& path) override;
};

}  // namespace platform
