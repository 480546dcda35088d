#pragma once

#include "Kestrine/managers/QNManagerRun.h"

#include <QString>
#include <variant>

// Lays photo date groups out as the rows of the photo grid: per group that
// holds items one title row (the group) and rows of up to six items; makes the
// grid's notification names from two process-wide counters. Main thread.
class QNPhotoItemsMapper {
public:
    using Row = std::variant<std::shared_ptr<QNItemContainer>, QNPhotoItemPtrList>;

    static constexpr quint64 kMaxItemCount = 6;
    static constexpr double kTitleHeight = 32.0;
    static constexpr double kItemRowHeight = 96.0;
    static constexpr double kOtherHeight = 16.0;

    void updatePhotoVideoList(const QNItemContainerList& groups);

    quint64 numberOfRows() const { return quint64(rows_.size()); }
    // nullptr / empty for a row out of range.
    const Row* dataAtRow(qint64 row) const;
    quint64 numberOfTitleRows() const { return quint64(titleRows_.size()); }
    QString titleAtTitleRows(qint64 k) const;
    double yCoordinateAtRow(qint64 k) const;
    double heightOfRow(qint64 row) const;

    QString checkAllSendNotificationName() const { return checkAllSend_; }
    QString checkAllRecvNotificationName() const { return checkAllRecv_; }

    // "stem_N_pi".
    static QString notificationName(const QString& stem, quint64 value);

private:
    QList<Row> rows_;
    QList<qint64> titleRows_;  // row index of each title row
    QString checkAllSend_;
    QString checkAllRecv_;
};

namespace QNPhotoGridKeys {
inline const QString kCheckAllSend = QStringLiteral("qncasnk");
inline const QString kCheckAllRecv = QStringLiteral("qncarnk");
inline const QString kGroupCheckSend = QStringLiteral("qngcsnk");
inline const QString kGroupCheckRecv = QStringLiteral("qngcrnk");
}  // namespace QNPhotoGridKeys
