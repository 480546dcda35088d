#include "frameworks/QNBackupCleaner/QNBackupManifest.h"

#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

#include <plist/plist.h>

#include <memory>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxFileRecordBytes = 1024 * 1024;
// A file record holds a few dozen values; far more means a hostile archive.
constexpr qint64 kMaxFileRecordNodes = 10000;

// Frees the whole tree from its top node. Nodes fetched from inside the tree are borrowed and must
// not be freed on their own.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

QString escapeLike(QString text)
{
    // The backslash goes first: done last, it would double the escapes just added for % and _. The
    // text a_b% becomes a\_b\%, so LIKE matches those signs literally.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return text;
}

}  // namespace

bool QNBackupManifest::open(const QString& backupRoot, const std::atomic<bool>* cancel)
{
    close();
    if (backupRoot.isEmpty())
        return false;
    root_ = backupRoot;
    cancel_ = cancel;
    const QString path = root_ + QStringLiteral("/Manifest.db");
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || !db_.open(path, QNSqliteDatabase::Mode::ReadOnly, cancel)) {
        close();
        return false;
    }
    if (!db_.tableExists(QStringLiteral("Files"))) {
        close();
        return false;
    }
    return true;
}

void QNBackupManifest::close()
{
    db_.close();
    root_.clear();
}

bool QNBackupManifest::isOpen() const
{
    return db_.isOpen();
}

bool QNBackupManifest::isEncrypted(const QString& backupRoot)
{
    const QString path = backupRoot + QStringLiteral("/Manifest.plist");
    if (!QFileInfo::exists(path))
        return false;
    const QVariant manifest = platform::plist::fromFile(path);
    // A manifest we cannot read is no backup we may edit.
    if (!manifest.isValid() || manifest.typeId() != QMetaType::QVariantMap)
        return true;
    return manifest.toMap().value(QStringLiteral("IsEncrypted")).toBool();
}

