/*
 * Moves bytes and length-prefixed property lists over one usbmuxd stream, plain or under TLS. The
 * property-list calls frame messages on top of send and receive, which loop until the full count
 * has moved or fail. Plain sends write to the socket themselves; TLS sends and both kinds of
 * receive go through the library. A failed transfer can leave half a message on the stream, so
 * after a false the next bytes can't be taken for a header.
 */
#include "frameworks/QNPelmara/QNUsbConnection.h"

#include "platform/data/PropertyList.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut in slices so that a Stop is seen soon.
constexpr std::chrono::milliseconds kSlice{100};

}  // namespace

// The source ends up like a closed connection (null handle, no TLS, fd -1), so its destructor has
// nothing to disconnect and the handle keeps one owner.
QNUsbConnection::QNUsbConnection(QNUsbConnection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      tls_(std::exchange(other.tls_, false)),
      fd_(std::exchange(other.fd_, -1)),
      sendTimeout_(other.sendTimeout_) {}

QNUsbConnection& QNUsbConnection::operator=(QNUsbConnection&& other) noexcept {
    if (this != &other) {
        // The stream held so far must end before its handle is overwritten, or it would stay
        // connected with no owner.
        close();
        connection_ = std::exchange(other.connection_, nullptr);
        tls_ = std::exchange(other.tls_, false);
        fd_ = std::exchange(other.fd_, -1);
        sendTimeout_ = other.sendTimeout_;
    }
    return *this;
}

QNUsbConnection QNUsbConnection::open(idevice_t device, quint16 port, std::chrono::milliseconds sendTimeout) {
    QNUsbConnection out;
    if (!device || idevice_connect(device, port, &out.connection_) != IDEVICE_E_SUCCESS) {
        out.connection_ = nullptr;
        return out;
    }
    // poll takes 0 as "don't wait" and a negative number as "wait without end", so at least 1 ms
    // is kept.
    out.sendTimeout_ = std::max(sendTimeout, std::chrono::milliseconds(1));
    // Plain sends need the descriptor, so a connection that can't name one is given up here.
    if (idevice_connection_get_fd(out.connection_, &out.fd_) != IDEVICE_E_SUCCESS || out.fd_ < 0)
        out.close();
    return out;
}

void QNUsbConnection::close() {
    if (connection_)
        idevice_disconnect(connection_);
    connection_ = nullptr;
    tls_ = false;
    fd_ = -1;
}

bool QNUsbConnection::enableTls(std::chrono::milliseconds timeout) {
    if (!connection_ || tls_)
        return false;
    int fd = -1;
    if (idevice_connection_get_fd(connection_, &fd) != IDEVICE_E_SUCCESS || fd < 0)
        return false;
    // The library's handshake waits as long as the device lets it: past the
    // deadline the socket is shut down, which ends the handshake with an error.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // The predicate covers a handshake that ends before the wait begins, as well as spurious
    // wakeups.
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, timeout, [&] { return finished; }))
            ::shutdown(fd, SHUT_RDWR);
    });
    const bool ok = idevice_connection_enable_ssl(connection_) == IDEVICE_E_SUCCESS;
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    // The guard uses this frame's locals and the descriptor, so it must have ended before either
    // can go away.
    guard.join();
    tls_ = ok;
    return ok;
}

QNUsbConnection::Stop QNUsbConnection::answerDeadline(std::chrono::milliseconds replyTimeout, Stop stop) {
    // With a reply timeout of 30 s the deadline lies 180 s from this call, however many messages
    // arrive meanwhile.
    const auto deadline = Clock::now() + kAnswerWaits * replyTimeout;
    return [deadline, stop = std::move(stop)] { return Clock::now() >= deadline || (stop && stop()); };
}

bool QNUsbConnection::send(const char* data, qint64 size) {
    if (!connection_)
        return false;
    qint64 sent = 0;
    // Without TLS the stream is the socket's own. The library would wait for
    // a device that stops reading without end (it retries until all is
    // taken), so we write what the socket takes and wait for room ourselves.
    while (!tls_ && sent < size) {
        pollfd room{fd_, POLLOUT, 0};
        // The wait starts afresh after each piece taken, so sendTimeout_ bounds a standstill and
        // not the whole transfer.
        const int ready = ::poll(&room, 1, int(std::min<qint64>(sendTimeout_.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1 || !(room.revents & POLLOUT))
            return false;  // nothing taken for the whole wait
        // MSG_DONTWAIT keeps the call from blocking when the room poll saw is gone again;
        // MSG_NOSIGNAL makes a broken stream an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, data + sent, size_t(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    // Does work under TLS only: a plain send has reached `size` by now.
    while (sent < size) {
        uint32_t n = 0;
        const auto part = uint32_t(std::min<qint64>(size - sent, 1 << 30));
        if (idevice_connection_send(connection_, data + sent, part, &n) != IDEVICE_E_SUCCESS || n == 0)
            return false;
        sent += n;
    }
    return true;
}

bool QNUsbConnection::sendPlist(const QVariant& message) {
    const QByteArray body = platform::plist::toData(message, platform::plist::Format::Xml);
    if (body.isNull())
        return false;
    const quint32 length = quint32(body.size());
    // A body of 300 bytes gets the header 0, 0, 1, 44.
    const char header[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return send(header, 4) && send(body.constData(), body.size());
}

bool QNUsbConnection::receive(char* data, qint64 size, std::chrono::milliseconds timeout, const Stop& stop) {
    if (!connection_)
        return false;
    // One deadline for all pieces: bytes that trickle in don't extend it.
    const auto deadline = Clock::now() + timeout;
    qint64 got = 0;
    while (got < size) {
        if (stop && stop())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // A TLS read that times out part-way loses what it read: one wait for all.
        const auto wait = tls_ ? left : std::min(left, kSlice);
        uint32_t n = 0;
        const auto part = uint32_t(std::min<qint64>(size - got, 1 << 30));
        const idevice_error_t error =
            idevice_connection_receive_timeout(connection_, data + got, part, &n, unsigned(wait.count()));
        if (error == IDEVICE_E_SUCCESS) {
            if (n == 0)
                return false;  // closed
            got += n;
        } else if (error == IDEVICE_E_TIMEOUT && !tls_) {
            // A plain slice that ran out is no failure: what it brought counts, and the loop goes
            // back to look at `stop` and the deadline.
            got += n;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<QVariant> QNUsbConnection::receivePlistValue(std::chrono::milliseconds timeout, qint64 maxBytes,
                                                           const Stop& stop) {
    unsigned char header[4];
    if (!receive(reinterpret_cast<char*>(header), 4, timeout, stop))
        return std::nullopt;
    // Bytes 0, 0, 1, 44 give 300. In 64 bits a high first byte stays a large positive number and
    // fails the size test before anything is allocated.
    const qint64 length = (qint64(header[0]) << 24) | (qint64(header[1]) << 16) | (qint64(header[2]) << 8) | header[3];
    if (length <= 0 || length > maxBytes)
        return std::nullopt;
    QByteArray body(length, Qt::Uninitialized);
    // The body gets a timeout of its own, so a whole message may take up to twice `timeout`.
    if (!receive(body.data(), length, timeout, stop))
        return std::nullopt;
    platform::plist::ReadLimits limits;
    limits.maxBytes = maxBytes;
    limits.maxDepth = 32;
    QVariant value = platform::plist::fromData(body, limits);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

std::optional<QVariantMap> QNUsbConnection::receivePlist(std::chrono::milliseconds timeout, qint64 maxBytes,
                                                         const Stop& stop) {
    const auto value = receivePlistValue(timeout, maxBytes, stop);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}
