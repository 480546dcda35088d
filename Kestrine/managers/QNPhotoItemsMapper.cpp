#include "Kestrine/managers/QNPhotoItemsMapper.h"

namespace {
// Plain process-wide counters: the grid is built on the main thread only.
quint64 checkAllID = 0;
quint64 localCheckAllID = 0;
}  // namespace

QString QNPhotoItemsMapper::notificationName(const QString& stem, quint64 value) {
    return QStringLiteral("%1_%2_pi").arg(stem).arg(value);
}

void QNPhotoItemsMapper::updatePhotoVideoList(const QNItemContainerList& groups) {
    using namespace QNPhotoGridKeys;
    rows_.clear();
    titleRows_.clear();
    if (groups.isEmpty())
        return;
    ++checkAllID;
    checkAllSend_ = notificationName(kCheckAllSend, checkAllID);
    checkAllRecv_ = notificationName(kCheckAllRecv, checkAllID);
    for (const auto& group : groups) {
        if (!group || group->count() == 0)
            continue;
        ++localCheckAllID;
        const QString groupSend = notificationName(kGroupCheckSend, localCheckAllID);
        const QString groupRecv = notificationName(kGroupCheckRecv, localCheckAllID);
        group->addHeaderKeyValue(kGroupCheckSend, groupSend);
        group->addHeaderKeyValue(kGroupCheckRecv, groupRecv);
        group->addHeaderKeyValue(kCheckAllSend, checkAllSend_);
        group->addHeaderKeyValue(kCheckAllRecv, checkAllRecv_);
        titleRows_.append(qint64(rows_.size()));
        rows_.append(group);
        const quint64 count = group->count();
        const QList<QNContainerItem>& source = group->mDataSource();  // by reference: no item copies
        const quint64 rowCount = (count + kMaxItemCount - 1) / kMaxItemCount;
        for (quint64 r = 0; r < rowCount; ++r) {
            const quint64 n = (r + 1) * kMaxItemCount <= count ? kMaxItemCount : count - r * kMaxItemCount;
            QNPhotoItemPtrList items;
            items.reserve(qsizetype(n));
            for (quint64 i = r * kMaxItemCount; i < r * kMaxItemCount + n; ++i) {
                if (i >= quint64(source.size()))
                    break;
                if (auto item = source.at(qsizetype(i)).as<QNPhotoItem>()) {
                    item->setCheckAllSendNotificationName(checkAllSend_);
                    item->setCheckAllRecvNotificationName(checkAllRecv_);
                    item->setGroupCheckSendNotificationName(groupSend);
                    item->setGroupCheckRecvNotificationName(groupRecv);
                    items.append(item);
                }
            }
            if (!items.isEmpty())
                rows_.append(items);
        }
    }
}

const QNPhotoItemsMapper::Row* QNPhotoItemsMapper::dataAtRow(qint64 row) const {
    if (row < 0 || row >= qint64(rows_.size()))
        return nullptr;
    return &rows_.at(row);
}

QString QNPhotoItemsMapper::titleAtTitleRows(qint64 k) const {
    if (k < 0 || k >= qint64(rows_.size()) || k >= qint64(titleRows_.size()))
        return QString();
    const auto& group = std::get<0>(rows_.at(titleRows_.at(k)));
    return group ? group->title() : QString();
}

double QNPhotoItemsMapper::heightOfRow(qint64 row) const {
    const Row* r = dataAtRow(row);
    if (!r)
        return kOtherHeight;
    return r->index() == 0 ? kTitleHeight : kItemRowHeight;
}

double QNPhotoItemsMapper::yCoordinateAtRow(qint64 k) const {
    if (k < 0 || k >= qint64(rows_.size()))
        return 0.0;
    double y = 0;
    qint64 t = 0;
    for (const Row& row : rows_) {
        if (row.index() == 0) {
            if (t == k)
                return y;
            ++t;
            y += kTitleHeight;
        } else {
            y += kItemRowHeight;
        }
    }
    return y;
}
