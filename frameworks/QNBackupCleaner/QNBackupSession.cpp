#include "frameworks/QNBackupCleaner/QNBackupSession.h"

#include "platform/data/Path.h"
#include "platform/data/TemporaryDirectory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

constexpr qint64 kMaxFileStoreBytes = 64 * 1024 * 1024;

std::function<void()>& finishStepHook()
{
    static std::function<void()> hook;
    return hook;
}

void finishStep()
{
    if (finishStepHook())
        finishStepHook()();
}

// A new file holding `bytes`, private to the user.
bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    const bool ok = out.write(bytes) == bytes.size();
    out.close();
    return ok && out.error() == QFileDevice::NoError;
}

bool copyFile(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, and it carries over the source's permissions, so a read-only
    // backup file would give a copy that cannot be edited.
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// rename(2) replaces the target in one step; QFile::rename refuses to.
bool replaceFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

void QNBackupSession::setFinishStepHook(std::function<void()> hook)
{
    finishStepHook() = std::move(hook);
}

QNBackupSession::QNBackupSession(QString backupRoot, const std::atomic<bool>* cancel)
    : root_(std::move(backupRoot)), cancel_(cancel)
{
    // An edit a process left half-written is dropped, or finished when it was committed.
    if (!root_.isEmpty() && !QNBackupManifest::finishInterruptedEdit(root_))
        return;
    if (root_.isEmpty() || QNBackupManifest::isEncrypted(root_) || !manifest_.open(root_, cancel_))
        return;
    const QString tmp = platform::temporaryDirectory();
    if (tmp.isEmpty())
        return;
    work_ = std::make_unique<QTemporaryDir>(tmp + QStringLiteral("backup-clean-XXXXXX"));
    usable_ = work_->isValid();
}

QNBackupSession::~QNBackupSession()
{
    for (auto& s : stores_)
        s->db.close();
}

QNBackupSession::Store* QNBackupSession::storeByID(const QString& id)
{
    const auto it = stores_.constFind(id);
    return it == stores_.constEnd() ? nullptr : it->get();
}

QNBackupSession::Store* QNBackupSession::database(const QString& domain, const QString& relativePath)
{
    if (!usable_)
        return nullptr;
    const QString id = domain + QLatin1Char('-') + relativePath;
    if (Store* s = storeByID(id))
        return s->isDatabase ? s : nullptr;
    if (missing_.contains(id))
        return nullptr;
    // Nothing is opened while a stop is pending: a store read half-way (its
    // stand-ins, its layout) would stay so once the run goes on.
    if (stopped())
        return nullptr;
    const auto entry = manifest_.find(domain, relativePath);
    Store* s = entry ? openDatabase(*entry) : nullptr;
    if (!s && !stopped())
        missing_.insert(id, true);
    return s;
}

QList<QNBackupSession::Store*> QNBackupSession::databases(const QString& domain, const QString& suffix)
{
    QList<Store*> out;
    if (!usable_)
        return out;
    for (const auto& entry : manifest_.findEndingWith(domain, suffix))
        if (Store* s = database(domain, entry.relativePath))
            out.append(s);
    return out;
}

QNBackupSession::Store* QNBackupSession::openDatabase(const QNBackupManifest::Entry& entry)
{
    const QString stored = manifest_.storedFilePath(entry);
    if (stored.isEmpty())
        return nullptr;
    auto store = std::make_shared<Store>();
    store->id = entry.domain + QLatin1Char('-') + entry.relativePath;
    store->entry = entry;
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (const auto side = manifest_.find(entry.domain, entry.relativePath + suffix))
            store->sidecars.append(*side);
    // A database in rollback-journal mode without a log beside it is read
    // where it lies (read-only, nothing is created beside it); everything
    // else is read from a private copy with its log.
    QFile file(stored);
    QByteArray header;
    if (file.open(QIODevice::ReadOnly))
        header = file.read(100);
    const bool legacy = header.size() == 100 && header.startsWith("SQLite format 3") && header.at(18) == 1 && header.at(19) == 1;
    if (legacy && store->sidecars.isEmpty() && store->db.open(stored, QNSqliteDatabase::Mode::ReadOnly, cancel_)) {
        store->inPlace = true;
    } else if (!makeWritable(*store)) {
        return nullptr;
    }
    Store* raw = store.get();
    stores_.insert(store->id, std::move(store));
    return raw;
}

bool QNBackupSession::makeWritable(Store& store)
{
    store.db.close();
    store.inPlace = false;
    const QString stored = manifest_.storedFilePath(store.entry);
    if (stored.isEmpty())
        return false;
    const QString dir = work_->path() + QStringLiteral("/%1").arg(++nextWorkIndex_);
    if (!QDir().mkpath(dir))
        return false;
    store.workPath = dir + QStringLiteral("/store.db");
    if (!copyFile(stored, store.workPath))
        return false;
    for (const auto& side : store.sidecars) {
        // Only the log carries rows; the index file is rebuilt by SQLite.
        if (!side.relativePath.endsWith(QLatin1String("-wal")))
            continue;
        const QString sideStored = manifest_.storedFilePath(side);
        if (!sideStored.isEmpty() && !copyFile(sideStored, store.workPath + QStringLiteral("-wal")))
            return false;
    }
    // The device's triggers call functions only it has: stand-ins for
    // exactly those, read from the store's own schema.
    if (!store.db.open(store.workPath, QNSqliteDatabase::Mode::ReadWrite, cancel_) || !store.db.registerTriggerStandIns())
        return false;
    // Deleted text must not linger in free pages.
    store.db.exec(QStringLiteral("PRAGMA secure_delete=ON"));
    return true;
}

QNBackupSession::Store* QNBackupSession::file(const QString& domain, const QString& relativePath)
{
    if (!usable_)
        return nullptr;
    const QString id = domain + QLatin1Char('-') + relativePath;
    if (Store* s = storeByID(id))
        return s->isDatabase ? nullptr : s;
    if (missing_.contains(id) || stopped())
        return nullptr;
    const auto entry = manifest_.find(domain, relativePath);
    const QString stored = entry ? manifest_.storedFilePath(*entry) : QString();
    QFile f(stored);
    if (stored.isEmpty() || f.size() > kMaxFileStoreBytes || !f.open(QIODevice::ReadOnly)) {
        missing_.insert(id, true);
        return nullptr;
    }
    auto store = std::make_shared<Store>();
    store->id = id;
    store->entry = *entry;
    store->isDatabase = false;
    store->bytes = f.read(kMaxFileStoreBytes);
    Store* raw = store.get();
    stores_.insert(id, std::move(store));
    return raw;
}

// Runs a plan in one transaction on the working copy. The keys go into temp.qn_keys first, where
// the plan's SQL can select from them; with null keys, plan.allKeys fills the table instead. A
// failing step rolls back the rows, and files are queued for removal after the commit succeeds.
bool QNBackupSession::deleteRows(Store& store, const QList<qint64>* keys, const DeletePlan& plan)
{
    // A store read in place moves to its copy on the first deletion, so the backup's file stays
    // untouched until finish().
    if (!store.isDatabase || (store.inPlace && !makeWritable(store)))
        return false;
    QNSqliteDatabase& db = store.db;
    if (!db.isOpen() || !db.begin())
        return false;
    // The temp table lasts as long as the connection, so a second call finds it and must empty it.
    bool ok = db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS qn_keys(k INTEGER PRIMARY KEY)")) &&
              db.exec(QStringLiteral("DELETE FROM temp.qn_keys"));
    if (ok && keys) {
        // Repeats are ignored: keys 5, 5, 9 leave two rows.
        auto insert = db.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.qn_keys VALUES (?1)"));
        for (const qint64 k : *keys) {
            insert.reset();
            insert.bind(1, k);
            if (!(ok = insert.run()))
                break;
        }
    } else if (ok) {
        ok = db.exec(QStringLiteral("INSERT OR IGNORE INTO temp.qn_keys ") + plan.allKeys);
    }
    QStringList files;
    // Runs before the statements, while the rows naming the files still exist.
    if (ok && plan.files)
        ok = plan.files(store, files);
    for (const QString& sql : plan.statements) {
        if (!ok)
            break;
        ok = db.exec(sql);
    }
    for (const auto& [table, sql] : plan.optionalStatements) {
        if (!ok)
            break;
        if (db.tableExists(table))
            ok = db.exec(sql);
    }
    if (ok)
        ok = db.exec(QStringLiteral("DELETE FROM temp.qn_keys")) && db.commit();
    if (!ok) {
        db.rollback();
        return false;
    }
    store.dirty = true;
    for (const QString& id : files)
        if (!removedFileIDs_.contains(id))
            removedFileIDs_.append(id);
    return true;
}

// For a caller that changed the store by its own means; finish() passes over a store without the
// dirty flag.
void QNBackupSession::markEdited(Store& store, const QStringList& removedFileIDs)
{
    store.dirty = true;
    for (const QString& id : removedFileIDs)
        if (!removedFileIDs_.contains(id))
            removedFileIDs_.append(id);
}

void QNBackupSession::replaceBytes(Store& store, QByteArray bytes)
{
    store.bytes = std::move(bytes);
    store.dirty = true;
}

bool QNBackupSession::finish()
{
    if (!usable_)
        return false;
    // Everything new is written beside the backup first; the backup itself
    // changes only once the edit is committed, and then only forward.
    const QString edit = QNBackupManifest::editFolder(root_);
    const auto fail = [this, &edit]() {
        platform::path::removeTreeConfined(root_, edit);
        dropStores(false);
        return false;
    };
    if (!QNBackupManifest::finishInterruptedEdit(root_) || !QDir().mkdir(edit) ||
        !QFile::setPermissions(edit, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail();
    QList<QNBackupManifest::FileUpdate> updates;
    QStringList removed = removedFileIDs_;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto& sp : stores_) {
        Store& s = *sp;
        if (!s.dirty)
            continue;
        if (manifest_.storedFilePath(s.entry).isEmpty())
            return fail();
        const QString fresh = edit + QLatin1Char('/') + s.entry.fileID;
        finishStep();
        if (s.isDatabase) {
            // Fold the log in, drop it, and rebuild the file without free pages.
            const bool ok = s.db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) &&
                            s.db.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && s.db.vacuum();
            s.db.close();
            if (!ok || !copyFile(s.workPath, fresh))
                return fail();
        } else if (!writeNewFile(fresh, s.bytes)) {
            return fail();
        }
        updates.append({s.entry.fileID, QFileInfo(fresh).size(), now});
        // The log and index of the old file no longer belong to it.
        for (const auto& side : s.sidecars)
            if (!removed.contains(side.fileID))
                removed.append(side.fileID);
    }
    if (updates.isEmpty() && removed.isEmpty()) {
        platform::path::removeTreeConfined(root_, edit);
        dropStores(true);
        return true;
    }
    finishStep();
    if (!manifest_.writeEditedCopy(edit + QStringLiteral("/Manifest.db"), updates, removed))
        return fail();
    // The commit: the marker is written whole under another name, then named.
    finishStep();
    const QString marker = QNBackupManifest::editCommitMarker(root_);
    if (!writeNewFile(marker + QStringLiteral(".new"), removed.join(QLatin1Char('\n')).toLatin1()) ||
        !replaceFile(marker + QStringLiteral(".new"), marker))
        return fail();
    manifest_.close();
    const bool written = QNBackupManifest::finishInterruptedEdit(root_, finishStep);
    manifest_.open(root_, cancel_);
    // Later searches read the backup as it now stands.
    dropStores(true);
    return written;
}

void QNBackupSession::discardEdits()
{
    dropStores(false);
}

void QNBackupSession::dropStores(bool all)
{
    for (auto it = stores_.begin(); it != stores_.end();) {
        Store& s = **it;
        // Without all, a clean store is kept. One that is dirty, or a database left closed, goes,
        // so the next lookup reads the backup afresh.
        if (!all && !s.dirty && (!s.isDatabase || s.db.isOpen())) {
            ++it;
            continue;
        }
        s.db.close();
        // A working copy holds the store's private records: it goes at once.
        if (!s.workPath.isEmpty())
            QDir(QFileInfo(s.workPath).absolutePath()).removeRecursively();
        it = stores_.erase(it);
    }
    missing_.clear();
    removedFileIDs_.clear();
}

std::shared_ptr<QNBackupRecord> QNBackupSession::makeRecord(const QString& kind, const Store& store, qint64 key, QVariantMap values)
{
    // Stamps the record with its store and row, replacing values of the same name; keysByStore()
    // reads them back to route a deletion.
    values.insert(kStoreID, store.id);
    values.insert(kPrimaryKey, key);
    return std::make_shared<QNBackupRecord>(kind, std::move(values), false);
}

QHash<QString, QList<qint64>> QNBackupSession::keysByStore(const QList<std::shared_ptr<QNBackupRecord>>& records, const QString& kind)
{
    QHash<QString, QList<qint64>> out;
    // Null records, other kinds and records lacking either stamp are skipped. Keys 4 and 7 from
    // store A and 2 from B give A: 4, 7 and B: 2. Repeats stay in; deleteRows() drops them.
    for (const auto& r : records) {
        if (!r || r->kind() != kind)
            continue;
        const QVariant store = r->value(kStoreID);
        const QVariant key = r->value(kPrimaryKey);
        if (store.isValid() && key.isValid())
            out[store.toString()].append(key.toLongLong());
    }
    return out;
}
