#pragma once

#include "platform/widgets/AttributedString.h"

#include <QFont>
#include <QString>
#include <QWidget>

namespace platform {

// What the text helpers need of a control (text field, button, check box),
// independent of its Qt base class. Names avoid QWidget's own members so the
// mixin never hides them: controlFont() is the font the text is drawn in,
// textAlignment() the control's own alignment.
class Control {
public:
    virtual ~Control() = default;

    virtual QWidget* controlWidget() = 0;

    virtual QFont controlFont() const = 0;
    virtual void setControlFont(const QFont& font) = 0;
    virtual TextAlignment textAlignment() const = 0;
    virtual void setTextAlignment(TextAlignment alignment) = 0;

    virtual QString stringValue() const = 0;
    virtual void setStringValue(const QString& value) = 0;
    virtual AttributedString attributedStringValue() const = 0;
    virtual void setAttributedStringValue(const AttributedString& value) = 0;

    // True only for the platform's plain button classes themselves (Button,
    // CheckBox), never for a subclass of them and never for other controls:
    // the check "class is exactly the button class" (typeid comparison).
    virtual bool isPlainButton() const { return false; }
    // Buttons: the title, plain and attributed. Others: the string value.
    virtual QString title() const { return stringValue(); }
    virtual void setTitle(const QString& title) { setStringValue(title); }
    virtual AttributedString attributedTitle() const { return attributedStringValue(); }
    virtual void setAttributedTitle(const AttributedString& title) { setAttributedStringValue(title); }
};

// The Control behind a widget, or nullptr.
inline Control* asControl(QWidget* widget) { return dynamic_cast<Control*>(widget); }

}  // namespace platform
