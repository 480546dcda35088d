#pragma once

#include "Kestrine/privatedata/QNBackupDatas.h"
#include "Kestrine/privatedata/QNEraseDataPane.h"
#include "Kestrine/shell/QNPrivateDataSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/WindowController.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedWidget;
namespace platform {
class Button;
class CheckBox;
class Label;
}  // namespace platform
namespace Ui {
class QNEraseData;
}

// The review-and-erase sheet: lists the kinds the search found with their
// counts, shows one pane per kind, deletes the selected records from the
// backup, has the device restore the edited backup and waits for the device to
// come back. Ends with -1000 (Done) or -1001 (Back, device gone while idle).
class QNEraseData : public platform::WindowController,
                    public QNEraseDataSheet,
                    public platform::TableViewDelegate,
                    public platform::ComboBoxDataSource,
                    public platform::ComboBoxDelegate {
    Q_OBJECT
public:
    enum class State { Reviewing, Deleting, Restoring, WaitingForDevice, Done };

    // initWithIsDelFiles:dataSource: (the flag is accepted and not used).
    static std::shared_ptr<QNEraseData> initWithIsDelFiles(bool isDelFiles, QNBackupDatasRef dataSource);
    explicit QNEraseData(QNBackupDatasRef dataSource);
    ~QNEraseData() override;

    // QNEraseDataSheet
    platform::WindowController* sheetWindowController() override { return this; }
    void endAsBack() override;

    // Actions.
    void slotBack();
    void slotEraseThoroughly();
    void slotEraseNow();
    void slotStop();

    // ---- Data-type list (QNEraseData+Help.cpp) ----
    static const QStringList& dataSourceTypeList();  // the 14 row keys
    static qint64 mainTableViewIndex(const QString& key);  // -1 when it has no row
    QString privateDataTitle(const QString& key) const;
    static QString privateDataImgName(const QString& key);
    qint64 privateDataItemCount(const QString& key) const;
    qint64 recordCount() const;
    bool dataSourceIsValid(const QString& key) const;
    int dataSourceState(const QString& key);
    void selectPrivateDataIndexInTableView(qint64 row);
    qint64 mainTableViewSelectedRow() const { return mainTableViewSelectedRow_; }
    // The row box of a kind was clicked to `on`.
    void clickSelectItem(qint64 row, bool on);
    // Whether the row box of the row was last left on.
    bool containerIsSelected(qint64 row) const;
    bool someContainersAreSelected() const;
    void updateCheckBoxAllState();
    // Erase now's enabled state from the panes and the row boxes.
    void updateRmBtnState();
    // A pane changed the selection of its kind: its row is redrawn.
    void refreshMainTableView(const QString& key);
    QString recordCountLine() const;

    // ---- Services to the panes ----
    const QNBackupDatasRef& dataSource() const { return datas_; }
    QNEraseDataPane* pane(const QString& key) const;
    bool isRestoreingOrDeleting() const { return state_ == State::Deleting || state_ == State::Restoring ||
                                                 state_ == State::WaitingForDevice; }
    State state() const { return state_; }
    bool isCancelled() const { return cancelled_->load(); }
    qint64 taskID() const { return taskID_; }
    double progressValue() const { return progress_; }
    bool hasEnded() const { return ended_; }
    bool isEraseNowEnabled() const;

    // ---- Erase (QNEraseData+Erase.cpp) ----
    // One deletion step: the kind, whether it goes whole, the records by key.
    struct Step {
        QString key;
        bool all = false;
        QNBackupRecordList records;
    };
    // The fourteen steps of the current selection, in the worker's order.
    QList<Step> collectSteps() const;
    static bool anythingToDelete(const QList<Step>& steps);
    // Whether the kind may go wholesale: the selection holds every record its
    // search found, and that count is above 0.
    bool kindIsWhollySelected(const QString& key, qint64 selectedRecords) const;
    static std::optional<QVariantMap> restoreDBPrgDictionary(int step, int count);

    QPointer<QStackedWidget> contentStack;
    QPointer<QWidget> mainView;
    QPointer<QWidget> nextProcess;
    QPointer<QWidget> eraseThoroughly;
    QPointer<platform::Label> txtPrivateData;
    QPointer<platform::Label> txtDetectedRec;
    QPointer<platform::TableView> privateDataTableView;
    QPointer<platform::CheckBox> checkBoxAll;
    QPointer<QWidget> placeHolderView;
    QPointer<platform::Button> btnEraseNow;
    QPointer<QProgressBar> prgIndicator;
    QPointer<platform::Button> btnBack;
    QPointer<platform::Label> nextProcessTooltip;
    QPointer<platform::Label> txtNextProcess;
    QPointer<QLabel> nextProcessImg;
    QPointer<platform::Label> txtEraseThoroughly;
    QPointer<platform::Label> txtSetupDeviceTips;
    QPointer<QLabel> doneImgView;
    QPointer<platform::Button> btnDone;

    // ---- The conversation pane the chat kinds share (QNEraseData+ChatTables.cpp) ----
    // One view, made and owned by the sheet: the conversation table, the chat
    // table of the conversation on show, a caption and the conversation's
    // name. Calls of the two tables go to the pane of the current data-type
    // row when that is a chat kind; the sheet answers them otherwise.
    QPointer<QWidget> msgView;
    QPointer<platform::TableView> messageTableView;
    QPointer<platform::TableView> msgDetailTableView;
    QPointer<platform::Label> labelMsgPhone;
    QPointer<platform::Label> labelMsgToText;
    // "msg", "kik", "viber", "line", "whatsapp", "wechat".
    static bool isMessagingKey(const QString& key);
    // The pane of the current row when that is a chat kind, else nullptr.
    QNEraseDataPane* currentMessagingPane() const;

    // platform::TableViewDelegate: the data-type list, then each pane's tables.
    qint64 numberOfRowsInTableView(platform::TableView* table) override;
    QWidget* tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                              qint64 row) override;
    double tableView_heightOfRow(platform::TableView* table, qint64 row) override;
    platform::TableRowView* tableView_rowViewForRow(platform::TableView* table, qint64 row) override;
    void tableViewSelectionDidChange(platform::TableView* table) override;

    // Combo boxes of the panes: routed to the pane that owns the box; any
    // other box has no items.
    qint64 numberOfItemsInComboBox(platform::ComboBox* comboBox) override;
    QVariant comboBox_objectValueForItemAtIndex(platform::ComboBox* comboBox, qint64 index) override;
    void comboBoxSelectionDidChange(platform::ComboBox* comboBox) override;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    struct Row {
        QString key;
        std::optional<bool> si;  // the row box as last left
    };
    // What a worker and the sheet share about one run.
    struct Run {
        std::atomic<bool> cancelled{false};
    };

    void initUI();
    void installMsgView();
    bool isChatTable(const platform::TableView* table) const;
    void setDectectRecords();
    void intallPrivateDataShowView(QWidget* view);
    QNEraseDataPane* paneForTable(const platform::TableView* table) const;
    QNEraseDataPane* paneForComboBox(const platform::ComboBox* comboBox) const;
    void deviceDidConnectedEx();
    void deviceDidDisconnectedEx();
    void closeSheet(int code);
    void postAllowDeviceEvents();
    void showDoneIfReady();

    // Erase.
    bool findMyIphoneIsPassed();
    void doEraseNow(QList<Step> steps);
    void startRemovingDB();
    void stopRemovingDB(const std::shared_ptr<Run>& run, const QString& failedOperation);
    void handleDelDBProgress(const std::optional<QVariantMap>& progress);
    void handleRestoreProgress(const platform::Notification& n);
    void handleRestoreResult(const platform::Notification& n);
    void succeedRestore(const QList<Step>& erased);
    void alertRestoreErr(const QVariant& code);
    void alertDeleteErr(const QString& operation);
    void enableUI(bool enable);
    void setProgress(double value);
    void endRun();

    std::unique_ptr<Ui::QNEraseData> ui_;
    QNBackupDatasRef datas_;
    QList<Row> rows_;
    std::map<QString, std::unique_ptr<QNEraseDataPane>> panes_;
    QStringList paneOrder_;
    qint64 mainTableViewSelectedRow_ = -1;
    State state_ = State::Reviewing;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Run> run_;
    QList<Step> erasing_;
    bool isWillCloseWindow_ = false;
    bool isFirstRun_ = false;
    bool ended_ = false;
    bool restoreSucceeded_ = false;
    bool deviceBack_ = false;
    QString restoreDevice_;
    double baseRatio_ = 0.9;
    qint64 taskID_ = 0;
    double progress_ = 0;
    QPointer<QWidget> shownPane_;

    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation connected_;
    platform::Observation disconnected_;
    platform::Observation restoreProgress_;
    platform::Observation restoreResult_;
};
