/*
 * Builds a demo photo library below a media root and checks such a library for agreement between
 * its database and its files. write() turns one list of Row values, fixed special cases followed
 * by generated fillers, first into pictures, movies and thumbnails and then into database rows, so
 * both sides come from the same source. The order matters: old folders are removed first, files
 * come next because the rows need their sizes, and the database is last. Most rows end up in the
 * main database file, while a few stay in its write-ahead log. checkConsistency() goes the other
 * way: it reads a copy of the database, turns each asset into a path and compares these with what
 * lies in DCIM.
 */
#include "tools/QNDemoPhotoLibrary.h"

#include "frameworks/QNBackupCleaner/QNPhotoLibrary.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace QNDemoPhotoLibrary {
namespace {

// Core Data counts time from the start of 2001, so this is subtracted from Unix seconds: 31 years
// with 8 leap days are 11323 days of 86400 seconds.
constexpr qint64 kSecondsFrom1970To2001 = 978307200;

// ---- Pictures ---------------------------------------------------------------

QByteArray encodeJpeg(const QImage& image, int quality)
{
    // The result stays empty if the image cannot be saved.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A small scene in one of several kinds (hills, sea, night sky, city, flowers),
// drawn with shapes only, so no font is needed.
QImage scene(int width, int height, int variant)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Seeded from the variant alone, so a variant's picture does not change from run to run.
    QRandomGenerator rng(quint32(variant * 7919 + 17));
    const auto w = qreal(width);
    const auto h = qreal(height);
    // The kind changes with each variant and the sky colour with every fifth. Variant 13 is kind
    // 3, the city, under sky 2. Variants must not be negative, since both values are taken as
    // indexes.
    const int kind = variant % 5;
    const QColor skies[] = {QColor(86, 156, 214), QColor(250, 160, 100), QColor(120, 90, 170),
                            QColor(70, 180, 190), QColor(230, 120, 140), QColor(150, 190, 230)};
    const QColor sky = skies[(variant / 5) % 6];
    QLinearGradient g(0, 0, 0, h);
    switch (kind) {
    case 0: {  // hills under the sun
        g.setColorAt(0, sky.lighter(130));
        g.setColorAt(1, sky.darker(105));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(255, 240, 180));
        p.drawEllipse(QPointF(w * (0.2 + 0.6 * rng.generateDouble()), h * 0.25), h / 9, h / 9);
        // Painted from back to front: each layer starts lower, at 55, 67 and 79 percent of the
        // height, and covers the one before it.
        for (int layer = 0; layer < 3; ++layer) {
            QPainterPath hill;
            hill.moveTo(0, h);
            const qreal base = h * (0.55 + 0.12 * layer);
            // Eleven points at random heights form the ridge line between the two bottom corners,
            // and filling closes the shape along the bottom.
            for (int x = 0; x <= 10; ++x)
                hill.lineTo(w * x / 10, base - h * 0.15 * rng.generateDouble());
            hill.lineTo(w, h);
            p.setBrush(QColor(40 + layer * 30, 120 + layer * 25 - (variant % 7) * 6, 60 + layer * 12));
            p.drawPath(hill);
        }
        break;
    }
    case 1: {  // sea at sunset
        g.setColorAt(0, QColor(255, 150, 90).lighter(100 + variant % 30));
        // The two stops at 0.55 and 0.56 lie so close together that the gradient shows a sharp
        // horizon.
        g.setColorAt(0.55, QColor(250, 200, 120));
        g.setColorAt(0.56, QColor(40, 90, 150));
        g.setColorAt(1, QColor(10, 40, 90));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(255, 230, 150));
        p.drawEllipse(QPointF(w * (0.3 + 0.4 * rng.generateDouble()), h * 0.5), h / 8, h / 8);
        p.setBrush(QColor(255, 220, 160, 90));
        for (int i = 0; i < 8; ++i)
            p.drawRect(QRectF(w * 0.3 + rng.generateDouble() * w * 0.4, h * (0.6 + i * 0.05), w * 0.15, h * 0.01));
        break;
    }
    case 2: {  // night sky over a ridge
        g.setColorAt(0, QColor(10, 15, 40));
        g.setColorAt(1, QColor(40, 50, 100));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(255, 255, 230));
        // Stars are scattered over the upper 70 percent. The ridge is painted after them and hides
        // those that fall behind it.
        for (int i = 0; i < 60; ++i)
            p.drawEllipse(QPointF(rng.generateDouble() * w, rng.generateDouble() * h * 0.7), 0.6 + rng.generateDouble(),
                          0.6 + rng.generateDouble());
        p.drawEllipse(QPointF(w * 0.75, h * 0.2), h / 12, h / 12);
        QPainterPath ridge;
        ridge.moveTo(0, h);
        for (int x = 0; x <= 12; ++x)
            ridge.lineTo(w * x / 12, h * (0.7 + 0.15 * rng.generateDouble()));
        ridge.lineTo(w, h);
        p.setBrush(QColor(15, 20, 25));
        p.drawPath(ridge);
        break;
    }
    case 3: {  // city blocks with lit windows
        g.setColorAt(0, sky.lighter(110));
        g.setColorAt(1, sky.darker(140));
        p.fillRect(image.rect(), g);
        qreal x = 0;
        // Each block moves x on by at least 8 percent of the width plus 2, so the loop ends. The
        // last block may cross the right edge and is cut off there.
        while (x < w) {
            const qreal bw = w * (0.08 + 0.1 * rng.generateDouble());
            const qreal bh = h * (0.3 + 0.5 * rng.generateDouble());
            const int grey = 50 + rng.bounded(60);
            p.setBrush(QColor(grey, grey, grey + 15));
            p.drawRect(QRectF(x, h - bh, bw, bh));
            p.setBrush(QColor(255, 220, 120));
            // Windows sit on a grid of 9 by 10 pixels, and about one in three is lit.
            for (qreal wy = h - bh + 6; wy < h - 6; wy += 10)
                for (qreal wx = x + 4; wx < x + bw - 6; wx += 9)
                    if (rng.bounded(3) == 0)
                        p.drawRect(QRectF(wx, wy, 4, 5));
            x += bw + 2;
        }
        break;
    }
    default: {  // flowers in a meadow
        g.setColorAt(0, QColor(170, 210, 250));
        g.setColorAt(0.4, QColor(120, 190, 90));
        g.setColorAt(1, QColor(50, 120, 40));
        p.fillRect(image.rect(), g);
        const QColor petals[] = {QColor(240, 80, 90), QColor(250, 210, 60), QColor(230, 120, 220), QColor(255, 255, 255)};
        for (int i = 0; i < 24; ++i) {
            const QPointF c(rng.generateDouble() * w, h * (0.45 + 0.55 * rng.generateDouble()));
            const qreal r = h * (0.02 + 0.04 * rng.generateDouble());
            QRadialGradient petal(c, r);
            petal.setColorAt(0, QColor(250, 230, 120));
            // Shifting the index by the variant makes neighbouring variants begin with a different
            // petal colour.
            petal.setColorAt(0.3, petals[(i + variant) % 4]);
            petal.setColorAt(1, petals[(i + variant) % 4].darker(130));
            p.setBrush(petal);
            p.drawEllipse(c, r, r);
        }
    }
    }
    return image;
}

