#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <QToolBar>
class QNToolbar;
class QNToolbarItem;

// What the main toolbar asks of its delegate. A validator that answers
// std::nullopt is one the delegate does not have.
class QNToolbarDelegate {
public:
    virtual ~QNToolbarDelegate() = default;
    virtual QNToolbarItem* toolbar_itemForItemIdentifier(QNToolbar* toolbar, const QString& identifier,
                                                         bool willBeInsertedIntoToolbar) = 0;
    virtual std::optional<bool> validateToolbarItem(QNToolbarItem* item) { (void)item; return std::nullopt; }
    virtual std::optional<bool> validateUserInterfaceItem(QNToolbarItem* item) { (void)item; return std::nullopt; }
};

enum class QNToolbarDisplayMode { Default, IconAndLabel, IconOnly, LabelOnly };

// The main window's toolbar: a list of items laid into a QToolBar, with a
// selection made of the items' selected flags.
class QNToolbar : public QObject {
    Q_OBJECT
public:
    // `bar` is where the item views are shown (may be nullptr in tests).
    explicit QNToolbar(QToolBar* bar = nullptr, QObject* parent = nullptr);
    ~QNToolbar() override;

    QToolBar* toolBar() const { return bar_; }

    void setDelegate(QNToolbarDelegate* delegate) { delegate_ = delegate; }  // not owned
    QNToolbarDelegate* delegate() const { return delegate_; }

    void setDisplayMode(QNToolbarDisplayMode mode) { displayMode_ = mode; }
    QNToolbarDisplayMode displayMode() const { return displayMode_; }

    // Asks the delegate for the item and inserts it at `index` (clamped);
    // nothing when the delegate gives none. Answers the item.
    QNToolbarItem* insertItemWithItemIdentifier(const QString& identifier, int index);
    // Takes ownership of `item` and inserts it at `index` (clamped).
    void insertItem(QNToolbarItem* item, int index);

    QList<QNToolbarItem*> items() const;
    QList<QNToolbarItem*> visibleItems() const { return items(); }
    QNToolbarItem* itemWithIdentifier(const QString& identifier) const;

    // Marks exactly the items whose identifier equals `identifier` ignoring
    // case selected (none for a null or empty identifier). Items of a class
    // derived from QNToolbarItem are left as they are.
    void setSelectedIdentifier(const QString& identifier);
    // The first selected item's identifier; null when none.
    QString selectedIdentifier() const;

    void validateVisibleItems();

private:
    QPointer<QToolBar> bar_;
    QNToolbarDelegate* delegate_ = nullptr;
    QNToolbarDisplayMode displayMode_ = QNToolbarDisplayMode::Default;
    QList<QNToolbarItem*> items_;
};
