#pragma once

#include "Kestrine/shell/QNPrivateDataSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/WindowController.h"

#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QNFindiPhoneWarning;
class QNPrivateFragmentItem;
namespace platform {
class Button;
class Label;
}  // namespace platform
namespace Ui { class QNFragmentsPanel; }

// The second sheet of the fragment erase: the known apps as tiles, six to a
// row, the ones worth erasing ticked. Erase now has the device restore the
// backup taken just before (which drops the apps' caches); once the restore
// has succeeded and the same device is back, in either order, the ticked apps
// are marked erased in the device's record and the done view shows. Ends with
// -1000 (Done) or -1001 (Back, device gone while idle).
class QNFragmentsPanel : public platform::WindowController,
                         public QNFragmentsPanelSheet,
                         public platform::TableViewDelegate {
    Q_OBJECT
public:
    enum class State { Idle, Restoring, Waiting, Done };
    static inline const QString kCellIdentifier = QStringLiteral("fragmentTableCellView");

    // initFragmentsPanel:. Made with std::make_shared.
    static std::shared_ptr<QNFragmentsPanel> initFragmentsPanel(const QNPrivateFragmentItemList& items);
    explicit QNFragmentsPanel(QNPrivateFragmentItemList items);
    ~QNFragmentsPanel() override;

    // QNFragmentsPanelSheet
    platform::WindowController* sheetWindowController() override { return this; }
    void endAsBack() override;

    // Actions of the interface file.
    void slotEraseNow();
    void slotBack();
    void slotStop();
    void slotEraseThoroughly();

    // The list with the known names first, in their priority; the rest after, in order.
    static QNPrivateFragmentItemList setupPriorityInAppFragmentList(const QNPrivateFragmentItemList& list);
    // Rows of six for `count` items.
    static quint64 rowCount(quint64 count);
    // The first item and the number of items of a row; rows outside the
    // table hold nothing.
    quint64 tableViewItemLocationAtRow(qint64 row) const;
    quint64 tableViewItemCountAtRow(qint64 row) const;
    quint64 originalTableViewMaxVisibleRows() const;

    const QNPrivateFragmentItemList& appFragmentList() const { return appFragmentList_; }
    quint64 tableViewRowCount() const { return tableViewRowCount_; }
    State state() const { return state_; }
    bool isRestoreingOrDeleting() const { return state_ == State::Restoring || state_ == State::Waiting; }
    bool isCancelled() const { return isCancelled_; }
    qint64 taskID() const { return taskID_; }
    bool hasEnded() const { return ended_; }
    double progressValue() const;
    // Erase now may start: idle, and at least one erasable app is ticked.
    bool isPrepareEraseNow() const;

    QPointer<QStackedWidget> contentStack;
    QPointer<QWidget> mainView;
    QPointer<QLabel> toolTipImgView;
    QPointer<platform::Label> toolTipLabel;
    QPointer<platform::TableView> fragmentsTableView;
    QPointer<platform::Button> btnEraseNow;
    QPointer<platform::Button> btnBack;
    QPointer<platform::Button> btnStop;
    QPointer<QProgressBar> prgIndicator;
    QPointer<QWidget> nextProcess;
    QPointer<platform::Label> nextProcessTooltip;
    QPointer<QProgressBar> nextProcessProgess;
    QPointer<QLabel> nextProcessImg;
    QPointer<platform::Label> txtNextProcess;
    QPointer<QWidget> eraseThoroughly;
    QPointer<platform::Label> txtEraseThoroughly;
    QPointer<platform::Label> txtSetupDeviceTips;
    QPointer<QLabel> doneImgView;
    QPointer<platform::Button> btnDone;

    // platform::TableViewDelegate
    qint64 numberOfRowsInTableView(platform::TableView* table) override;
    QWidget* tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                              qint64 row) override;
    double tableView_heightOfRow(platform::TableView* table, qint64 row) override;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void initUI();
    void updateEraseNowEnabled(bool enabled);
    void recvAppCheckedOnMainThread();
    bool findMyIphoneIsPassed();
    void doEraseNow();
    void enableUI(bool enable);
    void handleRestoreProgress(const platform::Notification& n);
    void handleRestoreResult(const platform::Notification& n);
    void alertRestoreErr(const QVariant& code);
    void deviceDidConnectedEx();
    void deviceDidDisconnectedEx();
    void showDoneIfReady();
    void closeSheet(int code);
    void postAllowDeviceEvents();

    std::unique_ptr<Ui::QNFragmentsPanel> ui_;
    QNPrivateFragmentItemList appFragmentList_;
    const quint64 tableViewRowCount_;
    qint64 taskID_ = 0;
    State state_ = State::Idle;
    bool isCancelled_ = false;
    bool isWillCloseWindow_ = false;
    bool ended_ = false;
    bool restoreSucceeded_ = false;
    bool deviceBack_ = false;
    QString restoreDevice_;
    std::shared_ptr<QNFindiPhoneWarning> findiPhoneWarning_;

    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation connected_;
    platform::Observation disconnected_;
    platform::Observation restoreProgress_;
    platform::Observation restoreResult_;
    platform::Observation appChecked_;
};
