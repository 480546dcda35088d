#pragma once

#include "Kestrine/privatedata/QNBackupDatas.h"
#include "Kestrine/privatedata/QNBackupFlow.h"
#include "Kestrine/shell/QNPrivateDataSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/WindowController.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QProgressBar;
namespace platform {
class Button;
class Label;
}  // namespace platform
namespace Ui { class QNPrepardEraseData; }


// The first sheet of the private-data flows: makes sure the device's backup
// encryption is off, has the device backed up into ".backup_", follows the
// backup, and then searches the backup (private-data mode) for the fourteen
// kinds of private records, grouped into QNBackupDatas. Ends with -1002 when
// the search has finished uncancelled, with 0 on Back or device loss.
//
// In fragment mode (initForFragments) the step after the backup sizes the
// known apps' data through QNPrivateFragments instead of searching.
//
// Every Scan is a run of its own (QNBackupRunGate token): a worker of an
// earlier run never writes into a later run's result nor ends the sheet, and
// a new Scan starts only once every earlier worker has stopped.
//
// The backup belongs to the flow, not to this controller: backupFlow() is
// what keeps the backup folder, the cleaner's view of it and the lifted
// encryption, and the sheet that restores from the backup holds it too.
class QNPrepardEraseData : public platform::WindowController, public QNPrepardEraseDataSheet {
    Q_OBJECT
public:
    // initWithIsDelFiles: (private-data mode). Made with std::make_shared.
    static std::shared_ptr<QNPrepardEraseData> initWithIsDelFiles(bool isDelFiles);
    // initForFragments (fragment mode).
    static std::shared_ptr<QNPrepardEraseData> initForFragments();
    QNPrepardEraseData(qint64 eraseType, bool isDelFiles);
    ~QNPrepardEraseData() override;

    // QNPrepardEraseDataSheet
    platform::WindowController* sheetWindowController() override { return this; }
    QNBackupDatasRef backupDatas() const override { return backupDatas_; }
    std::shared_ptr<const void> backupFlow() const override { return flow_; }
    void endAsBack() override;

    // Actions of the interface file.
    void slotScan();
    void slotStop();
    void slotBack();
    void unlockBackupEncrypt();

    // Services to the search step (main thread).
    bool isCancelled() const { return isCancelled_; }
    QString targetFolder() const { return targetFolder_; }
    double baseRatio() const { return baseRatio_; }
    void startParseItems();
    void stopParseItems();

    qint64 eraseType() const { return eraseType_; }
    bool isDeletedFiles() const { return isDeletedFiles_; }
    QString backupFolder() const { return backupFolder_; }
    qint64 taskID() const { return taskID_; }
    bool isLoadingingOrParsing() const { return isLoadingingOrParsing_; }
    // The bar's value, unrounded (0..100).
    double progressValue() const { return progress_; }
    // The sheet has ended (closePanel).
    bool hasEnded() const { return ended_; }
    // A Scan passed the gate and waits for an earlier worker to stop.
    bool isWaitingForWorker() const { return waitingForWorker_; }

    QPointer<platform::Label> labelTitle;
    QPointer<platform::Label> labelTitleTips;
    QPointer<platform::Label> labelToolTips;
    QPointer<platform::Button> btnScan;
    QPointer<platform::Button> btnStop;
    QPointer<platform::Button> btnBack;
    QPointer<QProgressBar> prgIndicator;
    // The password prompt's accessory view, made anew for every prompt (the
    // prompt owns it while it runs).
    QPointer<QWidget> backupView;
    QPointer<QLineEdit> backupPWD;

    // ---- Search and grouping (QNPrepardEraseData+ParseDB.cpp) ----
    // `cancelled` is polled before each record; null means never cancelled.
    using CancelFlag = const std::atomic<bool>*;
    static constexpr int parseCount() { return 14; }
    static void buildTxtDatas(const QNBackupRecordList& records, QNConversationGroupList& outTxt,
                              QNDateGroupList& outAttach, CancelFlag cancelled = nullptr);
    static QNConversationGroupListRef buildDataSourceKik(const QNBackupRecordList& records, CancelFlag cancelled = nullptr);
    static QNConversationGroupListRef buildDataSourceViber(const QNBackupRecordList& records, CancelFlag cancelled = nullptr);
    static QNConversationGroupListRef buildDataSourceLine(const QNBackupRecordList& records, CancelFlag cancelled = nullptr);
    static QNConversationGroupListRef buildDataSourceWhatsapp(const QNBackupRecordList& records,
                                                            CancelFlag cancelled = nullptr);
    static QString viberItemChatID(const QNBackupRecord& record);
    static QNDateGroupListRef buildPhotoDatas(const QNBackupRecordList& items);
    static QNDateGroupListRef buildAttachments(const QNBackupRecordList& items);
    // {"index", "count"} or nullopt when either is below 1.
    static std::optional<QVariantMap> parseDBDictionary(qint32 index, qint32 count);

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One Scan: what its worker reads and writes.
    struct Run {
        quint64 token = 0;
        std::atomic<bool> cancelled{false};
        QNBackupDatasRef result;
        QString targetFolder;
    };

    void initUI();
    bool backupEncryptIsPassed();
    bool alertBackupEncryptIsPassed();
    void alertInvalidPassword();
    void isPreparedScan();
    void setupIsCancelled(bool cancelled);
    void continueScan();
    void startBackup();
    void stopBackup();
    void updateBtnScanImage();
    void updateBtnStopImage();
    void setProgress(double value);
    void handleBackupProgress(const platform::Notification& n);
    void handleBackupResult(const platform::Notification& n);
    void alertBackupFailure(const QVariantMap& userInfo);
    void deviceDidDisconnectedEx();
    void closePanel(int code);
    // The flow no longer needs its backup nor the lifted encryption.
    void endFlow();

    // Runs `work` for the current run on a worker between startParseItems and
    // stopParseItems; `work` reaches the sheet only through its hop.
    using RunHop = std::function<void(std::function<void(QNPrepardEraseData&)>)>;
    void startRunWorker(std::function<void(Run&, const RunHop&)> work);

    // Search worker (QNPrepardEraseData+ParseDB.cpp).
    void parseDB();
    static void runParseDB(Run& run, const RunHop& onMain);
    void handleParseDBProgress(quint64 token, const std::optional<QVariantMap>& progress);

    // Fragment sizing (QNPrepardEraseData+Fragments.cpp).
    void parseApps();
    bool isCurrentRun(quint64 token) const { return run_ && run_->token == token; }

    const qint64 eraseType_;
    const bool isDeletedFiles_;
    QNBackupDatasRef backupDatas_;
    QString backupFolder_;
    QString targetFolder_;
    qint64 taskID_ = 0;
    double baseRatio_;
    bool isCancelled_ = false;
    bool isLoadingingOrParsing_ = false;
    bool ended_ = false;
    bool waitingForWorker_ = false;
    bool resultTaken_ = false;
    double progress_ = 0;
    bool promptRunning_ = false;
    std::shared_ptr<Run> run_;
    // Released when the sheet ends without a next step, and when it goes.
    std::shared_ptr<QNBackupFlow> flow_;

    platform::LifeToken life_ = platform::makeLifeToken();
    std::unique_ptr<Ui::QNPrepardEraseData> ui_;
    platform::Observation disconnected_;
    platform::Observation backupProgress_;
    platform::Observation backupResult_;
};
