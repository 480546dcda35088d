#pragma once

#include "Kestrine/review/QNReviewGridMapper.h"

// A title row of the photo grid.
struct QNPhotoVideoGroup : QNReviewGridGroup {
    QNBackupRecordList& photoList() { return records; }
};

// The photo and video grid's rows: grid names "pnbtca_n" and "pntbca_n" from
// the photo list counter, group names "pnbtcr_k_r" and "pntbcr_k_r" from the
// photo group counter and the title row.
class QNMapPhoto2TableView : public QNReviewGridMapper {
public:
    void updatePhotoVideoList(const QNDateGroupList* groups);
    void updateList(const QNDateGroupList* groups) override { updatePhotoVideoList(groups); }
    const QList<Entry>& photoVideoList() const { return entries(); }
};
