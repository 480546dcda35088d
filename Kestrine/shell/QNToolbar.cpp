#include "Kestrine/shell/QNToolbar.h"

#include "Kestrine/shell/QNToolbarItem.h"

#include <QAction>
#include <QToolBar>

#include <algorithm>
#include <typeinfo>

QNToolbar::QNToolbar(QToolBar* bar, QObject* parent) : QObject(parent), bar_(bar) {}

QNToolbar::~QNToolbar() {
    qDeleteAll(items_);
    items_.clear();
}

QNToolbarItem* QNToolbar::insertItemWithItemIdentifier(const QString& identifier, int index) {
    if (!delegate_)
        return nullptr;
    QNToolbarItem* item = delegate_->toolbar_itemForItemIdentifier(this, identifier, true);
    if (item)
        insertItem(item, index);
    return item;
}

void QNToolbar::insertItem(QNToolbarItem* item, int index) {
    if (!item || items_.contains(item))
        return;
    item->setParent(nullptr);  // the toolbar's list owns it
    item->toolbar_ = this;
    if (bar_) {
        // `index` counts every entry of the bar, including ones placed before us.
        const QList<QAction*> actions = bar_->actions();
        const int at = std::clamp(index, 0, int(actions.size()));
        QWidget* view = item->view();
        if (view) {
            if (at < actions.size())
                bar_->insertWidget(actions.at(at), view);
            else
                bar_->addWidget(view);
        }
    }
    const int listAt = std::clamp(index, 0, int(items_.size()));
    items_.insert(listAt, item);
    if (bar_) {
        // Keep the list in the bar's order.
        const QList<QAction*> actions = bar_->actions();
        auto position = [&](QNToolbarItem* it) {
            for (int i = 0; i < actions.size(); ++i)
                if (it->view() && bar_->widgetForAction(actions.at(i)) == it->view())
                    return i;
            return int(actions.size());
        };
        std::stable_sort(items_.begin(), items_.end(),
                         [&](QNToolbarItem* a, QNToolbarItem* b) { return position(a) < position(b); });
    }
}

QList<QNToolbarItem*> QNToolbar::items() const {
    return items_;
}

QNToolbarItem* QNToolbar::itemWithIdentifier(const QString& identifier) const {
    for (QNToolbarItem* item : items_)
        if (item->itemIdentifier() == identifier)
            return item;
    return nullptr;
}

void QNToolbar::setSelectedIdentifier(const QString& identifier) {
    for (QNToolbarItem* item : items_) {
        // Only our own plain items take part; specialised ones keep their state.
        if (typeid(*item) != typeid(QNToolbarItem))
            continue;
        const QString own = item->itemIdentifier();
        const bool select = !own.isEmpty() && !identifier.isEmpty() &&
                            own.compare(identifier, Qt::CaseInsensitive) == 0;
        if (select != item->isSelected())
            item->setSelected(select);
    }
}

QString QNToolbar::selectedIdentifier() const {
    for (QNToolbarItem* item : items_)
        if (item->isSelected())
            return item->itemIdentifier();
    return QString();
}

void QNToolbar::validateVisibleItems() {
    for (QNToolbarItem* item : items_)
        item->validate();
}