bool QNBackupManifest::isValidFileID(const QString& fileID)
{
    if (fileID.size() != 40)
        return false;
    // Both letter cases pass. storedFilePath() builds a folder and a file name from the id, so
    // this check keeps separators and dots out of them.
    for (const QChar c : fileID) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

std::optional<QNBackupManifest::Entry> QNBackupManifest::find(const QString& domain, const QString& relativePath)
{
    // A name a database or device gave in bytes that are not UTF-8 arrives
    // with stand-ins that could match another file: refused whole.
    if (domain.contains(QChar::ReplacementCharacter) || relativePath.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    // A backup names each file by the SHA-1 of "domain-relativePath": looked
    // up by that key, the answer costs the same whatever indexes the manifest
    // was given (one on flags alone makes every other plan a scan).
    const QByteArray name = (domain + QLatin1Char('-') + relativePath).toUtf8();
    const QString key = QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex());
    auto st = db_.prepare(QStringLiteral("SELECT fileID, domain, relativePath, flags FROM Files WHERE fileID = ?1"));
    st.bind(1, key);
    while (st.step()) {
        if (st.text(1) != domain || st.text(2) != relativePath || st.int64(3) != 1)
            continue;
        Entry e{st.text(0), domain, relativePath, 1};
        if (isValidFileID(e.fileID))
            return e;
    }
    return std::nullopt;
}

QHash<QString, QNBackupManifest::Entry> QNBackupManifest::filesByPath(const QString& domain, const QString& prefix)
{
    QHash<QString, Entry> out;
    // "+flags": not the flags index (nearly every row is a file), the domain's.
    auto st = db_.prepare(QStringLiteral("SELECT fileID, relativePath FROM Files WHERE domain = ?1 AND +flags = 1"));
    st.bind(1, domain);
    while (st.step()) {
        const auto relativePath = st.exactText(1);
        if (!relativePath || relativePath->contains(QChar::ReplacementCharacter))
            continue;
        Entry e{st.text(0), domain, *relativePath, 1};
        if (isValidFileID(e.fileID) && e.relativePath.startsWith(prefix) && !out.contains(e.relativePath))
            out.insert(e.relativePath, std::move(e));
    }
    return out;
}

QList<QNBackupManifest::Entry> QNBackupManifest::findEndingWith(const QString& domain, const QString& suffix)
{
    QList<Entry> out;
    auto st = db_.prepare(QStringLiteral("SELECT fileID, relativePath FROM Files WHERE domain = ?1 AND +flags = 1 "
                                         "AND relativePath LIKE ?2 ESCAPE '\\' ORDER BY relativePath"));
    st.bind(1, domain).bind(2, QStringLiteral("%") + escapeLike(suffix));
    while (st.step()) {
        const auto relativePath = st.exactText(1);
        if (!relativePath || relativePath->contains(QChar::ReplacementCharacter))
            continue;
        Entry e{st.text(0), domain, *relativePath, 1};
        if (isValidFileID(e.fileID) && e.relativePath.endsWith(suffix))
            out.append(e);
    }
    return out;
}

QList<QNBackupManifest::Entry> QNBackupManifest::findUnderFolder(const QString& domain, const QString& folderSuffix)
{
    QList<Entry> out;
    auto st = db_.prepare(QStringLiteral("SELECT fileID, relativePath FROM Files WHERE domain = ?1 AND flags = 1 "
                                         "AND (relativePath LIKE ?2 ESCAPE '\\' OR relativePath LIKE ?3 ESCAPE '\\') ORDER BY relativePath"));
    const QString folder = escapeLike(folderSuffix) + QStringLiteral("/%");
    st.bind(1, domain).bind(2, folder).bind(3, QStringLiteral("%/") + folder);
    while (st.step()) {
        Entry e{st.text(0), domain, st.text(1), 1};
        const QString rel = e.relativePath;
        const bool under = rel.startsWith(folderSuffix + QLatin1Char('/')) || rel.contains(QLatin1Char('/') + folderSuffix + QLatin1Char('/'));
        if (isValidFileID(e.fileID) && under)
            out.append(e);
    }
    return out;
}

QString QNBackupManifest::storedFilePath(const Entry& entry) const
{
    return storedFilePath(entry.fileID);
}

QString QNBackupManifest::storedFilePath(const QString& fileID) const
{
    if (root_.isEmpty() || !isValidFileID(fileID))
        return {};
    // An id starting with ab12 lies in the folder ab below the root.
    const auto path = platform::path::safeJoin(root_, fileID.left(2) + QLatin1Char('/') + fileID);
    if (!path)
        return {};
    // A link in a backup could point anywhere on this computer.
    const QFileInfo dir(root_ + QLatin1Char('/') + fileID.left(2));
    // The folder is tested apart from the file, because a file seen through a linked folder still
    // looks plain.
    const QFileInfo info(*path);
    if (dir.isSymLink() || !dir.isDir() || info.isSymLink() || !info.isFile())
        return {};
    return *path;
}

QString QNBackupManifest::resolveDevicePath(const QString& domain, const QString& devicePath)
{
    const auto entry = findDevicePath(domain, devicePath);
    return entry ? storedFilePath(*entry) : QString();
}

std::optional<QNBackupManifest::Entry> QNBackupManifest::findDevicePath(const QString& domain, const QString& devicePath)
{
    // Cuts the device's home prefix to get a path as the manifest stores it:
    // /var/mobile/Library/SMS/x.jpg loses 12 characters and becomes Library/SMS/x.jpg. A relative
    // path passes unchanged, and an absolute path elsewhere has no match.
    QString rel = devicePath;
    if (rel.startsWith(QLatin1String("~/")))
        rel = rel.mid(2);
    else if (rel.startsWith(QLatin1String("/var/mobile/")))
        rel = rel.mid(12);
    else if (rel.startsWith(QLatin1String("/private/var/mobile/")))
        rel = rel.mid(20);
    else if (rel.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Lexical check only: the manifest decides what exists, the fileID where.
    if (!platform::path::safeJoin(QStringLiteral("/r"), rel))
        return std::nullopt;
    return find(domain, rel);
}

bool QNBackupManifest::apply(const QList<FileUpdate>& updates, const QStringList& removedFileIDs)
{
    if (!isOpen())
        return false;
    const QString root = root_;
    QNSqliteDatabase rw;
    if (!rw.open(root + QStringLiteral("/Manifest.db"), QNSqliteDatabase::Mode::ReadWrite))
        return false;
    const bool ok = applyTo(rw, updates, removedFileIDs);
    rw.close();
    // Reopen so later lookups see what was written.
    open(root, cancel_);
    return ok;
}

bool QNBackupManifest::writeEditedCopy(const QString& path, const QList<FileUpdate>& updates,
                                       const QStringList& removedFileIDs)
{
    if (!isOpen())
        return false;
    const QString live = root_ + QStringLiteral("/Manifest.db");
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile::remove(path + suffix);
        if (QFileInfo::exists(live + suffix) && !QFile::copy(live + suffix, path + suffix))
            return false;
    }
    QNSqliteDatabase rw;
    bool ok = rw.open(path, QNSqliteDatabase::Mode::ReadWrite) && applyTo(rw, updates, removedFileIDs) &&
              rw.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) &&
              rw.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    rw.close();
    for (const char* side : {"-wal", "-shm"})
        if (QFileInfo::exists(path + QLatin1String(side)))
            ok = QFile::remove(path + QLatin1String(side)) && ok;
    return ok;
}

