#pragma once

#include "Kestrine/managers/QNManagerRun.h"

#include <QString>
#include <functional>

class QNBackupCleaner;
class QNExportWriter;

// What an export or delete run does with one photo item, and the rewrite of
// the device's photo database after photos were deleted. Worker thread.
namespace QNPhotoOperations {

// Copies the item into the writer's folder under the last component of its
// device path: from the scan's local copy, else from the device, else its
// device thumbnail under the photo's base name with the thumbnail's
// extension. A name already taken in the folder gets a numbered name; nothing
// is ever replaced. `exported` (may be null) gets the final path.
bool exportPhotoItem(QNManagerDeviceCalls& calls, QNPelmaraDelegate* device, const QNPhotoItem& item,
                     QNExportWriter& writer, QString* exported = nullptr);

// Removes the item from the device: its original (the outcome), then when
// that went its live-photo movie and local copy, and in every case its device
// thumbnail, that thumbnail's own folder and its local thumbnail. Only paths
// that are the photo's own are touched (see isOwnPhotoPath and friends).
// An item already marked deleted is done at once.
bool deletePhotoItem(QNManagerDeviceCalls& calls, QNPelmaraDelegate* device, const QNPhotoItem& item);

// A photo's original or movie: a clean absolute path below "/DCIM/".
bool isOwnPhotoPath(const QString& devicePath);
// The folder a thumbnail lies in, when it is the photo's own: a clean path
// below "/PhotoData/Thumbnails/" whose last component is the photo's file
// name. Empty when it is not.
QString ownThumbnailFolder(const QString& deviceThumbPath, const QString& devicePhotoPath);
// A local copy the scan made: lexically inside its photos scratch folder.
bool isScratchCopy(const QString& localPath);

// The device photo database rewrite after a delete run.
struct RewriteResult {
    bool attempted = false;  // there was something to rewrite and a local database
    bool edited = false;     // the cleaner's edit answered yes
    bool uploaded = false;   // the main file reached the device
    bool syncOpened = false;  // the device answered yes to opening its sync
    bool syncClosed = false;  // ... and to closing it
    // The device's library holds the edit.
    bool succeeded() const { return edited && uploaded; }
};

// Edits the local copy (the cleaner removes the items' rows), folds its -wal
// into the main file, uploads the main file and then replaces the device's
// -wal and -shm, so an old -wal can never replay over the new main file.
// When the upload fails the device keeps its old main file and -wal, which
// agree. A sync the device does not open stops the rewrite before anything is
// removed; once opened, it is closed on every path.
RewriteResult rewritePhotoDatabase(QNPelmaraDelegate* device, QNBackupCleaner* cleaner,
                                   const QNPhotoItemPtrList& deleted, const QString& localDatabase);

// Folds a database's -wal into its main file and empties the -wal. False when
// the database cannot be opened or the checkpoint is not complete.
bool checkpointDatabase(const QString& path);

}  // namespace QNPhotoOperations