// Encoded pictures, made once per variant and reused for large libraries.
struct Pictures {
    QByteArray original;
    QByteArray thumb5005;
    QByteArray thumb5003;
};

// Draws and encodes a variant when it is first asked for and keeps the bytes, so a library of
// thousands of photos costs at most 60 drawings. The reference that get() returns points into the
// pool and is valid as long as the pool lives.
class PicturePool {
public:
    explicit PicturePool(int originalWidth) : width_(originalWidth) {}
    const Pictures& get(int variant)
    {
        // Variants wrap at 60, so 75 shares the pictures of 15.
        const int v = variant % kVariants;
        // An empty original marks a slot that has not been made yet.
        if (pool_[v].original.isEmpty()) {
            // The pictures are 4:3, so 800 wide gives 600 high. Both thumbnails, 256 by 192 and
            // 120 by 90, have the same ratio, which is why scaling may ignore it without
            // distortion.
            const int height = width_ * 3 / 4;
            const QImage big = scene(width_, height, v);
            pool_[v].original = encodeJpeg(big, 88);
            pool_[v].thumb5005 = encodeJpeg(big.scaled(256, 192, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 80);
            pool_[v].thumb5003 = encodeJpeg(big.scaled(120, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 75);
        }
        return pool_[v];
    }

private:
    static constexpr int kVariants = 60;
    int width_;
    Pictures pool_[kVariants];
};

// A movie file: a QuickTime type box, then data.
QByteArray movie(qint64 size, quint32 seed)
{
    // The length is passed because the literal contains zero bytes; it equals the 0x14 in the
    // box's own size field. The literal is split after \x14 since the "f" that follows would
    // otherwise be read as another hex digit.
    QByteArray bytes("\x00\x00\x00\x14" "ftypqt  \x00\x00\x02\x00" "qt  ", 20);
    QRandomGenerator rng(seed);
    // Rounded up to whole 32-bit words, of which just the bytes needed are appended. 307200 bytes
    // need 307180 after the box, or 76795 words. `size` must be at least the 20 bytes of the box.
    QList<quint32> words(qsizetype((size - bytes.size() + 3) / 4));
    rng.fillRange(words.data(), words.size());
    bytes.append(reinterpret_cast<const char*>(words.constData()), size - bytes.size());
    return bytes;
}

// ---- Files ------------------------------------------------------------------

class Files {
public:
    // Device paths given to write() are resolved below this folder.
    explicit Files(QString root) : root_(std::move(root)) {}

    void write(const QString& devicePath, const QByteArray& bytes, std::optional<qint64> mtimeSince1970 = {})
    {
        // The first error sticks and turns later writes into no-ops, so a caller can write a whole
        // batch and look at error() once.
        if (!error_.isEmpty())
            return;
        // No path comes back when the device path cannot be joined to the root, and that counts as
        // a write failure.
        const auto path = platform::path::safeJoinDevicePath(root_, devicePath);
        if (!path) {
            fail(devicePath);
            return;
        }
        const QString folder = platform::path::stringByDeletingLastPathComponent(*path);
        // Remembers the folders already made, which saves a mkpath() per file. It relies on nobody
        // removing them while this object is in use.
        if (!made_.contains(folder)) {
            if (!QDir().mkpath(folder)) {
                fail(devicePath);
                return;
            }
            made_.insert(folder);
        }
        const QByteArray file = QFile::encodeName(*path);
        // A plain descriptor is used so that the time can be set on the same open file below.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            fail(devicePath);
            return;
        }
        qint64 done = 0;
        // write() may take fewer bytes than offered, so it is repeated from where it stopped. On
        // an error the loop ends early, and the byte count shows that below.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        // The time is set after the last byte, as writing would move it again. Access and
        // modification time get the same value, and a failure to set them is not reported.
        if (done == bytes.size() && mtimeSince1970) {
            const timespec times[2] = {{*mtimeSince1970, 0}, {*mtimeSince1970, 0}};
            ::futimens(fd, times);
        }
        // close() stands first in the condition so that it runs in either case. Its own error
        // counts too, because some file systems report a failed write only then.
        if (::close(fd) != 0 || done != bytes.size())
            fail(devicePath);
    }

    // Empty when the path cannot be placed below the root.
    QString local(const QString& devicePath) const
    {
        return platform::path::safeJoinDevicePath(root_, devicePath).value_or(QString());
    }
    // Keeps the first message, which names the path where the trouble began.
    void fail(const QString& what)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("cannot write %1").arg(what);
    }
    const QString& error() const { return error_; }

private:
    QString root_;
    QString error_;
    QSet<QString> made_;
};

// ---- Library rows -----------------------------------------------------------

