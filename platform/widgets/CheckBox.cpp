#include "platform/widgets/CheckBox.h"

#include <typeinfo>

namespace platform {

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent) {
    setTristate(true);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_(this);
    });
}

CheckBox::CheckBox(const QString& title, QWidget* parent) : CheckBox(parent) {
    setText(title);
}

int CheckBox::state() const {
    switch (checkState()) {
    case Qt::Checked: return kCheckStateOn;
    case Qt::PartiallyChecked: return kCheckStateMixed;
    case Qt::Unchecked: break;
    }
    return kCheckStateOff;
}

void CheckBox::setState(int state) {
    if (state == kCheckStateOff)
        setCheckState(Qt::Unchecked);
    else if (state == kCheckStateMixed && allowsMixed_)
        setCheckState(Qt::PartiallyChecked);
    else
        setCheckState(Qt::Checked);
}

void CheckBox::setAllowsMixedState(bool allows) {
    allowsMixed_ = allows;
    setTristate(allows);
    if (!allows && checkState() == Qt::PartiallyChecked)
        setCheckState(Qt::Checked);
}

void CheckBox::setAction(Action action) {
    action_ = std::move(action);
}

void CheckBox::nextCheckState() {
    // Off -> on, on -> off, mixed -> on: a click never leaves the box mixed.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void CheckBox::setStringValue(const QString& value) {
    setText(value);
    attributedTitle_.reset();
}

AttributedString CheckBox::attributedStringValue() const {
    return attributedTitle();
}

void CheckBox::setAttributedStringValue(const AttributedString& value) {
    setAttributedTitle(value);
}

bool CheckBox::isPlainButton() const {
    return typeid(*this) == typeid(CheckBox);
}

void CheckBox::setTitle(const QString& title) {
    setStringValue(title);
}

AttributedString CheckBox::attributedTitle() const {
    if (attributedTitle_)
        return *attributedTitle_;
    TextAttributes a;
    a.font = font();
    return AttributedString(text(), a);
}

void CheckBox::setAttributedTitle(const AttributedString& title) {
    attributedTitle_ = title;
    setText(title.string());
    const TextAttributes first = title.attributesAt(0);
    if (first.font)
        setFont(*first.font);
    if (first.foregroundColor) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, *first.foregroundColor);
        p.setColor(QPalette::ButtonText, *first.foregroundColor);
        setPalette(p);
    }
}

}  // namespace platform
