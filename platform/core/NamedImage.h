#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace platform {

// Images shipped as resources under ":/images/". `name` is tried as given and
// with ".png" appended ("erasePrivate1" finds ":/images/erasePrivate1.png").
// The file is decoded by its content, not by its suffix. A null image when
// nothing is found or the data does not decode. Thread-safe; results are cached.
QImage namedImage(const QString& name);

// The same image as a pixmap: main thread only.
QPixmap namedPixmap(const QString& name);

}  // namespace platform
