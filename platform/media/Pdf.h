#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

// The first page of a PDF file and whether the file is protected.
// Refuses the main thread (MediaThread.h).
namespace platform::media {

struct PdfInfo {
    bool opened = false;     // the file parsed as a PDF
    bool encrypted = false;  // it carries an encryption dictionary (also with an empty password)
    bool locked = false;     // it needs a password to be read
    int pageCount = 0;
};

PdfInfo pdfInfo(const QString& path);

// The first page drawn at `scale` pixels per point, or, with `scale` 0, at the
// scale that gives its longer side `longestSidePixels` pixels. Its
// device-pixel ratio is that scale, so the image's size in points is the
// page's. Null when the file is missing, cannot be opened, is encrypted or
// locked, or has no page.
QImage pdfFirstPage(const QString& path, double scale = 2.0, double longestSidePixels = 0);

}  // namespace platform::media
