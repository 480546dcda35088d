#include "platform/media/Pdf.h"

#include "platform/media/ImageCodec.h"
#include "platform/media/MediaThread.h"

#include <QFileInfo>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace platform::media {

namespace {
void quiet(const QString&, const QVariant&) {}

std::unique_ptr<Poppler::Document> openDocument(const QString& path, PdfInfo& info)
{
    // A damaged or protected file is an answer here, not a message.
    static std::once_flag silenced;
    std::call_once(silenced, [] { Poppler::setDebugErrorFunction(quiet, QVariant()); });
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    auto document = Poppler::Document::load(path);
    if (!document)
        return nullptr;
    info.opened = true;
    info.locked = document->isLocked();
    // A file that asks for a password is encrypted, whatever the reader says before it is unlocked.
    info.encrypted = document->isEncrypted() || info.locked;
    if (!info.locked)
        info.pageCount = document->numPages();
    return document;
}
}  // namespace

PdfInfo pdfInfo(const QString& path)
{
    PdfInfo info;
    if (refusedOnMainThread("PDF reading"))
        return info;
    openDocument(path, info);
    return info;
}

QImage pdfFirstPage(const QString& path, double scale, double longestSidePixels)
{
    if (refusedOnMainThread("PDF drawing") || scale < 0 || (scale == 0 && longestSidePixels <= 0))
        return {};
    PdfInfo info;
    auto document = openDocument(path, info);
    if (!document || info.encrypted || info.locked || info.pageCount < 1)
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    std::unique_ptr<Poppler::Page> page(document->page(0));
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (scale == 0 && points.width() > 0 && points.height() > 0)
        scale = std::clamp(longestSidePixels / std::max(points.width(), points.height()), 0.05, 4.0);
    if (points.width() <= 0 || points.height() <= 0 || points.width() * scale > kMaxImageSide ||
        points.height() * scale > kMaxImageSide)
        return {};
    QImage image;
    {
        // Poppler's page state shares its colour profiles between documents
        // without a guard: two pages drawn at once race on them.
        static std::mutex drawing;
        std::lock_guard lock(drawing);
        image = page->renderToImage(72.0 * scale, 72.0 * scale);
    }
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace platform::media
