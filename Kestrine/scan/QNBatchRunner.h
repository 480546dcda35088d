#pragma once

#include "Kestrine/scan/QNPrgItem.h"

#include <atomic>
#include <functional>
#include <memory>

// How a window that exports, removes or uninstalls a list of items does the
// work: one block on the global queue per run, progress handed to the main
// thread as QNPrgItem messages, and the busy, cancel and close-when-done flags.
//
// A window owns one runner and, on the main thread:
//
//     void slotRemove() {
//         if (!runner_.claim()) return;              // a run is under way
//         if (!prepareRemove()) { runner_.release(); return; }
//         QNBatchRunner::Run run;
//         run.start = [this] { enableUI(false); };
//         run.begin = [this](const QNPrgItem& m) { beginPrgItem(m); };
//         run.end   = [this](const QNPrgItem& m) { endPrgItem(m); };
//         run.work  = [this](QNBatchRunner::Worker& w) { w.runList(n, key, texts, nameOf, remove); };
//         run.stop  = [this] { ...; enableUI(true); runner_.release(); };
//         run.back  = [this] { slotBack(); };
//         runner_.launch(shared_from_this(), std::move(run));
//     }
//     void slotBack() { if (runner_.back()) endSheetOnParent(kSheetReturnBack); }
//
// The window is busy from claim() (at the click, on the main thread, so a
// second click finds it busy) until its stop handler calls release().
class QNBatchRunner {
public:
    struct Tally {
        quint64 succeeded = 0;
        quint64 failed = 0;
        bool cancelled = false;  // the loop ended early
    };

    // What a run's work sees on the worker.
    class Worker {
    public:
        // The loop over one list of n items: for item i a begin message,
        // operation(i) (true: succeeded), an end message ("done/n", after the
        // last item the summary). The cancel flag is polled before and after
        // each item; once it is set no further message is sent. `fis` goes into
        // every message (empty: none). With `summaryLater` the last item's end
        // message is left to the caller (postSummary), whose work after the
        // loop decides the outcome.
        Tally runList(quint64 n, const QString& fis, const QNBatchTexts& texts,
                      const std::function<QString(quint64)>& nameOf, const std::function<bool(quint64)>& operation,
                      bool summaryLater = false);
        // The end message after the last of n items, unless the run was cancelled.
        void postSummary(const Tally& tally, quint64 n, const QString& fis, const QNBatchTexts& texts);
        bool isCancelled() const;

    private:
        friend class QNBatchRunner;
        struct Shared;
        explicit Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        void post(bool begin, QNPrgItem item);
        std::shared_ptr<Shared> shared_;
    };

    struct Run {
        std::function<void()> start;                   // main queue, first
        std::function<void(const QNPrgItem&)> begin;   // main queue, before an item
        std::function<void(const QNPrgItem&)> end;     // main queue, after an item
        std::function<void(Worker&)> work;             // the worker
        std::function<void()> stop;                    // main queue, after the work; calls release()
        std::function<void()> back;                    // main queue, after stop when close-when-done is set
    };

    // ---- main thread
    // Takes the one run of this window; false while a run is under way.
    bool claim();
    // The stop handler's last step (or an action that claimed and found nothing to do).
    void release();
    // Back, the device gone, or the worker's last step. Sets close-when-done;
    // when busy also the cancel flag, and answers false (the sheet closes once
    // the worker is done). When idle clears close-when-done and answers true:
    // end the sheet now.
    bool back();
    // Submits the run. `keepAlive` owns everything the handlers and the work
    // touch; the worker hands its reference back to the main thread, so the
    // owner is never destroyed on the worker.
    void launch(std::shared_ptr<const void> keepAlive, Run run);

    // ---- any thread
    bool isExportingOrDeleting() const { return busy_.load(); }
    bool isCancelled() const { return cancelled_.load(); }
    bool isWillCloseWindow() const { return willClose_.load(); }

private:
    std::atomic<bool> busy_{false};
    std::atomic<bool> cancelled_{false};  // never set back
    std::atomic<bool> willClose_{false};
};
