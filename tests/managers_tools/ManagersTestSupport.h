#pragma once

#include "tests/support/Gate.h"
#include "tests/support/HostWindow.h"
#include "tests/support/MainLoop.h"

#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>

class QNRemoveQuickScan;

// The summary's two labels and figures: `remaining` still to free, `freed` so far.
void expectSummaryLabels(const QNRemoveQuickScan& summary, quint64 remaining, quint64 freed);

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
