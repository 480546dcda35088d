#pragma once

#include "platform/widgets/AttributedString.h"
#include "platform/widgets/Control.h"

#include <QLabel>

#include <functional>
#include <optional>

namespace platform {

// A text field that shows plain or attributed text (rendered as escaped
// HTML). Links are clickable when the field is selectable and allows editing
// text attributes, as the platform's text fields behave; a click goes to the
// link handler (by default QDesktopServices::openUrl).
// In .ui files: a promoted QLabel, header "platform/widgets/Label.h".
class Label : public QLabel, public Control {
    Q_OBJECT
public:
    using LinkHandler = std::function<void(const QString& url)>;

    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QString& text, QWidget* parent = nullptr);

    QWidget* controlWidget() override { return this; }
    QFont controlFont() const override { return font(); }
    void setControlFont(const QFont& font) override;
    TextAlignment textAlignment() const override;
    void setTextAlignment(TextAlignment alignment) override;
    QString stringValue() const override;
    void setStringValue(const QString& value) override;
    AttributedString attributedStringValue() const override;
    void setAttributedStringValue(const AttributedString& value) override;

    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);  // kept as a flag; a Label never edits
    bool allowsEditingTextAttributes() const { return allowsAttributes_; }
    void setAllowsEditingTextAttributes(bool allows);
    bool linksClickable() const;

    void setLinkHandler(LinkHandler handler);
    static void setDefaultLinkHandler(LinkHandler handler);  // empty restores openUrl

    void setBackgroundColor(const QColor& color);  // invalid = none
    void setTextColor(const QColor& color);

    // A wrapped label narrower than its layout cell (maximum width, cell
    // alignment) is laid out at its own width, so it gets every line's height.
    int heightForWidth(int width) const override;

    // The text as it is drawn: a single plain line that does not fit is cut
    // with "…" (a table cell's long name), never clipped mid-letter. Sizes,
    // stringValue() and text() stay those of the whole text.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool elidesPlainLine() const;
    void render();
    void updateInteraction();
    void onLink(const QString& url);

    QString plain_;
    std::optional<AttributedString> attributed_;
    bool selectable_ = false;
    bool editable_ = false;
    bool allowsAttributes_ = false;
    LinkHandler linkHandler_;
};

// Shows `value` in any QLabel as escaped rich text (alignment applied).
void setAttributedText(QLabel* label, const AttributedString& value);

}  // namespace platform
