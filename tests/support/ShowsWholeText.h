#pragma once

#include <QLabel>

// Whether a label shows all of its text at its current size: on one line, or
// wrapped at word breaks into the lines its height holds.
inline bool showsWholeText(const QLabel& label)
{
    if (!label.wordWrap())
        return label.sizeHint().width() <= label.width();
    return label.minimumSizeHint().width() <= label.width() && label.heightForWidth(label.width()) <= label.height();
}
