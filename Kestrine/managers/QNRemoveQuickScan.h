#pragma once

#include "Kestrine/scan/QNScanResult.h"
#include "Kestrine/shell/QNFeatureSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/TableView.h"
#include "platform/widgets/WindowController.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"

namespace Ui { class QNRemoveQuickScan; }

class QNRemoveJunk;
class QNRemoveLargeFiles;
class QNRemovePhotos;
class QNRemoveApp;

// The sheet a quick scan ends in: one row per category with the size that can
// be freed and a button that opens the category's cleaner or manager as a
// sheet on this one. When that sheet ends the summary takes back what remains
// and shows how much is left to free and how much was freed. Scan again ends
// it with -1002, Back (or the device gone) with -1001.
class QNRemoveQuickScan : public platform::WindowController,
                          public QNFeatureSheet,
                          public platform::TableViewDelegate {
    Q_OBJECT
public:
    static inline const QString kJunkFiles = QStringLiteral("JunkFiles");
    static inline const QString kTempFiles = QStringLiteral("TempFiles");
    static inline const QString kPhotos = QStringLiteral("Photos");
    static inline const QString kLargeFiles = QStringLiteral("LargeFiles");
    static inline const QString kApps = QStringLiteral("Apps");

    explicit QNRemoveQuickScan(const QNScanResult& result = {});
    ~QNRemoveQuickScan() override;

    // Fills the launcher's summary entry (main thread, at start-up).
    static void registerWithLauncher();

    platform::WindowController* sheetWindowController() override { return this; }

    // ---- actions
    void slotScan();
    void slotBack();
    void slotClickDoneClean(platform::Button* button);

    // ---- figures
    // Bytes of one category as the scan result holds it now; 0 for "TempFiles",
    // an empty or unknown name. Names are compared without regard to case.
    quint64 filesTypeSize(const QString& type) const;
    quint64 totalFileSize() const;
    quint64 totalFilesSize() const { return totalFilesSize_; }
    quint64 currentTotalFileSize() const { return currentTotalFileSize_; }
    quint64 releasedFileSize() const {
        return totalFilesSize_ > currentTotalFileSize_ ? totalFilesSize_ - currentTotalFileSize_ : 0;
    }
    const QStringList& scanTypes() const { return scanTypes_; }
    const QNScanResult& dicResource() const { return dicResource_; }

    // The windows opened from here (the last one of each kind).
    std::shared_ptr<QNRemoveJunk> removeJunk() const { return mRemoveJunk; }
    std::shared_ptr<QNRemovePhotos> removePhotos() const { return mRemovePhotos; }
    std::shared_ptr<QNRemoveLargeFiles> removeLargeFiles() const { return mRemoveLargeFiles; }
    std::shared_ptr<QNRemoveApp> removeAppDlg() const { return mRemoveAppDlg; }

    // ---- refresh
    void updateUIafterRelease(const QString& type);
    void updateUIafterReleaseEx(const QString& type);
    void updateUI_TotalFilesSize();
    void updateUI_ReleaseFilesSize();

    // TableViewDelegate
    qint64 numberOfRowsInTableView(platform::TableView* table) override;
    QWidget* tableView_viewForTableColumn_row(platform::TableView* table, const QString& columnId,
                                             qint64 row) override;
    double tableView_heightOfRow(platform::TableView* table, qint64 row) override;

    QColor textColor;
    QColor attachedTextColor;
    QColor cleanTextColor;

    QPointer<platform::TableView> scanTableView;
    QPointer<platform::Label> labelTotal;
    QPointer<platform::Label> labelRelease;
    QPointer<platform::Button> btnScan;
    QPointer<platform::Button> btnBack;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void initUI();
    void doneCleanJunkFiles();
    void doneCleanPhotoFiles();
    void doneCleanLargeFiles();
    void doneCleanApps();
    void sizeLabel(platform::Label* label, quint64 bytes, const QString& key);

    QNScanResult dicResource_;
    QStringList scanTypes_;
    quint64 totalFilesSize_ = 0;
    quint64 currentTotalFileSize_ = 0;
    std::shared_ptr<QNRemoveJunk> mRemoveJunk;
    std::shared_ptr<QNRemovePhotos> mRemovePhotos;
    std::shared_ptr<QNRemoveLargeFiles> mRemoveLargeFiles;
    std::shared_ptr<QNRemoveApp> mRemoveAppDlg;
    std::unique_ptr<Ui::QNRemoveQuickScan> ui_;
    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation disconnected_;
};
