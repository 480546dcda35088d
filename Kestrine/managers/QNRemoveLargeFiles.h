#pragma once

#include "Kestrine/managers/QNManagerRun.h"
#include "Kestrine/scan/QNBatchRunner.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/scan/QNScanResult.h"
#include "Kestrine/shell/QNFeatureSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/WindowController.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

namespace Ui { class QNRemoveLargeFiles; }

class QNLargeFilesTitleCellView;

// The large-file manager: device files and library videos of a scan in one
// table, filtered by extension, checked one by one or all at once, then
// exported to a dated folder or deleted from the device on a worker.
//
// Made with std::make_shared: a run keeps the window alive until its stop
// handler has run on the main thread.
class QNRemoveLargeFiles : public platform::WindowController,
                           public QNFeatureSheet,
                           public platform::TableViewDelegate,
                           public platform::ComboBoxDataSource,
                           public platform::ComboBoxDelegate {
    Q_OBJECT
public:
    static inline const QString kCellIdentifier = QStringLiteral("largefilescellview");

    explicit QNRemoveLargeFiles(const QNLargeFileList& largeFiles = {});
    ~QNRemoveLargeFiles() override;

    // Fills the launcher's large-file entry (main thread, at start-up).
    static void registerWithLauncher();

    // The identity of an item, shared by the scan, the lists and the rows.
    static const void* identity(const QNLargeFileItem& item);
    static bool isSelected(const QNLargeFileItem& item);
    static void setIsSelected(const QNLargeFileItem& item, bool selected);

    // ---- as openers use it
    platform::WindowController* sheetWindowController() override { return this; }
    void endAsBack() override { slotBack(); }
    // The items not deleted, in the handed order.
    const QNLargeFileList& remainLargeFilesList() const { return remainLargeFiles_; }

    // ---- the extension index
    static QStringList setupFileExtPriority();
    const QStringList& largeFileExt() const { return largeFileExt_; }
    // The items filed under `key` (the all key or an extension); empty when none.
    QNLargeFileList fileList(const QString& key) const;
    qint64 fileExtCurrentIndex() const { return fileExtCurrentIndex_; }
    // The filter entries: "title" and "pathExt".
    const QList<QVariantMap>& filters() const { return filters_; }
    // The list shown, or nullptr.
    const QNLargeFileList* currentFileRecordList() const;
    bool allCurrentLargeFileAreSelected() const;
    bool someCurrentLargeFileAreSelected() const;
    int checkAllState() const;
    bool checkStateIsEnabled() const;

    // ---- actions (main thread)
    void clickSelectFileRecord(platform::CheckBox* box);
    void clickLargeCheckAll(platform::CheckBox* box);
    void selectFilter(qint64 index);  // as a choice in the combo box
    void slotBack();
    void slotExport();
    void slotDelete();
    void slotOpen();

    // ---- state updates
    void updateUI_largeFile_comboBox();
    void updateCheckBoxAllState();
    void updateCpRmButtonState();
    void enableUI(bool enabled);

    // ---- run state
    bool isExportingOrDeleting() const { return runner_.isExportingOrDeleting(); }
    bool isCancelled() const { return runner_.isCancelled(); }
    bool isWillCloseWindow() const { return runner_.isWillCloseWindow(); }
    quint64 operCount() const { return operCount_.load(); }
    quint64 successOperCount() const { return successOperCount_.load(); }
    quint64 failureOperCount() const { return failureOperCount_.load(); }
    QString photoSavePath() const { return exportFolder_.exportDir(); }
    // Distinct items whose thumbnail job the rows started.
    qint64 thumbnailJobsStarted() const { return thumbJobs_.size(); }

    // TableViewDelegate
    qint64 numberOfRowsInTableView(platform::TableView* table) override;
    QWidget* tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                             qint64 row) override;
    double tableView_heightOfRow(platform::TableView* table, qint64 row) override;
    // ComboBoxDataSource / ComboBoxDelegate
    qint64 numberOfItemsInComboBox(platform::ComboBox* comboBox) override;
    QVariant comboBox_objectValueForItemAtIndex(platform::ComboBox* comboBox, qint64 index) override;
    void comboBoxSelectionDidChange(platform::ComboBox* comboBox) override;

    QColor textColor;
    QColor attachedTextColor;

    QPointer<platform::ComboBox> largeFileComboBox;
    QPointer<platform::TableView> largeFileTableView;
    QPointer<platform::Button> btnBack;
    QPointer<platform::Button> btnExport;
    QPointer<platform::Button> btnDelete;
    QPointer<platform::Button> btnOpen;
    QPointer<QProgressBar> prgIndicator;
    QPointer<QProgressBar> mDelIndicator;
    QPointer<platform::Label> prgLabel;
    QPointer<QNLargeFilesTitleCellView> mLargeFilesTitleView;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    struct RunLists {
        QList<std::shared_ptr<QNPhotoItem>> photos;
        QList<std::shared_ptr<QNDeviceFileRecord>> records;
    };
    void fixLargeFiles(const QNLargeFileList& items);
    void initComboxFilters();
    void initTableViewUI();
    bool prepareRun();
    RunLists snapshotCurrentSelection() const;
    // Claimed by the click (main thread).
    void launchRun(bool exporting);
    void releaseUnstartedRun();
    void beginPrgItem(const QNPrgItem& item);
    void endPrgItem(const QNPrgItem& item);
    void stopExportItems();
    void stopDeleteItems(const QSet<const void*>& deleted);
    // Worker steps; each answers done well.
    bool exportPhotoItem(QNPelmaraDelegate* device, QNExportWriter& writer, const QNPhotoItem& item);
    bool exportFileRecord(QNPelmaraDelegate* device, QNExportWriter& writer, const QNDeviceFileRecord& record);
    bool deletePhotoItem(QNPelmaraDelegate* device, const QNPhotoItem& item);
    bool deleteFileRecord(QNPelmaraDelegate* device, const QNDeviceFileRecord& record);
    // After the photo items of a delete run: the device's photo database
    // loses their rows; once that is written back they are marked deleted.
    // False when the device's library still lists the photos.
    bool rewritePhotoDatabase(QNPelmaraDelegate* device, const QNPhotoItemPtrList& deleted);

    QString mAllTitle;
    QString allKey_;
    QStringList arrFileExtPriority_;
    QNLargeFileList largeFiles_;
    QNLargeFileList remainLargeFiles_;
    QHash<QString, QNLargeFileList> dicFileExt2FileList_;  // extensions only; the all key is remainLargeFiles_
    QStringList largeFileExt_;
    qint64 fileExtCurrentIndex_ = -1;
    QList<QVariantMap> filters_;
    QNLargeFileList selectedLargeFiles_;
    bool isFirstRun_ = false;

    QNBatchRunner runner_;
    QNManagerDeviceCalls deviceCalls_;
    QNExportFolder exportFolder_;
    std::atomic<quint64> operCount_{0};
    std::atomic<quint64> successOperCount_{0};
    std::atomic<quint64> failureOperCount_{0};
    QSet<const void*> thumbJobs_;
    std::unique_ptr<Ui::QNRemoveLargeFiles> ui_;
    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation disconnected_;
};
