#pragma once

#include "Kestrine/privatedata/QNBackupDatas.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// A date group as one title row of a review grid: its records (the very
// records of the search), its date and the four notification names through
// which its rows, its title row and the pane keep their boxes in step.
struct QNReviewGridGroup {
    virtual ~QNReviewGridGroup() = default;
    QNBackupRecordList records;
    QString keywords;  // the date; null when the group had none
    QString bottom2TopCheckAllNotification;
    QString top2BottomCheckAllNotification;
    QString bottom2TopNotification;
    QString top2BottomNotification;
};
using QNReviewGridGroupRef = std::shared_ptr<QNReviewGridGroup>;

// The four names a grid keeps on each record of a group, shared by the
// group's records (one value per record, however many names).
struct QNReviewGridNames : QNRecordNotificationNames {
    static void set(QNBackupRecord& record, std::shared_ptr<const QNRecordNotificationNames> names);
    // The names last set on the record; empty names when none were.
    static QNReviewGridNames of(const QNBackupRecord& record);
};

// Lays date groups into the rows of a one-column thumbnail grid: per group one
// title row (32 points), then item rows of up to six records (96 points); a
// group without records keeps its title row. Each non-empty update names the
// grid and its groups afresh from process-wide counters. Main thread only.
class QNReviewGridMapper {
public:
    static constexpr quint64 kMaxItemCount = 6;
    static constexpr double kTitleHeight = 32.0;
    static constexpr double kItemHeight = 96.0;
    static constexpr double kOtherHeight = 16.0;

    // A title row's group or an item row's slice of 1 to 6 records.
    using Row = std::variant<QNReviewGridGroupRef, QNBackupRecordList>;

    struct Entry {
        quint64 itemCount = 0;
        quint64 groupCount = 0;  // item rows
        quint64 rowCount = 0;    // 1 + groupCount
        QList<Row> data;
        qint64 firstRow = 0;     // table row of the title row
    };
    struct GroupListEntry {
        qint64 row = 0;
        QString title;            // null when the group had none
        std::optional<quint32> id;  // the photo grid's group number
    };

    virtual ~QNReviewGridMapper() = default;
    // Lays the date groups out afresh (nullptr or empty: no rows).
    virtual void updateList(const QNDateGroupList* groups) = 0;

    qint64 numberOfRows() const { return rows_; }
    // nullptr out of range.
    const Row* dataAtRow(qint64 row) const;
    // The group of a title row, nullptr for another row.
    QNReviewGridGroupRef groupAtRow(qint64 row) const;
    // The slice of an item row, nullptr for another row.
    const QNBackupRecordList* sliceAtRow(qint64 row) const;
    // Heights of the rows above; 0.0 out of range.
    double yCoordinateAtRow(qint64 row) const;
    // 32.0, 96.0, or 16.0 out of range.
    double heightOfRow(qint64 row) const;

    const QList<Entry>& entries() const { return entries_; }
    const QList<GroupListEntry>& groupList() const { return groupList_; }
    const QString& b2tCheckAllNotificationName() const { return b2tCheckAll_; }
    const QString& t2bCheckAllNotificationName() const { return t2bCheckAll_; }

protected:
    struct Stems {
        const char* b2tCheckAll;
        const char* t2bCheckAll;
        const char* b2tGroup;
        const char* t2bGroup;
    };
    // `listCounter` advances once per non-empty update; `groupCounter`, when
    // given, once per group and numbers the group's names (else the list
    // number does).
    void update(const QNDateGroupList* groups, const Stems& stems, quint64& listCounter, quint32* groupCounter,
                const std::function<QNReviewGridGroupRef()>& makeGroup);

private:
    qint64 entryOfRow(qint64 row) const;

    qint64 rows_ = 0;
    QList<Entry> entries_;
    QList<GroupListEntry> groupList_;
    QString b2tCheckAll_;
    QString t2bCheckAll_;
};
