#include "Kestrine/shell/QNCommonUtilities.h"

#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/data/TemporaryDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cmath>

namespace {

constexpr quint64 kKiB = 1024ull;
constexpr quint64 kMiB = kKiB * 1024ull;
constexpr quint64 kGiB = kMiB * 1024ull;

// "<whole><unit>" or "<whole>.<hundredths><unit>"; a remainder below 11 of the
// next unit would read ".00" and is left out.
QString wholeAndHundredths(quint64 whole, quint64 remainder, const char* unit)
{
    if (remainder < 11)
        return QStringLiteral("%1%2").arg(whole).arg(QLatin1String(unit));
    const int hundredths = static_cast<int>(std::trunc(static_cast<double>(remainder) / 10.24));
    return QStringLiteral("%1.%2%3")
        .arg(whole)
        .arg(hundredths, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(unit));
}

QString twoDigits(quint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString photosFile(const QString& devicePath)
{
    const QString folder = QNCommonUtilities::photosScratchFolder();
    if (folder.isNull())
        return QString();
    return folder + platform::path::lastPathComponent(devicePath);
}

void postGuard(const QString& name)
{
    platform::NotificationCenter::defaultCenter().post(name, nullptr, {});
}

}  // namespace

QString QNCommonUtilities::sizeFormat(std::optional<quint64> bytes)
{
    if (!bytes)
        return QStringLiteral("0kB");
    const quint64 n = *bytes;
    const quint64 g = n / kGiB;
    const quint64 m = (n % kGiB) / kMiB;
    const quint64 k = (n % kMiB) / kKiB;
    const quint64 b = n % kKiB;
    if (g > 0)
        return wholeAndHundredths(g, m, "GB");
    if (m > 0)
        return wholeAndHundredths(m, k, "MB");
    if (k > 0)
        return wholeAndHundredths(k, b, "KB");
    return QStringLiteral("%1B").arg(b);
}

QString QNCommonUtilities::strTimeFormat(std::optional<quint64> seconds)
{
    if (!seconds)
        return QStringLiteral("00:00:00");
    const quint64 s = *seconds;
    const quint64 hours = s / 3600;
    // Below 100 hours the hours are padded to two digits; above they need no padding.
    const QString h = s < 360000 ? twoDigits(hours) : QString::number(hours);
    return QStringLiteral("%1:%2:%3").arg(h, twoDigits((s / 60) % 60), twoDigits(s % 60));
}

QString QNCommonUtilities::tempFolder(const QString& name)
{
    const QString tmp = platform::temporaryDirectory();
    if (tmp.isNull())
        return QString();
    const QString path = name.isEmpty() ? tmp : platform::path::stringByAppendingPathComponent(tmp, name);
    // A link counts only by what it points at: a dangling one is no folder,
    // and creating one in its place fails.
    if (QFileInfo::exists(path))
        return path;
    if (!QDir().mkpath(path))
        return QString();
    return path;
}

QString QNCommonUtilities::photosScratchFolder()
{
    const QString tmp = platform::temporaryDirectory();
    if (tmp.isNull())
        return QString();
    return QStringLiteral("%1photos/").arg(tmp);
}

QString QNCommonUtilities::localPhotoSqliteFilePath()
{
    return photosFile(QStringLiteral("/PhotoData/Photos.sqlite"));
}

QString QNCommonUtilities::localPhotoSqliteShmFilePath()
{
    return photosFile(QStringLiteral("/PhotoData/Photos.sqlite-shm"));
}

QString QNCommonUtilities::localPhotoSqliteWalFilePath()
{
    return photosFile(QStringLiteral("/PhotoData/Photos.sqlite-wal"));
}

QColor QNCommonUtilities::winBackgroundColor()
{
    return QColor();
}

QColor QNCommonUtilities::textColor()
{
    return QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
}

QColor QNCommonUtilities::attachedColor()
{
    return QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f);
}

QColor QNCommonUtilities::linkColor()
{
    return QColor::fromRgbF(22.0f / 255.0f, 167.0f / 255.0f, 242.0f / 255.0f, 1.0f);
}

void QNCommonUtilities::setWindowBackground(QWidget* window, const QColor& colour)
{
    if (!window || !colour.isValid())
        return;
    QPalette p = window->palette();
    p.setColor(QPalette::Window, colour);
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

void QNCommonUtilities::childWinAlignCenter(QWidget* window, QWidget* childWin)
{
    if (!window || !childWin)
        return;
    childWin->setVisible(true);
    const QRect parentFrame = window->isWindow()
        ? window->frameGeometry()
        : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize childSize = childWin->isWindow() ? childWin->frameGeometry().size() : childWin->size();
    const QPoint origin(parentFrame.x() + (parentFrame.width() - childSize.width()) / 2,
                        parentFrame.y() + (parentFrame.height() - childSize.height()) / 2);
    if (childWin->isWindow() || !childWin->parentWidget())
        childWin->move(origin);
    else
        childWin->move(childWin->parentWidget()->mapFromGlobal(origin));
}

void QNCommonUtilities::postForbiddenRevcDeviceDisconnected()
{
    postGuard(QNGuardNotifications::kForbiddenRevcDeviceDisconnected);
}

void QNCommonUtilities::postAllowRevcDeviceDisconnected()
{
    postGuard(QNGuardNotifications::kAllowRevcDeviceDisconnected);
}

void QNCommonUtilities::postForbiddenRevcDeviceConnected()
{
    postGuard(QNGuardNotifications::kForbiddenRevcDeviceConnected);
}

void QNCommonUtilities::postAllowRevcDeviceConnected()
{
    postGuard(QNGuardNotifications::kAllowRevcDeviceConnected);
}
