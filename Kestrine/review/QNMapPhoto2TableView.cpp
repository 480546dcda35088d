#include "Kestrine/review/QNMapPhoto2TableView.h"

namespace {
// Only grow, over the whole run; touched on the main thread only.
quint64 photoListCounter = 0;
quint32 photoGroupCounter = 0;
}  // namespace

void QNMapPhoto2TableView::updatePhotoVideoList(const QNDateGroupList* groups) {
    update(groups, {"pnbtca", "pntbca", "pnbtcr", "pntbcr"}, photoListCounter, &photoGroupCounter,
           [] { return std::make_shared<QNPhotoVideoGroup>(); });
}
