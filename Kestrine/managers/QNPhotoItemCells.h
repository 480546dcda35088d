#pragma once

#include "Kestrine/managers/QNManagerRun.h"
#include "platform/core/NotificationCenter.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include <QWidget>

#include <array>

class QLabel;
class QFrame;
class QProgressBar;
class QNPhotoThumbnailCache;

// One item row of the photo grid: six slots of thumbnail, play badge and
// check box. A table reuses the cell for other rows: every binding shows
// placeholders first, and a thumbnail that arrives for an item the slot no
// longer shows is dropped.
class QNPhotoItemViewCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlots = 6;
    static constexpr double kImgControlsHeight = 96.0;

    explicit QNPhotoItemViewCellView(QNPhotoThumbnailCache* cache = nullptr, QWidget* parent = nullptr);
    ~QNPhotoItemViewCellView() override;

    void updatePhotoItemList(const QNPhotoItemPtrList& items);
    void updateUIChecks();

    // For tests and the window.
    const QNPhotoItemPtrList& photoItemList() const { return items_; }
    platform::CheckBox* checkBox(int slot) const;
    QLabel* imageView(int slot) const;
    QLabel* badgeView(int slot) const;
    // The item whose thumbnail slot `slot` shows (or waits for).
    QNPhotoItemPtr slotItem(int slot) const;
    bool slotShowsPlaceholder(int slot) const;
    // The slot's spinner turns while its thumbnail loads.
    bool slotIsLoading(int slot) const;

    static QPixmap placeholder();

private:
    struct Slot {
        QPointer<QLabel> image;
        QPointer<QLabel> badge;
        QPointer<platform::CheckBox> check;
        QPointer<QProgressBar> spinner;
        QNPhotoItemPtr item;
        bool placeholder = true;
    };
    void preparePhotoItemList();
    void clicktoCheck(platform::CheckBox* box);
    void loadThumbnail(int slot);
    void uninstallNotifications();

    QNPhotoThumbnailCache* cache_;
    std::array<Slot, kSlots> slots_;
    QNPhotoItemPtrList items_;
    QString checkAllSend_, checkAllRecv_, groupSend_, groupRecv_;
    platform::Observation checkAllObs_, groupObs_;
    QPixmap playBadge_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// One title row: the group's tri-state box, its date and its count.
class QNPhotoItemTitleCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTitleControlsHeight = 32.0;

    explicit QNPhotoItemTitleCellView(QWidget* parent = nullptr);
    ~QNPhotoItemTitleCellView() override;

    void updateUI(const std::shared_ptr<QNItemContainer>& group);
    void setupCheckAllStatus();

    platform::CheckBox* checkAll() const { return checkAll_; }
    platform::Label* labelDate() const { return labelDate_; }
    platform::Label* labelCount() const { return labelCount_; }
    std::shared_ptr<QNItemContainer> itemContainer() const { return group_; }

private:
    void clicktoCheckAll();
    void uninstallNotifications();

    QPointer<platform::CheckBox> checkAll_;
    QPointer<platform::Label> labelDate_;
    QPointer<platform::Label> labelCount_;
    QPointer<QFrame> line_;
    std::shared_ptr<QNItemContainer> group_;
    QString checkAllSend_, checkAllRecv_, groupSend_, groupRecv_;
    platform::Observation checkAllObs_, groupObs_;
};
