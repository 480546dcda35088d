#pragma once

#include "Kestrine/privatedata/QNEraseData.h"

#include <QPointer>
#include <vector>

#include "platform/widgets/CheckBox.h"
class QVBoxLayout;

// A pane over a flat list of records: a check column, text columns, an
// optional check-all box above the table and an optional detail area below.
// The records' own selection is the only state.
class QNFlatListPane : public QNEraseDataPane {
public:
    struct Column {
        QString identifier;
        QString titleKey;  // table "TableViewLocal"
        int width;
    };
    QNFlatListPane(QNEraseData& sheet, QString key, std::vector<Column> columns, bool hasCheckAll);

    void awakeFromNib() override;
    void windowDidLoad() override;
    void dealloc() override;
    bool ownsTable(const platform::TableView* table) const override { return table && table == table_; }
    qint64 numberOfRows(platform::TableView*) override { return records().size(); }
    QWidget* viewFor(platform::TableView* table, const QString& columnId, qint64 row) override;
    void updateUI_checkAll(bool all) override;
    int allDataCheckState() override { return QNSelectionState(records()); }
    bool isAvailable() override { return allDataCheckState() != 0; }
    void enableUI(bool enable) override;
    void reloadData() override;

    platform::TableView* tableView() const { return table_; }
    platform::CheckBox* checkAllBox() const { return checkAll_; }
    // Check-all box action; a record box's action.
    void slotCheckAll();
    void clickItem(qint64 row, bool on);
    void checkAllState();

protected:
    QNBackupRecordList records() const;
    QNBackupRecordRef recordAt(qint64 row) const;
    virtual QString cellText(const QNBackupRecord& record, const QString& columnId) const = 0;
    // Where a pane adds its detail widgets.
    QVBoxLayout* paneLayout() const { return layout_; }

private:
    std::vector<Column> columns_;
    bool hasCheckAll_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<platform::TableView> table_;
    QPointer<platform::CheckBox> checkAll_;
};
