#pragma once

#include "Kestrine/interfaces/QNPhotoItem.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/scan/QNItemContainer.h"
#include "Kestrine/scan/QNPrgItem.h"

#include <QColor>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class QNPelmaraDelegate;
class QProgressBar;
namespace platform {
class Button;
class Label;
}

// What the photo and large-file managers share around their export and
// delete runs. The runs themselves go through QNBatchRunner (one run per
// window, claimed at the click); this adds the managers' own rules.

using QNPhotoItemPtr = std::shared_ptr<QNPhotoItem>;
using QNPhotoItemPtrList = QList<QNPhotoItemPtr>;
using QNItemContainerList = QList<std::shared_ptr<QNItemContainer>>;

// The managers' export folder: root remembered under "psrf", by default the
// user's Pictures folder; one dated folder per export below it.
QNExportFolder QNMakeManagerExportFolder();

// The device-call forms of one manager: the very first device copy or
// removal of the manager's life takes the form that opens a run
// (clickCopyRemoteFile / launchAfcRemoveFilePath), every later one the form
// that follows. Copies from local files do not count. Used from the worker.
class QNManagerDeviceCalls {
public:
    // false when `device` is null or the call fails.
    bool copyFromDevice(QNPelmaraDelegate* device, const QString& devicePath, const QString& localPath);
    bool removeOnDevice(QNPelmaraDelegate* device, const QString& devicePath);
    bool isLaunchCleanDelegate() const { return launched_.load(); }

private:
    bool takeFirst() { return !launched_.exchange(true); }
    std::atomic<bool> launched_{false};
};

// The checked photo items of the groups, in group and item order: the run's
// own fixed list, taken on the main thread at the click.
QNPhotoItemPtrList QNSelectedPhotoItems(const QNItemContainerList& groups);

// Drops `deleted` from every group (by identity, through a hashed set) and then
// the groups left empty. Main thread.
void QNRemoveDeletedPhotos(QNItemContainerList& groups, const QNPhotoItemPtrList& deleted);

// Progress of a manager's run, identical in both windows.
namespace QNManagerProgress {
// The bar and the label are hidden while the run is cancelled, shown otherwise.
void begin(QProgressBar* bar, platform::Label* label, bool cancelled, const QNPrgItem& item);
void end(QProgressBar* bar, platform::Label* label, bool cancelled, const QNPrgItem& item);
}  // namespace QNManagerProgress

// Export and Delete follow `on`: enabled, image "erasePrivateN"/"erasePrivateD",
// the current titles again in white / grey 0.6 at 12 points.
void QNUpdateManagerButtons(platform::Button* exportButton, platform::Button* deleteButton, bool on);

QColor QNManagerTextColor();          // white
QColor QNManagerAttachedTextColor();  // grey 0.6
