#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <libimobiledevice/libimobiledevice.h>

#include <chrono>
#include <functional>
#include <optional>

// One stream to a service of a USB device (through usbmuxd). What arrives is
// the device's: every receive is bounded in size and in time, and gives up
// early when `stop` answers true (a Stop pressed, the device gone).
class QNUsbConnection {
public:
    using Stop = std::function<bool()>;

    QNUsbConnection() = default;
    ~QNUsbConnection() { close(); }
    QNUsbConnection(QNUsbConnection&& other) noexcept;
    QNUsbConnection& operator=(QNUsbConnection&& other) noexcept;
    QNUsbConnection(const QNUsbConnection&) = delete;
    QNUsbConnection& operator=(const QNUsbConnection&) = delete;

    // A send without TLS gives up once the device has taken nothing for
    // `sendTimeout`: a device that stops reading cannot hold a sender for ever.
    static QNUsbConnection open(idevice_t device, quint16 port, std::chrono::milliseconds sendTimeout);

    // For a request whose answer may follow many messages: true once
    // kAnswerWaits reply timeouts have passed from now, or when `stop` is. A
    // device that keeps sending in time must not hold the caller for ever.
    static constexpr int kAnswerWaits = 6;
    static Stop answerDeadline(std::chrono::milliseconds replyTimeout, Stop stop = {});

    bool isOpen() const { return connection_ != nullptr; }
    void close();

    // The TLS session on the pair record usbmuxd keeps for the device. The
    // handshake is bounded by `timeout`: the socket is shut down past it.
    bool enableTls(std::chrono::milliseconds timeout);

    bool send(const char* data, qint64 size);
    // 4-byte big-endian length, then the property list as XML.
    bool sendPlist(const QVariant& message);
    bool sendPlist(const QVariantMap& message) { return sendPlist(QVariant(message)); }
    // Exactly `size` bytes, or false.
    bool receive(char* data, qint64 size, std::chrono::milliseconds timeout, const Stop& stop = {});
    // One length-prefixed property list holding a dictionary, read through
    // the guarded reader; nullopt on a short, oversized or malformed message.
    std::optional<QVariantMap> receivePlist(std::chrono::milliseconds timeout, qint64 maxBytes,
                                            const Stop& stop = {});
    // The same for any value (device-link messages are arrays).
    std::optional<QVariant> receivePlistValue(std::chrono::milliseconds timeout, qint64 maxBytes,
                                              const Stop& stop = {});

private:
    idevice_connection_t connection_ = nullptr;
    bool tls_ = false;
    int fd_ = -1;
    std::chrono::milliseconds sendTimeout_{0};
};
