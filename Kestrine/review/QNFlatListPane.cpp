#include "Kestrine/review/QNFlatListPane.h"

#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Localization.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/Label.h"

#include <QVBoxLayout>

QNFlatListPane::QNFlatListPane(QNEraseData& sheet, QString key, std::vector<Column> columns, bool hasCheckAll)
    : QNEraseDataPane(sheet, std::move(key)), columns_(std::move(columns)), hasCheckAll_(hasCheckAll) {}

QNBackupRecordList QNFlatListPane::records() const {
    auto list = sheet().dataSource()->records(key());
    return list ? *list : QNBackupRecordList{};
}

QNBackupRecordRef QNFlatListPane::recordAt(qint64 row) const {
    auto list = sheet().dataSource()->records(key());
    // Rows come from the table: checked against both ends.
    if (!list || row < 0 || row >= list->size())
        return nullptr;
    return list->at(row);
}

void QNFlatListPane::awakeFromNib() {
    auto* view = new QWidget;
    view->setObjectName(key() + QStringLiteral("View"));
    setPaneView(view);
    layout_ = new QVBoxLayout(view);
    layout_->setContentsMargins(0, 0, 0, 0);
    if (hasCheckAll_) {
        checkAll_ = new platform::CheckBox(platform::localizedString(QStringLiteral("selectAll.text"),
                                                                     QStringLiteral("ErasePrivateData")));
        checkAll_->setAllowsMixedState(true);
        checkAll_->setAction([this](platform::CheckBox*) { slotCheckAll(); });
        layout_->addWidget(checkAll_);
    }
    table_ = new platform::TableView;
    table_->setObjectName(key() + QStringLiteral("TableView"));
    std::vector<platform::TableColumn> cols{{QStringLiteral("check"), QString(), 30}};
    for (const Column& c : columns_)
        cols.push_back({c.identifier, platform::localizedString(c.titleKey, QStringLiteral("TableViewLocal")), c.width});
    table_->setTableColumns(cols);
    table_->setHeaderVisible(true);
    table_->setRowHeight(24);
    table_->registerViewFactory(QStringLiteral("check"), [] { return new platform::CheckBox; });
    for (const Column& c : columns_)
        table_->registerViewFactory(c.identifier, [] { return new platform::Label; });
    layout_->addWidget(table_, 1);
}

void QNFlatListPane::windowDidLoad() {
    table_->setDelegate(&sheet());
    checkAllState();
}

void QNFlatListPane::dealloc() {
    if (table_)
        table_->setDelegate(nullptr);
}

QWidget* QNFlatListPane::viewFor(platform::TableView* table, const QString& columnId, qint64 row) {
    QWidget* cell = table->makeViewWithIdentifier(columnId);
    const QNBackupRecordRef record = recordAt(row);
    if (!cell || !record)
        return cell;
    if (columnId.compare(QLatin1String("check"), Qt::CaseInsensitive) == 0) {
        auto* box = static_cast<platform::CheckBox*>(cell);
        box->setTag(row);
        box->setState(record->isSelected() ? platform::kCheckStateOn : platform::kCheckStateOff);
        box->setEnabled(!sheet().isRestoreingOrDeleting());
        box->setAction([this](platform::CheckBox* b) { clickItem(b->tag(), b->state() != 0); });
    } else if (auto* label = qobject_cast<platform::Label*>(cell)) {
        label->setStringValue(cellText(*record, columnId.toLower()));
    }
    return cell;
}

void QNFlatListPane::clickItem(qint64 row, bool on) {
    if (auto r = recordAt(row))
        r->setIsSelected(on);
    checkAllState();
}

void QNFlatListPane::checkAllState() {
    const QNBackupRecordList list = records();
    if (checkAll_) {
        if (list.isEmpty()) {
            checkAll_->setState(platform::kCheckStateOff);
            checkAll_->setEnabled(false);
        } else {
            checkAll_->setEnabled(!sheet().isRestoreingOrDeleting());
            checkAll_->setState(QNSelectionState(list));
        }
    }
    selectionChanged();
}

void QNFlatListPane::slotCheckAll() {
    const bool on = !checkAll_ || checkAll_->state() != platform::kCheckStateOff;
    for (const auto& r : records())
        r->setIsSelected(on);
    if (table_)
        table_->reloadDataForRowRange(0, records().size() - 1, {0});
    checkAllState();
}

void QNFlatListPane::updateUI_checkAll(bool all) {
    if (records().isEmpty())
        return;
    if (checkAll_)
        checkAll_->setState(all ? platform::kCheckStateOn : platform::kCheckStateOff);
    for (const auto& r : records())
        r->setIsSelected(all);
    if (table_)
        table_->reloadDataForRowRange(0, records().size() - 1, {0});
    checkAllState();
}

void QNFlatListPane::enableUI(bool enable) {
    if (table_)
        table_->setEnabled(enable);
    if (checkAll_)
        checkAll_->setEnabled(enable && !records().isEmpty());
}

void QNFlatListPane::reloadData() {
    if (table_)
        table_->reloadData();
    checkAllState();
}
