// The fragment step of the backup-and-search sheet: sizing the known apps'
// data against the device's record once the backup is done.

#include "Kestrine/privatedata/QNBackupRunGate.h"
#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"
#include "platform/core/Dispatch.h"

void QNPrepardEraseData::parseApps() {
    const std::shared_ptr<Run> run = run_;
    if (!run)
        return;
    // A later Scan waits for this worker: the model is shared by every run.
    QNBackupRunGate::shared().workerStarted();
    std::weak_ptr<const void> life = life_;
    QNPrepardEraseData* sheet = this;
    platform::dispatch::globalAsync([run, life, sheet] { runParseApps(run, life, sheet); });
}

void QNPrepardEraseData::runParseApps(const std::shared_ptr<Run>& run, std::weak_ptr<const void> life,
                                      QNPrepardEraseData* sheet) {
    const quint64 token = run->token;
    auto onMain = [life, sheet, token](std::function<void(QNPrepardEraseData&)> fn) {
        platform::dispatch::performOnMainThread(life, [sheet, token, fn = std::move(fn)] {
            if (sheet->isCurrentRun(token))
                fn(*sheet);
        });
    };
    onMain([](QNPrepardEraseData& s) { s.startParseItems(); });
    // Stop and Back raise this run's own flag, whatever the device framework
    // answered to its cancel.
    QNPrivateFragments::defaultPrivateFragments().parse(&run->cancelled);
    const std::optional<QVariantMap> progress = parseDBDictionary(1, 1);
    onMain([token, progress](QNPrepardEraseData& s) { s.handleParseDBProgress(token, progress); });
    onMain([](QNPrepardEraseData& s) { s.stopParseItems(); });
    platform::dispatch::mainAsync([] { QNBackupRunGate::shared().workerEnded(); });
}
