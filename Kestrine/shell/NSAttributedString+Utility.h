#pragma once

#include "platform/widgets/AttributedString.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace NSAttributedStringUtility {

// The whole title with the colour (when valid), the font (when given) and a
// paragraph style of `alignment`; nullopt ("nil") for a null or empty title.
std::optional<platform::AttributedString> attributeTextColor_title_font_alignment(
    const QColor& color, const QString& title, const std::optional<QFont>& font, unsigned alignment);

// The same, left-aligned (alignment 0).
std::optional<platform::AttributedString> attributeTextColor_title_font(const QColor& color, const QString& title,
                                                                       const std::optional<QFont>& font);

}  // namespace NSAttributedStringUtility