enum Thumbs { kNone = 0, k5005 = 1, k5003 = 2, kBoth = 3 };

// One asset, from which both the files on disk and the database rows are made. Its place in the
// list decides its primary key.
struct Row {
    QString directory;
    QString fileName;
    int kind = 0;          // 0 photo, 1 video
    int subtype = 0;       // 2: live photo
    // Without a value the database column becomes NULL, and the file gets a fixed time instead.
    std::optional<qint64> created;  // seconds since 1970
    int trashed = 0;
    // Bit flags from Thumbs: kBoth is 3 and so passes the tests for both k5005 and k5003.
    int thumbs = k5005;
    bool original = true;  // false: the file is gone from the device
    // The row is committed after the checkpoint and is therefore found in the -wal and not in the
    // main file.
    bool walOnly = false;
    // Picks the picture, and for a video also the seed and size of its data.
    int variant = 0;
    QString description;   // a caption (ZASSETDESCRIPTION)
    QString movieTwin;     // a live photo's movie next to it (no row)
};

qint64 at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toSecsSinceEpoch();
}

// Fifteen rows, each there for a special or plain case. Changes made through rows.last() belong to
// the row appended just before. Order counts: keys are given out in list order, with the walOnly
// rows moved to the end, and the album takes photos by key.
QList<Row> caseRows()
{
    const QString d100 = QStringLiteral("DCIM/100APPLE");
    const QString d101 = QStringLiteral("DCIM/101APPLE");
    auto row = [](const QString& dir, const char* name, int kind, std::optional<qint64> created, int thumbs, int variant) {
        Row r;
        r.directory = dir;
        r.fileName = QString::fromLatin1(name);
        r.kind = kind;
        r.created = created;
        r.thumbs = thumbs;
        r.variant = variant;
        return r;
    };
    QList<Row> rows;
    rows << row(d100, "IMG_0001.JPG", 0, at(2026, 5, 4, 10, 12), kBoth, 0);
    rows.last().description = QStringLiteral("Morning on the ridge");
    rows << row(d100, "IMG_0002.JPG", 0, at(2026, 5, 4, 10, 22), k5005, 1);
    // A live photo: one row for the still picture, and a movie beside it that has no row of its
    // own.
    rows << row(d100, "IMG_0003.HEIC", 0, at(2026, 5, 4, 11, 0), k5005, 2);
    rows.last().subtype = 2;
    rows.last().movieTwin = QStringLiteral("IMG_0003.MOV");
    rows << row(d100, "IMG_0004.MOV", 1, at(2026, 7, 19, 18, 40), k5005, 3);
    rows << row(d100, "IMG_0005.JPG", 0, at(2026, 7, 19, 19, 5), k5003, 4);
    rows << row(d100, "IMG_0006.JPG", 0, at(2026, 7, 19, 20, 15), kNone, 5);
    // The original is not written, but the row and its thumbnail are, as when a file has gone
    // missing.
    rows << row(d100, "IMG_0007.JPG", 0, at(2026, 7, 20, 8, 30), k5005, 6);
    rows.last().original = false;
    rows << row(d100, "IMG_0008.JPG", 0, std::nullopt, k5005, 7);
    rows << row(d100, "IMG_0009.JPG", 0, at(2026, 11, 2, 9, 5), k5005, 8);
    rows.last().trashed = 1;
    rows << row(d100, "IMG_0010.MOV", 1, at(2026, 11, 2, 9, 20), k5005, 9);
    rows.last().trashed = 1;
    rows << row(d100, "IMG_0011.JPG", 0, std::nullopt, k5005, 10);
    // Has the same file name as the first row but lies in another folder, so a file name alone
    // does not identify a photo.
    rows << row(d101, "IMG_0001.JPG", 0, at(2026, 11, 2, 12, 0), k5005, 11);
    rows.last().description = QStringLiteral("Harbour lights");
    rows << row(d101, "IMG_0102.MP4", 1, at(2026, 11, 2, 13, 30), k5005, 12);
    rows << row(d101, "IMG_0103.JPG", 0, at(2026, 12, 1, 16, 45), k5005, 13);
    rows.last().walOnly = true;
    rows << row(d101, "IMG_0104.MOV", 1, at(2026, 12, 1, 17, 0), k5005, 14);
    rows.last().walOnly = true;
    return rows;
}

// Ordinary photos after the cases: 1000 a folder from 102APPLE on, a few a
// day going back from late 2026 (at most about four years), every ninth a video.
Row fillerRow(int index, int count)
{
    // Five hours between photos, or less if that would stretch beyond four years. The limit takes
    // over above 7008 photos: with 10000 the step is 12614 seconds. The inner max() keeps a count
    // of 0 from dividing by zero.
    const qint64 step = std::min<qint64>(5 * 3600, 4 * 365 * 86400LL / std::max(count, 1));
    Row r;
    // Index 2345 lies in DCIM/104APPLE and is called IMG_1345: the thousands choose the folder,
    // the rest the name, so no two fillers share a path.
    r.directory = QStringLiteral("DCIM/%1APPLE").arg(102 + index / 1000);
    r.kind = index % 9 == 8 ? 1 : 0;
    r.fileName = QStringLiteral("IMG_%1.%2")
                     .arg(1000 + index % 1000, 4, 10, QLatin1Char('0'))
                     .arg(r.kind == 1 ? QStringLiteral("MOV") : QStringLiteral("JPG"));
    // The last term makes the times uneven but stays below half a step, so a higher index is still
    // older. With a step of 18000, index 1 lies 18733 seconds before the start. The max() keeps
    // the divisor from being 0.
    r.created = at(2026, 10, 30, 20, 0) - qint64(index) * step - (index * 733) % std::max<qint64>(step / 2, 1);
    r.thumbs = index % 11 == 5 ? kBoth : k5005;
    // Goes on after the variants 0 to 14 used by the special cases.
    r.variant = 15 + index;
    return r;
}

