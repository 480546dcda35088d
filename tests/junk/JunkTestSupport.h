#pragma once

#include "Kestrine/scan/QNJunkCategory.h"
#include "Kestrine/scan/QNPrgItem.h"
#include "platform/widgets/OpenPanel.h"
#include "platform/widgets/Window.h"

#include <QList>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>

// Runs the main loop (and the main queue) until `done` answers true or the
// time is up; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000);

// The names of tests/hostile-names.txt with their escapes decoded.
QStringList hostileNames();

// One category with entries of the given paths and sizes.
std::shared_ptr<QNJunkCategory> junkCategory(const QString& key, const QList<QPair<QString, qint64>>& entries);
// The five categories in order; `filled` gives the entries of some of them.
QNJunkCategoryList fiveCategories(const QMap<QString, QList<QPair<QString, qint64>>>& filled);

// A window to run sheets on, recording the codes they end with.
struct HostWindow {
    platform::Window window;
    QList<int> codes;
    platform::SheetHost::Completion recorder() {
        return [this](int code) { codes.append(code); };
    }
};

// An open panel that answers a fixed folder (or nothing) and records where it started.
class ScriptedOpenPanel : public platform::OpenPanelPresenter {
public:
    ScriptedOpenPanel() { platform::OpenPanelPresenter::setShared(this); }
    ~ScriptedOpenPanel() override { platform::OpenPanelPresenter::setShared(nullptr); }
    QStringList runModal(const platform::OpenPanelOptions& options, QWidget*) override {
        started.append(options.directory);
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    }
    QString answer;
    QStringList started;
};

// A gate a worker waits at until the main thread opens it.
class Gate {
public:
    // Worker: marks arrival and waits until open() (or 20 s).
    void arriveAndWait();
    bool hasArrived() const;
    void open();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool open_ = false;
};

// Progress messages as a window received them, in order.
struct ProgressLog {
    QList<QNPrgItem> begins;
    QList<QNPrgItem> ends;
};
