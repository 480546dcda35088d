/*
 * Drives a device's backup and restore from the host side, where the device asks and this side
 * answers. open() exchanges versions and greets, one command message starts the work, and
 * serveUntilResult() then answers file and folder requests through an Exchange until a result
 * message or a lost link ends it. Paths named by the device go through Exchange::local(), which
 * maps them below one folder or rejects them. backup() fills a hidden staging folder and swaps it
 * in only when complete; restore() and the requests that move no files use an Exchange that
 * refuses changes.
 */
#include "frameworks/QNPelmara/QNUsbBackup.h"

#include "frameworks/QNPelmara/QNBackupLayout.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vector>

namespace QNUsbBackup {

namespace {

namespace E = QNDeviceErrors;

constexpr qint64 kMaxMessage = 4 * 1024 * 1024;
// Longest name the device may announce, checked before a buffer of that size is made; outgoing
// names obey it too.
constexpr quint32 kMaxName = 4096;
// A block may be announced up to this length, but receiveInto() holds at most kChunk of it in
// memory.
constexpr quint32 kMaxBlock = 16 * 1024 * 1024;
constexpr qint64 kChunk = 1024 * 1024;
constexpr int kDeviceLinkMajor = 300;

// Codes before each block of a file transfer.
constexpr char kCodeSuccess = 0x00;
constexpr char kCodeErrorLocal = 0x06;
constexpr char kCodeErrorRemote = 0x0b;
constexpr char kCodeFileData = 0x0c;

// Status replies to the device's requests.
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = -1;
constexpr int kStatusMultiple = -13;
// Fills the places of a message that have nothing to say, so that the message keeps its number of
// elements.
const QString kEmpty = QStringLiteral("___EmptyParameterString___");

// One conversation over run.link, tied to one folder. It keeps a reference to the Run, not a copy,
// so the Run must outlive it. Messages and raw file blocks share the same stream, so a transfer
// must be finished before the next message is sent or read.
class Exchange {
public:
    // `root` is where "<udid>" lies; a restore's exchange only reads it.
    Exchange(const Run& run, QString root, bool writable)
        : run_(run), staging_(std::move(root)), writable_(writable) {}

    // A message is a list whose first element is its name. Checking both here lets callers use
    // first() without a test; the later elements are still theirs to check.
    std::optional<QVariantList> receiveMessage() {
        const auto value = run_.link.receivePlistValue(run_.timeout, kMaxMessage, run_.stop);
        if (!value || value->typeId() != QMetaType::QVariantList)
            return std::nullopt;
        QVariantList list = value->toList();
        if (list.isEmpty() || list.first().typeId() != QMetaType::QString)
            return std::nullopt;
        return list;
    }
    bool sendMessage(const QVariantList& message) { return run_.link.sendPlist(QVariant(message)); }
    bool sendStatus(int code, const QString& description = {}, const QVariant& detail = {}) {
        return sendMessage({QStringLiteral("DLMessageStatusResponse"), qint64(code),
                            description.isEmpty() ? kEmpty : description, detail.isValid() ? detail : QVariant(kEmpty)});
    }
    bool processMessage(const QVariantMap& body) {
        return sendMessage({QStringLiteral("DLMessageProcessMessage"), body});
    }

    // A device path, "<udid>" or "<udid>/<below>", inside the staging folder.
    std::optional<QString> local(const QString& devicePath) const {
        if (devicePath.isEmpty())
            return std::nullopt;
        if (devicePath == run_.udid)
            return staging_;
        // The slash is part of the test: with the udid "ab" the path "ab/x" yields "x", while
        // "abc/x" is rejected.
        const QString prefix = run_.udid + QLatin1Char('/');
        if (!devicePath.startsWith(prefix))
            return std::nullopt;
        return platform::path::safeJoin(staging_, devicePath.mid(prefix.size()));
    }

