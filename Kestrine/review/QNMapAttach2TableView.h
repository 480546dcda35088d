#pragma once

#include "Kestrine/review/QNReviewGridMapper.h"

// A title row of an attachment grid.
struct QNAttachGroup : QNReviewGridGroup {
    QNBackupRecordList& attachList() { return records; }
};

// An attachment grid's rows: grid names "anbtca_n" and "antbca_n", group
// names "anbtcr_n_r" and "antbcr_n_r", all from one attachment list counter
// that the message and note attachment grids share, so their names never meet.
class QNMapAttach2TableView : public QNReviewGridMapper {
public:
    void updateAttachmentList(const QNDateGroupList* groups);
    void updateList(const QNDateGroupList* groups) override { updateAttachmentList(groups); }
    const QList<Entry>& attachList() const { return entries(); }
};
