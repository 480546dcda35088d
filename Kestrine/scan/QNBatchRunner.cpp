#include "Kestrine/scan/QNBatchRunner.h"

#include "platform/core/Dispatch.h"

struct QNBatchRunner::Worker::Shared {
    QNBatchRunner* runner = nullptr;
    std::shared_ptr<const void> keepAlive;
    Run run;
};

bool QNBatchRunner::claim() {
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true);
}

void QNBatchRunner::release() {
    busy_.store(false);
}

bool QNBatchRunner::back() {
    willClose_.store(true);
    if (busy_.load()) {
        cancelled_.store(true);
        return false;
    }
    willClose_.store(false);
    return true;
}

void QNBatchRunner::launch(std::shared_ptr<const void> keepAlive, Run run) {
    auto shared = std::make_shared<Worker::Shared>();
    shared->runner = this;
    shared->keepAlive = std::move(keepAlive);
    shared->run = std::move(run);
    platform::dispatch::globalAsync([shared]() mutable {
        platform::dispatch::mainAsync([shared] {
            if (shared->run.start)
                shared->run.start();
        });
        if (shared->run.work) {
            Worker worker(shared);  // gone before the last reference is handed over
            shared->run.work(worker);
        }
        // The stop handler has cleared busy before Back runs again; the last
        // reference goes to the main thread with it.
        platform::dispatch::mainAsync([shared = std::move(shared)]() mutable {
            if (shared->run.stop)
                shared->run.stop();
            if (shared->runner->isWillCloseWindow() && shared->run.back)
                shared->run.back();
            // Handlers capture the window; drop them here, on the main thread.
            shared->run = {};
            shared.reset();
        });
    });
}

bool QNBatchRunner::Worker::isCancelled() const {
    return shared_->runner->isCancelled();
}

void QNBatchRunner::Worker::post(bool begin, QNPrgItem item) {
    platform::dispatch::mainAsync([shared = shared_, begin, item = std::move(item)] {
        const auto& handler = begin ? shared->run.begin : shared->run.end;
        if (handler)
            handler(item);
    });
}

QNBatchRunner::Tally QNBatchRunner::Worker::runList(quint64 n, const QString& fis, const QNBatchTexts& texts,
                                                    const std::function<QString(quint64)>& nameOf,
                                                    const std::function<bool(quint64)>& operation,
                                                    bool summaryLater) {
    Tally tally;
    for (quint64 i = 0; i < n; ++i) {
        if (isCancelled()) {
            tally.cancelled = true;
            break;
        }
        post(true, {i, n, QNPrgItemText::beginText(nameOf ? nameOf(i) : QString(), i, n), fis});
        if (operation && operation(i))
            ++tally.succeeded;
        else
            ++tally.failed;
        if (isCancelled()) {
            tally.cancelled = true;
            break;
        }
        if (i + 1 == n) {
            if (!summaryLater)
                postSummary(tally, n, fis, texts);
        } else {
            post(false, {i + 1, n, QNPrgItemText::endText(i + 1, n), fis});
        }
    }
    return tally;
}

void QNBatchRunner::Worker::postSummary(const Tally& tally, quint64 n, const QString& fis, const QNBatchTexts& texts) {
    if (tally.cancelled || isCancelled())
        return;
    post(false, {n, n, QNPrgItemText::summary(tally.succeeded, tally.failed, n, texts), fis});
}
