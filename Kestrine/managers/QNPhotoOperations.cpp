/*
 * Exports and deletes single photos of a device, and afterwards sends it a photo database without
 * the deleted ones. An export tries the local copy, then the device's file, then the thumbnail. A
 * deletion checks device paths against fixed folders before it asks for their removal. The
 * database step takes the list of deleted photos, works inside a device sync, and uploads only
 * after the local database was edited and folded into one file. Failures are reported through
 * return values and the log.
 */
#include "Kestrine/managers/QNPhotoOperations.h"

#include "Kestrine/interfaces/QNBackupCleaner.h"
#include "Kestrine/interfaces/QNPelmaraDelegate.h"
#include "Kestrine/scan/QNExportFolder.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/data/Path.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace P = platform::path;

namespace {

Q_LOGGING_CATEGORY(lcPhotos, "kestrine.managers.photos")

const QString kDcim = QStringLiteral("/DCIM/");
// The trailing slash matters to cleanBelow(): without it a sibling such as
// /PhotoData/ThumbnailsOld/x would match the prefix too.
const QString kThumbnails = QStringLiteral("/PhotoData/Thumbnails/");
// SQLite finds the -shm and -wal by the main file's name plus suffix, so the three names must stay
// in step.
const QString kDatabase = QStringLiteral("/PhotoData/Photos.sqlite");
const QString kDatabaseShm = QStringLiteral("/PhotoData/Photos.sqlite-shm");
const QString kDatabaseWal = QStringLiteral("/PhotoData/Photos.sqlite-wal");
const QString kDerivatives = QStringLiteral("/PhotoData/CPL/derivatives");

// Absolute, below `prefix`, without empty, "." or ".." components.
bool cleanBelow(const QString& path, const QString& prefix) {
    // The length test refuses the folder itself. A NUL is refused because a C string made from the
    // path would end there and name something else.
    if (!path.startsWith(prefix) || path.size() <= prefix.size() || path.contains(QChar(0)))
        return false;
    // "/r" is only a root to join to: "/DCIM/100/a.jpg" is tested as "DCIM/100/a.jpg", and just
    // the success of the join counts, not its result.
    return P::safeJoin(QStringLiteral("/r"), path.mid(1)).has_value();
}

// Copies a local file into a new file of our own (the writer's temporary
// name), in the kernel where it can.
bool copyLocalFile(const QString& from, const QString& to) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    // A directory can be opened read-only too, so the type is checked on the open descriptor.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL makes the open fail if the name is taken, so an existing file is never overwritten.
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    bool kernel = true;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = -1;
        if (kernel) {
            // Null offsets make the call use and advance the descriptors' own positions. The loop
            // asks for at most 1 GiB a time, and the read/write fallback can go on from wherever
            // the kernel copy stopped.
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            // These errors mean that the kernel can't copy between these two files, for instance
            // across file systems; others count as real failures.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            n = ::read(in, buffer, sizeof buffer);
            // write() may take less than it was given: if 40000 of 65536 bytes are written, the
            // next round writes the other 25536 from buffer + 40000.
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out, buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    // Passes the failed write on to the error check below, as if the read had
                    // failed.
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
    }
    // close() can report a write error that came late, so its result counts. It stands before `&&
    // ok` so that it runs even after a failed copy.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    return ok;
}

// An item's local path may also lie outside the scratch folder; such a file is left alone.
void removeScratch(const QString& localPath) {
    if (!localPath.isEmpty() && QNPhotoOperations::isScratchCopy(localPath))
        P::removeTreeConfined(QNCommonUtilities::photosScratchFolder(), localPath);
}

}  // namespace

