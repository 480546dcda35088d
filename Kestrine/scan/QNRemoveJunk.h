#pragma once

#include "Kestrine/scan/QNBatchRunner.h"
#include "Kestrine/scan/QNJunkCategory.h"
#include "Kestrine/shell/QNFeatureSheets.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/widgets/WindowController.h"

#include <QColor>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <array>
#include <memory>

#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

namespace Ui { class QNRemoveJunk; }

class QFrame;
class QNRemoveJunkDetail;

// The junk cleaner: the five junk categories of a scan as rows (check box,
// explanation, size, bar, detail button). Remove deletes the files of every
// checked category from the device on a worker; Back closes the sheet with
// -1001. A detail button opens the category's files in QNRemoveJunkDetail as
// a sheet on this one.
//
// Made with std::make_shared: a run keeps the window alive until its stop
// handler has run on the main thread.
class QNRemoveJunk : public platform::WindowController, public QNFeatureSheet {
    Q_OBJECT
public:
    // One row, in the fixed order "jft_dc", "jft_dd", "jft_ug", "jft_ipc", "jft_isf".
    struct Category {
        QString key;
        QString titleKey;
        QString tipsKey;
        // Outlets.
        QPointer<platform::CheckBox> box;
        QPointer<platform::Label> tips;
        QPointer<platform::Label> size;
        QPointer<QProgressBar> bar;
        QPointer<platform::Button> detail;
        QPointer<platform::Label> title;
        // The category's shared "jlk" list while a run is prepared; the
        // entries the device reported removed (written by the worker).
        std::shared_ptr<QNJunkEntryList> working;
        QNJunkEntryList removed;
        bool isSel = false;     // selected for the run
        bool isPanel = false;   // the latest panel refresh
        bool isClick = false;   // its detail window was opened last
    };
    static constexpr int kCategoryCount = 5;

    // `junks` may be empty. The top-level list is copied; the categories and
    // their entry lists stay the caller's.
    explicit QNRemoveJunk(const QNJunkCategoryList& junks);
    ~QNRemoveJunk() override;

    // Fills the launcher's junk-cleaner entry (main thread, at start-up).
    static void registerWithLauncher();

    // ---- as openers use it
    platform::WindowController* sheetWindowController() override { return this; }
    void endAsBack() override { slotBack(); }
    // The categories, without the entries removed here or in a detail window.
    QNJunkCategoryList junks() const { return junks_; }

    // ---- actions (main thread)
    void slotRemove();
    void slotBack();
    void slotDiagnositic() { openDetail(0); }
    void slotDownload() { openDetail(1); }
    void slotUserStorage() { openDetail(2); }
    void slotiTunesPhotoCaches() { openDetail(3); }
    void slotiTunesSyncFiles() { openDetail(4); }
    void checkDiagnositic() { setupRemoveEnabled(); }
    void checkDownload() { setupRemoveEnabled(); }
    void checkUserStorage() { setupRemoveEnabled(); }
    void checkiTunesPhotoCaches() { setupRemoveEnabled(); }
    void checkiTunesSyncFiles() { setupRemoveEnabled(); }
    // A sheet on this window (the detail window) has ended.
    void windowDidEndSheet();

    // ---- handlers the worker queues on the main thread
    void startDeleteItems();
    virtual void beginPrgItem(const QNPrgItem& item);
    virtual void endPrgItem(const QNPrgItem& item);
    void stopDeleteItems();
    void enableUI(bool enabled);

    // ---- state
    bool isExportingOrDeleting() const { return runner_.isExportingOrDeleting(); }
    bool isCancelled() const { return runner_.isCancelled(); }
    bool isWillCloseWindow() const { return runner_.isWillCloseWindow(); }
    const Category& category(int index) const { return categories_.at(size_t(index)); }
    int categoryIndex(const QString& key) const;  // -1 for none of the five
    std::shared_ptr<QNRemoveJunkDetail> removeJunkDetail() const { return removeJunkDetail_; }

    // ---- internal operations
    // The entry list of `key` (first category whose "jtk" equals it, ignoring
    // case); nullptr for an empty key, a category without a key first, or no match.
    std::shared_ptr<QNJunkEntryList> filesList(const QString& key) const;
    static quint64 totalFileSize(const QNJunkEntryList* list);
    void updateControlPanel(const QString& key);
    void updateUIPanel();
    void setupRemoveEnabled();
    bool prepareRemove();
    void resetOutputType();
    void resetClickFilesType();

    // The worker's step for one category.
    void removeFileItems(QNBatchRunner::Worker& worker, const QNJunkEntryList& items, QNJunkEntryList& removed,
                         const QString& filesType, const QNBatchTexts& texts);

    QColor textColor;
    QColor attachedTextColor;

    QPointer<platform::Label> btnToolTips;
    QPointer<platform::Button> btnRemove;
    QPointer<platform::Button> btnBack;
    QPointer<QFrame> lineBox;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    void initUI();
    void openDetail(int index);
    void styleRemove(bool enabled);

    QNJunkCategoryList junks_;
    std::array<Category, kCategoryCount> categories_;
    QNBatchRunner runner_;
    std::shared_ptr<QNRemoveJunkDetail> removeJunkDetail_;
    std::unique_ptr<Ui::QNRemoveJunk> ui_;
    platform::LifeToken life_ = platform::makeLifeToken();
    platform::Observation disconnected_;
};