bool QNBackupManifest::applyTo(QNSqliteDatabase& rw, const QList<FileUpdate>& updates, const QStringList& removedFileIDs)
{
    // A removed file's name must not linger in free pages.
    rw.exec(QStringLiteral("PRAGMA secure_delete=ON"));
    bool ok = rw.begin();
    for (const FileUpdate& u : updates) {
        if (!ok)
            break;
        auto get = rw.prepare(QStringLiteral("SELECT file FROM Files WHERE fileID = ?1"));
        get.bind(1, u.fileID);
        if (!get.step()) {
            ok = false;
            break;
        }
        const QByteArray record = patchFileRecord(get.blob(0), u.size, u.lastModified);
        if (record.isNull()) {
            ok = false;
            break;
        }
        auto put = rw.prepare(QStringLiteral("UPDATE Files SET file = ?2 WHERE fileID = ?1"));
        put.bind(1, u.fileID).bind(2, record);
        ok = put.run();
    }
    for (const QString& id : removedFileIDs) {
        if (!ok)
            break;
        auto del = rw.prepare(QStringLiteral("DELETE FROM Files WHERE fileID = ?1"));
        del.bind(1, id);
        ok = del.run();
    }
    if (ok)
        ok = rw.commit();
    if (!ok)
        rw.rollback();
    return ok;
}

QString QNBackupManifest::editFolder(const QString& backupRoot)
{
    return backupRoot + QStringLiteral("/.qn-edit");
}

QString QNBackupManifest::editCommitMarker(const QString& backupRoot)
{
    return editFolder(backupRoot) + QStringLiteral("/commit");
}

