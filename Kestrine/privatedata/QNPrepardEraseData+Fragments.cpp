// The fragment step of the backup-and-search sheet: sizing the known apps'
// data against the device's record once the backup is done.

#include "Kestrine/privatedata/QNPrepardEraseData.h"
#include "Kestrine/privatedata/QNPrivateFragments.h"

void QNPrepardEraseData::parseApps() {
    startRunWorker([](Run& run, const RunHop& onMain) {
        // Stop and Back raise this run's own flag, whatever the device
        // framework answered to its cancel.
        QNPrivateFragments::defaultPrivateFragments().parse(&run.cancelled);
        const std::optional<QVariantMap> progress = parseDBDictionary(1, 1);
        onMain([token = run.token, progress](QNPrepardEraseData& s) { s.handleParseDBProgress(token, progress); });
    });
}
