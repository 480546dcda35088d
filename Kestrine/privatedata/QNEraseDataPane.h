#pragma once

#include <QPointer>

#include "Kestrine/privatedata/QNBackupDatas.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {
class ComboBox;
class TableView;
}  // namespace platform
class QNEraseData;

// One pane of the review sheet: the sheet calls these hooks for the kind the
// pane was made for and routes every call of the pane's own tables and combo
// boxes here (the pane makes the sheet their delegate and data source). A
// pane lives in a file of its own and registers itself with
// QNEraseDataPaneRegistry.
// Main thread only.
class QNEraseDataPane {
public:
    QNEraseDataPane(QNEraseData& sheet, QString key) : sheet_(sheet), key_(std::move(key)) {}
    virtual ~QNEraseDataPane();
    QNEraseDataPane(const QNEraseDataPane&) = delete;
    QNEraseDataPane& operator=(const QNEraseDataPane&) = delete;

    const QString& key() const { return key_; }
    QNEraseData& sheet() const { return sheet_; }

    // The view shown in the sheet's placeholder; nullptr keeps the pane shown so far.
    QWidget* paneView() const { return view_; }

    // Lifecycle: once while the window loads, once after it loaded, at teardown.
    virtual void awakeFromNib() {}
    virtual void windowDidLoad() {}
    virtual void dealloc() {}
    // The pane became the current one.
    virtual void updateInitUI() {}

    // Tables: the sheet asks every pane whether it owns a table.
    virtual bool ownsTable(const platform::TableView*) const { return false; }
    virtual qint64 numberOfRows(platform::TableView*) { return 0; }
    virtual QWidget* viewFor(platform::TableView* table, const QString& columnId, qint64 row);
    virtual double heightOfRow(platform::TableView* table, qint64 row);
    virtual void selectionDidChange(platform::TableView*) {}

    // Combo boxes, routed the same way: the sheet asks every pane whether it
    // owns a box.
    virtual bool ownsComboBox(const platform::ComboBox*) const { return false; }
    virtual qint64 numberOfItems(platform::ComboBox*) { return 0; }
    virtual QVariant objectValue(platform::ComboBox*, qint64 /*index*/) { return {}; }
    virtual void comboBoxSelectionDidChange(platform::ComboBox*) {}

    // Selection: select all (true) or none; 1 all, -1 some, 0 none or empty;
    // whether anything is selected.
    virtual void updateUI_checkAll(bool all) = 0;
    virtual int allDataCheckState() = 0;
    virtual bool isAvailable() = 0;

    // The sheet's controls are enabled or disabled around an erase.
    virtual void enableUI(bool) {}
    // Records were taken out of the kind's list (after a failed restore).
    virtual void reloadData() {}

protected:
    // The kind's selection changed: its row in the data-type list is redrawn
    // and Erase now re-evaluated (queued, so a click finishes first).
    void selectionChanged();
    // The pane's view: the sheet's window owns it once it was shown; a view
    // never shown goes with the pane.
    void setPaneView(QWidget* view) { view_ = view; }

private:
    QNEraseData& sheet_;
    const QString key_;
    QPointer<QWidget> view_;
};

struct QNEraseDataPaneRegistry {
    using Factory = std::function<std::unique_ptr<QNEraseDataPane>(QNEraseData&)>;
    static void add(const QString& key, Factory factory);
    static Factory find(const QString& key);
};

// Defined by the review library (generated from its pane files): registers
// every pane. find() calls it once.
void qnRegisterReviewPanes();

// Defined by the review library: registers the conversation row and the
// chat bubble cells on the sheet's two shared chat tables.
void qnRegisterChatCells(platform::TableView* conversations, platform::TableView* messages);

// Three-state value of a set of records (1 all, -1 some, 0 none or empty).
int QNSelectionState(const QNBackupRecordList& records);
int QNSelectionState(const QNConversationGroupList& groups);
int QNSelectionState(const QNDateGroupList& groups);

// The pane of a kind without a list of its own (Safari cookies and cache):
// the row box selects or clears every record of the kind, and the pane area
// says so.
class QNEraseDataWholeKindPane : public QNEraseDataPane {
public:
    using QNEraseDataPane::QNEraseDataPane;
    void awakeFromNib() override;
    void updateUI_checkAll(bool all) override;
    int allDataCheckState() override;
    bool isAvailable() override { return allDataCheckState() != 0; }
};
