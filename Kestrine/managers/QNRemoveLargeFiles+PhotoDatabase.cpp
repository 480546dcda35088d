#include "Kestrine/managers/QNRemoveLargeFiles.h"

void QNRemoveLargeFiles::rewritePhotoDatabase(QNPelmaraDelegate* device, const QNPhotoItemPtrList& deleted) {
    (void)device;
    (void)deleted;
}
