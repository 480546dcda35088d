#include "Kestrine/shell/NSFont+Utility.h"

#include <algorithm>
#include <cmath>

namespace NSFontUtility {

std::optional<QFont> newFont(const std::optional<QFont>& font, double size)
{
    if (!font)
        return std::nullopt;
    // Same face (family, weight, style); only the size changes. Sizes are in
    // the units of the window geometry (logical pixels), so text keeps its
    // proportion to the frames it is laid into whatever the screen's DPI.
    QFont result = *font;
    if (size > 0)
        result.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return result;
}

}  // namespace NSFontUtility