namespace QNPhotoOperations {

bool isOwnPhotoPath(const QString& devicePath) {
    return cleanBelow(devicePath, kDcim);
}

// Answers the thumbnail's folder only if it is named after the photo, ignoring case: for
// /DCIM/100/A.JPG and /PhotoData/Thumbnails/x/A.JPG/1.JPG it is /PhotoData/Thumbnails/x/A.JPG. A
// folder of another name may hold other photos' thumbnails, so the answer is empty.
QString ownThumbnailFolder(const QString& deviceThumbPath, const QString& devicePhotoPath) {
    if (!cleanBelow(deviceThumbPath, kThumbnails))
        return QString();
    const QString folder = P::stringByDeletingLastPathComponent(deviceThumbPath);
    // The folder is tested again because a thumbnail lying directly in Thumbnails would yield that
    // folder itself.
    if (!cleanBelow(folder, kThumbnails) || devicePhotoPath.isEmpty())
        return QString();
    if (P::lastPathComponent(folder).compare(P::lastPathComponent(devicePhotoPath), Qt::CaseInsensitive) != 0)
        return QString();
    return folder;
}

bool isScratchCopy(const QString& localPath) {
    const QString root = QNCommonUtilities::photosScratchFolder();
    // The scratch folder itself doesn't count, or removeScratch() could take the whole folder.
    return !root.isEmpty() && localPath != root && P::isLexicallyInside(root, localPath);
}

bool exportPhotoItem(QNManagerDeviceCalls& calls, QNPelmaraDelegate* device, const QNPhotoItem& item,
                     QNExportWriter& writer, QString* exported) {
    const QString devicePath = item.deviceFilePath();
    const QString name = P::lastPathComponent(devicePath);
    if (name.isEmpty())
        return false;
    std::optional<QString> done;
    const QString local = item.localFilePath();
    if (!local.isEmpty()) {
        done = writer.exportFile(name, [&](const QString& to) { return copyLocalFile(local, to); });
        qCInfo(lcPhotos) << "doExport_1" << (done ? "YES" : "NO") << local << (done ? *done : QString());
    }
    // Reached without a local path and also when copying the local file failed.
    if (!done) {
        // Read before the copy, which may use up the first-call form; it only picks the log text.
        const bool first = !calls.isLaunchCleanDelegate();
        done = writer.exportFile(name, [&](const QString& to) { return calls.copyFromDevice(device, devicePath, to); });
        qCInfo(lcPhotos) << (first ? "doExport_2" : "doExport_3") << (done ? "YES" : "NO") << devicePath
                         << (done ? *done : QString());
    }
    const QString thumb = item.deviceThumbFilePath();
    // Last resort. copyFromDevice() copes with a null device, but this call goes to the device
    // directly and needs the check.
    if (!done && !thumb.isEmpty() && device) {
        // The photo's name gets the thumbnail's extension, as that is the format of the content:
        // A.HEIC with thumbnail 1.JPG is exported as A.JPG.
        QString thumbName = P::stringByDeletingPathExtension(name);
        const QString extension = P::pathExtension(thumb);
        if (!extension.isEmpty())
            thumbName += QLatin1Char('.') + extension;
        done = writer.exportFile(thumbName, [&](const QString& to) { return device->copyRemoteFile(thumb, to); });
        qCInfo(lcPhotos) << "doExport_4" << (done ? "YES" : "NO") << thumb << (done ? *done : QString());
    }
    if (done && exported)
        *exported = *done;
    return done.has_value();
}

// The result speaks for the photo's own file alone; a movie or thumbnail that can't be removed
// doesn't change it. An item already marked deleted succeeds without a device call.
bool deletePhotoItem(QNManagerDeviceCalls& calls, QNPelmaraDelegate* device, const QNPhotoItem& item) {
    if (item.isDeleted())
        return true;
    const QString devicePath = item.deviceFilePath();
    bool ok = false;
    if (isOwnPhotoPath(devicePath))
        ok = calls.removeOnDevice(device, devicePath);
    else
        qCWarning(lcPhotos) << "not a photo's own path, left on the device:" << devicePath;
    // The local copy and the movie go only once the photo is gone from the device, so a failed
    // removal leaves them usable.
    if (ok) {
        removeScratch(item.localFilePath());
        const QString movie = item.deviceMovFilePath();
        if (device && !movie.isEmpty() && isOwnPhotoPath(movie))
            device->removeFilePath(movie);
    }
    const QString thumb = item.deviceThumbFilePath();
    if (device && !thumb.isEmpty()) {
        const QString folder = ownThumbnailFolder(thumb, devicePath);
        // Empty if the folder isn't this photo's own; then the thumbnail stays too.
        if (!folder.isEmpty()) {
            device->removeFilePath(thumb);
            device->removeFilePath(folder);
        }
    }
    removeScratch(item.localThumbFilePath());
    return ok;
}

// Folds the -wal into the main file, so that uploading this one file carries every row. True only
// if nothing is left outside it.
bool checkpointDatabase(const QString& path) {
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    // The -wal is only opened by a first read; before it a checkpoint has
    // nothing to do and answers -1 frames.
    int logFrames = -1;
    int checkpointed = -1;
    int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointed);
    sqlite3_close(db);
    // Unequal counts mean that frames stayed behind in the -wal, say 12 logged and 9 copied.
    if (rc != SQLITE_OK || logFrames != checkpointed)
        return false;
    // -1: not in WAL mode, which is fine as long as no -wal lies beside it.
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return logFrames >= 0 || !wal.exists() || wal.size() == 0;
}

