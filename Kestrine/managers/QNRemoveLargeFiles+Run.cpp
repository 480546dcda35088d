// The large-file manager's export and delete runs.
#include "Kestrine/managers/QNRemoveLargeFiles.h"

#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/managers/QNLargeFilesCellView.h"
#include "Kestrine/scan/QNDeviceFileRecord.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Workspace.h"
#include "platform/data/Path.h"
#include "platform/widgets/SheetCodes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

// Gate for both buttons: gathers the ticked items from the whole remaining list, not just the
// filter on show, and answers false when there are none. selectedLargeFiles_ outlives the run, and
// enableUI reads it afterwards to decide whether the export and delete buttons may come back.
bool QNRemoveLargeFiles::prepareRun() {
    selectedLargeFiles_.clear();
    if (remainLargeFiles_.isEmpty())
        return false;
    for (const auto& item : remainLargeFiles_) {
        if (identity(item) && isSelected(item))
            selectedLargeFiles_.append(item);
    }
    return !selectedLargeFiles_.isEmpty();
}

// Taken on the main thread at the click, before the filter and the boxes are
// switched off: the worker never reads the window's lists.
QNRemoveLargeFiles::RunLists QNRemoveLargeFiles::snapshotCurrentSelection() const {
    RunLists lists;
    const auto* list = currentFileRecordList();
    if (!list)
        return lists;
    // isSelected is false for an empty reference, so neither list receives a null pointer and the
    // worker can dereference each entry without a check. Items ticked under another filter are
    // left out.
    for (const auto& item : *list) {
        if (!isSelected(item))
            continue;
        if (const auto* p = std::get_if<std::shared_ptr<QNPhotoItem>>(&item))
            lists.photos.append(*p);
        else if (const auto* r = std::get_if<std::shared_ptr<QNDeviceFileRecord>>(&item))
            lists.records.append(*r);
    }
    return lists;
}

// The run is claimed at the click: a Back or a device loss while the folder
// panel is open then only cancels it, and the sheet closes once the panel is
// gone instead of under it.
void QNRemoveLargeFiles::slotExport() {
    if (!runner_.claim())
        return;
    // The order matters: with nothing ticked the folder step is not reached, and the cancel check
    // comes last because a Back can arrive while that step waits for the user.
    if (!prepareRun() || !exportFolder_.prepareExportDir(window()) || isCancelled()) {
        releaseUnstartedRun();
        return;
    }
    launchRun(true);
}

void QNRemoveLargeFiles::slotDelete() {
    if (!runner_.claim())
        return;
    if (!prepareRun()) {
        releaseUnstartedRun();
        return;
    }
    launchRun(false);
}

void QNRemoveLargeFiles::releaseUnstartedRun() {
    // The claim has to go first, or slotBack would meet a run that still counts as busy and the
    // sheet would stay open.
    runner_.release();
    // A Back while the run was claimed asked for the close and found it busy.
    if (isWillCloseWindow())
        slotBack();
}

void QNRemoveLargeFiles::launchRun(bool exporting) {
    auto self = weak_from_this().lock();
    if (!self) {
        releaseUnstartedRun();
        return;
    }
    operCount_ = 0;
    successOperCount_ = 0;
    failureOperCount_ = 0;
    auto lists = std::make_shared<RunLists>(snapshotCurrentSelection());
    auto deleted = std::make_shared<QSet<const void*>>();  // written by the worker, read by the stop handler
    const QString folder = exportFolder_.exportDir();

    QNBatchRunner::Run run;
    run.start = [this] { enableUI(false); };
    run.work = [this, lists, deleted, exporting, folder](QNBatchRunner::Worker& worker) {
        const QNBatchTexts texts = QNBatchTexts::load();
        const quint64 n = quint64(lists->photos.size() + lists->records.size());
        operCount_ = n;
        if (n == 0 || worker.isCancelled())
            return;
        const auto device = QNPelmaraDelegate::defaultPelmaraDelegate();
        QNExportWriter writer(folder);
        // One loop over both sub-lists, photos first, numbered on from one to the next.
        auto step = [&](const QString& name, const std::function<bool()>& operation) -> bool {
            if (worker.isCancelled())
                return false;
            const quint64 i = successOperCount_ + failureOperCount_;
            QNPrgItem begin{i, n, QNPrgItemText::beginText(name, i, n), {}};
            // Moved, not copied: the worker keeps no share of the message's text.
            platform::dispatch::mainAsync([this, begin = std::move(begin)] { beginPrgItem(begin); });
            (operation() ? successOperCount_ : failureOperCount_)++;
            if (worker.isCancelled())
                return false;
            const quint64 done = successOperCount_ + failureOperCount_;
            if (done == n)
                return true;  // the summary follows the whole run, rewrite included
            QNPrgItem end{done, n, QNPrgItemText::endText(done, n), {}};
            platform::dispatch::mainAsync([this, end = std::move(end)] { endPrgItem(end); });
            return true;
        };
        QNPhotoItemPtrList deletedPhotos;
        for (const auto& photo : lists->photos) {
            const bool going = step(platform::path::lastPathComponent(photo->deviceFilePath()), [&] {
                const bool ok = exporting ? exportPhotoItem(device.get(), writer, *photo)
                                          : deletePhotoItem(device.get(), *photo);
                if (ok && !exporting) {
                    deletedPhotos.append(photo);
                    deleted->insert(photo.get());
                }
                return ok;
            });
            if (!going)
                break;
        }
        if (!exporting && !deletedPhotos.isEmpty() && !rewritePhotoDatabase(device.get(), deletedPhotos)) {
            // The device's library still lists them: failed, and kept in the lists.
            const quint64 unlisted = std::min<quint64>(successOperCount_, quint64(deletedPhotos.size()));
            successOperCount_ -= unlisted;
            failureOperCount_ += unlisted;
            for (const auto& photo : deletedPhotos)
                deleted->remove(photo.get());
        }
        for (const auto& record : lists->records) {
            if (worker.isCancelled())
                break;
            const bool going = step(record->outputFileName(), [&] {
                const bool ok = exporting ? exportFileRecord(device.get(), writer, *record)
                                          : deleteFileRecord(device.get(), *record);
                if (ok && !exporting)
                    deleted->insert(record.get());
                return ok;
            });
            if (!going)
                break;
        }
        if (!worker.isCancelled() && successOperCount_ + failureOperCount_ == n) {
            QNPrgItem end{n, n, QNPrgItemText::summary(successOperCount_, failureOperCount_, n, texts), {}};
            platform::dispatch::mainAsync([this, end = std::move(end)] { endPrgItem(end); });
        }
    };
    run.stop = [this, deleted, exporting] {
        if (exporting)
            stopExportItems();
        else
            stopDeleteItems(*deleted);
    };
    run.back = [this] { slotBack(); };
    runner_.launch(std::move(self), std::move(run));
}