// Runs all statements in the text, separated by semicolons, and stops at the first that fails; the
// schema depends on that.
bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The device's layout (the tables and columns this system and the device's
// own triggers use), with the Core Data bookkeeping tables.
const char* const kSchema = R"sql(
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZKIND INTEGER, ZKINDSUBTYPE INTEGER,
  ZTRASHEDSTATE INTEGER, ZHIDDEN INTEGER, ZFAVORITE INTEGER, ZWIDTH INTEGER, ZHEIGHT INTEGER,
  ZADDITIONALATTRIBUTES INTEGER, ZEXTENDEDATTRIBUTES INTEGER, ZDATECREATED TIMESTAMP, ZMODIFICATIONDATE TIMESTAMP,
  ZTRASHEDDATE TIMESTAMP, ZDURATION FLOAT, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, ZUNIFORMTYPEIDENTIFIER VARCHAR,
  ZUUID VARCHAR);
CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZASSET INTEGER,
  ZORIGINALFILESIZE INTEGER, ZORIGINALWIDTH INTEGER, ZORIGINALHEIGHT INTEGER, ZORIGINALFILENAME VARCHAR,
  ZTIMEZONENAME VARCHAR, ZTIMEZONEOFFSET INTEGER);
CREATE TABLE ZEXTENDEDATTRIBUTES (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZASSET INTEGER,
  ZCAMERAMAKE VARCHAR, ZCAMERAMODEL VARCHAR, ZLATITUDE FLOAT, ZLONGITUDE FLOAT);
CREATE TABLE ZASSETDESCRIPTION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZASSETATTRIBUTES INTEGER,
  ZLONGDESCRIPTION VARCHAR);
CREATE TABLE ZINTERNALRESOURCE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZASSET INTEGER,
  ZRESOURCETYPE INTEGER, ZDATALENGTH INTEGER);
CREATE TABLE ZGENERICALBUM (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZKIND INTEGER, ZKEYASSET INTEGER,
  ZCACHEDCOUNT INTEGER, ZTITLE VARCHAR, ZUUID VARCHAR);
CREATE TABLE Z_30ASSETS (Z_30ALBUMS INTEGER, Z_3ASSETS INTEGER, Z_FOK_3ASSETS INTEGER,
  PRIMARY KEY (Z_30ALBUMS, Z_3ASSETS));
CREATE INDEX ZASSET_ZADDITIONALATTRIBUTES_INDEX ON ZASSET (ZADDITIONALATTRIBUTES);
CREATE INDEX ZASSET_ZDATECREATED_INDEX ON ZASSET (ZDATECREATED);
CREATE INDEX ZADDITIONALASSETATTRIBUTES_ZASSET_INDEX ON ZADDITIONALASSETATTRIBUTES (ZASSET);
CREATE INDEX ZEXTENDEDATTRIBUTES_ZASSET_INDEX ON ZEXTENDEDATTRIBUTES (ZASSET);
CREATE INDEX ZASSETDESCRIPTION_ZASSETATTRIBUTES_INDEX ON ZASSETDESCRIPTION (ZASSETATTRIBUTES);
CREATE INDEX ZINTERNALRESOURCE_ZASSET_INDEX ON ZINTERNALRESOURCE (ZASSET);
CREATE INDEX Z_30ASSETS_Z_3ASSETS_INDEX ON Z_30ASSETS (Z_3ASSETS);
CREATE TRIGGER ZT_ZASSET_DELETE_AFFECTED AFTER DELETE ON ZASSET FOR EACH ROW
BEGIN
  SELECT NSCoreDataDATriggerUpdatedAffectedObjectValue('ZGENERICALBUM', 30, 0, 'ZCACHEDCOUNT', OLD.Z_PK);
END;
INSERT INTO Z_PRIMARYKEY VALUES (3, 'Asset', 0, 0), (1, 'AdditionalAssetAttributes', 0, 0),
  (12, 'ExtendedAttributes', 0, 0), (5, 'AssetDescription', 0, 0), (18, 'InternalResource', 0, 0),
  (30, 'GenericAlbum', 0, 0);
)sql";

// Owns the connection and one prepared INSERT per table. Call open(), then prepare(), then add()
// and member(). Transactions are left to the caller, who starts and commits them through db().
class LibraryWriter {
public:
    bool open(const QString& path)
    {
        // SQLite usually hands out a handle even when opening fails, so db_ may be set after a
        // false result; the destructor closes it.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return false;
        // Automatic checkpoints are switched off because SQLite would otherwise move a grown log
        // into the main file by itself, and the caller decides what stays in the log. Waiting for
        // the disk is turned off for speed. The schema's delete trigger calls a function that
        // plain SQLite lacks; the inserts made here do not fire it.
        return exec(db_, "PRAGMA journal_mode = WAL") && exec(db_, "PRAGMA wal_autocheckpoint = 0") &&
               exec(db_, "PRAGMA synchronous = OFF") && exec(db_, kSchema);
    }
    ~LibraryWriter()
    {
        // Statements go before the connection, because sqlite3_close() refuses to close while any
        // are left. Finalizing a null pointer does nothing, so a prepare() that stopped halfway is
        // handled as well.
        for (sqlite3_stmt* st : {asset_, attributes_, extended_, description_, resource_, member_})
            sqlite3_finalize(st);
        if (db_)
            sqlite3_close(db_);
    }
    bool prepare()
    {
        // ?1 serves as the asset's key and as its links to the attribute tables, so one number
        // joins a photo's rows across tables. The fixed entity numbers (3, 1, 12, 5, 18) must
        // agree with those the schema puts into Z_PRIMARYKEY.
        return prep(&asset_,
                    "INSERT INTO ZASSET (Z_PK, Z_ENT, Z_OPT, ZKIND, ZKINDSUBTYPE, ZTRASHEDSTATE, ZHIDDEN, ZFAVORITE, ZWIDTH, "
                    "ZHEIGHT, ZADDITIONALATTRIBUTES, ZEXTENDEDATTRIBUTES, ZDATECREATED, ZMODIFICATIONDATE, ZTRASHEDDATE, "
                    "ZDURATION, ZDIRECTORY, ZFILENAME, ZUNIFORMTYPEIDENTIFIER, ZUUID) "
                    "VALUES (?1, 3, 1, ?2, ?3, ?4, 0, 0, ?5, ?6, ?1, ?1, ?7, ?7, ?8, ?9, ?10, ?11, ?12, ?13)") &&
               prep(&attributes_,
                    "INSERT INTO ZADDITIONALASSETATTRIBUTES (Z_PK, Z_ENT, Z_OPT, ZASSET, ZORIGINALFILESIZE, "
                    "ZORIGINALWIDTH, ZORIGINALHEIGHT, ZORIGINALFILENAME, ZTIMEZONENAME, ZTIMEZONEOFFSET) "
                    "VALUES (?1, 1, 1, ?1, ?2, ?3, ?4, ?5, 'GMT', 0)") &&
               prep(&extended_,
                    "INSERT INTO ZEXTENDEDATTRIBUTES (Z_PK, Z_ENT, Z_OPT, ZASSET, ZCAMERAMAKE, ZCAMERAMODEL, ZLATITUDE, "
                    "ZLONGITUDE) VALUES (?1, 12, 1, ?1, 'Demo', 'Demo Camera', 46.5, 7.9)") &&
               prep(&description_,
                    "INSERT INTO ZASSETDESCRIPTION (Z_PK, Z_ENT, Z_OPT, ZASSETATTRIBUTES, ZLONGDESCRIPTION) "
                    "VALUES (?1, 5, 1, ?1, ?2)") &&
               prep(&resource_,
                    "INSERT INTO ZINTERNALRESOURCE (Z_ENT, Z_OPT, ZASSET, ZRESOURCETYPE, ZDATALENGTH) "
                    "VALUES (18, 1, ?1, ?2, ?3)") &&
               prep(&member_, "INSERT INTO Z_30ASSETS (Z_30ALBUMS, Z_3ASSETS, Z_FOK_3ASSETS) VALUES (?1, ?2, ?3)");
    }

