#pragma once

#include "Kestrine/review/QNReviewGridMapper.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QProgressBar;
namespace platform::media {
class ImageCache;
}

// How a grid's cells talk: the photo grid's rows also hear and tell its pane
// on two bare names; an attachment grid's rows use only the names the mapper
// made. Photo thumbnails show a spinner while they load.
struct QNReviewGridStyle {
    QString bareTop2BottomCheckAll;  // heard for the cell's whole life; empty: none
    QString bareBottom2TopCheckAll;  // posted on every click instead of the grid's own name
    QString imagePathGetter;         // the record getter of the thumbnail file
    bool spinner = false;
    bool bordered = false;

    static const QNReviewGridStyle& photo();
    static const QNReviewGridStyle& attachment();
};

// A title row: the date group's tri-state box, its date and its record count.
class QNReviewGridTitleCell : public QWidget {
public:
    static constexpr double titleControlsHeight() { return QNReviewGridMapper::kTitleHeight; }

    explicit QNReviewGridTitleCell(const QNReviewGridStyle& style, QWidget* parent = nullptr);
    ~QNReviewGridTitleCell() override;

    void updateUI(const QNReviewGridGroupRef& group);
    void setupCheckAllStatus();
    void clicktoCheckAll();

    platform::CheckBox* checkAll() const { return checkAll_; }
    platform::Label* labelDate() const { return labelDate_; }
    platform::Label* labelCount() const { return labelCount_; }
    const QNReviewGridGroupRef& group() const { return group_; }

private:
    void resetControls();
    void installNotifications();
    void uninstallNotifications();

    const QNReviewGridStyle& style_;
    QPointer<platform::CheckBox> checkAll_;
    QPointer<platform::Label> labelDate_;
    QPointer<platform::Label> labelCount_;
    QNReviewGridGroupRef group_;
    QString bottom2TopCheckAll_, top2BottomCheckAll_, bottom2Top_, top2Bottom_;
    platform::Observation bare_, checkAllObs_, groupObs_;
};

// An item row: six slots of thumbnail, play badge and check box. A slot is
// cleared whenever the row is bound, and a thumbnail that arrives for a
// record the slot no longer shows (or for a cell that is gone) is dropped.
class QNReviewGridItemCell : public QWidget {
public:
    static constexpr int kSlots = int(QNReviewGridMapper::kMaxItemCount);
    static constexpr quint64 maxItemCount() { return QNReviewGridMapper::kMaxItemCount; }
    static constexpr double imgControlsHeight() { return QNReviewGridMapper::kItemHeight; }
    static constexpr int kThumbSide = 76;

    QNReviewGridItemCell(const QNReviewGridStyle& style, std::shared_ptr<platform::media::ImageCache> cache,
                         QWidget* parent = nullptr);
    ~QNReviewGridItemCell() override;

    // Binds the row to a slice of records (updatePhotoVideoList / updateAttachList).
    void updateList(const QNBackupRecordList& slice);
    void updateUIChecks();

    const QNBackupRecordList& records() const { return records_; }
    platform::CheckBox* checkBox(int slot) const;
    QLabel* imageView(int slot) const;
    QLabel* badgeView(int slot) const;
    QProgressBar* spinner(int slot) const;
    QNBackupRecordRef slotRecord(int slot) const;
    // The record whose picture the slot shows; nullptr while it shows none.
    QNBackupRecordRef slotImageRecord(int slot) const;

private:
    struct Slot {
        QPointer<QWidget> frame;
        QPointer<QLabel> image;
        QPointer<QLabel> badge;
        QPointer<platform::CheckBox> check;
        QPointer<QProgressBar> spinner;
        QNBackupRecordRef record;
        QNBackupRecordRef imageRecord;
        bool loading = false;
    };
    void hideAll();
    void hideSlotsFrom(int first);
    void clearAllRepresentedObject();
    void updateControls(int n);
    void updateImageView(int slot);
    void clicktoCheck(platform::CheckBox* box);
    void installNotifications();
    void uninstallNotifications();

    const QNReviewGridStyle& style_;
    std::shared_ptr<platform::media::ImageCache> cache_;
    std::array<Slot, kSlots> slots_;
    QNBackupRecordList records_;
    QString bottom2TopCheckAll_, top2BottomCheckAll_, bottom2Top_, top2Bottom_;
    QPixmap image_;  // the play badge
    platform::Observation bare_, checkAllObs_, groupObs_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The photo grid's cells.
class QNPhotoTitleCellView : public QNReviewGridTitleCell {
public:
    explicit QNPhotoTitleCellView(QWidget* parent = nullptr)
        : QNReviewGridTitleCell(QNReviewGridStyle::photo(), parent) {}
};
class QNPhotoViewCellView : public QNReviewGridItemCell {
public:
    explicit QNPhotoViewCellView(std::shared_ptr<platform::media::ImageCache> cache, QWidget* parent = nullptr)
        : QNReviewGridItemCell(QNReviewGridStyle::photo(), std::move(cache), parent) {}
    void updatePhotoVideoList(const QNBackupRecordList& slice) { updateList(slice); }
};

// The attachment grids' cells.
class QNAttachTitleCellView : public QNReviewGridTitleCell {
public:
    explicit QNAttachTitleCellView(QWidget* parent = nullptr)
        : QNReviewGridTitleCell(QNReviewGridStyle::attachment(), parent) {}
};
class QNAttachContextCellView : public QNReviewGridItemCell {
public:
    static constexpr double contextControlsHeight() { return QNReviewGridMapper::kItemHeight; }
    explicit QNAttachContextCellView(std::shared_ptr<platform::media::ImageCache> cache, QWidget* parent = nullptr)
        : QNReviewGridItemCell(QNReviewGridStyle::attachment(), std::move(cache), parent) {}
    void updateAttachList(const QNBackupRecordList& slice) { updateList(slice); }
};
