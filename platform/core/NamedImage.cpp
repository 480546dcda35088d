#include "platform/core/NamedImage.h"

#include <QHash>
#include <QImageReader>

#include <mutex>

namespace platform {
namespace {

QImage decode(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace

QImage namedImage(const QString& name)
{
    if (name.isEmpty())
        return {};
    static std::mutex mutex;
    static QHash<QString, QImage> cache;
    {
        std::lock_guard lock(mutex);
        auto it = cache.constFind(name);
        if (it != cache.constEnd())
            return *it;
    }
    const QString base = QStringLiteral(":/images/") + name;
    QImage image = decode(base);
    if (image.isNull() && !name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        image = decode(base + QStringLiteral(".png"));
    if (!image.isNull()) {
        std::lock_guard lock(mutex);
        cache.insert(name, image);
    }
    return image;
}

QPixmap namedPixmap(const QString& name)
{
    const QImage image = namedImage(name);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image);
}

}  // namespace platform
