#pragma once

#include "platform/widgets/Window.h"

#include <QList>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Runs the main loop (and the main queue) until `done` answers true or the
// time is up; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 20000);

class QNRemoveQuickScan;

// The summary's two labels and figures: `remaining` still to free, `freed` so far.
void expectSummaryLabels(const QNRemoveQuickScan& summary, quint64 remaining, quint64 freed);

// A window to run sheets on, recording the codes they end with.
struct HostWindow {
    platform::Window window;
    QList<int> codes;
    platform::SheetHost::Completion recorder() {
        return [this](int code) { codes.append(code); };
    }
};

// A gate a worker waits at until the main thread opens it.
class Gate {
public:
    void arriveAndWait();
    bool hasArrived() const;
    void open();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool open_ = false;
};

// Holds every worker of the global queue (32) until the object goes, so that
// a block queued meanwhile starts only after it. Returns once all are held.
class HeldWorkers {
public:
    explicit HeldWorkers(int workers = 32);
    ~HeldWorkers();
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    bool allHeld() const { return allHeld_; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        int arrived = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    bool allHeld_ = false;
};
