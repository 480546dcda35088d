#include "Kestrine/shell/NSAttributedString+Utility.h"

namespace NSAttributedStringUtility {

std::optional<platform::AttributedString> attributeTextColor_title_font_alignment(
    const QColor& color, const QString& title, const std::optional<QFont>& font, unsigned alignment)
{
    if (title.isEmpty())
        return std::nullopt;
    platform::TextAttributes attributes;
    if (color.isValid())
        attributes.foregroundColor = color;
    if (font)
        attributes.font = *font;
    attributes.alignment = static_cast<platform::TextAlignment>(alignment);
    return platform::AttributedString(title, attributes);
}

std::optional<platform::AttributedString> attributeTextColor_title_font(const QColor& color, const QString& title,
                                                                       const std::optional<QFont>& font)
{
    return attributeTextColor_title_font_alignment(color, title, font,
                                                   static_cast<unsigned>(platform::TextAlignment::Left));
}

}  // namespace NSAttributedStringUtility
