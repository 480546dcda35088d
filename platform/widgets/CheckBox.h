#pragma once

#include "platform/widgets/AttributedString.h"
#include "platform/widgets/Control.h"

#include <QCheckBox>

#include <any>
#include <functional>
#include <optional>

namespace platform {

// Check-box values as the platform numbers them.
inline constexpr int kCheckStateOn = 1;
inline constexpr int kCheckStateOff = 0;
inline constexpr int kCheckStateMixed = -1;

// A tri-state check box with the platform's values (1 on, 0 off, -1 mixed).
// A user click goes off -> on, on -> off and mixed -> on, so a click never
// leaves the box mixed; mixed is only ever set from code. With mixed state
// not allowed, setState(-1) gives on.
// Each box carries a represented object and a tag. The action runs on user
// clicks (and performClick), never on setState.
// isPlainButton() is true for a CheckBox itself, false for subclasses.
// In .ui files: a promoted QCheckBox, header "platform/widgets/CheckBox.h".
class CheckBox : public QCheckBox, public Control {
    Q_OBJECT
public:
    using Action = std::function<void(CheckBox*)>;

    explicit CheckBox(QWidget* parent = nullptr);
    explicit CheckBox(const QString& title, QWidget* parent = nullptr);

    int state() const;
    void setState(int state);  // other values than 1, 0, -1 count as on
    bool allowsMixedState() const { return allowsMixed_; }
    void setAllowsMixedState(bool allows);

    const std::any& representedObject() const { return represented_; }
    void setRepresentedObject(std::any object) { represented_ = std::move(object); }
    // The represented object as T, or nullptr when it holds something else.
    template <class T>
    const T* representedAs() const { return std::any_cast<T>(&represented_); }

    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }
    void setAction(Action action);

    // Control
    QWidget* controlWidget() override { return this; }
    QFont controlFont() const override { return font(); }
    void setControlFont(const QFont& font) override { setFont(font); }
    TextAlignment textAlignment() const override { return TextAlignment::Left; }
    void setTextAlignment(TextAlignment) override {}
    QString stringValue() const override { return text(); }
    void setStringValue(const QString& value) override;
    AttributedString attributedStringValue() const override;
    void setAttributedStringValue(const AttributedString& value) override;
    bool isPlainButton() const override;
    QString title() const override { return text(); }
    void setTitle(const QString& title) override;
    AttributedString attributedTitle() const override;
    // Shown with the first run's font and colour (a check box has one style).
    void setAttributedTitle(const AttributedString& title) override;

protected:
    void nextCheckState() override;

private:
    std::any represented_;
    qint64 tag_ = 0;
    bool allowsMixed_ = true;
    Action action_;
    std::optional<AttributedString> attributedTitle_;
};

}  // namespace platform