    // Writes one asset to all its tables and stops at the first failure. `size` is given by the
    // caller, because a row may describe a file that is not on disk.
    bool add(qint64 pk, const Row& row, qint64 size)
    {
        const bool video = row.kind == 1;
        // A statement that has been stepped must be reset before it takes new values.
        sqlite3_reset(asset_);
        sqlite3_bind_int64(asset_, 1, pk);
        sqlite3_bind_int(asset_, 2, row.kind);
        sqlite3_bind_int(asset_, 3, row.subtype);
        sqlite3_bind_int(asset_, 4, row.trashed);
        sqlite3_bind_int(asset_, 5, video ? 1920 : 640);
        sqlite3_bind_int(asset_, 6, video ? 1080 : 480);
        // Bindings survive a reset, so a missing date has to be bound as NULL; otherwise the row
        // would inherit the date of the one before it.
        if (row.created)
            sqlite3_bind_double(asset_, 7, double(*row.created - kSecondsFrom1970To2001));
        else
            sqlite3_bind_null(asset_, 7);
        // Bound in both branches for the same reason as the creation date.
        if (row.trashed)
            sqlite3_bind_double(asset_, 8, double(at(2026, 12, 10, 9, 0) - kSecondsFrom1970To2001));
        else
            sqlite3_bind_null(asset_, 8);
        sqlite3_bind_double(asset_, 9, video ? 12.5 : 0.0);
        bindText(asset_, 10, row.directory);
        bindText(asset_, 11, row.fileName);
        bindText(asset_, 12, video ? QStringLiteral("com.apple.quicktime-movie")
                               : row.fileName.endsWith(QLatin1String(".HEIC")) ? QStringLiteral("public.heic")
                                                                               : QStringLiteral("public.jpeg"));
        // Derived from the key, once in hex and once in decimal, so it is unique and repeatable:
        // key 17 gives 00000011-DEMO-4000-8000-000000000017.
        bindText(asset_, 13, QStringLiteral("%1-DEMO-4000-8000-%2").arg(pk, 8, 16, QLatin1Char('0')).arg(pk, 12, 10, QLatin1Char('0')));
        if (!done(asset_))
            return false;

        sqlite3_reset(attributes_);
        sqlite3_bind_int64(attributes_, 1, pk);
        sqlite3_bind_int64(attributes_, 2, size);
        sqlite3_bind_int(attributes_, 3, video ? 1920 : 640);
        sqlite3_bind_int(attributes_, 4, video ? 1080 : 480);
        bindText(attributes_, 5, row.fileName);
        if (!done(attributes_))
            return false;
        sqlite3_reset(extended_);
        sqlite3_bind_int64(extended_, 1, pk);
        if (!done(extended_))
            return false;
        // Rows without a caption get no description row. The description points to the additional
        // attributes and not to the asset, but both have the same key.
        if (!row.description.isEmpty()) {
            sqlite3_reset(description_);
            sqlite3_bind_int64(description_, 1, pk);
            bindText(description_, 2, row.description);
            if (!done(description_))
                return false;
        }
        // Two resources per asset, the second listed at a twentieth of the size. As there are two,
        // they cannot share the asset's key, so Z_PK is left out of the INSERT and SQLite assigns
        // it.
        for (int type : {0, 5}) {
            sqlite3_reset(resource_);
            sqlite3_bind_int64(resource_, 1, pk);
            sqlite3_bind_int(resource_, 2, type);
            sqlite3_bind_int64(resource_, 3, type == 0 ? size : size / 20);
            if (!done(resource_))
                return false;
        }
        return true;
    }

    // Puts an asset into an album. The pair must be new, since it is the table's primary key.
    bool member(qint64 album, qint64 asset, int order)
    {
        sqlite3_reset(member_);
        sqlite3_bind_int64(member_, 1, album);
        sqlite3_bind_int64(member_, 2, asset);
        sqlite3_bind_int(member_, 3, order);
        return done(member_);
    }

