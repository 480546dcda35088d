#pragma once

#include "frameworks/QNPelmara/QNUsbAfc.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The photo database's files rewritten inside the sync bracket over the file
// service, so that no unplug leaves a library that mixes old and new files.
// Uploads go under staged names beside their targets and removals wait; when
// the sync closes, a journal in the same folder names the steps before they
// run (removals, then renames into place), and goes last. A journal left
// behind is finished forward at the next connection; staged files without one
// are dropped with the old library kept.
//
// The journal is read back from the device: it is taken only when it names
// nothing but the database's own files, within kMaxJournalBytes.
class QNUsbPhotoSync {
public:
    static constexpr qint64 kMaxJournalBytes = 64 * 1024;
    static const QString kFolder;           // "/PhotoData"
    static const QStringList kDatabaseFiles;  // "Photos.sqlite", "-wal", "-shm"
    static const QString kJournalName;
    static const QString kStagedPrefix;

    // What a commit does, in order: removals, then the staged files renamed
    // into place; names are of kDatabaseFiles.
    struct Plan {
        QStringList removed;
        QStringList replaced;
        bool operator==(const Plan&) const = default;
    };
    static QByteArray journal(const Plan& plan);
    static std::optional<Plan> parseJournal(const QByteArray& bytes);

    // The database file a service path names ("Photos.sqlite"), or null.
    static QString databaseFile(const QString& servicePath);
    static QString livePath(const QString& name);
    static QString stagedPath(const QString& name);

    // Inside an open sync.
    bool stageUpload(QNUsbAfc& files, const QString& name, QIODevice& in);
    bool stageRemoval(QNUsbAfc& files, const QString& name);
    // As the sync closes, with its lock still held. Nothing staged: true.
    bool commit(QNUsbAfc& files);
    // Forgets what was staged (the files stay until the next leftovers check).
    void clear();

    // What an earlier sync left in the folder: the names there and its
    // journal when readable. nullopt: the folder could not be read.
    struct Leftovers {
        QSet<QString> present;
        bool hasJournal = false;
        std::optional<Plan> plan;  // the journal, when it is one of ours
        bool any() const;
    };
    static std::optional<Leftovers> leftovers(QNUsbAfc& files);
    // A readable journal is finished forward (with the sync's lock held);
    // then staged files and the journal go. True when nothing is left.
    static bool settle(QNUsbAfc& files, const Leftovers& left);

private:
    Plan plan() const;
    static bool apply(QNUsbAfc& files, const Plan& plan, const QSet<QString>& present);
    static bool dropStaged(QNUsbAfc& files, const QSet<QString>& present);

    QSet<QString> uploaded_;
    QSet<QString> removed_;
};
