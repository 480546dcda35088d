#pragma once

#include "Kestrine/scan/QNBatchRunner.h"
#include "Kestrine/scan/QNScanResult.h"
#include "Kestrine/shell/QNFeatureSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/WindowController.h"

#include <QColor>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

namespace Ui { class QNRemoveApp; }

// The app remover: the device's apps largest first, checked ones uninstalled
// one after another on a worker. Back (or the device gone) closes the sheet
// with -1001; during a run the app in hand is finished first and the rest
// are skipped.
//
// Made with std::make_shared: a run keeps the window alive until its stop
// handler has run on the main thread.
class QNRemoveApp : public platform::WindowController,
                    public QNFeatureSheet,
                    public platform::TableViewDelegate {
    Q_OBJECT
public:
    static inline const QString kDiskUsage = QStringLiteral("DiskUsage");
    static inline const QString kRmAppItem = QStringLiteral("rmAppItem");
    static inline const QString kColumnCheck = QStringLiteral("AutomaticTableColumnIdentifier.0");
    static inline const QString kColumnApp = QStringLiteral("AutomaticTableColumnIdentifier.1");
    static inline const QString kColumnVersion = QStringLiteral("AutomaticTableColumnIdentifier.2");
    static inline const QString kColumnSize = QStringLiteral("AutomaticTableColumnIdentifier.3");

    explicit QNRemoveApp(const QNAppEntryList& apps = {});
    ~QNRemoveApp() override;

    // Fills the launcher's app-remover entry (main thread, at start-up).
    static void registerWithLauncher();

    // ---- as openers use it
    platform::WindowController* sheetWindowController() override { return this; }
    void endAsBack() override { clickBack(); }
    // The entries not uninstalled, largest first, each with "DiskUsage" and
    // "rmAppItem" once the window has loaded.
    const QNAppEntryList& appList() const { return appList_; }

    // ---- actions (main thread)
    void clickRemove();
    void clickBack();
    void clickSelectItem(platform::CheckBox* box);
    void slotCheckBoxAll(platform::CheckBox* box);

    // ---- handlers the worker queues on the main thread
    void startRemoveAppItems();
    void beginRemovAppItem(const QVariantMap& message);
    void endRemovAppItem(const QVariantMap& message);
    void stopRemoveAppItems();
    void updateUIEnabled(bool enabled);

    // ---- internal operations
    void fixAppList();
    void updateCheckBoxAllState();
    void updateRemoveEnabled();
    static quint64 diskUsageOf(const QNAppEntry& entry);

    // ---- state
    bool isRunningRemove() const { return runner_.isExportingOrDeleting(); }
    bool isCancelled() const { return runner_.isCancelled(); }
    bool isWillCloseWindow() const { return runner_.isWillCloseWindow(); }

    // TableViewDelegate
    qint64 numberOfRowsInTableView(platform::TableView* table) override;
    QWidget* tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                             qint64 row) override;

    QColor textColor;
    QColor attachedTextColor;

    QPointer<platform::TableView> mAppTableView;
    QPointer<platform::CheckBox> checkBoxAll;
    QPointer<platform::Button> btnRemove;
    QPointer<platform::Button> btnBack;
    QPointer<QProgressBar> delPrgIndicator;
    QPointer<platform::Label> labelDelResult;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void initTableViewUI();
    void styleRemove(bool enabled);

    QNAppEntryList appList_;
    // Bundle identifiers uninstalled in the current run (written by the worker,
    // read by the stop handler after it).
    QSet<QString> delAppList_;
    QNBatchRunner runner_;
    std::unique_ptr<Ui::QNRemoveApp> ui_;
    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation disconnected_;
};
