#pragma once

#include "Kestrine/shell/QNToolBarItemView.h"

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
class QNToolbar;

// One custom item of the main toolbar: an image button over a title, on a
// QNToolBarItemView. Selection re-colours the title and the plate.
class QNToolbarItem : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    QNToolbarItem();
    explicit QNToolbarItem(const QString& itemIdentifier);
    ~QNToolbarItem() override;

    // nullptr for a null or empty identifier. `target` is the receiver the
    // action is meant for; the item keeps only the bound action.
    static QNToolbarItem* createToolbarItemWithIdentifier(const QString& identifier, const QString& name,
                                                          const QPixmap& image, Action action, qint64 tag,
                                                          QObject* target = nullptr);

    QString itemIdentifier() const { return identifier_; }
    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }

    bool isSelected() const { return isSeleceted; }
    // Stores the flag, passes it to the item view and re-colours the title.
    void setSelected(bool selected);

    // Asks the toolbar's delegate (validateToolbarItem, then
    // validateUserInterfaceItem, else true); without a delegate the item stays
    // as it is. Enables the item with the answer; the button is always enabled.
    void validate();

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The item's view (owned by the item until a toolbar takes it).
    QNToolBarItemView* view() const { return barItemView; }
    void setView(QNToolBarItemView* view);

    QString label() const { return label_; }
    void setLabel(const QString& label) { label_ = label; }
    QString paletteLabel() const { return paletteLabel_; }
    void setPaletteLabel(const QString& label) { paletteLabel_ = label; }
    QString toolTip() const { return toolTip_; }
    void setToolTip(const QString& tip) { toolTip_ = tip; }
    QSize minSize() const { return minSize_; }
    void setMinSize(QSize size) { minSize_ = size; }
    QSize maxSize() const { return maxSize_; }
    void setMaxSize(QSize size) { maxSize_ = size; }

    // Runs the item's action (what a click on its button does).
    void trigger();

    QNToolbar* toolbar() const { return toolbar_; }

    // Strong references of the item (the widgets belong to the item view).
    QPointer<platform::Button> barItemButton;
    QPointer<QNToolBarItemView> barItemView;
    QPointer<platform::Label> barItemTitleField;
    QColor titleSelectedColor;
    QColor titleColor;

private:
    friend class QNToolbar;
    void setColours();

    QString identifier_;
    qint64 tag_ = 0;
    bool isSeleceted = false;
    bool enabled_ = true;
    QString label_;
    QString paletteLabel_;
    QString toolTip_;
    QSize minSize_;
    QSize maxSize_;
    Action action_;
    QNToolbar* toolbar_ = nullptr;
};
