#include "Kestrine/shell/QNToolbarItem.h"

#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNToolbar.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"

#include <QApplication>
#include <QPalette>

namespace {
constexpr int kItemWidth = 128;
constexpr int kItemHeight = 64;
}  // namespace

QNToolbarItem::QNToolbarItem() {
    setColours();
}

QNToolbarItem::QNToolbarItem(const QString& itemIdentifier) : identifier_(itemIdentifier) {
    setColours();
}

QNToolbarItem::~QNToolbarItem() {
    // The view may outlive the item inside a bar: its button must not call back.
    if (barItemButton)
        barItemButton->setAction({});
    // A view no toolbar has taken is still ours.
    if (barItemView && !barItemView->parent())
        delete barItemView.data();
}

void QNToolbarItem::setColours() {
    titleSelectedColor = QColor::fromRgbF(22 / 255.0, 171 / 255.0, 235 / 255.0, 1.0);
    titleColor = QNCommonUtilities::attachedColor();
}

QNToolbarItem* QNToolbarItem::createToolbarItemWithIdentifier(const QString& identifier, const QString& name,
                                                              const QPixmap& image, Action action, qint64 tag,
                                                              QObject* target) {
    (void)target;
    if (identifier.isEmpty())
        return nullptr;
    auto* item = new QNToolbarItem(identifier);
    item->setMinSize(QSize(kItemWidth, kItemHeight));
    item->setMaxSize(QSize(kItemWidth, kItemHeight));

    // The platform's frames have their origin at the bottom left: the button
    // sits 16 points above the bottom, the title along the bottom.
    auto* view = new QNToolBarItemView;
    view->setFixedSize(kItemWidth, kItemHeight);

    auto* button = new platform::Button(view);
    button->setGeometry(40, kItemHeight - 16 - 48, 48, 48);
    button->setImage(image);
    button->setBordered(false);
    button->setImagePosition(platform::ImagePosition::ImageOnly);
    button->setAction([item](platform::Button*) { item->trigger(); });
    item->barItemButton = button;

    auto* title = new platform::Label(view);
    title->setGeometry(0, kItemHeight - 16, kItemWidth, 16);
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setBackgroundColor(QApplication::palette().color(QPalette::Button));
    NSControlUtility::updateTextColor_title_fontSize(title, item->titleColor, name, 12);
    title->setSelectable(false);
    item->barItemTitleField = title;

    item->action_ = std::move(action);
    item->setTag(tag);
    item->setView(view);
    item->setLabel(QString(""));
    item->setPaletteLabel(QString(""));
    item->setToolTip(QString(""));
    return item;
}

void QNToolbarItem::setView(QNToolBarItemView* view) {
    barItemView = view;
    if (view)
        view->setSelected(isSeleceted);
}

void QNToolbarItem::setSelected(bool selected) {
    isSeleceted = selected;
    if (barItemView)
        barItemView->setSelected(selected);
    // The title sits on the selection plate, so it takes the plate's white.
    if (barItemTitleField)
        barItemTitleField->setBackgroundColor(selected ? QColor(Qt::white)
                                                       : QApplication::palette().color(QPalette::Button));
    NSControlUtility::updateTextColor(barItemTitleField, selected ? titleSelectedColor : titleColor);
}

void QNToolbarItem::validate() {
    QNToolbarDelegate* delegate = toolbar_ ? toolbar_->delegate() : nullptr;
    if (!delegate)
        return;  // the standard validation leaves the item as it is
    bool answer = true;
    if (auto a = delegate->validateToolbarItem(this))
        answer = *a;
    else if (auto b = delegate->validateUserInterfaceItem(this))
        answer = *b;
    setEnabled(answer);
    if (barItemButton)
        barItemButton->setEnabled(true);
}

void QNToolbarItem::setEnabled(bool enabled) {
    enabled_ = enabled;
}

void QNToolbarItem::trigger() {
    if (enabled_ && action_)
        action_();
}
