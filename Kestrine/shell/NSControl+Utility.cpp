#include "Kestrine/shell/NSControl+Utility.h"

#include "Kestrine/shell/NSFont+Utility.h"

#include <QAbstractButton>

namespace NSControlUtility {

namespace {

// The attributed text also becomes the control's font, so that a later
// re-colour (which uses the current font) keeps the size it was given. A
// button shows its title, so a string value set on it must not restyle it.
void apply(platform::Control* control, const platform::AttributedString& text, const QFont& font, bool asTitle)
{
    if (asTitle || !qobject_cast<QAbstractButton*>(control->controlWidget()))
        control->setControlFont(font);
    if (asTitle)
        control->setAttributedTitle(text);
    else
        control->setAttributedStringValue(text);
}

}  // namespace

void updateTextColor_title_font(platform::Control* control, const QColor& color, const QString& title,
                                const std::optional<QFont>& font)
{
    if (!control || title.isEmpty() || !color.isValid() || !font)
        return;
    platform::TextAttributes attributes;
    attributes.font = *font;
    attributes.foregroundColor = color;
    attributes.alignment = control->textAlignment();
    apply(control, platform::AttributedString(title, attributes), *font, control->isPlainButton());
}

void updateTextColor_title(platform::Control* control, const QColor& color, const QString& title)
{
    if (!control)
        return;
    updateTextColor_title_font(control, color, title, control->controlFont());
}

void updateTextColor_title_fontSize(platform::Control* control, const QColor& color, const QString& title,
                                    double fontSize)
{
    if (!control)
        return;
    updateTextColor_title_font(control, color, title, NSFontUtility::newFont(control->controlFont(), fontSize));
}

void updateTextColor(platform::Control* control, const QColor& color)
{
    if (!control)
        return;
    const QString text = control->isPlainButton() ? control->title() : control->stringValue();
    updateTextColor_title(control, color, text);
}

void updateText_font(platform::Control* control, const QString& text, const std::optional<QFont>& font)
{
    if (!control || text.isEmpty() || !font)
        return;
    platform::TextAttributes attributes;
    attributes.font = *font;
    attributes.alignment = control->textAlignment();
    apply(control, platform::AttributedString(text, attributes), *font, /*asTitle=*/false);
}

}  // namespace NSControlUtility
