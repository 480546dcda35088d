#pragma once

#include "platform/widgets/Control.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

// Styling a control's text: a text in a colour and font, keeping the
// control's own alignment. A plain button (exactly platform::Button or
// platform::CheckBox) gets an attributed title; every other control, button
// subclasses included, gets an attributed string value. A null control, a
// null or empty title, an invalid colour or a missing font leaves the control
// unchanged.
namespace NSControlUtility {

// The core operation.
void updateTextColor_title_font(platform::Control* control, const QColor& color, const QString& title,
                                const std::optional<QFont>& font);
// With the control's current font.
void updateTextColor_title(platform::Control* control, const QColor& color, const QString& title);
// With the current font's family at `fontSize` points: the usual form.
void updateTextColor_title_fontSize(platform::Control* control, const QColor& color, const QString& title,
                                    double fontSize);
// Re-colours the present text: the title of a plain button, the string value
// of anything else, with the current font.
void updateTextColor(platform::Control* control, const QColor& color);
// Sets the attributed string value (also on buttons) to `text` in `font`, with
// the control's alignment and no colour. Nothing for an empty text or no font.
void updateText_font(platform::Control* control, const QString& text, const std::optional<QFont>& font);

}  // namespace NSControlUtility
