#pragma once

#include "Kestrine/scan/QNBatchRunner.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/scan/QNJunkCategory.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/WindowController.h"

#include <QColor>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <atomic>
#include <memory>

#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

namespace Ui { class QNRemoveJunkDetail; }

// The files of one junk category: a table (check box, name, size), a
// check-all box, Export (copies the selected files into a new dated folder
// below the root remembered under "srf"), Remove (deletes them from the
// device), Open (shows the latest export folder), Back, a bar and a label.
// Selections are kept on the shared entries; removed entries leave the
// category's shared list when the run stops. Ends with -1001.
//
// Made with std::make_shared, like every window of the batch runner.
class QNRemoveJunkDetail : public platform::WindowController, public platform::TableViewDelegate {
    Q_OBJECT
public:
    // The defaults key of the export root.
    static inline const QString kExportRootKey = QStringLiteral("srf");

    QNRemoveJunkDetail(const QNJunkCategoryList& junks, const QString& itemType);
    ~QNRemoveJunkDetail() override;

    bool isRemovedSuccessfully() const { return isRemovedSuccessfully_.load(); }

    // ---- actions (main thread)
    void slotCheckAll(platform::CheckBox* sender);
    void clickSelectItem(platform::CheckBox* sender);
    void slotExport();
    void slotRemove();
    void slotOpen();
    void slotBack();

    // ---- table
    qint64 numberOfRowsInTableView(platform::TableView* table) override;
    QWidget* tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId, qint64 row) override;

    // ---- handlers the workers queue on the main thread
    void startExportItems();
    void stopExportItems();
    void startDeleteItems();
    void stopDeleteItems();
    virtual void beginPrgItem(const QNPrgItem& item);
    virtual void endPrgItem(const QNPrgItem& item);
    void enableUI(bool enabled);

    // ---- internal operations
    bool isPreparedItems();
    bool prepareExport();
    bool prepareRemove() { return isPreparedItems(); }
    bool isPreparedExportDir();
    bool allItemsIsSelected() const;
    bool someItemsIsSelected() const;
    static bool itemIsSelected(const QNJunkEntry& entry) { return entry.si.value_or(false); }
    void updateCheckBoxAllState();
    void updateCpRmButtonState();
    void updateBtnExportImg(bool enabled);
    void updateBtnRemoveImg(bool enabled);

    // ---- state
    QString filesType() const { return filesType_; }
    std::shared_ptr<QNJunkEntryList> junkList() const { return junkList_; }
    const QNJunkEntryList& selectJunkList() const { return selectJunkList_; }
    const QNJunkEntryList& removeJunkList() const { return removeJunkList_; }
    QNExportFolder& exportFolder() { return exportFolder_; }
    bool isExportingOrDeleting() const { return runner_.isExportingOrDeleting(); }
    bool isCancelled() const { return runner_.isCancelled(); }
    bool isWillCloseWindow() const { return runner_.isWillCloseWindow(); }

    QColor textColor;
    QColor attachedTextColor;

    QPointer<platform::CheckBox> btnCheckAll;
    QPointer<platform::TableView> tableViewItems;
    QPointer<QProgressBar> prgIndicator;
    QPointer<platform::Label> prgLabel;
    QPointer<platform::Button> btnExport;
    QPointer<platform::Button> btnRemove;
    QPointer<platform::Button> btnOpen;
    QPointer<platform::Button> btnBack;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void prepareInitJunkList(const QNJunkCategoryList& junks, const QString& itemType);
    void styleButton(platform::Button* button, bool enabled);
    void showProgress(bool shown);
    void launch(bool exporting);

    QString filesType_;
    std::shared_ptr<QNJunkEntryList> junkList_;
    QNJunkEntryList selectJunkList_;
    QNJunkEntryList removeJunkList_;
    QNExportFolder exportFolder_;
    std::atomic<bool> isRemovedSuccessfully_{false};
    QNBatchRunner runner_;
    std::unique_ptr<Ui::QNRemoveJunkDetail> ui_;
    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation disconnected_;
};
