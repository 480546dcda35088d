#pragma once

#include "Kestrine/managers/QNManagerRun.h"
#include "Kestrine/managers/QNPhotoItemsMapper.h"
#include "Kestrine/scan/QNBatchRunner.h"
#include "Kestrine/shell/QNFeatureSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/WindowController.h"

#include <QColor>
#include <QPointer>
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"
#include <QProgressBar>

#include <functional>
#include <memory>

class QNPhotoThumbnailCache;
namespace Ui {
class QNRemovePhotos;
}

// The photo manager: the scan's photo date groups in the photo grid with a
// group picker and a check-all box; Export copies the checked photos into a
// new dated folder, Delete removes them from the device and then has the
// device's photo database rewritten. Back closes the sheet with -1001.
//
// Made with std::make_shared: a run keeps the window alive until its stop
// handler has run on the main thread.
class QNRemovePhotos : public platform::WindowController,
                       public QNFeatureSheet,
                       public platform::TableViewDelegate,
                       public platform::ComboBoxDataSource,
                       public platform::ComboBoxDelegate {
    Q_OBJECT
public:
    explicit QNRemovePhotos(const QNItemContainerList& photos, QNPhotoThumbnailCache* cache = nullptr);
    ~QNRemovePhotos() override;

    static void registerWithLauncher();

    platform::WindowController* sheetWindowController() override { return this; }
    void endAsBack() override { slotBack(); }

    const QNItemContainerList& remainPhotos() const { return remainPhotos_; }
    const QNPhotoItemPtrList& selectedsPhotos() const { return selectedsPhotos_; }
    const QNPhotoItemPtrList& deletePhotos() const { return deletePhotos_; }
    const QNPhotoItemsMapper& mapper() const { return mapper_; }
    QString photoSavePath() const { return exportFolder_.exportDir(); }
    QString photoSaveRootFolder() const { return exportFolder_.exportRootDir(); }
    bool isExportingOrDeleting() const { return runner_.isExportingOrDeleting(); }
    bool isCancelled() const { return runner_.isCancelled(); }
    bool isLaunchCleanDelegate() const { return calls_.isLaunchCleanDelegate(); }
    // Runs started (tests).
    int runCount() const { return runCount_; }

    // ---- actions (main thread)
    void slotExport();
    void slotDelete();
    void slotOpen();
    void slotBack();
    void clickPhotoCheckAll();

    // Runs when a run has ended, after the window's refresh (tests).
    std::function<void()> onRunEnded;

    // ---- refreshes
    bool allItemsIsSelected() const;
    bool someItemsIsSelected() const;
    void updatePhotoData();
    void updatePhotoCheckAll();
    void updateCheckBoxAllState();
    void updateCpRmButtonState();
    void enableUI(bool enabled);

    // ---- table and combo box
    qint64 numberOfRowsInTableView(platform::TableView* table) override;
    QWidget* tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId, qint64 row) override;
    double tableView_heightOfRow(platform::TableView* table, qint64 row) override;
    bool tableView_shouldSelectRow(platform::TableView*, qint64) override { return false; }
    qint64 numberOfItemsInComboBox(platform::ComboBox* comboBox) override;
    QVariant comboBox_objectValueForItemAtIndex(platform::ComboBox* comboBox, qint64 index) override;
    void comboBoxSelectionDidChange(platform::ComboBox* comboBox) override;

    QPointer<platform::CheckBox> photoCheckAll;
    QPointer<platform::ComboBox> photoComboBox;
    QPointer<platform::TableView> photoTableView;
    QPointer<platform::Button> btnBack, btnExport, btnDelete, btnOpen;
    QPointer<QProgressBar> prgIndicator;
    QPointer<platform::Label> prgLabel;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    bool prepareItems();
    bool launch(bool exporting);
    // A claimed run that did not start; closes the sheet when Back came meanwhile.
    void releaseUnstarted();
    void beginPrgItem(const QNPrgItem& item);
    void endPrgItem(const QNPrgItem& item);
    void stopExportItems();
    void stopDeleteItems(const QNPhotoItemPtrList& deleted);
    void refreshComboBox();

    std::unique_ptr<Ui::QNRemovePhotos> ui_;
    QNItemContainerList remainPhotos_;
    QNPhotoItemPtrList selectedsPhotos_;
    QNPhotoItemPtrList deletePhotos_;
    QNPhotoItemsMapper mapper_;
    QNExportFolder exportFolder_;
    QNManagerDeviceCalls calls_;
    QNBatchRunner runner_;
    QNPhotoThumbnailCache* cache_;
    QString checkAllRecvName_;
    QString checkAllSendName_;
    platform::Observation checkAllRecv_;
    platform::Observation disconnected_;
    platform::LifeToken life_ = platform::makeLifeToken();
    int runCount_ = 0;
};
