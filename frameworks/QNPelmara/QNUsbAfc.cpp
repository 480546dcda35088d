/*
 * Speaks the device's file protocol as a strict sequence of one packet out and one reply in. The
 * file operations build their arguments and pass through request(), which numbers the packet,
 * checks the reply and records lastStatus_. An error status leaves the connection usable, while a
 * lost or malformed reply sets broken_, after which requests return without sending. upload() and
 * readFile() are built on the handle operations.
 */
#include "frameworks/QNPelmara/QNUsbAfc.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'C', 'F', 'A', '6', 'L', 'P', 'A', 'A'};
// 8 bytes of magic and four 64-bit fields: total length at 8, header length at 16, packet number
// at 24, operation at 32.
constexpr qint64 kHeaderSize = 40;

enum Operation : quint64 {
    kStatus = 0x01,
    kData = 0x02,
    kReadDirectory = 0x03,
    kRemovePath = 0x08,
    kMakeDirectory = 0x09,
    kFileInfo = 0x0A,
    kFileOpen = 0x0D,
    kFileOpenResult = 0x0E,
    kFileRead = 0x0F,
    kFileWrite = 0x10,
    kFileClose = 0x14,
    kRenamePath = 0x18,
    kFileLock = 0x1B,
    kRemovePathAndContents = 0x22,
};

void appendU64(QByteArray& out, quint64 value) {
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

QByteArray pathArgument(const QString& path) {
    QByteArray out = path.toUtf8();
    out.append('\0');
    return out;
}

// "a\0b\0" → {"a", "b"}; names from the device are kept only when they are
// single, usable names.
QStringList splitNames(const QByteArray& data) {
    QStringList out;
    for (const QByteArray& raw : data.split('\0')) {
        if (raw.isEmpty() || raw == "." || raw == "..")
            continue;
        const QString name = QString::fromUtf8(raw);
        // Invalid UTF-8 does not survive the round trip, so a name that could not be sent back to
        // the device byte for byte is dropped.
        if (name.contains(QLatin1Char('/')) || name.toUtf8() != raw)
            continue;
        out.append(name);
    }
    return out;
}

}  // namespace

QNUsbAfc::QNUsbAfc(QNUsbConnection connection, std::chrono::milliseconds timeout)
    : connection_(std::move(connection)), timeout_(timeout) {}

std::optional<QNUsbAfc::Reply> QNUsbAfc::request(quint64 operation, const QByteArray& header, const char* data,
                                                  qint64 dataSize, const QNUsbConnection::Stop& stop) {
    // Stands for every early return below; only a checked reply replaces it.
    lastStatus_ = kTransport;
    if (!isOpen())
        return std::nullopt;
    const quint64 number = packetNumber_++;
    QByteArray packet(kMagic, 8);
    // Both lengths count the fixed header: a write of 100 bytes with its 8-byte handle sends 148
    // as the whole and 48 as the part before the data.
    appendU64(packet, quint64(kHeaderSize + header.size() + dataSize));
    appendU64(packet, quint64(kHeaderSize + header.size()));
    appendU64(packet, number);
    appendU64(packet, operation);
    packet.append(header);
    // After a failed exchange the position in the stream is unknown, and a late reply could be
    // taken for the answer to a later request; broken_ stops further requests.
    const auto fail = [this]() -> std::optional<Reply> {
        broken_ = true;
        return std::nullopt;
    };
    if (!connection_.send(packet.constData(), packet.size()) || (dataSize > 0 && !connection_.send(data, dataSize)))
        return fail();

    char head[kHeaderSize];
    if (!connection_.receive(head, kHeaderSize, timeout_, stop))
        return fail();
    const quint64 entire = qFromLittleEndian<quint64>(head + 8);
    const quint64 thisLength = qFromLittleEndian<quint64>(head + 16);
    const quint64 replyNumber = qFromLittleEndian<quint64>(head + 24);
    Reply reply;
    reply.operation = qFromLittleEndian<quint64>(head + 32);
    // The order matters for unsigned arithmetic: entire is known to be at least 40 before 40 is
    // subtracted, so a short length cannot wrap into a huge one.
    if (std::memcmp(head, kMagic, 8) != 0 || replyNumber != number || thisLength < quint64(kHeaderSize) ||
        entire < thisLength || entire - quint64(kHeaderSize) > quint64(kMaxReply))
        return fail();
    // The payload takes in everything after the fixed 40 bytes, further header fields and data
    // alike: a total of 48 leaves 8.
    const qint64 payload = qint64(entire) - kHeaderSize;
    reply.payload.resize(payload);
    if (payload > 0 && !connection_.receive(reply.payload.data(), payload, timeout_, stop))
        return fail();
    // An error status is still a valid reply: the caller gets it with the code in lastStatus_, and
    // the stream stays in step.
    if (reply.operation == kStatus) {
        if (reply.payload.size() < 8)
            return fail();
        lastStatus_ = qFromLittleEndian<quint64>(reply.payload.constData());
    } else {
        lastStatus_ = kSuccess;
    }
    return reply;
}

