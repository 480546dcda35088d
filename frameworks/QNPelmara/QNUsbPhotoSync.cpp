#include "frameworks/QNPelmara/QNUsbPhotoSync.h"

#include "platform/data/PropertyList.h"

#include <QBuffer>

namespace {

const QString kRemoved = QStringLiteral("Remove");
const QString kReplaced = QStringLiteral("Replace");

}  // namespace

const QString QNUsbPhotoSync::kFolder = QStringLiteral("/PhotoData");
const QStringList QNUsbPhotoSync::kDatabaseFiles{QStringLiteral("Photos.sqlite"), QStringLiteral("Photos.sqlite-wal"),
                                                 QStringLiteral("Photos.sqlite-shm")};
const QString QNUsbPhotoSync::kJournalName = QStringLiteral(".kestrine-sync-journal");
const QString QNUsbPhotoSync::kStagedPrefix = QStringLiteral(".kestrine-staged-");

QByteArray QNUsbPhotoSync::journal(const Plan& plan) {
    return platform::plist::toData(QVariantMap{{kRemoved, plan.removed}, {kReplaced, plan.replaced}},
                                   platform::plist::Format::Xml);
}

std::optional<QNUsbPhotoSync::Plan> QNUsbPhotoSync::parseJournal(const QByteArray& bytes) {
    platform::plist::ReadLimits limits;
    limits.maxBytes = kMaxJournalBytes;
    limits.maxDepth = 4;
    limits.maxNodes = 64;
    const QVariant value = platform::plist::fromData(bytes, limits);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    if (map.keys() != QStringList{kRemoved, kReplaced})
        return std::nullopt;
    QSet<QString> seen;
    const auto names = [&](const QString& key) -> std::optional<QStringList> {
        const QVariant list = map.value(key);
        if (list.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        QStringList out;
        for (const QVariant& item : list.toList()) {
            const QString name = item.toString();
            // Only the database's own files, each once: nothing else is ever touched.
            if (item.typeId() != QMetaType::QString || !kDatabaseFiles.contains(name) || seen.contains(name))
                return std::nullopt;
            seen.insert(name);
            out.append(name);
        }
        return out;
    };
    const auto removed = names(kRemoved);
    const auto replaced = names(kReplaced);
    if (!removed || !replaced)
        return std::nullopt;
    return Plan{*removed, *replaced};
}

QString QNUsbPhotoSync::databaseFile(const QString& servicePath) {
    for (const QString& name : kDatabaseFiles)
        if (servicePath == livePath(name))
            return name;
    return {};
}

QString QNUsbPhotoSync::livePath(const QString& name) { return kFolder + QLatin1Char('/') + name; }

QString QNUsbPhotoSync::stagedPath(const QString& name) { return livePath(kStagedPrefix + name); }

bool QNUsbPhotoSync::stageUpload(QNUsbAfc& files, const QString& name, QIODevice& in) {
    const QString staged = stagedPath(name);
    uploaded_.remove(name);
    if (!files.makeDirectory(kFolder) || !files.upload(in, staged)) {
        if (!files.broken())
            files.removePath(staged);
        return false;
    }
    uploaded_.insert(name);
    removed_.remove(name);
    return true;
}

bool QNUsbPhotoSync::stageRemoval(QNUsbAfc& files, const QString& name) {
    if (!files.fileInfo(livePath(name)))
        return false;  // as the removal of a missing file fails
    if (uploaded_.remove(name))
        files.removePath(stagedPath(name));
    removed_.insert(name);
    return true;
}

void QNUsbPhotoSync::clear() {
    uploaded_.clear();
    removed_.clear();
}

QNUsbPhotoSync::Plan QNUsbPhotoSync::plan() const {
    Plan out;
    const bool newMain = uploaded_.contains(kDatabaseFiles.first());
    for (const QString& name : kDatabaseFiles) {
        if (uploaded_.contains(name))
            out.replaced.append(name);
        else if (removed_.contains(name) || newMain)
            out.removed.append(name);  // the old log and index would replay over a new main file
    }
    return out;
}

bool QNUsbPhotoSync::commit(QNUsbAfc& files) {
    const Plan planned = plan();
    clear();
    if (planned.removed.isEmpty() && planned.replaced.isEmpty())
        return true;
    const auto listing = files.readDirectory(kFolder);
    if (!listing)
        return false;  // the staged files are dropped at the next connection
    const QSet<QString> present(listing->begin(), listing->end());
    // Only what arrived whole goes into place.
    for (const QString& name : planned.replaced) {
        if (!present.contains(kStagedPrefix + name)) {
            dropStaged(files, present);
            return false;
        }
    }
    QBuffer journalFile;
    journalFile.setData(journal(planned));
    if (!journalFile.open(QIODevice::ReadOnly) || !files.upload(journalFile, livePath(kJournalName))) {
        // No whole journal, no step taken: the old library stays.
        if (!files.broken()) {
            files.removePath(livePath(kJournalName));
            dropStaged(files, present);
        }
        return false;
    }
    // From here on a stop anywhere is finished forward at the next connection.
    return apply(files, planned, present) && files.removePath(livePath(kJournalName));
}

// Every step can be taken again after a stop anywhere.
bool QNUsbPhotoSync::apply(QNUsbAfc& files, const Plan& plan, const QSet<QString>& present) {
    const auto staged = [&](const QString& name) { return present.contains(kStagedPrefix + name); };
    // First what goes: what the sync removed, and a log or index before its
    // new copy arrives, so no old one ever lies beside a new main file.
    for (const QString& name : kDatabaseFiles) {
        const bool goes = plan.removed.contains(name) ||
                          (name != kDatabaseFiles.first() && plan.replaced.contains(name) && staged(name));
        if (goes && present.contains(name) && !files.removePath(livePath(name)) &&
            files.lastStatus() != QNUsbAfc::kObjectNotFound)
            return false;
    }
    for (const QString& name : kDatabaseFiles)
        if (plan.replaced.contains(name) && staged(name) && !files.rename(stagedPath(name), livePath(name)))
            return false;
    return true;
}

bool QNUsbPhotoSync::dropStaged(QNUsbAfc& files, const QSet<QString>& present) {
    bool ok = true;
    for (const QString& name : kDatabaseFiles)
        if (present.contains(kStagedPrefix + name) && !files.removePath(stagedPath(name)) &&
            files.lastStatus() != QNUsbAfc::kObjectNotFound)
            ok = false;
    return ok;
}

bool QNUsbPhotoSync::Leftovers::any() const {
    if (hasJournal)
        return true;
    for (const QString& name : kDatabaseFiles)
        if (present.contains(kStagedPrefix + name))
            return true;
    return false;
}

std::optional<QNUsbPhotoSync::Leftovers> QNUsbPhotoSync::leftovers(QNUsbAfc& files) {
    const auto listing = files.readDirectory(kFolder);
    if (!listing) {
        if (files.lastStatus() == QNUsbAfc::kObjectNotFound)
            return Leftovers{};  // no photo library at all
        return std::nullopt;
    }
    Leftovers left;
    left.present = QSet<QString>(listing->begin(), listing->end());
    left.hasJournal = left.present.contains(kJournalName);
    if (left.hasJournal) {
        const auto bytes = files.readFile(livePath(kJournalName), kMaxJournalBytes);
        if (!bytes && files.broken())
            return std::nullopt;
        if (bytes)
            left.plan = parseJournal(*bytes);
    }
    return left;
}

bool QNUsbPhotoSync::settle(QNUsbAfc& files, const Leftovers& left) {
    // A journal that is no journal of ours (cut short, too large, naming
    // other files) was never acted on: only its staged files go.
    if (left.plan && !apply(files, *left.plan, left.present))
        return false;  // the journal stays for the next try
    if (!dropStaged(files, left.present))
        return false;
    return !left.hasJournal || files.removePath(livePath(kJournalName)) ||
           files.lastStatus() == QNUsbAfc::kObjectNotFound;
}