// ---- one item (worker) ----------------------------------------------------------------

bool QNRemoveLargeFiles::exportFileRecord(QNPelmaraDelegate* device, QNExportWriter& writer,
                                          const QNDeviceFileRecord& record) {
    const QString name = record.outputFileName();
    if (name.isEmpty())
        return false;
    // A record that already has a local copy is exported from that copy, and a failure there is
    // not retried from the device. The target path comes from the writer in both cases.
    const QString local = record.stDstFilePath();
    if (!local.isEmpty())
        return writer.exportFile(name, [&](const QString& to) { return QFile::copy(local, to); }).has_value();
    return writer.exportFile(name, [&](const QString& to) {
        return deviceCalls_.copyFromDevice(device, record.stSrcFilePath(), to);
    }).has_value();
}

bool QNRemoveLargeFiles::deleteFileRecord(QNPelmaraDelegate* device, const QNDeviceFileRecord& record) {
    return deviceCalls_.removeOnDevice(device, record.stSrcFilePath());
}

// ---- main-thread handlers -------------------------------------------------------------

void QNRemoveLargeFiles::beginPrgItem(const QNPrgItem& item) {
    QNManagerProgress::begin(prgIndicator, prgLabel, isCancelled(), item);
}

void QNRemoveLargeFiles::endPrgItem(const QNPrgItem& item) {
    QNManagerProgress::end(prgIndicator, prgLabel, isCancelled(), item);
}

void QNRemoveLargeFiles::stopExportItems() {
    // The release comes before enableUI(true), here and in stopDeleteItems: enableUI keeps the
    // table, filter and run buttons off for as long as a run is claimed.
    runner_.release();
    enableUI(true);
    if (!isCancelled() && btnOpen->isHidden())
        btnOpen->setHidden(false);
}

void QNRemoveLargeFiles::stopDeleteItems(const QSet<const void*>& deleted) {
    if (!deleted.isEmpty()) {
        // Hashed keys: one pass over each list.
        const auto gone = [&deleted](const QNLargeFileItem& item) { return deleted.contains(identity(item)); };
        // An item sits in the full lists and perhaps in one extension list too, so each has to
        // drop it or it would reappear when the filter changes.
        largeFiles_.removeIf(gone);
        remainLargeFiles_.removeIf(gone);
        // An extension whose last item is gone keeps its empty list and its filter, so the
        // positions in largeFileExt_ and filters_ still match.
        for (auto it = dicFileExt2FileList_.begin(); it != dicFileExt2FileList_.end(); ++it)
            it.value().removeIf(gone);
        selectedLargeFiles_.removeIf(gone);
        updateUI_largeFile_comboBox();
        largeFileTableView->reloadData();
        updateCheckBoxAllState();
        updateCpRmButtonState();
    }
    runner_.release();
    enableUI(true);
    updateCheckBoxAllState();
}

void QNRemoveLargeFiles::slotOpen() {
    exportFolder_.reveal(window());
}

void QNRemoveLargeFiles::slotBack() {
    // The sheet ends at once only if the runner agrees. Otherwise the close waits, and run.back
    // leads here again.
    if (runner_.back())
        endSheetOnParent(platform::kSheetReturnBack);
}