bool QNUsbAfc::statusRequest(quint64 operation, const QByteArray& header) {
    const auto reply = request(operation, header, nullptr, 0, {});
    return reply && reply->operation == kStatus && lastStatus_ == kSuccess;
}

std::optional<QStringList> QNUsbAfc::readDirectory(const QString& path, const QNUsbConnection::Stop& stop) {
    const auto reply = request(kReadDirectory, pathArgument(path), nullptr, 0, stop);
    if (!reply || reply->operation != kData)
        return std::nullopt;
    return splitNames(reply->payload);
}

std::optional<QHash<QString, QString>> QNUsbAfc::fileInfo(const QString& path, const QNUsbConnection::Stop& stop) {
    const auto reply = request(kFileInfo, pathArgument(path), nullptr, 0, stop);
    if (!reply || reply->operation != kData)
        return std::nullopt;
    const QList<QByteArray> parts = reply->payload.split('\0');
    QHash<QString, QString> info;
    // Stops before an unpaired tail: a key and a value, each closed by NUL, split into three
    // pieces, and the empty third is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        info.insert(QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1]));
    return info;
}

std::optional<quint64> QNUsbAfc::open(const QString& path, OpenMode mode) {
    QByteArray header;
    appendU64(header, quint64(mode));
    header.append(pathArgument(path));
    const auto reply = request(kFileOpen, header, nullptr, 0, {});
    if (!reply || reply->operation != kFileOpenResult || reply->payload.size() < 8)
        return std::nullopt;
    return qFromLittleEndian<quint64>(reply->payload.constData());
}

std::optional<QByteArray> QNUsbAfc::read(quint64 handle, qint64 length, const QNUsbConnection::Stop& stop) {
    QByteArray header;
    appendU64(header, handle);
    appendU64(header, quint64(std::min(length, kReadChunk)));
    auto reply = request(kFileRead, header, nullptr, 0, stop);
    if (!reply || reply->operation != kData)
        return std::nullopt;
    if (reply->payload.size() > std::min(length, kReadChunk)) {
        broken_ = true;  // more than asked for
        return std::nullopt;
    }
    return std::move(reply->payload);
}

bool QNUsbAfc::write(quint64 handle, const char* data, qint64 size) {
    QByteArray header;
    appendU64(header, handle);
    const auto reply = request(kFileWrite, header, data, size, {});
    return reply && reply->operation == kStatus && lastStatus_ == kSuccess;
}

bool QNUsbAfc::close(quint64 handle) {
    QByteArray header;
    appendU64(header, handle);
    return statusRequest(kFileClose, header);
}

bool QNUsbAfc::lock(quint64 handle, bool exclusive) {
    QByteArray header;
    appendU64(header, handle);
    appendU64(header, exclusive ? 2 | 4 : 8);  // LOCK_EX | LOCK_NB, or LOCK_UN
    return statusRequest(kFileLock, header);
}

bool QNUsbAfc::removePath(const QString& path) { return statusRequest(kRemovePath, pathArgument(path)); }

bool QNUsbAfc::removePathAndContents(const QString& path) {
    return statusRequest(kRemovePathAndContents, pathArgument(path));
}

bool QNUsbAfc::makeDirectory(const QString& path) { return statusRequest(kMakeDirectory, pathArgument(path)); }

bool QNUsbAfc::rename(const QString& from, const QString& to) {
    return statusRequest(kRenamePath, pathArgument(from) + pathArgument(to));
}

bool QNUsbAfc::upload(QIODevice& in, const QString& path) {
    const auto handle = open(path, OpenMode::WriteTruncate);
    if (!handle)
        return false;
    bool ok = true;
    // An empty input skips the loop; opening with truncation and closing already make an empty
    // file.
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(kReadChunk);
        ok = !chunk.isEmpty() && write(*handle, chunk.constData(), chunk.size());
    }
    // The device keeps the new content only when the file closes whole.
    const bool closed = !broken_ && close(*handle);
    // After a failed write the handle is still closed if the stream is in step, but the upload
    // counts as failed.
    return ok && closed;
}

std::optional<QByteArray> QNUsbAfc::readFile(const QString& path, qint64 maxBytes) {
    const auto handle = open(path, OpenMode::ReadOnly);
    if (!handle)
        return std::nullopt;
    QByteArray out;
    for (;;) {
        // Asks for one byte beyond the limit: with maxBytes 100 and 100 bytes held it asks for 1,
        // so an empty answer proves the end and a byte proves the file too large.
        const auto chunk = read(*handle, std::min(kReadChunk, maxBytes + 1 - out.size()));
        if (!chunk || out.size() + chunk->size() > maxBytes) {
            if (!broken_)
                close(*handle);
            return std::nullopt;
        }
        if (chunk->isEmpty())
            break;
        out.append(*chunk);
    }
    if (!close(*handle))
        return std::nullopt;
    return out;
}