RewriteResult rewritePhotoDatabase(QNPelmaraDelegate* device, QNBackupCleaner* cleaner,
                                   const QNPhotoItemPtrList& deleted, const QString& localDatabase) {
    RewriteResult result;
    // `attempted` stays false when there is nothing to do, which sets this case apart from a
    // failed try.
    if (deleted.isEmpty() || localDatabase.isEmpty() || !QFileInfo(localDatabase).isFile())
        return result;
    result.attempted = true;
    if (!device)
        return result;
    // Without the sync the device may be writing its library meanwhile:
    // nothing is removed or replaced.
    result.syncOpened = device->startItunesSync();
    if (!result.syncOpened) {
        qCWarning(lcPhotos) << "the device did not open its sync; its photo database is left as it is";
        return result;
    }
    QNCommonUtilities::removeThumbnailsIthmbs();

    // A null cleaner counts as a failed edit.
    result.edited = cleaner && cleaner->delPhotoItems(deleted, localDatabase);
    if (!result.edited) {
        qCWarning(lcPhotos) << "the photo database could not be edited; the device keeps its library";
    } else if (!checkpointDatabase(localDatabase)) {
        // A main file without the -wal's pages would lose rows on the device.
        qCWarning(lcPhotos) << "the edited photo database could not be folded into one file; not uploaded";
    } else {
        device->launchAfcRemoveFilePath(kDerivatives);
        // The upload comes before the side files are touched: were they removed first, a failed
        // upload would leave the old main file without the rows still in its -wal.
        result.uploaded = device->clickCopyLocal2RemoteFile(localDatabase, kDatabase);
        if (!result.uploaded) {
            // The device's old main file and -wal still agree with each other.
            qCWarning(lcPhotos) << "upload of the photo database failed; the device keeps its library";
        } else {
            // The new main file holds everything: the device's -wal and -shm
            // belong to the old one and would replay over it. An empty file
            // in their place, where removing is refused, holds no frames.
            QTemporaryDir empty;
            const QString emptyFile = empty.filePath(QStringLiteral("empty"));
            if (empty.isValid()) {
                QFile f(emptyFile);
                if (f.open(QIODevice::WriteOnly))
                    f.close();
            }
            for (const QString& side : {kDatabaseWal, kDatabaseShm}) {
                // A side file the device doesn't have is skipped, so no empty one is created
                // there.
                if (!device->afcFileExist(side))
                    continue;
                if (device->removeFilePath(side))
                    continue;
                if (!device->clickCopyLocal2RemoteFile(emptyFile, side))
                    qCWarning(lcPhotos) << "could not replace" << side << "on the device";
            }
        }
    }
    // All branches above lead here, so a sync that was opened is also closed after a failed edit
    // or upload.
    result.syncClosed = device->stopItunesSync();
    if (!result.syncClosed)
        qCWarning(lcPhotos) << "the device did not close its sync";
    return result;
}

}  // namespace QNPhotoOperations
