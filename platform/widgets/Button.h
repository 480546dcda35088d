#pragma once

#include "platform/widgets/AttributedString.h"
#include "platform/widgets/Control.h"

#include <QKeySequence>
#include <QPixmap>
#include <QPushButton>

#include <functional>
#include <optional>

namespace platform {

enum class ImagePosition { NoImage, ImageOnly, ImageLeft, ImageOverlaps };

// A push button with a plain title, an optional attributed title (drawn
// with its colours, fonts and underline), an optional image, a tag and an
// action. isPlainButton() is true for a Button itself and false for every
// subclass (typeid check), as the text helpers need.
// setAttributedStringValue stores a value apart from the title and does not
// change what the button shows (a button shows its title).
// In .ui files: a promoted QPushButton, header "platform/widgets/Button.h".
class Button : public QPushButton, public Control {
    Q_OBJECT
public:
    using Action = std::function<void(Button*)>;

    explicit Button(QWidget* parent = nullptr);
    explicit Button(const QString& title, QWidget* parent = nullptr);

    QWidget* controlWidget() override { return this; }
    QFont controlFont() const override { return font(); }
    void setControlFont(const QFont& font) override { setFont(font); }
    TextAlignment textAlignment() const override { return alignment_; }
    void setTextAlignment(TextAlignment alignment) override;
    QString stringValue() const override;
    void setStringValue(const QString& value) override;
    AttributedString attributedStringValue() const override;
    void setAttributedStringValue(const AttributedString& value) override;

    bool isPlainButton() const override;
    QString title() const override { return text(); }
    void setTitle(const QString& title) override;
    // The attributed title; without one, the plain title with no attributes.
    AttributedString attributedTitle() const override;
    void setAttributedTitle(const AttributedString& title) override;
    bool hasAttributedTitle() const { return attributedTitle_.has_value(); }

    void setImage(const QPixmap& image);
    QPixmap image() const { return image_; }
    void setImagePosition(ImagePosition position);
    ImagePosition imagePosition() const { return imagePosition_; }
    void setBordered(bool bordered);
    bool isBordered() const { return bordered_; }

    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }
    // Run on every click (after clicked()).
    void setAction(Action action);

    // A key that clicks the button (Return, Escape, ...). Unlike a Qt shortcut
    // it belongs to the button's own key window: the frontmost sheet holding
    // it, or its top-level window when it is in no sheet. A key pressed in a
    // sheet never reaches buttons of the windows or sheets that sheet covers,
    // and a disabled button with the key takes it and does nothing.
    // Keys left unused inside a window or a sheet's panel reach these
    // buttons only once that widget is watched; Window and WindowController
    // watch theirs.
    void setKeyEquivalent(const QKeySequence& key);
    static void watchKeyEquivalents(QWidget* keyWindow);
    QKeySequence keyEquivalent() const { return keyEquivalent_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool customPainted() const;

    std::optional<AttributedString> attributedTitle_;
    std::optional<AttributedString> attributedValue_;
    QPixmap image_;
    ImagePosition imagePosition_ = ImagePosition::ImageOverlaps;
    TextAlignment alignment_ = TextAlignment::Center;
    bool bordered_ = true;
    qint64 tag_ = 0;
    Action action_;
    QKeySequence keyEquivalent_;
};

}  // namespace platform
