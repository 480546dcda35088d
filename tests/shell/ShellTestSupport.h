#pragma once

#include "platform/core/Workspace.h"
#include "platform/widgets/Alert.h"

#include <QList>
#include <QStringList>

#include <mutex>

// Records alerts instead of showing them.
class RecordingAlertPresenter : public platform::AlertPresenter {
public:
    RecordingAlertPresenter() { platform::AlertPresenter::setShared(this); }
    ~RecordingAlertPresenter() override { platform::AlertPresenter::setShared(nullptr); }

    int runModal(const platform::Alert& alert, QWidget* parent) override
    {
        alerts.append({alert.style, alert.messageText, alert.informativeText, parent});
        return 0;
    }

    struct Shown {
        platform::AlertStyle style;
        QString messageText;
        QString informativeText;
        QWidget* parent;
    };
    QList<Shown> alerts;
};

// A process table of our own: force-terminating removes the entry.
class FakeWorkspace : public platform::Workspace {
public:
    FakeWorkspace() { platform::Workspace::setShared(this); }
    ~FakeWorkspace() override { platform::Workspace::setShared(nullptr); }

    void addProcess(qint64 pid, const QString& identifier)
    {
        std::lock_guard lock(mutex_);
        platform::RunningApplication app;
        app.pid = pid;
        app.bundleIdentifier = identifier;
        app.localizedName = identifier;
        app.executableName = identifier;
        apps_.append(app);
    }
    QList<qint64> killed() const
    {
        std::lock_guard lock(mutex_);
        return killed_;
    }
    int running() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(apps_.size());
    }

    QList<platform::RunningApplication> runningApplications() const override
    {
        std::lock_guard lock(mutex_);
        return apps_;
    }
    bool forceTerminate(const platform::RunningApplication& app) override
    {
        std::lock_guard lock(mutex_);
        for (qsizetype i = 0; i < apps_.size(); ++i) {
            if (apps_[i].pid == app.pid) {
                apps_.removeAt(i);
                killed_.append(app.pid);
                return true;
            }
        }
        return false;
    }
    bool openURL(const QUrl&) override { return false; }
    bool revealInFileManager(const QString&) override { return false; }

private:
    mutable std::mutex mutex_;
    QList<platform::RunningApplication> apps_;
    QList<qint64> killed_;
};
