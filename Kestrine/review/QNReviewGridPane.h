#pragma once

#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/review/QNReviewGridCells.h"
#include "Kestrine/review/QNReviewGridMapper.h"

#include <QPointer>

#include <memory>

namespace platform::media {
class ImageCache;
}

// A review pane that shows the date groups of its kind as a thumbnail grid:
// a check-all box, a date combo box that scrolls the grid to a date, and a
// one-column table of title rows and item rows. The records' own selection is
// the only state; the rows and the pane keep their boxes in step over the
// grid's notification names. Main thread only.
class QNReviewGridPane : public QNEraseDataPane {
public:
    enum class Grid { Photos, Attachments };
    struct Config {
        QString key;          // "pveo", "msgAtt", "ntAtt"
        QString name;         // object names: "<name>TableView", "<name>ComboBox", "<name>CheckAll"
        Grid grid;
        bool caption;         // the check-all box gets its caption
        bool showsRecords;    // false: an idle pane that never lists a record
    };
    QNReviewGridPane(QNEraseData& sheet, Config config);
    ~QNReviewGridPane() override;

    void awakeFromNib() override;
    void windowDidLoad() override;
    void dealloc() override;

    bool ownsTable(const platform::TableView* table) const override { return table && table == table_; }
    qint64 numberOfRows(platform::TableView*) override { return mapper_ ? mapper_->numberOfRows() : 0; }
    QWidget* viewFor(platform::TableView* table, const QString& columnId, qint64 row) override;
    double heightOfRow(platform::TableView* table, qint64 row) override;

    bool ownsComboBox(const platform::ComboBox* comboBox) const override { return comboBox && comboBox == combo_; }
    qint64 numberOfItems(platform::ComboBox*) override;
    QVariant objectValue(platform::ComboBox*, qint64 index) override;
    void comboBoxSelectionDidChange(platform::ComboBox* comboBox) override;

    void updateUI_checkAll(bool all) override;
    int allDataCheckState() override;
    bool isAvailable() override;
    void enableUI(bool enable) override;
    void reloadData() override;

    // The check-all box was clicked (its state already changed).
    void clickCheckAll(platform::CheckBox* sender);
    // Recomputes the check-all box from the records.
    void updateCheckAll();
    // Leading rows that cover the table's visible height.
    qint64 initMaxVisibleRows() const;

    platform::TableView* tableView() const { return table_; }
    platform::ComboBox* comboBox() const { return combo_; }
    platform::CheckBox* checkAllBox() const { return checkAll_; }
    platform::Label* checkAllCaption() const { return caption_; }
    const QNReviewGridMapper* mapper() const { return mapper_.get(); }
    // The names the pane hears from its rows and tells them on.
    QString bottom2TopCheckAllName() const;
    QString top2BottomCheckAllName() const;
    platform::media::ImageCache& thumbnails() const { return *thumbnails_; }

    static const QString kTitleCell;
    static const QString kItemCell;

private:
    QNDateGroupListRef list() const;
    // Lays the list out afresh: names, box, combo text, rows.
    void updateData();
    void updateComboText();
    void installNotifications();
    void refreshMainTableView();

    const Config config_;
    std::unique_ptr<QNReviewGridMapper> mapper_;
    std::shared_ptr<platform::media::ImageCache> thumbnails_;
    QPointer<platform::TableView> table_;
    QPointer<platform::ComboBox> combo_;
    QPointer<platform::CheckBox> checkAll_;
    QPointer<platform::Label> caption_;
    QString b2tCheckAllName_, t2bCheckAllName_;
    platform::Observation bottom2TopCheckAll_;
};