    bool receiveU32(quint32* value) {
        // Lengths in file transfers are big-endian, so 00 00 01 01 is 257. The bytes are unsigned
        // because values above 0x7f would otherwise be sign-extended and spoil the higher bits.
        unsigned char bytes[4];
        if (!run_.link.receive(reinterpret_cast<char*>(bytes), 4, run_.timeout, run_.stop))
            return false;
        *value = (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
        return true;
    }
    bool sendU32(quint32 value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return run_.link.send(bytes, 4);
    }
    // One name of a transfer; false on a broken stream, *end at its terminator.
    bool receiveName(QString* name, bool* end) {
        quint32 length = 0;
        if (!receiveU32(&length) || length > kMaxName)
            return false;
        *end = length == 0;
        if (*end)
            return true;
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        if (!run_.link.receive(bytes.data(), length, run_.timeout, run_.stop))
            return false;
        *name = QString::fromUtf8(bytes);
        // Only a name that converts to text and back unchanged is kept. Another one becomes empty
        // instead of ending the transfer, since its bytes were read and the stream is still in
        // step.
        if (bytes.contains('\0') || name->toUtf8() != bytes)
            *name = QString();  // no path: refused by local()
        return true;
    }
    // Reads (and writes to `fd`, when open) `length` bytes of the stream.
    bool receiveInto(int fd, qint64 length) {
        // One buffer of at most 1 MiB serves the whole block: 2.5 MiB is taken as 1, 1 and 0.5
        // MiB. With fd -1 the bytes are read and dropped, which keeps the stream in step.
        QByteArray buffer(qsizetype(std::min(length, kChunk)), Qt::Uninitialized);
        while (length > 0) {
            const qint64 part = std::min<qint64>(length, buffer.size());
            if (!run_.link.receive(buffer.data(), part, run_.timeout, run_.stop))
                return false;
            if (fd >= 0 && ::write(fd, buffer.constData(), size_t(part)) != part)
                return false;
            length -= part;
        }
        return true;
    }

    // DLMessageUploadFiles: the device sends files; false on a broken stream
    // or a path outside the backup (*refused).
    bool receiveFiles(bool* refused) {
        // Each file comes as two names, then blocks up to a closing code; a zero length in place
        // of the first name ends the list. The first name is read only to get past it, and the
        // second alone decides where the file goes.
        for (;;) {
            QString deviceName, name;
            bool end = false;
            if (!receiveName(&deviceName, &end))
                return false;
            if (end)
                return true;
            if (!receiveName(&name, &end) || end)
                return false;
            const auto path = local(name);
            int fd = -1;
            if (!path || *path == staging_) {
                *refused = true;  // still read to the end, never written
            } else {
                QDir().mkpath(QFileInfo(*path).absolutePath());
                ::unlink(QFile::encodeName(*path).constData());
                // The old entry is unlinked first and O_EXCL then demands a new file, so the data
                // cannot land in an existing file or go through a link left at that name. A
                // directory there makes the open fail, which counts as refused.
                fd = ::open(QFile::encodeName(*path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
                if (fd < 0)
                    *refused = true;
            }
            bool ok = true;
            bool fileDone = false;
            while (ok && !fileDone) {
                quint32 length = 0;
                char code = 0;
                // The length counts the code byte, so 0 is invalid and 1 means a code without
                // data.
                ok = receiveU32(&length) && length > 0 && length <= kMaxBlock &&
                     run_.link.receive(&code, 1, run_.timeout, run_.stop);
                if (!ok)
                    break;
                if (code == kCodeFileData) {
                    ok = receiveInto(fd, length - 1);
                } else if (code == kCodeSuccess || code == kCodeErrorRemote) {
                    ok = length - 1 <= kMaxName && receiveInto(-1, length - 1);
                    if (code == kCodeErrorRemote)
                        *refused = true;  // the device could not read a file of its backup
                    fileDone = true;
                } else {
                    ok = false;
                }
            }
            if (fd >= 0)
                ::close(fd);
            if (!ok)
                return false;
        }
    }

    // DLMessageDownloadFiles: the device asks for files of the backup folder.
    bool sendFiles(const QVariantList& names) {
        // Collects the files that could not be opened; they do not stop the rest, and the final
        // status names them all.
        QVariantMap errors;
        for (const QVariant& item : names) {
            const QString name = item.toString();
            const QByteArray encodedName = name.toUtf8();
            if (encodedName.size() > qsizetype(kMaxName))
                return false;
            if (!sendU32(quint32(encodedName.size())) || !run_.link.send(encodedName.constData(), encodedName.size()))
                return false;
            const auto path = local(name);
            QFile file(path.value_or(QString()));
            // A link could lead outside the folder and a directory has no content to send; both
            // are answered like a missing file.
            const bool readable = path && !QFileInfo(*path).isSymLink() && QFileInfo(*path).isFile() &&
                                  file.open(QIODevice::ReadOnly);
            if (!readable) {
                const QByteArray message = "No such file";
                // 12 bytes of text and the code byte give a length of 13. This block also ends the
                // file, so no success code follows.
                if (!sendU32(quint32(message.size() + 1)) || !run_.link.send(&kCodeErrorLocal, 1) ||
                    !run_.link.send(message.constData(), message.size()))
                    return false;
                errors.insert(name, QVariantMap{{QStringLiteral("DLFileErrorString"), QString::fromLatin1(message)},
                                                {QStringLiteral("DLFileErrorCode"), qint64(-6)}});
                continue;
            }
            for (;;) {
                const QByteArray chunk = file.read(kChunk);
                if (chunk.isEmpty())
                    break;
                if (!sendU32(quint32(chunk.size() + 1)) || !run_.link.send(&kCodeFileData, 1) ||
                    !run_.link.send(chunk.constData(), chunk.size()))
                    return false;
            }
            if (!sendU32(1) || !run_.link.send(&kCodeSuccess, 1))
                return false;
        }
        if (!sendU32(0))
            return false;
        return errors.isEmpty() ? sendStatus(kStatusOk) : sendStatus(kStatusMultiple, QStringLiteral("Multi status"), errors);
    }

    // Every other request of the device; false when the link broke.
    bool serve(const QString& name, const QVariantList& message, bool* refused) {
        static const QStringList writes{"DLMessageCreateDirectory", "DLMessageMoveItems", "DLMessageMoveFiles",
                                        "DLMessageRemoveItems", "DLMessageRemoveFiles", "DLMessageCopyItem"};
        // Tested ahead of the handlers, which do not look at writable_ themselves. A new request
        // that changes files must be added to `writes`, or a read-only exchange would carry it
        // out.
        if (!writable_ && writes.contains(name)) {
            *refused = true;  // a restore never changes the backup
            return sendStatus(kStatusFailed, QStringLiteral("Operation not permitted"));
        }
        // Index 0 is the request's name, so arguments start at 1. A missing or non-text argument
        // gives nullopt, just as a path outside the folder does.
        const auto pathArg = [&](int index) -> std::optional<QString> {
            if (message.size() <= index || message.at(index).typeId() != QMetaType::QString)
                return std::nullopt;
            return local(message.at(index).toString());
        };
        if (name == QLatin1String("DLMessageGetFreeDiskSpace")) {
            struct statvfs fs {};
            // Blocks available to ordinary users times the fragment size: 1000 blocks of 4096 give
            // 4096000 bytes. If the folder cannot be queried, the answer is 0.
            const qint64 free = ::statvfs(QFile::encodeName(staging_).constData(), &fs) == 0
                                    ? qint64(fs.f_bavail) * qint64(fs.f_frsize)
                                    : 0;
            return sendStatus(kStatusOk, {}, QVariant::fromValue<qint64>(free));
        }
        if (name == QLatin1String("DLMessageCreateDirectory")) {
            const auto path = pathArg(1);
            // A folder that cannot be made is only reported to the device, which may go on; a path
            // that is rejected also ends the run.
            const bool made = path && QDir().mkpath(*path);
            *refused |= !path;
            return sendStatus(made ? kStatusOk : kStatusFailed);
        }
        if (name == QLatin1String("DLMessageMoveItems") || name == QLatin1String("DLMessageMoveFiles")) {
            bool ok = message.size() > 1 && message.at(1).typeId() == QMetaType::QVariantMap;
            const QVariantMap moves = ok ? message.at(1).toMap() : QVariantMap();
            // Stops at the first pair that fails, and moves already made are not undone. The map
            // is walked in key order, not in the order the device listed the pairs.
            for (auto it = moves.begin(); ok && it != moves.end(); ++it) {
                const auto from = local(it.key());
                const auto to = local(it.value().toString());
                ok = from && to && *from != staging_ && *to != staging_;
                if (ok) {
                    // The target's parent may not exist yet, and rename() cannot replace a folder
                    // that has content, so both are dealt with first.
                    QDir().mkpath(QFileInfo(*to).absolutePath());
                    platform::path::removeTreeConfined(staging_, *to);
                    ok = ::rename(QFile::encodeName(*from).constData(), QFile::encodeName(*to).constData()) == 0;
                }
            }
            *refused |= !ok;
            return sendStatus(ok ? kStatusOk : kStatusFailed);
        }
        if (name == QLatin1String("DLMessageRemoveItems") || name == QLatin1String("DLMessageRemoveFiles")) {
            bool ok = message.size() > 1 && message.at(1).typeId() == QMetaType::QVariantList;
            for (const QVariant& item : ok ? message.at(1).toList() : QVariantList()) {
                const auto path = local(item.toString());
                // `ok` is tested first, so after one failure nothing further is removed.
                ok = ok && path && *path != staging_ && platform::path::removeTreeConfined(staging_, *path);
            }
            *refused |= !ok;
            return sendStatus(ok ? kStatusOk : kStatusFailed);
        }
        if (name == QLatin1String("DLMessageCopyItem")) {
            const auto from = pathArg(1);
            const auto to = pathArg(2);
            // QFile::copy() does not overwrite, so the target must be removed first. The source is
            // tested before that, so a missing source does not cost an existing target.
            const bool ok = from && to && *to != staging_ && QFileInfo(*from).isFile() &&
                            !QFileInfo(*from).isSymLink() && platform::path::removeTreeConfined(staging_, *to) &&
                            QFile::copy(*from, *to);
            *refused |= !ok;
            return sendStatus(ok ? kStatusOk : kStatusFailed);
        }
        return sendStatus(kStatusFailed, QStringLiteral("Operation not supported"));
    }

    bool writable() const { return writable_; }

private:
    const Run& run_;
    QString staging_;
    bool writable_;
};

double progressOf(const QVariantList& message, int index) {
    if (message.size() <= index)
        return -1;
    bool ok = false;
    const double value = message.at(index).toDouble(&ok);
    return ok ? value : -1;
}

constexpr int kLinkLost = -1;

// The device-link version exchange and Hello.
bool open(Exchange& link) {
    const auto version = link.receiveMessage();
    // The device speaks first. Element 1 is its major version, which must be at least 300; a value
    // that is no number reads as 0 and is rejected.
    if (!version || version->first().toString() != QLatin1String("DLMessageVersionExchange") || version->size() < 2 ||
        version->at(1).toLongLong() < kDeviceLinkMajor)
        return false;
    if (!link.sendMessage({QStringLiteral("DLMessageVersionExchange"), QStringLiteral("DLVersionsOk"),
                           qint64(kDeviceLinkMajor)}))
        return false;
    const auto ready = link.receiveMessage();
    if (!ready || ready->first().toString() != QLatin1String("DLMessageDeviceReady"))
        return false;
    if (!link.processMessage({{"MessageName", "Hello"}, {"SupportedProtocolVersions", QVariantList{2.0, 2.1}}}))
        return false;
    const auto hello = link.receiveMessage();
    return hello && hello->size() > 1 && hello->at(1).toMap().value("ErrorCode", -1).toLongLong() == 0;
}

// Serves the device's requests until its result: 0, its error code,
// kInvalidBackup for a path outside the backup, or kLinkLost.
int serveUntilResult(const Run& run, Exchange& link) {
    bool refused = false;
    for (;;) {
        const auto message = link.receiveMessage();
        if (!message)
            return kLinkLost;
        const QString name = message->first().toString();
        bool ok = true;
        if (name == QLatin1String("DLMessageUploadFiles")) {
            if (const double p = progressOf(*message, 2); p >= 0 && run.progress)
                run.progress(p);
            if (!link.writable())
                return E::kInvalidBackup;  // cannot be answered without reading the files
            ok = link.receiveFiles(&refused) && link.sendStatus(kStatusOk);
        } else if (name == QLatin1String("DLMessageDownloadFiles")) {
            if (const double p = progressOf(*message, 3); p >= 0 && run.progress)
                run.progress(p);
            ok = message->size() > 1 && message->at(1).typeId() == QMetaType::QVariantList &&
                 link.sendFiles(message->at(1).toList());
        } else if (name == QLatin1String("DLMessageProcessMessage")) {
            const QVariantMap body = message->size() > 1 ? message->at(1).toMap() : QVariantMap();
            const qint64 code = body.value("ErrorCode", -1).toLongLong();
            // Codes from 1 to 999999 are passed on unchanged. Others, such as a negative one or
            // the -1 used when ErrorCode is absent, become kWriteFailed, so that a device's code
            // cannot be taken for kLinkLost.
            if (code != 0)
                return code > 0 && code < 1000000 ? int(code) : E::kWriteFailed;
            return refused ? E::kInvalidBackup : 0;
        } else if (name == QLatin1String("DLMessageDisconnect")) {
            return kLinkLost;
        } else {
            ok = link.serve(name, *message, &refused);
        }
        // Tested before `refused`, so a transfer that broke off after a refusal is reported as a
        // lost link.
        if (!ok)
            return kLinkLost;
        if (refused)
            return E::kInvalidBackup;
    }
}

}  // namespace

// The steps depend on their order: a new staging folder, the transfer, the check of the device's
// own status, the swap, then the clean-up. Until the swap an earlier backup at the target is left
// as it was, and `made` is set only on success.
int backup(const Run& run, QString* made) {
    const auto target = platform::path::safeJoin(run.folder, run.udid);
    const auto staging = platform::path::safeJoin(run.folder, QLatin1Char('.') + run.udid + QStringLiteral(".partial"));
    // mkdir() fails if anything is left at that path, so its success proves a new, empty folder,
    // open to its owner only.
    if (run.udid.contains(QLatin1Char('/')) || !target || !staging || !QDir().mkpath(run.folder) ||
        !platform::path::removeTreeConfined(run.folder, *staging) ||
        ::mkdir(QFile::encodeName(*staging).constData(), 0700) != 0)
        return E::kWriteFailed;
    Exchange link(run, *staging, true);
    // Failures from here on drop the partial backup. A lost link becomes kCancelled when the
    // caller's own callback says so, since a cancelled run also ends with a failed receive.
    const auto fail = [&](int code) {
        platform::path::removeTreeConfined(run.folder, *staging);
        if (code == kLinkLost)
            return run.cancelled && run.cancelled() ? E::kCancelled : E::kDeviceLost;
        return code;
    };
    if (!open(link) || !link.processMessage({{"MessageName", "Backup"}, {"TargetIdentifier", run.udid}}))
        return fail(kLinkLost);
    if (const int code = serveUntilResult(run, link))
        return fail(code);
    // Complete only with the device's word in Status.plist.
    const QVariant status = platform::plist::fromFile(*staging + QLatin1Char('/') + QNBackupLayout::kStatusPlist);
    if (status.toMap().value("SnapshotState").toString() != QNBackupLayout::kSnapshotFinished)
        return fail(E::kInvalidBackup);
    link.sendMessage({QStringLiteral("DLMessageDisconnect"), kEmpty});
    if (!QNBackupLayout::exchangePaths(QFile::encodeName(*staging), QFile::encodeName(*target)))
        return fail(E::kWriteFailed);
    platform::path::removeTreeConfined(run.folder, *staging);  // the earlier backup, if any
    *made = *target;
    return 0;
}

// Serves the backup folder itself, without a staging copy, because this Exchange refuses changes.
// Its constructor touches no files, so the folder is still tested before the first message.
int restore(const Run& run, const QString& backup) {
    Exchange link(run, backup, false);
    const auto lost = [&] { return run.cancelled && run.cancelled() ? E::kCancelled : E::kDeviceLost; };
    if (!QFileInfo(backup).isDir() || QFileInfo(backup).isSymLink())
        return E::kNoBackup;
    if (!open(link) ||
        !link.processMessage({{"MessageName", "Restore"},
                              {"TargetIdentifier", run.udid},
                              {"SourceIdentifier", run.udid},
                              {"Options", QVariantMap{{"RestoreShouldReboot", true}, {"RestoreSystemFiles", false}}}}))
        return lost();
    const int code = serveUntilResult(run, link);
    if (code == kLinkLost)
        return lost();
    if (code == 0)
        link.sendMessage({QStringLiteral("DLMessageDisconnect"), kEmpty});
    return code;
}

namespace {

// One request that moves no files; the device's answer is its result. Its
// asks meanwhile are served, but the answer itself must come in bounded time.
int request(const Run& run, const QVariantMap& body) {
    // The Exchange keeps a reference, so this copy with its own stop must live until the result is
    // in; the caller's Run stays unchanged.
    Run answered = run;
    answered.stop = QNUsbConnection::answerDeadline(run.timeout, run.stop);
    Exchange link(answered, QString(), false);
    if (!open(link) || !link.processMessage(body))
        return E::kDeviceLost;
    const int code = serveUntilResult(answered, link);
    if (code == kLinkLost)
        return E::kDeviceLost;
    link.sendMessage({QStringLiteral("DLMessageDisconnect"), kEmpty});
    return code;
}

}  // namespace

int changePassword(const Run& run, const QString& oldPassword, const QString& newPassword) {
    QVariantMap body{{"MessageName", "ChangePassword"}, {"TargetIdentifier", run.udid}};
    // An empty password is left out, not sent as empty text: with only `oldPassword` given, the
    // body carries OldPassword and no NewPassword.
    if (!oldPassword.isEmpty())
        body.insert("OldPassword", oldPassword);
    if (!newPassword.isEmpty())
        body.insert("NewPassword", newPassword);
    return request(run, body);
}

int erase(const Run& run) { return request(run, {{"MessageName", "EraseDevice"}, {"TargetIdentifier", run.udid}}); }

}  // namespace QNUsbBackup