    sqlite3* db() const { return db_; }

private:
    bool prep(sqlite3_stmt** st, const char* sql) { return sqlite3_prepare_v2(db_, sql, -1, st, nullptr) == SQLITE_OK; }
    static void bindText(sqlite3_stmt* st, int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text. It has to, because the byte array is gone
        // when this function returns and the statement is stepped later.
        sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // An INSERT has finished only on SQLITE_DONE; a broken constraint or a full disk gives another
    // code.
    static bool done(sqlite3_stmt* st) { return sqlite3_step(st) == SQLITE_DONE; }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* asset_ = nullptr;
    sqlite3_stmt* attributes_ = nullptr;
    sqlite3_stmt* extended_ = nullptr;
    sqlite3_stmt* description_ = nullptr;
    sqlite3_stmt* resource_ = nullptr;
    sqlite3_stmt* member_ = nullptr;
};

// Also the key under which write() stores a file's size and looks it up again for the row.
QString devicePathOf(const Row& row)
{
    return QLatin1Char('/') + row.directory + QLatin1Char('/') + row.fileName;
}

}  // namespace

int caseCount()
{
    return int(caseRows().size());
}

bool write(const QString& afcRoot, int photoCount, QString* error)
{
    auto failWith = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Tested before anything is removed, so a bad count leaves an existing library untouched.
    if (photoCount < 0 || photoCount > kMaxPhotoCount)
        return failWith(QStringLiteral("the photo count must lie between 0 and %1").arg(kMaxPhotoCount));

    const QList<Row> cases = caseRows();
    QList<Row> rows;
    QList<Row> walRows;
    // Splits the cases by where their rows shall end up. Both lists keep their order.
    for (const Row& r : cases)
        (r.walOnly ? walRows : rows).append(r);
    // The count includes the special cases: 100 gives 85 fillers, while 10 gives none and still
    // writes all fifteen cases.
    const int fillers = std::max(0, photoCount - int(cases.size()));
    for (int i = 0; i < fillers; ++i)
        rows.append(fillerRow(i, fillers));

    // An older library goes first, so that no file of it is left without a row.
    for (const char* part : {"/DCIM", "/PhotoData/Thumbnails", "/PhotoData/CPL"})
        if (!platform::path::removeTreeConfined(afcRoot, afcRoot + QLatin1String(part)))
            return failWith(QStringLiteral("cannot remove %1%2").arg(afcRoot, QLatin1String(part)));

    Files files(afcRoot);
    // Large libraries get smaller originals so that they are made in seconds.
    PicturePool pictures(photoCount > 2000 ? 320 : 800);
    const QString thumbRoot = QStringLiteral("/PhotoData/Thumbnails/V2/");
    // Filled while files are written and read when rows are added, which is why the files have to
    // come first.
    QHash<QString, qint64> sizes;
    auto writeFiles = [&](const Row& row) {
        const QString path = devicePathOf(row);
        const Pictures& pic = pictures.get(row.variant);
        // Files without a date get a fixed time, so that they do not carry the moment of the run.
        const std::optional<qint64> mtime = row.created ? row.created : std::optional<qint64>(at(2026, 12, 5, 12, 0));
        QByteArray original;
        // In small libraries the size grows by 4096 bytes per variant, so movies differ in size:
        // variant 3 has 626688 bytes. Large libraries use 24 KiB each to stay small.
        if (row.kind == 1)
            original = movie(photoCount > 2000 ? 24 * 1024 : 600 * 1024 + row.variant * 4096, quint32(row.variant));
        else
            original = pic.original;
        // Recorded even when the original is not written, so the row of a missing file still
        // states a size.
        sizes.insert(path, original.size());
        if (row.original)
            files.write(path, original, mtime);
        // The seed is moved by 1000 to differ from the row's own variant. No size is recorded, as
        // this movie gets no row.
        if (!row.movieTwin.isEmpty())
            files.write(QLatin1Char('/') + row.directory + QLatin1Char('/') + row.movieTwin,
                        movie(300 * 1024, quint32(row.variant + 1000)), mtime);
        // Thumbnails lie in a folder named after the photo's file, for example
        // V2/DCIM/100APPLE/IMG_0001.JPG/5005.JPG, so photos of the same name in different folders
        // do not collide.
        if (row.thumbs & k5005)
            files.write(thumbRoot + row.directory + QLatin1Char('/') + row.fileName + QStringLiteral("/5005.JPG"),
                        pic.thumb5005, mtime);
        if (row.thumbs & k5003)
            files.write(thumbRoot + row.directory + QLatin1Char('/') + row.fileName + QStringLiteral("/5003.JPG"),
                        pic.thumb5003, mtime);
    };
    for (const Row& r : rows)
        writeFiles(r);
    for (const Row& r : walRows)
        writeFiles(r);

    // Thumbnail configuration, the old ".ithmb" thumbnail stores, a file whose
    // name only contains "ithmb", and cloud derivatives.
    files.write(QStringLiteral("/PhotoData/Thumbnails/thumbnailConfiguration"),
                platform::plist::toData(QVariantMap{{QStringLiteral("PLThumbnailManagerThumbnailFormatKey"), 5005}},
                                        platform::plist::Format::Xml));
    // mid(20) cuts off the movie's type box and leaves plain random bytes, 65516 of them here.
    files.write(QStringLiteral("/PhotoData/Thumbnails/3303.ithmb"), movie(64 * 1024, 3303).mid(20));
    files.write(QStringLiteral("/PhotoData/Thumbnails/4031.ithmb"), movie(32 * 1024, 4031).mid(20));
    files.write(QStringLiteral("/PhotoData/Thumbnails/ithmb-index.plist"),
                platform::plist::toData(QVariantMap{{QStringLiteral("Version"), 2}}, platform::plist::Format::Xml));
    files.write(QStringLiteral("/PhotoData/CPL/derivatives/0A/0A1F3C.jpg"), pictures.get(3).thumb5005);
    files.write(QStringLiteral("/PhotoData/CPL/derivatives/7E/7E22B9.jpg"), pictures.get(4).thumb5005);
    // One look covers all the writes above, since the first error is kept.
    if (!files.error().isEmpty())
        return failWith(files.error());

    // The database: the older rows in the main file, the newest only in the
    // -wal, left un-checkpointed as a device leaves it while it runs.
    const QString db = files.local(QStringLiteral("/PhotoData/Photos.sqlite"));
    // The side files have to go together with the database, because SQLite could otherwise take a
    // leftover log or journal as belonging to the new file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(db + QLatin1String(suffix));
    {
        // The block ends the writer's life, and so closes the connection, before the -wal is
        // looked for below.
        LibraryWriter writer;
        if (!writer.open(db) || !writer.prepare())
            return failWith(QStringLiteral("cannot create %1").arg(db));
        // Shared by both addAll() calls, so the rows for the log continue the numbering of the
        // main rows.
        qint64 pk = 0;
        // Adds a list in one transaction, which is much faster than one per row and keeps the list
        // together in the log.
        auto addAll = [&](const QList<Row>& list, bool withAlbum) {
            if (!exec(writer.db(), "BEGIN"))
                return false;
            int order = 0;
            for (const Row& r : list) {
                ++pk;
                if (!writer.add(pk, r, sizes.value(devicePathOf(r))))
                    return false;
                // The album takes photos but no videos: those with keys up to 3, then those whose
                // key is a multiple of 7. `order` is raised only when the tests before it hold, so
                // the positions have no gaps.
                if (withAlbum && r.kind == 0 && (pk <= 3 || pk % 7 == 0) && !writer.member(1, pk, ++order))
                    return false;
            }
            if (withAlbum && !exec(writer.db(), "INSERT INTO ZGENERICALBUM (Z_PK, Z_ENT, Z_OPT, ZKIND, ZKEYASSET, "
                                                "ZCACHEDCOUNT, ZTITLE, ZUUID) VALUES (1, 30, 1, 2, 2, 0, 'Summer Trip', "
                                                "'6E1D2A90-DEMO-ALBUM')"))
                return false;
            // Core Data takes the next free key from Z_MAX, so it is updated in the same
            // transaction as the rows it counts.
            return exec(writer.db(), "UPDATE Z_PRIMARYKEY SET Z_MAX = (SELECT max(Z_PK) FROM ZASSET) WHERE Z_ENT = 3") &&
                   exec(writer.db(), "COMMIT");
        };
        if (!addAll(rows, true))
            return failWith(QStringLiteral("cannot fill %1: %2").arg(db, QString::fromUtf8(sqlite3_errmsg(writer.db()))));
        // The checkpoint moves the older rows into the main file and empties the log, so what is
        // added afterwards is all the log contains. In the opposite order the walOnly rows would
        // end up in the main file as well.
        if (!exec(writer.db(), "PRAGMA wal_checkpoint(TRUNCATE)") || !addAll(walRows, false))
            return failWith(QStringLiteral("cannot fill %1").arg(db));
        // The newest rows stay in the -wal, with its -shm, as on a running device.
        sqlite3_db_config(writer.db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    // SQLite normally merges and deletes the log when the last connection closes. This makes sure
    // it did not, because the walOnly cases would otherwise test nothing.
    if (!QFileInfo::exists(db + QStringLiteral("-wal")))
        return failWith(QStringLiteral("the -wal of %1 was not kept").arg(db));
    return true;
}

// ---- Consistency ------------------------------------------------------------

bool walHasCommittedFrames(const QString& walPath)
{
    // Reads the log the way SQLite does on recovery: a checked header, then frame after frame
    // until one commits or one no longer fits. It gives false for a missing, damaged or
    // uncommitted log.
    QFile file(walPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(32);
    if (header.size() != 32)
        return false;
    auto be32 = [](const char* p) {
        return quint32(quint8(p[0])) << 24 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 8 | quint32(quint8(p[3]));
    };
    const quint32 magic = be32(header.constData());
    // The two accepted values differ in the lowest bit, which tells in which byte order the
    // checksums read their words.
    if (magic != 0x377f0682 && magic != 0x377f0683)
        return false;
    const bool bigEndianSums = magic & 1;
    const quint32 pageSize = be32(header.constData() + 8);
    // A power of two has no bit in common with the number below it: 4096 & 4095 is 0.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)))
        return false;
    quint32 s0 = 0;
    quint32 s1 = 0;
    // A running checksum over pairs of 32-bit words, wrapping at 2^32. s0 and s1 are not reset
    // between calls, so each frame's sum depends on the header and all frames before it.
    auto sum = [&](const char* data, qsizetype size) {
        for (qsizetype i = 0; i + 8 <= size; i += 8) {
            quint32 a = be32(data + i);
            quint32 b = be32(data + i + 4);
            // be32() reads big-endian, so the words are swapped when the log sums them as
            // little-endian. The stored checksums are big-endian in both cases and are compared
            // unswapped.
            if (!bigEndianSums) {
                a = qbswap(a);
                b = qbswap(b);
            }
            s0 += a + s1;
            s1 += b + s0;
        }
    };
    // The sum covers the first 24 bytes of the header; the last 8 hold the expected result.
    sum(header.constData(), 24);
    if (s0 != be32(header.constData() + 24) || s1 != be32(header.constData() + 28))
        return false;
    // Each valid frame repeats these two values. When SQLite starts the log over it changes them,
    // so older frames left further back in the file no longer match.
    const quint32 salt1 = be32(header.constData() + 16);
    const quint32 salt2 = be32(header.constData() + 20);
    for (;;) {
        const QByteArray frame = file.read(24 + qint64(pageSize));
        // The end of the file or a frame cut short: no commit was found up to here.
        if (frame.size() != 24 + qsizetype(pageSize))
            return false;
        if (be32(frame.constData() + 8) != salt1 || be32(frame.constData() + 12) != salt2)
            return false;
        // Only the first 8 bytes of the frame header and the page itself are summed; the salts and
        // the checksum between them are left out.
        sum(frame.constData(), 8);
        sum(frame.constData() + 24, pageSize);
        if (s0 != be32(frame.constData() + 16) || s1 != be32(frame.constData() + 20))
            return false;
        // This field holds the database size in pages on the last frame of a transaction and 0 on
        // the others.
        if (be32(frame.constData() + 4) != 0)
            return true;  // a commit frame
    }
}

bool ConsistencyReport::isConsistent() const
{
    // A new kind of problem in the report has to be added here and in describe(), or it will pass
    // unnoticed.
    return !libraryMissing && !unreadable && !staleWal && rowsWithoutFile.isEmpty() && unusableRows.isEmpty() &&
           filesWithoutRow.isEmpty();
}

QString ConsistencyReport::describe() const
{
    // Collects every problem found, so one text can name several; "consistent" appears just when
    // there are none.
    QStringList parts;
    if (libraryMissing)
        parts << QStringLiteral("no photo library");
    if (unreadable)
        parts << QStringLiteral("library unreadable");
    if (staleWal)
        parts << QStringLiteral("stale -wal older than the main file");
    if (!rowsWithoutFile.isEmpty())
        parts << QStringLiteral("rows without file: ") + rowsWithoutFile.join(QStringLiteral(", "));
    if (!unusableRows.isEmpty())
        parts << QStringLiteral("rows with unusable paths: ") + unusableRows.join(QStringLiteral(", "));
    if (!filesWithoutRow.isEmpty())
        parts << QStringLiteral("files without row: ") + filesWithoutRow.join(QStringLiteral(", "));
    return parts.isEmpty() ? QStringLiteral("consistent") : parts.join(QStringLiteral("; "));
}

// `expectedMissing` holds device paths with a leading slash, such as
// "/DCIM/100APPLE/IMG_0007.JPG". The root is given without a trailing slash, because device paths
// are cut out of local ones by its length.
ConsistencyReport checkConsistency(const QString& afcRoot, const QStringList& expectedMissing)
{
    ConsistencyReport report;
    const QString db = platform::path::safeJoinDevicePath(afcRoot, QStringLiteral("/PhotoData/Photos.sqlite")).value_or(QString());
    const QFileInfo main(db);
    // Without a database there is nothing to compare, so the lists stay empty.
    if (db.isEmpty() || !main.isFile()) {
        report.libraryMissing = true;
        return report;
    }
    const QFileInfo wal(db + QStringLiteral("-wal"));
    // A main file newer than a log that still has committed frames suggests that the two do not
    // belong together, and reading would lay old pages over newer ones. An empty or uncommitted
    // log does no harm and is not reported. The check goes on either way.
    if (wal.isFile() && wal.size() > 0 && main.lastModified() > wal.lastModified() &&
        walHasCommittedFrames(wal.filePath()))
        report.staleWal = true;

    // Read a copy (with its -wal) so that the device's files stay as they are.
    QTemporaryDir scratch;
    // The folder and the copies in it are deleted when this function returns. `library` is
    // declared later and is therefore destroyed first.
    const QString copy = scratch.filePath(QStringLiteral("Photos.sqlite"));
    // The copied log has to be named after the copied database, or SQLite would not find it; the
    // newest rows would then be missing and their files reported as having no row.
    if (!scratch.isValid() || !QFile::copy(db, copy) ||
        (wal.isFile() && !QFile::copy(wal.filePath(), copy + QStringLiteral("-wal")))) {
        report.unreadable = true;
        return report;
    }
    {
        // The block closes this connection before the library is opened on the same copy.
        QNSqliteDatabase check;
        auto st = check.open(copy, QNSqliteDatabase::Mode::ReadOnly) ? check.prepare(QStringLiteral("PRAGMA quick_check"))
                                                                     : QNSqliteDatabase::Statement();
        // A sound database answers with the single row "ok"; otherwise the first row describes
        // damage.
        if (!st.step() || st.text(0) != QLatin1String("ok"))
            report.unreadable = true;
    }
    QNPhotoLibrary library;
    std::optional<QList<QNPhotoLibrary::Asset>> assets;
    if (!report.unreadable && library.openForReading(copy))
        assets = library.assets();
    // Empty after a failed quick check, a failed open and a failed read alike, so all three end
    // here.
    if (!assets) {
        report.unreadable = true;
        return report;
    }
    // Collects the paths that rows account for; the second pass looks for files outside this set.
    QSet<QString> named;
    for (const auto& asset : *assets) {
        const auto path = QNPhotoLibrary::deviceFilePath(asset.directory, asset.fileName);
        // No path can be formed from this row's folder and name, so it is reported by its key.
        if (!path) {
            report.unusableRows << QString::number(asset.primaryKey);
            continue;
        }
        // Added before the file is looked for, so a row counts as known whether or not its file is
        // there.
        named.insert(*path);
        // A live photo's movie lies beside it with the same base name.
        if (asset.kind == 0)
            named.insert(platform::path::stringByDeletingPathExtension(*path) + QStringLiteral(".MOV"));
        // A file that is missing on purpose is left out of the report, but one that is listed and
        // present raises no complaint either.
        const auto local = platform::path::safeJoinDevicePath(afcRoot, *path);
        if ((!local || !QFileInfo(*local).isFile()) && !expectedMissing.contains(*path))
            report.rowsWithoutFile << *path;
    }
    const QString dcim = afcRoot + QStringLiteral("/DCIM");
    // Hidden and system files are included, so that a stray dot file also shows up as a file
    // without a row.
    QDirIterator it(dcim, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString local = it.next();
        // Cutting off the root leaves the form used in `named`, for example
        // "/DCIM/100APPLE/IMG_0001.JPG".
        const QString device = local.mid(afcRoot.size());
        if (!named.contains(device))
            report.filesWithoutRow << device;
    }
    // Directory iteration has no fixed order, so sorting keeps reports comparable between runs.
    report.rowsWithoutFile.sort();
    report.filesWithoutRow.sort();
    return report;
}

}  // namespace QNDemoPhotoLibrary
