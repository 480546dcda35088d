#pragma once

#include "frameworks/QNPelmara/QNUsbConnection.h"

#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// A client of a device's file service (the media file system, and the crash
// reports through their copy service) over one connection. Replies are checked
// against what was asked (magic, packet number, lengths within kMaxReply);
// once a reply is out of step the stream is unusable (broken()).
class QNUsbAfc {
public:
    // Status codes of the protocol this client tells apart.
    enum Status : quint64 {
        kSuccess = 0,
        kObjectNotFound = 8,
        kObjectIsDirectory = 9,
        kPermissionDenied = 10,
        kNoSpaceLeft = 18,
        kDirectoryNotEmpty = 33,
        kTransport = ~quint64(0),  // no valid reply: timeout, loss, garbage
    };
    enum class OpenMode : quint64 { ReadOnly = 1, ReadWrite = 2, WriteTruncate = 3 };
    static constexpr qint64 kMaxReply = 16 * 1024 * 1024;
    static constexpr qint64 kReadChunk = 4 * 1024 * 1024;

    QNUsbAfc() = default;
    QNUsbAfc(QNUsbConnection connection, std::chrono::milliseconds timeout);

    bool isOpen() const { return connection_.isOpen() && !broken_; }
    bool broken() const { return broken_; }
    quint64 lastStatus() const { return lastStatus_; }

    // Entry names without "." and "..".
    std::optional<QStringList> readDirectory(const QString& path, const QNUsbConnection::Stop& stop = {});
    // Key → value ("st_size", "st_ifmt", "st_mtime", "st_birthtime" ...).
    std::optional<QHash<QString, QString>> fileInfo(const QString& path, const QNUsbConnection::Stop& stop = {});
    std::optional<quint64> open(const QString& path, OpenMode mode);
    // Up to `length` bytes; empty at the end of the file.
    std::optional<QByteArray> read(quint64 handle, qint64 length, const QNUsbConnection::Stop& stop = {});
    bool write(quint64 handle, const char* data, qint64 size);
    bool close(quint64 handle);
    // An advisory lock on an open file: exclusive, or released.
    bool lock(quint64 handle, bool exclusive);
    bool removePath(const QString& path);
    bool removePathAndContents(const QString& path);
    bool makeDirectory(const QString& path);
    // Replaces `to` (a file) by `from` in one step.
    bool rename(const QString& from, const QString& to);

    // `in` to the end, as the whole new content of `path`.
    bool upload(QIODevice& in, const QString& path);
    // The whole of a small file; nullopt past `maxBytes`.
    std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes);

private:
    struct Reply {
        quint64 operation = 0;
        QByteArray payload;
    };
    std::optional<Reply> request(quint64 operation, const QByteArray& header, const char* data, qint64 dataSize,
                                 const QNUsbConnection::Stop& stop);
    bool statusRequest(quint64 operation, const QByteArray& header);

    QNUsbConnection connection_;
    std::chrono::milliseconds timeout_{0};
    quint64 packetNumber_ = 0;
    quint64 lastStatus_ = kSuccess;
    bool broken_ = false;
};