namespace {

struct stat lstatOf(const QString& path, bool* found)
{
    struct stat st {};
    *found = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    return st;
}

// "<backup>/<xx>/<fileID>", with <xx> a plain folder of the backup (made when missing).
QString storedPlace(const QString& root, const QString& fileID, bool make)
{
    if (!QNBackupManifest::isValidFileID(fileID))
        return {};
    const QString dir = root + QLatin1Char('/') + fileID.left(2);
    bool found = false;
    const struct stat st = lstatOf(dir, &found);
    if (!found && make && ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0)
        return dir + QLatin1Char('/') + fileID;
    if (!found || !S_ISDIR(st.st_mode))
        return {};
    return dir + QLatin1Char('/') + fileID;
}

bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

bool QNBackupManifest::finishInterruptedEdit(const QString& backupRoot, const std::function<void()>& step)
{
    const auto next = [&step] {
        if (step)
            step();
    };
    const QString edit = editFolder(backupRoot);
    bool found = false;
    const struct stat st = lstatOf(edit, &found);
    if (!found)
        return true;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(QFile::encodeName(edit).constData()) == 0;  // never followed
    const QString marker = editCommitMarker(backupRoot);
    const struct stat ms = lstatOf(marker, &found);
    if (!found || !S_ISREG(ms.st_mode) || ms.st_size > 16 * 1024 * 1024) {
        // Never committed: the backup is as it was.
        next();
        return platform::path::removeTreeConfined(backupRoot, edit);
    }
    QFile markerFile(marker);
    if (!markerFile.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> removed = markerFile.readAll().split('\n');
    markerFile.close();
    // Forward: the stored files into their places, then the manifest that
    // names them, then the files it no longer holds. Each step can be done
    // again after a stop anywhere.
    for (const QString& name : platform::path::exactFolderNames(edit).value_or(QStringList())) {
        if (!isValidFileID(name))
            continue;
        const QString place = storedPlace(backupRoot, name, true);
        const struct stat fs = lstatOf(edit + QLatin1Char('/') + name, &found);
        if (place.isEmpty() || !found || !S_ISREG(fs.st_mode))
            return false;
        next();
        if (!renameOver(edit + QLatin1Char('/') + name, place))
            return false;
    }
    const QString manifest = edit + QStringLiteral("/Manifest.db");
    const struct stat mf = lstatOf(manifest, &found);
    if (found) {
        if (!S_ISREG(mf.st_mode))
            return false;
        // The old manifest's log would replay over the new one.
        for (const char* side : {"/Manifest.db-wal", "/Manifest.db-shm"}) {
            next();
            const QByteArray path = QFile::encodeName(backupRoot + QLatin1String(side));
            if (::unlink(path.constData()) != 0 && errno != ENOENT)
                return false;
        }
        next();
        if (!renameOver(manifest, backupRoot + QStringLiteral("/Manifest.db")))
            return false;
    }
    for (const QByteArray& line : removed) {
        const QString place = storedPlace(backupRoot, QString::fromLatin1(line.trimmed()), false);
        if (place.isEmpty())
            continue;
        next();
        if (::unlink(QFile::encodeName(place).constData()) != 0 && errno != ENOENT)
            return false;
    }
    next();
    if (::unlink(QFile::encodeName(marker).constData()) != 0)
        return false;
    return platform::path::removeTreeConfined(backupRoot, edit);
}

// A keyed archive is a flat $objects array whose items refer to each other by index (UID). The way
// to the record is $top, then root, then the object at that index. Each step's type is checked
// before use, and a mismatch returns null so that apply() rolls back.
QByteArray QNBackupManifest::patchFileRecord(const QByteArray& archive, qint64 size, const QDateTime& lastModified)
{
    if (archive.size() < 8 || archive.size() > kMaxFileRecordBytes || !archive.startsWith("bplist00"))
        return {};
    Plist top(platform::plist::parseUntrustedBinary(archive, kMaxFileRecordBytes, kMaxFileRecordNodes));
    if (!top || plist_get_node_type(top.get()) != PLIST_DICT)
        return {};
    plist_t objects = plist_dict_get_item(top.get(), "$objects");
    plist_t topRef = plist_dict_get_item(top.get(), "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !topRef || plist_get_node_type(topRef) != PLIST_DICT)
        return {};
    plist_t rootRef = plist_dict_get_item(topRef, "root");
    if (!rootRef || plist_get_node_type(rootRef) != PLIST_UID)
        return {};
    uint64_t rootIndex = 0;
    plist_get_uid_val(rootRef, &rootIndex);
    const uint32_t count = plist_array_get_size(objects);
    if (rootIndex >= count)
        return {};
    plist_t root = plist_array_get_item(objects, uint32_t(rootIndex));
    if (plist_get_node_type(root) != PLIST_DICT)
        return {};
    // The values are written unsigned, so negatives are clamped: size -1 becomes 0, and so does an
    // invalid date or one before 1970.
    const uint64_t sizeValue = uint64_t(qMax<qint64>(0, size));
    const uint64_t timeValue = uint64_t(qMax<qint64>(0, lastModified.isValid() ? lastModified.toSecsSinceEpoch() : 0));

    plist_t keys = plist_dict_get_item(root, "NS.keys");
    plist_t values = plist_dict_get_item(root, "NS.objects");
    if (keys && values) {
        // A dictionary archive: keys and values are references into $objects.
        if (plist_get_node_type(keys) != PLIST_ARRAY || plist_get_node_type(values) != PLIST_ARRAY ||
            plist_array_get_size(keys) != plist_array_get_size(values))
            return {};
        // Walks the parallel arrays, where entry i of keys names entry i of values. With 30
        // objects and Size at keys[2], the new number is appended as object 30 and values[2]
        // becomes a reference to 30. False when the key is absent or a key reference is bad.
        auto setValue = [&](const char* key, uint64_t value) {
            for (uint32_t i = 0; i < plist_array_get_size(keys); ++i) {
                plist_t k = plist_array_get_item(keys, i);
                if (plist_get_node_type(k) != PLIST_UID)
                    return false;
                uint64_t ki = 0;
                plist_get_uid_val(k, &ki);
                if (ki >= plist_array_get_size(objects))
                    return false;
                plist_t name = plist_array_get_item(objects, uint32_t(ki));
                if (plist_get_node_type(name) != PLIST_STRING)
                    continue;
                char* text = nullptr;
                plist_get_string_val(name, &text);
                const bool match = text && qstrcmp(text, key) == 0;
                free(text);
                if (!match)
                    continue;
                // A fresh object, so that a value shared with another key stays.
                plist_array_append_item(objects, plist_new_uint(value));
                // The tree takes ownership of both new nodes, and the old number stays in
                // $objects, perhaps unreferenced.
                plist_array_set_item(values, plist_new_uid(plist_array_get_size(objects) - 1), i);
                return true;
            }
            return false;
        };
        // Both keys must already exist here; a record lacking either is refused rather than
        // extended.
        if (!setValue("Size", sizeValue) || !setValue("LastModified", timeValue))
            return {};
    } else {
        // A file-record class keeps its numbers inline.
        plist_dict_set_item(root, "Size", plist_new_uint(sizeValue));
        // Setting adds a missing key, so this form accepts a record that had neither.
        plist_dict_set_item(root, "LastModified", plist_new_uint(timeValue));
    }
    char* out = nullptr;
    uint32_t outSize = 0;
    plist_to_bin(top.get(), &out, &outSize);
    if (!out)
        return {};
    QByteArray result(out, int(outSize));
    plist_to_bin_free(out);
    return result;
}
