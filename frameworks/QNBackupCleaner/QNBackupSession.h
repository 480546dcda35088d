#pragma once

#include "Kestrine/interfaces/QNBackupRecord.h"
#include "frameworks/QNBackupCleaner/QNBackupManifest.h"
#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>

// One backup as the cleaner works on it: its manifest, and private working
// copies of the stores it has read or edited (a store's -wal is copied beside
// it, so rows not yet folded into the database are seen). Edits go to the
// working copies only; finish() writes the edited ones back into the backup
// and updates the manifest once. Not thread-safe: the cleaner holds its lock.
class QNBackupSession {
public:
    // Identity getters every record carries.
    static inline const QString kStoreID = QStringLiteral("storeID");
    static inline const QString kPrimaryKey = QStringLiteral("primaryKey");

    struct Store {
        QString id;  // "<domain>-<relative path>"
        QNBackupManifest::Entry entry;
        QList<QNBackupManifest::Entry> sidecars;  // -wal, -shm in the backup
        QString workPath;
        QNSqliteDatabase db;  // open for database stores
        QByteArray bytes;     // content of a plain-file store (cookies)
        bool isDatabase = true;
        bool dirty = false;
        // Read in place (a plain database without a log); copied on the first edit.
        bool inPlace = false;
    };

    // Files of a store that a deletion takes out of the backup with its rows.
    using FileCollector = std::function<bool(Store& store, QStringList& fileIDs)>;

    struct DeletePlan {
        // Fills the key table with every key of the kind ("SELECT ROWID FROM message").
        QString allKeys;
        // Run in order with the keys in temp.qn_keys(k); all constant SQL.
        QStringList statements;
        // Statements run only when the table they name exists: {table, sql}.
        QList<std::pair<QString, QString>> optionalStatements;
        FileCollector files;
    };

    // Every query of the backup's stores ends early once `cancel` (may be
    // null) is set.
    explicit QNBackupSession(QString backupRoot, const std::atomic<bool>* cancel = nullptr);
    ~QNBackupSession();
    QNBackupSession(const QNBackupSession&) = delete;
    QNBackupSession& operator=(const QNBackupSession&) = delete;

    const QString& backupRoot() const { return root_; }
    // False for an encrypted backup, one without a readable manifest, or when
    // no private working folder can be made.
    bool usable() const { return usable_; }
    QNBackupManifest& manifest() { return manifest_; }

    // The working copy of a database store, opened once, with do-nothing
    // stand-ins for the functions its own triggers call; nullptr when the
    // store is absent, not a database or unreadable.
    Store* database(const QString& domain, const QString& relativePath);
    // Every database store of a domain whose path ends with `suffix`.
    QList<Store*> databases(const QString& domain, const QString& suffix);
    // A plain-file store read into memory (bounded size).
    Store* file(const QString& domain, const QString& relativePath);
    Store* storeByID(const QString& id);

    // Deletes the rows of `keys` (all rows when null) and what depends on
    // them, in one transaction; false leaves the working copy as it was.
    bool deleteRows(Store& store, const QList<qint64>* keys, const DeletePlan& plan);

    // For stores edited by code of their own (the photo library): a working
    // copy open for writing, then the edit recorded with the files it took out.
    bool ensureWritable(Store& store) { return !store.inPlace || makeWritable(store); }
    void markEdited(Store& store, const QStringList& removedFileIDs);

    // A plain-file store's new content.
    void replaceBytes(Store& store, QByteArray bytes);

    // Writes the edited stores into the backup and updates Manifest.db once,
    // then drops every working copy. On failure the backup stays as it was
    // and the edits are dropped with their copies. Either way later reads see
    // the backup as it then stands. A process that ends part way leaves the
    // backup as it was or, once the edit is committed, wholly edited at its
    // next opening (see QNBackupManifest::finishInterruptedEdit).
    bool finish();
    // Runs before each step of finish() that writes (tests end the process there).
    static void setFinishStepHook(std::function<void()> hook);

    // Drops the edits not written back, with their working copies (a run
    // that failed leaves them; the next one starts from the backup).
    void discardEdits();

    // Record helpers.
    static std::shared_ptr<QNBackupRecord> makeRecord(const QString& kind, const Store& store, qint64 key, QVariantMap values);
    // The keys of the records of `kind` per store, in record order.
    static QHash<QString, QList<qint64>> keysByStore(const QList<std::shared_ptr<QNBackupRecord>>& records, const QString& kind);

private:
    // Makes the store's working copy and opens it for writing.
    bool makeWritable(Store& store);
    Store* openDatabase(const QNBackupManifest::Entry& entry);
    // Closes and forgets the stores that are edited or no longer open (all
    // with `all`), removing their working copies.
    void dropStores(bool all);

    bool stopped() const { return cancel_ && cancel_->load(); }

    QString root_;
    const std::atomic<bool>* cancel_ = nullptr;
    bool usable_ = false;
    QNBackupManifest manifest_;
    std::unique_ptr<QTemporaryDir> work_;
    QHash<QString, std::shared_ptr<Store>> stores_;
    QHash<QString, bool> missing_;  // stores looked for and not usable
    QStringList removedFileIDs_;
    int nextWorkIndex_ = 0;
};
