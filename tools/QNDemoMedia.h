#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QList>
#include <QString>

class QNDeviceFolder;

// The demo device's media: songs with titles and artwork, videos (one
// recorded on its side), the media library that lists them, PDF books (one
// encrypted), and apps of very different sizes. The small writers are also
// what the tests make their fixtures with.
namespace QNDemoMedia {

// A short MP4 (MPEG-4 video) of `frames` frames drawn from `picture` (its
// size is the video's, even sides), with a display matrix that turns it by
// `rotationDegrees` clockwise for showing (0, 90, 180, 270).
bool writeVideo(const QString& path, const QImage& picture, int rotationDegrees, int frames = 5);
// A short MP3 with an ID3 title and, when not null, the artwork as a cover.
bool writeSong(const QString& path, const QString& title, const QImage& artwork, double seconds = 0.5);

// A 120-point app icon: a rounded square in `colour` with one of four white
// glyphs (`shape` modulo 4).
QImage appIcon(const QColor& colour, int shape);

// A one-page PDF with the title as its text.
QByteArray pdf(const QString& title);
// The same page encrypted with the standard security handler (RC4, 40 bits).
// An empty user password opens without asking but is still encrypted; a
// non-empty one locks the file.
QByteArray encryptedPdf(const QString& title, const QByteArray& userPassword, const QByteArray& ownerPassword);

struct LibraryTrack {
    QString title;
    QString folder;    // base location, e.g. "iTunes_Control/Music/F00"
    QString location;  // file name in it; empty: not on the device
    qint64 fileSize = 0;
    qint64 dateAdded = 0;     // seconds since 1970
    qint64 dateModified = 0;  // seconds since 1970
};
// A media library database with the device's tables (item, item_extra,
// base_location), one row per track.
bool writeMediaLibrary(const QString& path, const QList<LibraryTrack>& tracks);

// Writes the media, books and extra apps into the device folder and appends
// the apps to `appList` (device.json's "Apps"). False with `error` set on a
// write failure.
bool write(const QNDeviceFolder& folder, QJsonArray& appList, QString* error);

}  // namespace QNDemoMedia
