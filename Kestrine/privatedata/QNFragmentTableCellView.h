#pragma once

#include "Kestrine/shell/QNPrivateDataSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace platform {
class CheckBox;
class Label;
}  // namespace platform
namespace Ui { class QNAppFragments; }
class QNPrivateFragmentItem;

// One row of the fragment panel's table: up to six app tiles, each with the
// app's icon, its name (with a size figure for an erasable app) and a check
// box that ticks the item. Ticks are posted as "qnfcdn"; the panel's "qnafen"
// enables and disables the boxes. The row's layout is "QNAppFragments".
class QNFragmentTableCellView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kAppCheckedNotification = QStringLiteral("qnfcdn");
    static inline const QString kEnabledNotification = QStringLiteral("qnafen");

    static constexpr quint64 maxItemCount() { return 6; }
    static constexpr double heightOfTableCellView() { return 96.0; }
    // The figure's unit: 10240 bytes.
    static constexpr quint64 kMagicUnit = 10240;

    explicit QNFragmentTableCellView(QWidget* parent = nullptr);
    ~QNFragmentTableCellView() override;

    // Shows the first six items; every other tile is hidden.
    void updateUI(const QNPrivateFragmentItemList& items);
    void updateUIItem(const std::shared_ptr<QNPrivateFragmentItem>& item, quint64 index);
    void slotSelectChecked(platform::CheckBox* box);
    void installNotifications();
    void uninstallNotifications();
    void recvEnabledEx(const platform::Notification& n);
    // Enables or disables every check box of the row.
    void setCheckBoxesEnabled(bool enabled);

    // The tile's title: the name, and for an erasable item of at least one
    // unit the size in units, as "WhatsApp(195)".
    static QString tileTitle(const QNPrivateFragmentItem& item, quint64 unit = kMagicUnit);

    quint64 magicUnit = kMagicUnit;
    QList<QPointer<platform::Label>> arrTitle;
    QList<QPointer<platform::CheckBox>> arrBtnSelected;
    QList<QPointer<QLabel>> arrImgView;

private:
    void fillArray();
    void reset();

    std::unique_ptr<Ui::QNAppFragments> ui_;
    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation enabled_;
};
