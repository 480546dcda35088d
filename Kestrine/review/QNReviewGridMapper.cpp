/*
 * Turns a list of date groups into numbered table rows and answers queries about a row by its
 * number. update() rebuilds the layout in one pass: it numbers the rows, cuts each group's records
 * into item rows and hands the group's notification names to those records. The queries all go
 * through entryOfRow(), a binary search over the entries' first rows, and read what the last
 * update() left. The pointers they return lead into that layout and must not be kept across the
 * next update().
 */
#include "Kestrine/review/QNReviewGridMapper.h"

#include <algorithm>

namespace {
// Joined, not formatted: made thousands of times per update.
QString listName(const char* stem, quint64 n) {
    return QLatin1String(stem) + QLatin1Char('_') + QString::number(n);
}
// The separator keeps number pairs apart: 1 and 23 end in _1_23, while 12 and 3 end in _12_3.
QString groupName(const char* stem, quint64 k, qint64 row) {
    return QLatin1String(stem) + QLatin1Char('_') + QString::number(k) + QLatin1Char('_') + QString::number(row);
}
}  // namespace

void QNReviewGridNames::set(QNBackupRecord& record, std::shared_ptr<const QNRecordNotificationNames> names) {
    record.setNotificationNames(std::move(names));
}

QNReviewGridNames QNReviewGridNames::of(const QNBackupRecord& record) {
    const auto names = record.notificationNames();
    return names ? QNReviewGridNames{*names} : QNReviewGridNames{};
}

void QNReviewGridMapper::update(const QNDateGroupList* groups, const Stems& stems, quint64& listCounter,
                                quint32* groupCounter, const std::function<QNReviewGridGroupRef()>& makeGroup) {
    rows_ = 0;
    entries_.clear();
    groupList_.clear();
    if (!groups || groups->isEmpty())
        return;  // the check-all names stay as they were
    const quint64 n = ++listCounter;
    b2tCheckAll_ = listName(stems.b2tCheckAll, n);
    t2bCheckAll_ = listName(stems.t2bCheckAll, n);
    entries_.reserve(groups->size());
    groupList_.reserve(groups->size());
    // A null input still gets an entry, a title row and a list entry, so index i in groupList()
    // stays index i in the input; the pane's date box relies on that.
    for (const QNDateGroupRef& input : *groups) {
        Entry entry;
        entry.firstRow = rows_;
        GroupListEntry listEntry;
        listEntry.row = rows_;
        listEntry.title = input ? input->title : QString();
        // Without a group counter all groups use the list number, and the title row in the name
        // tells them apart.
        quint64 k = n;
        if (groupCounter) {
            k = ++*groupCounter;
            listEntry.id = quint32(k);
        }
        // The result is dereferenced at once, so makeGroup must not return null.
        QNReviewGridGroupRef group = makeGroup();
        group->keywords = listEntry.title;
        group->bottom2TopCheckAllNotification = b2tCheckAll_;
        group->top2BottomCheckAllNotification = t2bCheckAll_;
        group->bottom2TopNotification = groupName(stems.b2tGroup, k, rows_);
        group->top2BottomNotification = groupName(stems.t2bGroup, k, rows_);
        entry.data.append(group);
        ++rows_;
        if (input) {
            // Shared with the input's list unless it holds a null entry.
            if (std::none_of(input->data.begin(), input->data.end(), [](const QNBackupRecordRef& r) { return !r; }))
                group->records = input->data;
            else
                for (const QNBackupRecordRef& r : input->data)
                    if (r)
                        group->records.append(r);
        }
        const auto names = std::make_shared<const QNRecordNotificationNames>(
            QNRecordNotificationNames{group->bottom2TopCheckAllNotification, group->top2BottomCheckAllNotification,
                                      group->bottom2TopNotification, group->top2BottomNotification});
        const quint64 c = quint64(group->records.size());
        // Rounds up: 13 records give (13 + 5) / 6 = 3 item rows of 6, 6 and 1 records; no records
        // give 5 / 6 = 0 rows.
        const quint64 g = (c + kMaxItemCount - 1) / kMaxItemCount;
        entry.itemCount = c;
        entry.groupCount = g;
        entry.rowCount = 1 + g;
        entry.data.reserve(qsizetype(1 + g));
        for (quint64 i = 0; i < g; ++i) {
            const qsizetype from = qsizetype(i * kMaxItemCount);
            QNBackupRecordList slice = group->records.mid(from, qsizetype(kMaxItemCount));
            for (const QNBackupRecordRef& r : slice)
                QNReviewGridNames::set(*r, names);
            entry.data.append(std::move(slice));
        }
        rows_ += qint64(g);
        entries_.append(std::move(entry));
        groupList_.append(std::move(listEntry));
    }
}

qint64 QNReviewGridMapper::entryOfRow(qint64 row) const {
    if (row < 0 || row >= rows_)
        return -1;
    // The entries' first rows ascend: the last one at or above the row holds it.
    const auto it = std::upper_bound(entries_.begin(), entries_.end(), row,
                                     [](qint64 r, const Entry& e) { return r < e.firstRow; });
    // With first rows 0, 4 and 5, row 4 finds the third entry and gives 2 - 1 = 1. The first entry
    // starts at row 0, so a row in range cannot give -1.
    return qint64(it - entries_.begin()) - 1;
}

const QNReviewGridMapper::Row* QNReviewGridMapper::dataAtRow(qint64 row) const {
    const qint64 e = entryOfRow(row);
    if (e < 0)
        return nullptr;
    const Entry& entry = entries_.at(e);
    const qint64 at = row - entry.firstRow;
    return at < entry.data.size() ? &entry.data.at(at) : nullptr;
}

QNReviewGridGroupRef QNReviewGridMapper::groupAtRow(qint64 row) const {
    const Row* r = dataAtRow(row);
    return r && r->index() == 0 ? std::get<0>(*r) : nullptr;
}

const QNBackupRecordList* QNReviewGridMapper::sliceAtRow(qint64 row) const {
    const Row* r = dataAtRow(row);
    return r && r->index() == 1 ? &std::get<1>(*r) : nullptr;
}

double QNReviewGridMapper::yCoordinateAtRow(qint64 row) const {
    const qint64 e = entryOfRow(row);
    if (e < 0)
        return 0.0;
    // Above the row: one title row per earlier entry, the rest item rows;
    // inside its entry, its own title row and the item rows before it.
    const qint64 at = row - entries_.at(e).firstRow;
    // With 13 records in the first group and none in the second, row 5 is the third title: e = 2
    // and at = 0 give 2 titles and 3 item rows above it, so y = 64 + 288 = 352.
    const qint64 titles = e + (at > 0 ? 1 : 0);
    const qint64 items = row - titles;
    return kTitleHeight * double(titles) + kItemHeight * double(items);
}

double QNReviewGridMapper::heightOfRow(qint64 row) const {
    const Row* r = dataAtRow(row);
    if (!r)
        return kOtherHeight;
    return r->index() == 0 ? kTitleHeight : kItemHeight;
}
