#include "platform/widgets/ComboBox.h"

#include <algorithm>

#include <QLineEdit>
#include <QPaintEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace platform {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, &ComboBox::onIndexChanged);
}

void ComboBox::setDataSource(ComboBoxDataSource* dataSource) {
    dataSource_ = dataSource;
}

void ComboBox::setDelegate(ComboBoxDelegate* delegate) {
    delegate_ = delegate;
}

void ComboBox::setSelectionHandler(SelectionHandler handler) {
    handler_ = std::move(handler);
}

void ComboBox::reloadData() {
    const int before = currentIndex();
    const QString shown = stringValue();
    reloading_ = true;
    clear();
    const qint64 n = dataSource_ ? std::max<qint64>(0, dataSource_->numberOfItemsInComboBox(this)) : 0;
    for (qint64 i = 0; i < n; ++i)
        addItem(dataSource_->comboBox_objectValueForItemAtIndex(this, i).toString());
    setCurrentIndex(before >= 0 && before < count() ? before : -1);
    reloading_ = false;
    // The text is the box's own; a reload leaves it.
    setStringValue(shown);
    if (currentIndex() != before)
        onIndexChanged(currentIndex());
}

void ComboBox::selectItemAtIndex(qint64 index) {
    setCurrentIndex(index >= 0 && index < count() ? int(index) : -1);
}

void ComboBox::deselectItemAtIndex(qint64 index) {
    if (index == currentIndex())
        setCurrentIndex(-1);
}

QVariant ComboBox::objectValueOfSelectedItem() const {
    const int i = currentIndex();
    if (i < 0 || !dataSource_)
        return {};
    return dataSource_->comboBox_objectValueForItemAtIndex(const_cast<ComboBox*>(this), i);
}

QString ComboBox::stringValue() const {
    return isEditable() ? currentText() : text_;
}

void ComboBox::setStringValue(const QString& value) {
    if (isEditable())
        setEditText(value);
    text_ = value;
    update();
}

void ComboBox::paintEvent(QPaintEvent* event) {
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.currentText = text_;
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void ComboBox::onIndexChanged(int index) {
    if (reloading_)
        return;
    if (index >= 0)
        setStringValue(itemText(index));
    if (delegate_)
        delegate_->comboBoxSelectionDidChange(this);
    if (handler_)
        handler_(this);
}

}  // namespace platform
