#include "Kestrine/privatedata/QNEraseDataPane.h"

#include "Kestrine/privatedata/QNEraseData.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Localization.h"
#include "platform/widgets/TableView.h"

#include <QHash>
#include <QLabel>
#include <QPalette>

namespace {
QHash<QString, QNEraseDataPaneRegistry::Factory>& factories() {
    static QHash<QString, QNEraseDataPaneRegistry::Factory> f;
    return f;
}
int stateOf(qint64 selected, qint64 total) {
    // Tested first, because an empty set would otherwise count as fully selected (0 == 0). 2 of 5
    // gives -1, 5 of 5 gives 1.
    if (total == 0 || selected == 0)
        return 0;
    return selected == total ? 1 : -1;
}
}  // namespace

void QNEraseDataPaneRegistry::add(const QString& key, Factory factory) { factories().insert(key, std::move(factory)); }

QNEraseDataPaneRegistry::Factory QNEraseDataPaneRegistry::find(const QString& key) {
    static const bool registered = [] {
        qnRegisterReviewPanes();
        return true;
    }();
    (void)registered;
    // A key without a factory gives an empty function, which must be tested before it is called.
    return factories().value(key);
}

QNEraseDataPane::~QNEraseDataPane() {
    // view_ turns null when Qt destroys the view, and a view with a parent is deleted by that
    // parent, so only an orphan is deleted here.
    if (view_ && !view_->parent())
        delete view_.data();
}

QWidget* QNEraseDataPane::viewFor(platform::TableView* table, const QString& columnId, qint64) {
    return table->makeViewWithIdentifier(columnId);
}

void QNEraseDataPane::selectionChanged() {
    sheet_.refreshMainTableView(key_);
    QNEraseData* s = &sheet_;
    platform::dispatch::performOnMainThread(static_cast<const QObject*>(s), [s] { s->updateRmBtnState(); });
}

double QNEraseDataPane::heightOfRow(platform::TableView* table, qint64) { return table->rowHeight(); }

int QNSelectionState(const QNBackupRecordList& records) {
    qint64 selected = 0;
    for (const auto& r : records)
        selected += r && r->isSelected();
    return stateOf(selected, records.size());
}

int QNSelectionState(const QNConversationGroupList& groups) {
    qint64 selected = 0;
    for (const auto& g : groups)
        selected += g && g->isSelected.load();
    return stateOf(selected, groups.size());
}

int QNSelectionState(const QNDateGroupList& groups) {
    qint64 selected = 0, total = 0;
    for (const auto& g : groups)
        for (const auto& r : g->data) {
            ++total;
            selected += r && r->isSelected();
        }
    return stateOf(selected, total);
}

void QNEraseDataWholeKindPane::updateUI_checkAll(bool all) {
    const QNBackupDatas& d = *sheet().dataSource();
    if (auto c = d.conversations(key()))
        for (const auto& g : *c) {
            // allDataCheckState() counts conversations by this flag alone, so it has to change
            // together with the records' flags.
            g->isSelected.store(all);
            for (const auto& r : g->data)
                r->setIsSelected(all);
        }
    if (auto dg = d.dateGroups(key()))
        for (const auto& g : *dg)
            for (const auto& r : g->data)
                r->setIsSelected(all);
    if (auto rs = d.records(key()))
        for (const auto& r : *rs)
            r->setIsSelected(all);
}

int QNEraseDataWholeKindPane::allDataCheckState() {
    const QNBackupDatas& d = *sheet().dataSource();
    if (auto c = d.conversations(key()))
        return QNSelectionState(*c);
    if (auto dg = d.dateGroups(key()))
        return QNSelectionState(*dg);
    if (auto rs = d.records(key()))
        return QNSelectionState(*rs);
    return 0;
}

void QNEraseDataWholeKindPane::awakeFromNib() {
    const QString title = sheet().privateDataTitle(key());
    auto* label = new QLabel(
        platform::localizedString(QStringLiteral("wholeKind.text"), QStringLiteral("ErasePrivateData")).arg(title));
    label->setObjectName(key() + QStringLiteral("WholeKindNote"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(40);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QNCommonUtilities::attachedColor());
    label->setPalette(palette);
    setPaneView(label);
}
