#include "Kestrine/review/QNMapAttach2TableView.h"

namespace {
// Only grows, over the whole run; touched on the main thread only.
quint64 attachListCounter = 0;
}  // namespace

void QNMapAttach2TableView::updateAttachmentList(const QNDateGroupList* groups) {
    update(groups, {"anbtca", "antbca", "anbtcr", "antbcr"}, attachListCounter, nullptr,
           [] { return std::make_shared<QNAttachGroup>(); });
}
