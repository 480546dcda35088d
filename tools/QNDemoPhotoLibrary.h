#pragma once

#include <QString>
#include <QStringList>

// The photo library of a simulated device: "/PhotoData/Photos.sqlite" with its
// -wal and -shm (the newest rows only in the -wal), a Core Data style trigger
// that calls a function only the device has, the originals below /DCIM, their
// thumbnails, the thumbnail configuration, ".ithmb" files and
// "/PhotoData/CPL/derivatives"; and a consistency check of such a library.
namespace QNDemoPhotoLibrary {

// The fixed cases every generated library holds (device paths).
namespace Case {
inline const QString kPhoto = QStringLiteral("/DCIM/100APPLE/IMG_0001.JPG");        // 5005 and 5003 thumbnails
inline const QString kLivePhoto = QStringLiteral("/DCIM/100APPLE/IMG_0003.HEIC");   // with IMG_0003.MOV
inline const QString kLivePhotoMovie = QStringLiteral("/DCIM/100APPLE/IMG_0003.MOV");  // no row of its own
inline const QString kVideo = QStringLiteral("/DCIM/100APPLE/IMG_0004.MOV");
inline const QString kOnly5003 = QStringLiteral("/DCIM/100APPLE/IMG_0005.JPG");
inline const QString kNoThumbnail = QStringLiteral("/DCIM/100APPLE/IMG_0006.JPG");
inline const QString kOriginalGone = QStringLiteral("/DCIM/100APPLE/IMG_0007.JPG");  // thumbnail only
inline const QString kUndated = QStringLiteral("/DCIM/100APPLE/IMG_0008.JPG");
inline const QString kUndated2 = QStringLiteral("/DCIM/100APPLE/IMG_0011.JPG");
inline const QString kTrashed = QStringLiteral("/DCIM/100APPLE/IMG_0009.JPG");
inline const QString kTrashedVideo = QStringLiteral("/DCIM/100APPLE/IMG_0010.MOV");
inline const QString kSameName = QStringLiteral("/DCIM/101APPLE/IMG_0001.JPG");     // as kPhoto, other folder
inline const QString kVideo101 = QStringLiteral("/DCIM/101APPLE/IMG_0102.MP4");
inline const QString kWalOnlyPhoto = QStringLiteral("/DCIM/101APPLE/IMG_0103.JPG");  // row only in the -wal
inline const QString kWalOnlyVideo = QStringLiteral("/DCIM/101APPLE/IMG_0104.MOV");  // row only in the -wal
// The name of the function the library's trigger calls.
inline const QString kTriggerFunction = QStringLiteral("NSCoreDataDATriggerUpdatedAffectedObjectValue");
}  // namespace Case

// Number of assets (rows) of the fixed cases.
int caseCount();
constexpr int kDefaultPhotoCount = 40;
constexpr int kMaxPhotoCount = 50000;

// Writes the library below `afcRoot` (the device's media root), replacing an
// older one (its /DCIM, /PhotoData/Thumbnails and /PhotoData/CPL go first). `photoCount` rows in all (at least caseCount(), at most
// kMaxPhotoCount): the cases, then ordinary photos and some videos spread over
// more folders and dates. False with `error` set on a write failure.
bool write(const QString& afcRoot, int photoCount, QString* error);

struct ConsistencyReport {
    bool libraryMissing = false;      // no Photos.sqlite
    bool unreadable = false;          // not a database, or its integrity check fails
    bool staleWal = false;            // a -wal with frames, older than the main file
    QStringList rowsWithoutFile;      // device paths of rows whose original is gone
    QStringList unusableRows;         // Z_PK of rows whose path is unusable
    QStringList filesWithoutRow;      // device paths below /DCIM no row names
    bool isConsistent() const;
    QString describe() const;
};

// Checks the library of the device whose media root is `afcRoot`: every row
// names an original that exists, every original below /DCIM has a row (a live
// photo's movie counts with its photo), and no -wal would replay over a newer
// main file. Rows in `expectedMissing` (device paths, e.g. Case::kOriginalGone
// of a generated library) are not reported. Reads copies: the device's files
// are left as they are.
ConsistencyReport checkConsistency(const QString& afcRoot, const QStringList& expectedMissing = {});

// True when the -wal at `walPath` holds at least one committed frame that
// SQLite would replay (salts and checksums valid).
bool walHasCommittedFrames(const QString& walPath);

}  // namespace QNDemoPhotoLibrary
