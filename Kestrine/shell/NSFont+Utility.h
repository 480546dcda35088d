#pragma once

#include <QFont>

#include <optional>

namespace NSFontUtility {

// The font of the same face at `size` points, a point being one logical
// pixel as in the window geometry; nullopt for no font.
std::optional<QFont> newFont(const std::optional<QFont>& font, double size);

}  // namespace NSFontUtility
