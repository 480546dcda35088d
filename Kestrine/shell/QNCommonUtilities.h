#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QWidget;
class QNDeviceFileRecord;
class QNPhotoItem;

// Names of the guard notifications an erase or restore posts.
namespace QNGuardNotifications {
inline const QString kForbiddenRevcDeviceDisconnected = QStringLiteral("frdd");
inline const QString kAllowRevcDeviceDisconnected = QStringLiteral("ardd");
inline const QString kForbiddenRevcDeviceConnected = QStringLiteral("frdc");
inline const QString kAllowRevcDeviceConnected = QStringLiteral("ardc");
}  // namespace QNGuardNotifications

// Stateless helpers shared by every window: sizes and durations as text,
// scratch folders, the standard colours, window centring and the guard
// notifications. All class operations; nothing is cached between calls.
class QNCommonUtilities {
public:
    QNCommonUtilities() = delete;

    // ---- Texts ----

    // Units of 1024: "1023B", "1KB", "1.01KB", "5.01MB", "1.50GB", "1024GB".
    // Hundredths are truncated and a remainder below 11 of the next unit is
    // dropped, so no text ends in ".00". nullopt ("nil") gives "0kB"; 0 gives "0B".
    static QString sizeFormat(std::optional<quint64> bytes);

    // "hh:mm:ss"; hours have at least two digits (100:00:00 from 360000 s on).
    // nullopt gives "00:00:00".
    static QString strTimeFormat(std::optional<quint64> seconds);

    // ---- Folders and paths ----

    // The folder `name` inside the private temporary directory (the directory
    // itself for a null or empty name), created with its parents when nothing
    // is there yet (an existing file counts as existing). Null QString when it
    // cannot be created. Any thread.
    static QString tempFolder(const QString& name);

    // Where a scan keeps its copy of the device photo database:
    // "<temporary directory>photos/Photos.sqlite", "-shm", "-wal".
    // The folder is not created here.
    static QString localPhotoSqliteFilePath();
    static QString localPhotoSqliteShmFilePath();
    static QString localPhotoSqliteWalFilePath();

    // "<temporary directory>photos/" (not created).
    static QString photosScratchFolder();

    // ---- Colours and windows ----

    // No application-wide sheet background: an invalid colour ("nil").
    static QColor winBackgroundColor();
    // Primary text colour, grey 0.2.
    static QColor textColor();
    // Secondary text colour, grey 0.4.
    static QColor attachedColor();
    // Link colour (22, 167, 242).
    static QColor linkColor();

    // Makes `childWin` visible and moves it (size kept) so that its frame is
    // centred on the frame of `window`. Nothing when either is nullptr.
    static void childWinAlignCenter(QWidget* window, QWidget* childWin);

    // Paints `window`'s background in `colour` (also when it is a child, as a
    // sheet is). Nothing for nullptr or an invalid colour.
    static void setWindowBackground(QWidget* window, const QColor& colour);

    // ---- Guard notifications ----
    // Posted on the default centre, object and user info empty, synchronously
    // on the caller's thread.
    static void postForbiddenRevcDeviceDisconnected();  // "frdd"
    static void postAllowRevcDeviceDisconnected();      // "ardd"
    static void postForbiddenRevcDeviceConnected();     // "frdc"
    static void postAllowRevcDeviceConnected();         // "ardc"

    // ---- Thumbnails (QNCommonUtilities+Thumbnails.cpp) ----
    // Declared and defined by the thumbnail work; add members only here.

    // Thumbnail of a local file: its folder, "/", its name without the last
    // extension and "_back_.jpg". Null for a null or empty path.
    static QString thumbFilePath(const QString& localPath);

    // First frame of a local video, upright, at the frame's pixel size; null
    // when there is none. Worker threads only (null on the main thread).
    static QImage thumbImgFromVideo(const QString& localPath);
    // First page of a local PDF; null when it cannot be opened, is encrypted,
    // is locked or has no page. Worker threads only.
    static QImage thumbImgFromPDF(const QString& localPath);

    // Scaled JPEG when the image is large enough, else the whole image as
    // JPEG 2000. NO for a null image, a box of 0 or less or an empty path.
    static bool saveThumbImage(const QImage& image, double boxSize, const QString& dstThumb);

    // Null for a null image; the image itself when both sides are smaller
    // than the box; else a new image scaled to fit it.
    static QImage scaleImage(const QImage& image, double boxSize);
    // Longer side = box; the zero size for a side or box of 0 or less.
    static QSizeF scaleSize(const QSizeF& size, double boxSize);

    // Placeholder names by type: "music", "video", "pdf", "image", "file";
    // null for a null record or item.
    static QString defaultThumbNameOfDevFileRec(const QNDeviceFileRecord* record);
    static QString defaultThumbNameOfPhotoItem(const QNPhotoItem* item);
    static QImage defaultThumbImgOfDevFileRec(const QNDeviceFileRecord* record);
    static QImage defaultThumbImgOfPhotoItem(const QNPhotoItem* item);

    // Video items: writes the first frame next to the local copy on the
    // thumbnail queue, sets localThumbFilePath and posts the item's
    // LoadThumbImgNotification (with the item as object) when done. Other
    // items, or a missing copy: posted at once. While a job for the item is
    // under way a further call starts nothing: that job's post answers it.
    static void makeVideoThumbFileAsynchronously(const std::shared_ptr<QNPhotoItem>& item);
    // A job of makeVideoThumbFileAsynchronously for the item is under way.
    static bool isMakingVideoThumbFile(const QNPhotoItem* item);
    // Posts the item's LoadThumbImgNotification when it has one.
    static void succeedPrepareThumbImage(const QNPhotoItem* item);

    // Removes the device's "*.ithmb" files below "/PhotoData/Thumbnails/" so
    // it rebuilds its caches. NO without a device framework.
    static bool removeThumbnailsIthmbs();
    // ---- end thumbnails ----
};
