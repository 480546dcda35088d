#pragma once

#include <QColor>
#include <QPalette>
#include <QPushButton>

// The filled look of a sheet's main button (white title on the link blue),
// standing in for the button images of the interface files.
namespace QNSheetButtonStyle {

inline QColor primaryFill() {
    return QColor(22, 167, 242);
}

inline void fill(QPushButton* button, const QColor& colour) {
    if (!button)
        return;
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, colour);
    button->setPalette(palette);
}

}  // namespace QNSheetButtonStyle
