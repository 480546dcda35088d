// The device's side of usbmuxd, lockdown and the file services. It speaks to
// our own backend in tests, so it trusts its peer more than the backend trusts
// a device, but it still bounds what it reads and confines every path.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "tools/QNDeviceEmulator.h"

#include "frameworks/QNBackupCleaner/QNSqliteDatabase.h"
#include "frameworks/QNPelmara/QNBackupLayout.h"
#include "frameworks/QNPelmara/QNDeviceFolder.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "frameworks/QNPelmara/QNUsbPhotoSync.h"
#include "Kestrine/interfaces/QNPelmaraNotifications.h"

#include "platform/data/PropertyList.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A Connect request reaches lockdown on this port without a StartService before it. Any other port
// has to be in `services` first.
constexpr quint16 kLockdownPort = 62078;
// The message type put into usbmuxd packets whose body is a property list.
constexpr quint32 kMessagePlist = 8;
// Upper bound for what follows the 40-byte header of one file-service request, so a length field
// alone can't make serveFiles allocate more than 64 MiB.
constexpr qint64 kMaxRequest = 64 * 1024 * 1024;
// Eight characters with no terminating zero, so it is compared with memcmp and copied with an
// explicit length of 8, not handled as a C string.
constexpr char kAfcMagic[8] = {'C', 'F', 'A', '6', 'L', 'P', 'A', 'A'};

// ---- keys and certificates ------------------------------------------------------

QByteArray pem(const std::function<int(BIO*)>& write) {
    // `write` prints one object into a memory BIO and returns OpenSSL's 1 on success. Any other
    // result gives an empty array.
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray out;
    if (bio && write(bio) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // Copies the bytes out, since `data` points into the BIO's own buffer, which BIO_free
        // releases.
        out = QByteArray(data, size);
    }
    BIO_free(bio);
    return out;
}

// The caller owns the returned certificate. A null `issuer` is the root's case: it is signed with
// its own key and takes over no issuer name.
X509* makeCertificate(EVP_PKEY* subject, EVP_PKEY* issuerKey, X509* issuer, long serial) {
    X509* cert = X509_new();
    // X.509 counts versions from zero, so 2 stands for version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // An offset of 0 is the present moment, and the end lies 60 * 60 * 24 * 365 * 10 = 315,360,000
    // seconds later, ten years without leap days.
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 365 * 10);
    X509_set_pubkey(cert, subject);
    if (issuer)
        X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    // The signature covers all the fields set above, so it has to come last. A field changed after
    // it would make the certificate fail verification.
    X509_sign(cert, issuerKey, EVP_sha256());
    return cert;
}

// Made once per process: key generation is the slow part.
struct Identity {
    // This key and the certificate below are never freed. They live as long as the process, and
    // start() hands them to each emulator's TLS context.
    EVP_PKEY* deviceKey = nullptr;
    X509* deviceCert = nullptr;
    QByteArray devicePublicKey;  // PKCS#1 PEM, as a device hands it out
    QByteArray pairRecord;       // binary plist, as usbmuxd keeps it
    QString hostID;
    QString systemBUID;
};

// The first call builds everything inside the initialiser of a static, which C++ runs once even
// when several threads arrive together. Later calls return the same object, so several emulators
// in one process share one pair record and one device key.
const Identity& identity() {
    static const Identity id = [] {
        Identity out;
        EVP_PKEY* root = EVP_RSA_gen(2048);
        EVP_PKEY* host = EVP_RSA_gen(2048);
        out.deviceKey = EVP_RSA_gen(2048);
        // The root signs itself with serial 0, then signs the host's certificate (1) and the
        // device's (2), so both ends of a TLS session chain to the root kept in the pair record.
        X509* rootCert = makeCertificate(root, root, nullptr, 0);
        X509* hostCert = makeCertificate(host, root, rootCert, 1);
        out.deviceCert = makeCertificate(out.deviceKey, root, rootCert, 2);
        // EVP_PKEY_get1_RSA gives a reference of our own, hence the RSA_free once the PEM is
        // written. The key inside `deviceKey` stays.
        RSA* rsa = EVP_PKEY_get1_RSA(out.deviceKey);
        out.devicePublicKey = pem([&](BIO* b) { return PEM_write_bio_RSAPublicKey(b, rsa); });
        RSA_free(rsa);
        out.hostID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        out.systemBUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QVariantMap record{
            {"DeviceCertificate", pem([&](BIO* b) { return PEM_write_bio_X509(b, out.deviceCert); })},
            {"HostCertificate", pem([&](BIO* b) { return PEM_write_bio_X509(b, hostCert); })},
            {"HostPrivateKey", pem([&](BIO* b) {
                 // The "traditional" writer gives the older, key-type specific PEM form, here an
                 // RSA private key block, and not PKCS#8. The null cipher leaves it unencrypted.
                 return PEM_write_bio_PrivateKey_traditional(b, host, nullptr, nullptr, 0, nullptr, nullptr);
             })},
            {"RootCertificate", pem([&](BIO* b) { return PEM_write_bio_X509(b, rootCert); })},
            {"RootPrivateKey", pem([&](BIO* b) {
                 return PEM_write_bio_PrivateKey_traditional(b, root, nullptr, nullptr, 0, nullptr, nullptr);
             })},
            {"HostID", out.hostID},
            {"SystemBUID", out.systemBUID},
        };
        out.pairRecord = platform::plist::toData(record, platform::plist::Format::Binary);
        // The record holds PEM copies of these by now, so the objects can go. `deviceKey` and
        // `deviceCert` stay, as the TLS side uses the objects themselves.
        X509_free(rootCert);
        X509_free(hostCert);
        EVP_PKEY_free(root);
        EVP_PKEY_free(host);
        return out;
    }();
    return id;
}

// ---- streams --------------------------------------------------------------------

// A socket, plain or (lockdown after StartSession) in TLS.
struct Stream {
    // Borrowed: Stream closes neither the socket nor the TLS object. serveMux closes the socket
    // and serveLockdown frees `ssl`.
    int fd = -1;
    SSL* ssl = nullptr;

    // Loops because a socket may hand over fewer bytes than asked. False means that the link ended
    // or failed before `size` bytes came, and the bytes read until then are lost to the caller. A
    // size of 0 succeeds without touching the socket.
    bool readAll(char* data, qint64 size) {
        qint64 got = 0;
        while (got < size) {
            // SSL_read takes an int length, so one call asks for at most 2^30 bytes and the loop
            // fetches the rest.
            const qint64 n = ssl ? SSL_read(ssl, data + got, int(std::min<qint64>(size - got, 1 << 30)))
                                 : ::recv(fd, data + got, size_t(size - got), 0);
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }
    // True only when every byte was handed to the socket or to TLS. After false the peer may have
    // part of a message, so callers give up the link instead of sending another one.
    bool writeAll(const char* data, qint64 size) {
        qint64 sent = 0;
        while (sent < size) {
            // MSG_NOSIGNAL turns a write to a closed plain socket into an error return. SSL_write
            // has no such flag, which is why start() ignores SIGPIPE for the whole process.
            const qint64 n = ssl ? SSL_write(ssl, data + sent, int(std::min<qint64>(size - sent, 1 << 30)))
                                 : ::send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    bool writeAll(const QByteArray& bytes) { return writeAll(bytes.constData(), bytes.size()); }
};

// Frame used by lockdown, device link and the plist services: a 4-byte big-endian length, then
// that many bytes of property list. No value comes back when the link ends or the length is 0 or
// above 1 MiB, and the callers then stop reading the link.
std::optional<QVariant> readLengthPrefixedValue(Stream& s) {
    unsigned char header[4];
    if (!s.readAll(reinterpret_cast<char*>(header), 4))
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length == 0 || length > 1024 * 1024)
        return std::nullopt;
    QByteArray body(length, Qt::Uninitialized);
    if (!s.readAll(body.data(), length))
        return std::nullopt;
    return platform::plist::fromData(body);
}

// Checks the type before toMap(), which would turn an array or a string into an empty map and let
// a malformed request pass as an empty one.
std::optional<QVariantMap> readLengthPrefixedPlist(Stream& s) {
    const auto value = readLengthPrefixedValue(s);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

// Device-link messages: an array led by the message's name.
std::optional<QVariantList> readLinkMessage(Stream& s) {
    // The list has at least one element on success, so callers can look at its name. Further
    // elements are read with value(i), which gives an invalid variant when the peer sent fewer.
    const auto value = readLengthPrefixedValue(s);
    if (!value || value->typeId() != QMetaType::QVariantList || value->toList().isEmpty())
        return std::nullopt;
    return value->toList();
}

// Big-endian, as in the device-link file transfer, where it carries name lengths, block lengths
// and the closing 0.
bool writeU32(Stream& s, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    return s.writeAll(bytes, 4);
}

// Header and body go out in two writes. A stream has one writing thread at a time, so nothing gets
// between them.
bool writeLengthPrefixedValue(Stream& s, const QVariant& message) {
    const QByteArray body = platform::plist::toData(message, platform::plist::Format::Xml);
    char header[4];
    qToBigEndian(quint32(body.size()), header);
    return s.writeAll(header, 4) && s.writeAll(body);
}

bool writeLengthPrefixedPlist(Stream& s, const QVariantMap& message) {
    return writeLengthPrefixedValue(s, QVariant(message));
}

// Little-endian, unlike the length prefixes above: the file service's packets use this order for
// all their numbers.
void appendU64(QByteArray& out, quint64 value) {
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

QString nanoseconds(const struct statx_timestamp& t) {
    // One decimal count of nanoseconds since the epoch: 2 seconds and 5 nanoseconds give
    // "2000000005". The seconds are widened to 64 bits before the multiplication.
    return QString::number(qint64(t.tv_sec) * 1000000000LL + qint64(t.tv_nsec));
}

}  // namespace

// Everything the emulator's threads share. `mutex` guards the containers, the port counter, the
// attachment, the trust and the hook, while `fault` and `stopping` are atomics read without it. It
// is held through a shared_ptr because each connection thread keeps its own reference.
struct QNDeviceEmulator::State : std::enable_shared_from_this<QNDeviceEmulator::State> {
    QNDeviceFolder folder;
    QString socketPath;
    std::unique_ptr<QNSimulatedDevice> device;
    QTemporaryDir scratch;

    // Read afresh at each point where a fault can strike, so a change also reaches links that are
    // already open.
    std::atomic<Fault> fault{Fault::None};
    std::atomic<bool> stopping{false};
    // -1 marks a descriptor not opened yet, so that stop() can clean up after a start() that
    // failed halfway.
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread acceptor;
    std::thread watcher;

    std::mutex mutex;
    std::condition_variable wake;
    // A finished connection's thread stays in here until stop() joins it.
    std::vector<std::thread> connections;
    std::set<int> openFds;      // every accepted socket, shut down at stop
    std::set<int> tunnels;      // sockets connected through to the device
    std::set<int> listeners;    // usbmuxd clients waiting for events
    std::map<QString, QByteArray> pairRecords;  // usbmuxd's store
    std::set<QString> pairedHosts;              // hosts the device trusts
    // Port to service name, filled by StartService on the lockdown link and read by Connect on
    // another one. Entries are kept after use.
    std::map<quint16, QString> services;
    QStringList backupUploadNames;  // sent before a backup's own files
    FileRequestHook fileRequestHook;
    bool syncLocked = false;  // the sync lock file's lock, held by one link
    quint16 nextPort = 49152;
    quint32 deviceID = 0;  // 0: not attached
    bool trusted = false;
    SSL_CTX* tls = nullptr;

    State(QString root, QString path) : folder(root), socketPath(std::move(path)) {
        device = std::make_unique<QNSimulatedDevice>(root);
    }

    // Read from the folder at each call, so an edit there shows at once. It is empty when the
    // device file can't be read.
    QString udid() const { return folder.readDevice().value_or(QJsonObject()).value("UniqueDeviceID").toString(); }

    // ---- usbmuxd ----

    QByteArray attachedMessage(quint32 id) const {
        // The id stands both beside the properties and inside them. It comes in as an argument, so
        // this method itself needs no lock.
        const QVariantMap properties{{"ConnectionType", "USB"}, {"DeviceID", qint64(id)}, {"LocationID", 0},
                                     {"ProductID", 0x12a8}, {"SerialNumber", udid()}};
        return platform::plist::toData(QVariantMap{{"MessageType", "Attached"}, {"DeviceID", qint64(id)},
                                                   {"Properties", properties}},
                                       platform::plist::Format::Xml);
    }

    static bool sendMux(int fd, quint32 tag, const QVariantMap& message) {
        const QByteArray body = platform::plist::toData(message, platform::plist::Format::Xml);
        // The 16-byte header holds four little-endian words: the total length with the header
        // itself, the version, the message type and the tag. A body of 100 bytes gives a length of
        // 116.
        QByteArray packet(16, '\0');
        qToLittleEndian(quint32(16 + body.size()), packet.data());
        qToLittleEndian(quint32(1), packet.data() + 4);
        qToLittleEndian(kMessagePlist, packet.data() + 8);
        // A reply repeats the tag of its request, which lets the client match the two. Events that
        // no request asked for carry 0.
        qToLittleEndian(tag, packet.data() + 12);
        packet.append(body);
        Stream s{fd};
        return s.writeAll(packet);
    }
    static bool sendResult(int fd, quint32 tag, int number) {
        // Numbers used here: 0 accepted, 1 unknown message type, 2 no such pair record, 3
        // connection refused.
        return sendMux(fd, tag, {{"MessageType", "Result"}, {"Number", number}});
    }

    void broadcast(const QVariantMap& message) {
        // Needs the mutex held, since it walks `listeners` and must not mix its bytes with a reply
        // that serveMux is writing to the same socket. A failed send is ignored: that client's own
        // thread notices the broken link and removes it.
        for (int fd : listeners)
            sendMux(fd, 0, message);
    }

    // With mutex held.
    void detachLocked() {
        // Sent before the id is cleared, as the message has to name the device that went.
        broadcast({{"MessageType", "Detached"}, {"DeviceID", qint64(deviceID)}});
        // Shut down and not closed: each socket belongs to the serveMux thread behind it, which
        // wakes from its read, takes it out of the sets and closes it. A close here would free the
        // number while that thread still uses it.
        for (int fd : tunnels)
            ::shutdown(fd, SHUT_RDWR);
        deviceID = 0;
    }

    // A restart of the device side: away at once, back when the folder says so.
    void restartAway() {
        // Leaves the folder's state alone. With the id at 0, watchLoop plugs the device in again
        // under a new id as soon as it reads an attached state.
        std::lock_guard lock(mutex);
        if (deviceID != 0)
            detachLocked();
    }

    void unplugNow() {
        // The folder is written before the detach. The other way round, watchLoop could still read
        // "attached" and plug the device straight back in.
        QNDeviceFolder::ConnectionState state = folder.effectiveState();
        state.attached = false;
        folder.writeState(state);
        std::lock_guard lock(mutex);
        if (deviceID != 0)
            detachLocked();
    }

    // Follows the folder: plug, unplug, trust given or withdrawn.
    void watchLoop() {
        // Each pass compares the folder with what clients were last told and sends the difference,
        // so a change shows after about 20 ms.
        while (!stopping.load()) {
            {
                // Read under the lock: a restart's detach then never meets a
                // state read before it.
                std::lock_guard lock(mutex);
                const auto now = folder.effectiveState();
                const bool wasAttached = deviceID != 0;
                // `trusted` still holds the last pass's value here, so this is true just in the
                // pass in which trust disappears.
                const bool trustLost = wasAttached && trusted && !now.trusted;
                // Withdrawn trust also cuts the links, even when the device stays plugged in. The
                // next block then attaches it again in the same pass: device 3 losing trust shows
                // as "Detached" 3 followed by "Attached" 4.
                if (wasAttached && (!now.attached || trustLost)) {
                    detachLocked();
                    if (trustLost)
                        pairedHosts.clear();  // the device forgot this computer
                }
                if (now.attached && deviceID == 0) {
                    // Static, so emulators in the same process draw from one counter. Counting
                    // starts at 1 because 0 means not attached, and a client that still holds an
                    // old id is refused by Connect.
                    static std::atomic<quint32> ids{0};
                    deviceID = ++ids;
                    const QVariant attached = platform::plist::fromData(attachedMessage(deviceID));
                    broadcast(attached.toMap());
                }
                // Updated last, since the comparison above needs the old value. Pair and
                // StartSession go by this copy and not by the folder.
                trusted = now.trusted;
            }
            std::unique_lock lock(mutex);
            // Waiting gives up the mutex, so connections get their turn. stop() sets its flag
            // without the mutex and its notice can fall just before the wait, in which case the 20
            // ms limit ends it.
            wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping.load(); });
        }
    }

    void acceptLoop() {
        while (!stopping.load()) {
            // The pipe is polled beside the listening socket so that stop() can end a wait that
            // has no time limit. Its byte is not read out, so further polls return at once and the
            // loop comes round to its condition.
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                continue;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex);
            // A client accepted while the emulator is stopping gets no thread.
            if (stopping.load()) {
                ::close(fd);
                continue;
            }
            // Entered before the thread starts and under the same lock, so the thread's own
            // removal at its end can't come first.
            openFds.insert(fd);
            // The captured shared_ptr keeps the State alive for as long as the thread runs.
            connections.emplace_back([self = shared_from_this(), fd] { self->serveMux(fd); });
        }
    }

    // One thread per client socket. The socket starts as a usbmuxd control link. A successful
    // Connect turns it for good into a tunnel to lockdown or to a service, which is then served on
    // this same thread.
    void serveMux(int fd) {
        Stream s{fd};
        for (;;) {
            char header[16];
            if (!s.readAll(header, 16))
                break;
            const quint32 length = qFromLittleEndian<quint32>(header);
            const quint32 tag = qFromLittleEndian<quint32>(header + 12);
            // The length counts the header, so 16 means an empty body and anything smaller would
            // make the subtraction below wrap around.
            if (length < 16 || length > 1024 * 1024)
                break;
            QByteArray body(length - 16, Qt::Uninitialized);
            if (!s.readAll(body.data(), body.size()))
                break;
            const QVariantMap request = platform::plist::fromData(body).toMap();
            const QString type = request.value("MessageType").toString();
            // Held over the whole request, reply included, so an event from watchLoop can't land
            // inside a reply. It is released at the end of each pass, also on `continue`.
            std::unique_lock lock(mutex);
            if (type == QLatin1String("ListDevices")) {
                QVariantList list;
                if (deviceID != 0)
                    list.append(platform::plist::fromData(attachedMessage(deviceID)));
                sendMux(fd, tag, {{"DeviceList", list}});
            } else if (type == QLatin1String("Listen")) {
                // The answer goes out before the socket becomes a listener, so the client sees its
                // result ahead of the first event.
                sendResult(fd, tag, 0);
                listeners.insert(fd);
                // watchLoop reports changes only, so a device that is already plugged in has to be
                // announced here.
                if (deviceID != 0)
                    sendMux(fd, 0, platform::plist::fromData(attachedMessage(deviceID)).toMap());
            } else if (type == QLatin1String("ReadBUID")) {
                sendMux(fd, tag, {{"BUID", identity().systemBUID}});
            } else if (type == QLatin1String("ReadPairRecord")) {
                // The record ID is the device's UDID for the record that start() stores. Clients
                // may save records under any other key, too.
                const auto it = pairRecords.find(request.value("PairRecordID").toString());
                if (it == pairRecords.end())
                    sendResult(fd, tag, 2);
                else
                    sendMux(fd, tag, {{"PairRecordData", it->second}});
            } else if (type == QLatin1String("SavePairRecord")) {
                pairRecords[request.value("PairRecordID").toString()] = request.value("PairRecordData").toByteArray();
                sendResult(fd, tag, 0);
            } else if (type == QLatin1String("DeletePairRecord")) {
                pairRecords.erase(request.value("PairRecordID").toString());
                sendResult(fd, tag, 0);
            } else if (type == QLatin1String("Connect")) {
                // The client puts the port into the list in network byte order. On a little-endian
                // machine 62078 (0xF27E) arrives as 32498 (0x7EF2), and ntohs swaps it back.
                const quint16 port = ntohs(quint16(request.value("PortNumber").toUInt()));
                const bool known = port == kLockdownPort || services.count(port);
                // The id must be that of the present attachment: one from before a replug is
                // refused even though the device is there again.
                if (deviceID == 0 || request.value("DeviceID").toUInt() != deviceID || !known) {
                    sendResult(fd, tag, 3);
                    // A refused Connect leaves the socket a control link, so the client can go on
                    // with other requests on it.
                    continue;
                }
                const QString service = port == kLockdownPort ? QString() : services[port];
                // Registered under the same lock as the check of the id, so a detach either makes
                // the Connect fail or finds this socket and shuts it down.
                tunnels.insert(fd);
                sendResult(fd, tag, 0);
                // The service may run for minutes and takes the mutex itself, so keeping it here
                // would deadlock this thread and stall all the others.
                lock.unlock();
                if (service.isEmpty())
                    serveLockdown(fd);
                else
                    serveService(fd, service);
                // The stream position now belongs to the other protocol, so no further usbmuxd
                // packet can be read from this socket.
                break;
            } else {
                sendResult(fd, tag, 1);
            }
        }
        // The socket leaves the sets and is closed under one lock. Otherwise stop() or
        // detachLocked() could shut down a number that the system has meanwhile given to another
        // connection.
        std::lock_guard lock(mutex);
        listeners.erase(fd);
        tunnels.erase(fd);
        openFds.erase(fd);
        ::close(fd);
    }

    // ---- lockdown ----

    QVariantMap identityValues() const {
        // These are the values lockdown gives without a domain, in a session or before one. A
        // folder without a version reports 17.2.
        const QJsonObject d = folder.readDevice().value_or(QJsonObject());
        return {{"DeviceName", d.value("DeviceName").toString()},
                {"ProductType", d.value("ProductType").toString()},
                {"ProductVersion", d.value("ProductVersion").toString(QStringLiteral("17.2"))},
                {"UniqueDeviceID", d.value("UniqueDeviceID").toString()},
                {"SerialNumber", "EMULATED0001"},
                {"WiFiAddress", "00:00:00:00:00:01"},
                {"DevicePublicKey", identity().devicePublicKey}};
    }

    QVariantMap diskUsage() {
        // The sizes come from the simulated device's own reckoning, so they follow uploads and
        // removals instead of staying fixed.
        const QVariantMap info = device->deviceInfo();
        return {{"TotalDiskCapacity", info.value("TotalDiskCapacity").toLongLong()},
                {"TotalSystemCapacity", info.value("TotalSystemCapacity").toLongLong()},
                {"AmountDataAvailable", info.value("AmountDataAvailable").toLongLong()}};
    }

    // The folder's locating-service state as it is written there, so that a
    // value of the wrong type reaches the computer as such; none when unset.
    QVariantMap locatingService() const {
        const QJsonObject d = folder.readDevice().value_or(QJsonObject());
        // An empty map makes GetValue answer "MissingValue", which differs from a switch that is
        // set to false.
        if (!d.contains(QNDeviceKeys::kFindMyiPhoneEnabled))
            return {};
        return {{"IsAssociated", d.value(QNDeviceKeys::kFindMyiPhoneEnabled).toVariant()}};
    }

    // Blocks until the link goes (a silent device).
    static void holdSilent(Stream& s) {
        // Reads and drops what comes in, without an answer. It returns when the peer closes, or
        // when a detach or stop() shuts the socket down.
        char c;
        while (s.readAll(&c, 1)) {
        }
    }

    // The loop answers one request at a time, first in plain text. A StartSession that succeeds
    // switches the same socket to TLS after its reply, and `inSession` then opens the protected
    // domains and StartService.
    void serveLockdown(int fd) {
        Stream s{fd};
        bool inSession = false;
        while (auto request = readLengthPrefixedPlist(s)) {
            const QString verb = request->value("Request").toString();
            QVariantMap reply{{"Request", verb}};
            const Fault f = fault.load();
            // These two faults wait for a session, so pairing and the handshake still work and the
            // failure appears in the middle of ordinary use.
            if ((verb == QLatin1String("GetValue") || verb == QLatin1String("StartService")) && inSession) {
                if (f == Fault::SilentLockdown) {
                    holdSilent(s);
                    break;
                }
                if (f == Fault::GarbageLockdown) {
                    // A well-formed frame, length 8 and eight bytes, whose content is no property
                    // list: what breaks is the parsing, not the framing.
                    s.writeAll(QByteArray("\0\0\0\x08garbage!", 12));
                    continue;
                }
            }
            bool startTls = false;
            if (verb == QLatin1String("QueryType")) {
                reply.insert("Type", "com.apple.mobile.lockdown");
            } else if (verb == QLatin1String("GetValue")) {
                const QString domain = request->value("Domain").toString();
                const QString key = request->value("Key").toString();
                QVariantMap values;
                // Just the empty domain is answered outside a session. The named ones then leave
                // `values` empty and end as "MissingValue", the same answer an unknown domain
                // gets.
                if (domain.isEmpty())
                    values = identityValues();
                else if (domain == QLatin1String("com.apple.disk_usage") && inSession)
                    values = diskUsage();
                else if (domain == QLatin1String("com.apple.mobile.backup") && inSession)
                    values = {{"WillEncrypt", folder.readDevice().value_or(QJsonObject()).value("BackupEncrypted").toBool()}};
                else if (domain == QLatin1String("com.apple.fmip") && inSession)
                    values = locatingService();
                // Without a key the whole domain goes back as a map. An empty domain fails this
                // test and the next one too, as it holds no value under the empty key.
                if (key.isEmpty() && !values.isEmpty())
                    reply.insert("Value", values);
                else if (values.contains(key))
                    reply.insert("Value", values.value(key));
                else
                    reply.insert("Error", "MissingValue");
            } else if (verb == QLatin1String("Pair")) {
                // watchLoop changes `trusted` and `pairedHosts` together under this lock, so a
                // host can't be added between the loss of trust and the clearing of the set.
                std::lock_guard lock(mutex);
                if (trusted)
                    pairedHosts.insert(request->value("PairRecord").toMap().value("HostID").toString());
                else
                    reply.insert("Error", "PairingDialogResponsePending");
            } else if (verb == QLatin1String("StartSession")) {
                std::lock_guard lock(mutex);
                // Both are needed: trust in the folder, and a host that paired since trust was
                // last lost or was entered by start().
                if (trusted && pairedHosts.count(request->value("HostID").toString())) {
                    reply.insert("SessionID", QUuid::createUuid().toString(QUuid::WithoutBraces));
                    reply.insert("EnableSessionSSL", true);
                    // Just noted here, as the reply that announces TLS must itself still go out in
                    // plain text.
                    startTls = true;
                } else {
                    reply.insert("Error", "InvalidHostID");
                }
            } else if (verb == QLatin1String("StartService")) {
                const QString name = request->value("Service").toString();
                static const QStringList known{"com.apple.afc",
                                               "com.apple.crashreportcopymobile",
                                               "com.apple.crashreportmover",
                                               "com.apple.mobile.installation_proxy",
                                               "com.apple.springboardservices",
                                               "com.apple.mobile.notification_proxy",
                                               "com.apple.mobilebackup2"};
                // The session is checked before the name when the error is chosen: without one, a
                // known service gets "NoRunningSession", too.
                if (!inSession || !known.contains(name)) {
                    reply.insert("Error", inSession ? "InvalidService" : "NoRunningSession");
                } else {
                    std::lock_guard lock(mutex);
                    // Each start gets a port of its own, beginning at 49152, and the name is
                    // stored before the reply tells the computer where to connect.
                    const quint16 port = nextPort++;
                    services[port] = name;
                    reply.insert("Service", name);
                    reply.insert("Port", int(port));
                }
            } else if (verb == QLatin1String("StopSession") || verb == QLatin1String("Goodbye")) {
            } else {
                reply.insert("Error", "InvalidRequest");
            }
            if (!writeLengthPrefixedPlist(s, reply))
                break;
            if (verb == QLatin1String("Goodbye"))
                break;
            // The client has been told to begin TLS and now waits for a handshake that gets no
            // answer.
            if (startTls && fault.load() == Fault::SilentTls) {
                holdSilent(s);
                break;
            }
            if (startTls) {
                // From here on the stream reads and writes through `ssl`. The handshake has to
                // finish before the next request is read, otherwise the client's first TLS bytes
                // would be taken for a length prefix.
                s.ssl = SSL_new(tls);
                SSL_set_fd(s.ssl, fd);
                if (SSL_accept(s.ssl) != 1)
                    break;
                inSession = true;
            }
        }
        // Reached on every way out of the loop, a failed handshake included. SSL_free leaves the
        // descriptor open, because SSL_set_fd doesn't hand over its ownership, and serveMux closes
        // it.
        if (s.ssl) {
            SSL_shutdown(s.ssl);
            SSL_free(s.ssl);
        }
    }

    // ---- services ----

    void serveService(int fd, const QString& name) {
        // A new plain stream: the StartService reply asks for no TLS, so the services talk without
        // it even though lockdown uses it.
        Stream s{fd};
        if (name == QLatin1String("com.apple.crashreportmover")) {
            // The mover has no requests to answer. The computer waits for this word and then reads
            // the reports through the copy service.
            s.writeAll("ping", 4);
            return;
        }
        if (name == QLatin1String("com.apple.mobile.installation_proxy"))
            return serveInstallationProxy(s);
        if (name == QLatin1String("com.apple.mobilebackup2"))
            return serveMobileBackup(s);
        if (name == QLatin1String("com.apple.springboardservices"))
            return serveSpringboard(s);
        if (name == QLatin1String("com.apple.mobile.notification_proxy")) {
            // Notifications are taken and not relayed; the sync lock file is what counts.
            while (readLengthPrefixedPlist(s)) {
            }
            return;
        }
        // StartService admits a fixed list of names, so what is left here is either the media
        // service or the crash report copier. The last argument is true for media and opens the
        // requests that write, rename or make folders.
        serveFiles(s, name == QLatin1String("com.apple.afc") ? folder.afcRoot() : folder.crashRoot(),
                   name == QLatin1String("com.apple.afc"));
    }

    // ---- mobile backup ----

    void serveMobileBackup(Stream& s) {
        // Device link starts with the device: it offers its version, the computer accepts it, and
        // the device says that it is ready. Just then does the loop below take requests.
        if (!writeLengthPrefixedValue(s, QVariantList{"DLMessageVersionExchange", 300, 0}))
            return;
        const auto accepted = readLinkMessage(s);
        if (!accepted || accepted->value(1).toString() != QLatin1String("DLVersionsOk") ||
            !writeLengthPrefixedValue(s, QVariantList{"DLMessageDeviceReady"}))
            return;
        // Several requests can follow one another on a link. A failure that was answered keeps the
        // loop going, while a false return from a helper means that the link is lost or out of
        // step, and ends it.
        while (const auto message = readLinkMessage(s)) {
            if (message->value(0).toString() != QLatin1String("DLMessageProcessMessage"))
                return;  // DLMessageDisconnect, or out of step
            const QString request = message->value(1).toMap().value("MessageName").toString();
            if (request == QLatin1String("Hello")) {
                if (!writeLengthPrefixedValue(s, QVariantList{"DLMessageProcessMessage",
                                                              QVariantMap{{"MessageName", "Response"},
                                                                          {"ErrorCode", 0},
                                                                          {"ProtocolVersion", 2.1}}}))
                    return;
            } else if (request == QLatin1String("Backup")) {
                if (!sendBackup(s))
                    return;
            } else if (request == QLatin1String("Restore")) {
                if (!receiveRestore(s))
                    return;
            } else if (fault.load() == Fault::EndlessAnswers &&
                       (request == QLatin1String("EraseDevice") || request == QLatin1String("ChangePassword"))) {
                // Each ask is answered by the computer; the request's own answer never comes.
                while (!stopping.load() && writeLengthPrefixedValue(s, QVariantList{"DLMessageGetFreeDiskSpace"}) &&
                       readLinkMessage(s))
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            } else if (request == QLatin1String("EraseDevice")) {
                // The link isn't used after an erase, whether it went through or was refused, as
                // the restart would cut it anyway.
                eraseDevice(s);
                return;
            } else if (request == QLatin1String("ChangePassword")) {
                const QVariantMap body = message->value(1).toMap();
                int error = 0;
                // `error` is meaningful only when the change failed, so a success sends 0 whatever
                // it holds.
                const bool changed = device->changeBackupPassword(body.value("OldPassword").toString(),
                                                                  body.value("NewPassword").toString(), &error);
                if (!writeLengthPrefixedValue(s, QVariantList{"DLMessageProcessMessage",
                                                              QVariantMap{{"MessageName", "Response"},
                                                                          {"ErrorCode", changed ? 0 : error}}}))
                    return;
            } else if (!writeLengthPrefixedValue(s, QVariantList{"DLMessageProcessMessage",
                                                                 QVariantMap{{"ErrorCode", QNDeviceErrors::kNotAvailable},
                                                                             {"ErrorDescription", "Not supported"}}})) {
                return;
            }
        }
    }

    // The simulated device's own erase of the folder. The answer goes out
    // once the erase is admitted, before the restart (an unplug and a plug)
    // ends the link.
    void eraseDevice(Stream& s) {
        if (fault.load() == Fault::StalledErase)
            return holdSilent(s);
        // Sends the one answer of an erase, from the hook when it is admitted or from the catch
        // below when it is refused. A failed write is ignored, as nothing follows on this link.
        const auto answer = [&](int code) {
            QVariantMap body{{"MessageName", "Response"}, {"ErrorCode", code}};
            if (code != 0)
                body.insert("ErrorDescription", "Erase failed");
            writeLengthPrefixedValue(s, QVariantList{"DLMessageProcessMessage", body});
        };
        QNSimulatedDevice::Options options;
        options.restartInFolder = true;
        options.restartNotice = [this] { restartAway(); };
        // The hook and the notice hold references to this call's locals and to the State, so
        // `eraser` must not outlive this method.
        options.eraseAdmittedHook = [&] { answer(0); };
        QNSimulatedDevice eraser(folder.root(), options);
        try {
            eraser.doErase();
        } catch (const QNPelmaraException&) {
            // A refusal is an exception. The locating service being on has a code of its own, and
            // every other refusal is reported as busy.
            return answer(eraser.findiPhoneIsEnabled() ? QNDeviceErrors::kLocatingServiceOn : QNDeviceErrors::kBusy);
        }
        // The restart ends on its own; the device object lives until then.
        while (eraser.isRestarting() && !stopping.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The simulated device's backup code makes the backup; its files then go
    // up in batches as the device's own would.
    bool sendBackup(Stream& s) {
        // Blocks until the backup lies complete in a scratch folder. The computer gets no upload
        // message before that.
        const auto finished = runBackupTask();
        // Removes the scratch copy on every way out, including the many returns on a broken link.
        struct Cleanup {
            QString dir;
            ~Cleanup() { QDir(dir).removeRecursively(); }
        } cleanup{finished.scratchDir};
        const auto result = [&](int code) {
            QVariantMap body{{"MessageName", "Response"}, {"ErrorCode", code}};
            if (code != 0)
                body.insert("ErrorDescription", "Backup failed");
            return writeLengthPrefixedValue(s, QVariantList{"DLMessageProcessMessage", body});
        };
        // The link can have been cut while the backup was being made, so the folder's state is
        // asked before anything is sent.
        if (!folder.effectiveState().attached)
            return false;  // unplugged meanwhile: a device that is gone says nothing more
        if (!finished.code || finished.path.isEmpty())
            return result(finished.code ? *finished.code : QNDeviceErrors::kWriteFailed);
        // The backup's folder carries the UDID as its name, and the names sent to the computer
        // start with it.
        const QString udid = QFileInfo(finished.path).fileName();
        struct Item {
            QString name;
            QString path;
            qint64 size;
        };
        std::vector<Item> items;
        QStringList extra;
        {
            std::lock_guard lock(mutex);
            extra = backupUploadNames;
        }
        // These have no file behind them: uploadFile sees the empty path and sends a little
        // made-up content. Their size of 0 keeps them out of the progress.
        for (const QString& name : extra)
            items.push_back({name, QString(), 0});
        qint64 total = 0;
        Item status;
        QDirIterator it(finished.path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = udid + QLatin1Char('/') + QDir(finished.path).relativeFilePath(path);
            const Item item{name, path, it.fileInfo().size()};
            total += item.size;
            if (it.fileName() == QLatin1String("Status.plist"))
                status = item;  // last: the backup is complete only with it
            else
                items.push_back(item);
        }
        // Sorts behind the extra names, so they stay in front in the order given. The directory
        // walk has no promised order, and sorting makes the upload the same on each run.
        std::sort(items.begin() + qsizetype(extra.size()), items.end(),
                  [](const Item& a, const Item& b) { return a.name < b.name; });
        if (!status.name.isEmpty())
            items.push_back(status);

        qint64 sent = 0;
        constexpr qint64 kBatchBytes = 8 * 1024 * 1024;
        constexpr size_t kBatchFiles = 64;
        // One pass is one batch: announcement, files, closing 0, then the computer's answer. No
        // next batch starts before that answer.
        for (size_t first = 0; first < items.size();) {
            // The share sent before this batch. With 15 MiB in all and 10 MiB already sent it
            // reports 66.7, and a total of 0 reports 0 instead of dividing by it.
            const double percent = total > 0 ? double(sent) * 100.0 / double(total) : 0.0;
            if (!writeLengthPrefixedValue(s, QVariantList{"DLMessageUploadFiles", QVariantMap{}, percent}))
                return false;
            // Strikes from the second batch on, so the computer already holds part of a backup
            // when the device falls silent. A backup that fits in one batch doesn't stall.
            if (first > 0 && fault.load() == Fault::StalledBackup) {
                holdSilent(s);
                return false;
            }
            qint64 batch = 0;
            size_t n = 0;
            // The size is tested before each file and not after it, so a batch can pass the limit
            // by one file. Three files of 5 MiB make one batch of two (10 MiB) and one of a single
            // file. A file above 8 MiB still goes, which keeps the loop advancing.
            for (; first + n < items.size() && n < kBatchFiles && batch < kBatchBytes; ++n) {
                const Item& item = items[first + n];
                if (!uploadFile(s, item.name, item.path))
                    return false;
                batch += item.size;
            }
            first += n;
            sent += batch;
            // A name of length 0 stands where the next file's name would be and ends the batch.
            if (!writeU32(s, 0))
                return false;
            // The computer reports whether it could store the batch. Any code but 0 ends the link
            // without a result message.
            const auto reply = readLinkMessage(s);
            if (!reply || reply->value(0).toString() != QLatin1String("DLMessageStatusResponse") ||
                reply->value(1).toLongLong() != 0)
                return false;
        }
        return result(0);
    }

    static bool uploadFile(Stream& s, const QString& name, const QString& path) {
        const QByteArray encoded = name.toUtf8();
        // The name goes out twice, since the protocol has a place for the device's path and one
        // for the backup's. Both carry a byte length, so the count is taken from the UTF-8 form
        // and not from the string.
        if (!writeU32(s, quint32(encoded.size())) || !s.writeAll(encoded) || !writeU32(s, quint32(encoded.size())) ||
            !s.writeAll(encoded))
            return false;
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            for (;;) {
                const QByteArray chunk = file.read(1024 * 1024);
                if (chunk.isEmpty())
                    break;
                const char code = 0x0c;
                // A block is length, code, data, and the length counts the code byte: a full chunk
                // of 1 MiB is announced as 1,048,577. Code 0x0c marks data.
                if (!writeU32(s, quint32(chunk.size() + 1)) || !s.writeAll(&code, 1) || !s.writeAll(chunk))
                    return false;
            }
        } else if (!path.isEmpty()) {
            // A file that was listed but can't be opened breaks the transfer off, as no
            // well-formed end could be sent for it without claiming success.
            return false;
        } else {
            // A name alone: a little content, so that a writer would make a file.
            const char code = 0x0c;
            if (!writeU32(s, 2) || !s.writeAll(&code, 1) || !s.writeAll("x", 1))
                return false;
        }
        // Code 0x00 in a block of length 1 closes the file. An empty file consists of its names
        // and this block alone.
        const char done = 0x00;
        return writeU32(s, 1) && s.writeAll(&done, 1);
    }

    // Asks the computer for `names` (device paths "<udid>/..."); each arrives
    // below `into`, at the name it was asked for. `breakOff` drops the link
    // after the first block of data, `stopReading` holds it without reading on.
    bool downloadFiles(Stream& s, const QStringList& names, const QString& into, double percent,
                       bool breakOff = false, bool stopReading = false) {
        if (!writeLengthPrefixedValue(s, QVariantList{"DLMessageDownloadFiles", QVariantList(names.begin(), names.end()),
                                                      QVariantMap{}, percent}))
            return false;
        // The computer must send the files in the order asked and repeat each name exactly.
        // Another name returns false, since the bytes behind it could then not be assigned to a
        // file.
        for (const QString& asked : names) {
            const auto readU32 = [&](quint32* value) {
                char bytes[4];
                if (!s.readAll(bytes, 4))
                    return false;
                *value = qFromBigEndian<quint32>(bytes);
                return true;
            };
            quint32 length = 0;
            if (!readU32(&length) || length > 4096)
                return false;
            QByteArray name(qsizetype(length), Qt::Uninitialized);
            if (!s.readAll(name.data(), length) || QString::fromUtf8(name) != asked)
                return false;
            // Checked although the name equals the one asked for, because the list comes partly
            // from the manifest the computer sent.
            const auto place = QNDeviceFolder::confine(into, asked);
            if (!place)
                return false;
            QDir().mkpath(QFileInfo(*place).absolutePath());
            // Made before the first block is read, so a file without data blocks ends as an empty
            // file and not as a missing one.
            QFile file(*place);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            for (;;) {
                char code = 0;
                // The length includes the code byte, so 1 is a block without data. Refusing 0
                // keeps `length - 1` below from wrapping around.
                if (!readU32(&length) || length == 0 || length > 16 * 1024 * 1024 || !s.readAll(&code, 1))
                    return false;
                QByteArray block(qsizetype(length - 1), Qt::Uninitialized);
                if (!s.readAll(block.data(), block.size()))
                    return false;
                if (breakOff)
                    return false;
                // The rest of the data stays unread in the socket, so the computer's writes fill
                // the buffers and block. This lasts until the emulator stops, and a closed link
                // doesn't end it.
                while (stopReading && !stopping.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (stopReading)
                    return false;
                // A data block that was written in full asks for the next one. After a short write
                // the code is still 0x0c, which matches neither case below and ends the transfer
                // as failed.
                if (code == 0x0c && file.write(block) == block.size())
                    continue;
                if (code == 0x06)
                    file.remove();  // the computer has no such file
                else if (code != 0x00)
                    return false;
                break;
            }
        }
        quint32 end = 1;
        char bytes[4];
        // After the last file comes a 0 where a further name would start. The initial 1 isn't
        // compared: a failed read already returns.
        if (!s.readAll(bytes, 4) || (end = qFromBigEndian<quint32>(bytes)) != 0)
            return false;
        const auto reply = readLinkMessage(s);
        // Just the message's name is checked. The files' own codes above have shown what arrived.
        return reply && reply->value(0).toString() == QLatin1String("DLMessageStatusResponse");
    }

    // The computer's backup comes down file by file; the simulated device's
    // restore code then checks and restores it, and the device restarts.
    bool receiveRestore(Stream& s) {
        const auto result = [&](int code) {
            QVariantMap body{{"MessageName", "Response"}, {"ErrorCode", code}};
            if (code != 0)
                body.insert("ErrorDescription", "Restore failed");
            return writeLengthPrefixedValue(s, QVariantList{"DLMessageProcessMessage", body});
        };
        const QString udid = this->udid();
        // A folder of its own for each restore, below the emulator's scratch directory, so that
        // leftovers of another one can't be mixed in.
        const QString in = scratch.path() + QStringLiteral("/restore-") + QUuid::createUuid().toString(QUuid::Id128);
        struct Cleanup {
            QString dir;
            ~Cleanup() { QDir(dir).removeRecursively(); }
        } cleanup{in};
        if (!QDir().mkpath(in))
            return false;
        const QString prefix = udid + QLatin1Char('/');
        // The manifest comes first because it names the stored files to ask for. A file that the
        // computer doesn't have is simply absent afterwards, and the restore code decides what
        // that means.
        if (!downloadFiles(s, {prefix + "Manifest.plist", prefix + "Manifest.db", prefix + "Status.plist", prefix + "Info.plist"},
                           in, 0))
            return false;
        QStringList stored;
        {
            // The scope closes the database before the restore code opens the same folder. If it
            // can't be opened, the list stays empty, no stored file is asked for, and the restore
            // runs on what has arrived.
            QNSqliteDatabase db;
            if (db.open(in + QLatin1Char('/') + prefix + "Manifest.db", QNSqliteDatabase::Mode::ReadOnly)) {
                // Flag 1 marks regular files. Folders and links have no stored content to fetch.
                // The ordering makes the requests the same on each run.
                auto rows = db.prepare(QStringLiteral("SELECT fileID FROM Files WHERE flags = 1 ORDER BY fileID"));
                // IDs come from the computer's database and become part of a path, so anything not
                // in the form of a file ID is skipped.
                while (rows.isValid() && rows.step())
                    if (const QString id = rows.text(0); QNBackupLayout::isFileID(id))
                        stored.append(prefix + QNBackupLayout::storedFilePath(id));
            }
        }
        // The manifest counts as the first tenth, so the stored files' first
        // batch already shows progress.
        constexpr qsizetype kBatch = 64;
        for (qsizetype first = 0; first < stored.size(); first += kBatch) {
            // The stored files take the range from 10 to 90. With 200 files the batches start at
            // 0, 64, 128 and 192 and report 10, 35.6, 61.2 and 86.8. The division is never by 0,
            // as an empty list doesn't enter the loop.
            if (!downloadFiles(s, stored.mid(first, kBatch), in, 10.0 + double(first) * 80.0 / double(stored.size()),
                               fault.load() == Fault::BrokenRestore, fault.load() == Fault::UnreadRestore))
                return false;
            if (fault.load() == Fault::StalledRestore) {
                holdSilent(s);
                return false;
            }
        }
        // The result is sent from inside runTask, after the restore has finished and before the
        // restart cuts the link. Sent after runTask returned, it would meet a socket already shut
        // down.
        const auto finished = runTask([&](QNSimulatedDevice& device) { device.restoreFromFolder(in + "/" + udid, 1); },
                                      QNPelmaraNotifications::kRestoreResult, QNPelmaraNotifications::kRestoreResultSuccess,
                                      QNPelmaraNotifications::kRestoreResultErrorCode, [&](int code) {
                                          if (!result(code))
                                              return false;
                                          // A phone restarts once the computer has its result: its
                                          // next message (the disconnect) shows it read it.
                                          pollfd taken{s.fd, POLLIN, 0};
                                          ::poll(&taken, 1, 2000);
                                          return true;
                                      });
        // True also for a restore that failed but whose code was sent. False says that the link
        // couldn't take the result, and ends serveMobileBackup.
        return finished.answered;
    }

    struct TaskEnd {
        // 0 for success, otherwise the simulated device's error code.
        std::optional<int> code;
        QString path;
        // Set by runBackupTask alone. The receiver of the TaskEnd has to delete this folder.
        QString scratchDir;
        bool answered = false;  // the result went out on the link
    };
    // Runs one backup or restore of the folder with a simulated device of its
    // own, its notices kept here (never posted in this process). `answer`
    // sends the result on the link, before the device restarts after a restore.
    TaskEnd runTask(const std::function<void(QNSimulatedDevice&)>& start, const QString& resultName,
                    const QString& successKey, const QString& codeKey, const std::function<bool(int code)>& answer = {}) {
        struct Shared {
            std::mutex m;
            std::condition_variable cv;
            std::optional<QVariantMap> result;
            bool answered = false;
        };
        // Shared ownership, since the hooks below are copied into the device's options and hold on
        // to it independently of this stack frame.
        auto shared = std::make_shared<Shared>();
        QNSimulatedDevice::Options options;
        options.restartInFolder = true;  // the restart shows as an unplug and plug
        // The link drops only once the result has gone out on it.
        options.restartNotice = [this, shared] {
            // Holds the restart back until `answered` is set, for 10 seconds at most, so that a
            // client that doesn't take its result can't keep the device from restarting.
            std::unique_lock lock(shared->m);
            shared->cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared->answered; });
            // Let go before restartAway(), which takes the State's mutex, so the two locks aren't
            // held together.
            lock.unlock();
            restartAway();
        };
        options.taskNotice = [shared, resultName](const QString& name, const QVariantMap& info) {
            // Other notices of the task, whatever they report, are dropped. The one result notice
            // is waited for.
            if (name != resultName)
                return;
            std::lock_guard lock(shared->m);
            shared->result = info;
            shared->cv.notify_all();
        };
        TaskEnd end;
        QNSimulatedDevice device(folder.root(), options);
        start(device);
        {
            std::unique_lock lock(shared->m);
            // Without a time limit: the task must post its result notice, on failure as well, or
            // this connection's thread stays here.
            shared->cv.wait(lock, [&] { return shared->result.has_value(); });
            const QVariantMap info = *shared->result;
            // The code is read only after a failure, so a success gives 0 even if the notice
            // carries some other number.
            end.code = info.value(successKey).toBool() ? 0 : info.value(codeKey).toInt();
            end.path = info.value(QNPelmaraNotifications::kBackupResultPath).toString();
        }
        // A backup passes no `answer`, so `answered` stays false in its TaskEnd and sendBackup
        // speaks for itself afterwards.
        if (answer)
            end.answered = answer(*end.code);
        {
            std::lock_guard lock(shared->m);
            // Set whether or not an answer was sent or got through. Without it a waiting restart
            // would sit out its full 10 seconds.
            shared->answered = true;
            shared->cv.notify_all();
        }
        // The restart ends on its own; the device object lives until then.
        while (device.isBackupOrRestoreRunning() && !stopping.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return end;
    }

    TaskEnd runBackupTask() {
        const QString out = scratch.path() + QStringLiteral("/backup-") + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(out);
        TaskEnd end = runTask([&](QNSimulatedDevice& device) { device.backup(out, 1); },
                              QNPelmaraNotifications::kBackupResult, QNPelmaraNotifications::kBackupResultSuccess,
                              QNPelmaraNotifications::kBackupResultErrorCode);
        // Set after the run, as runTask builds the TaskEnd itself. `path` points to the backup
        // inside this folder.
        end.scratchDir = out;
        return end;
    }

    void serveInstallationProxy(Stream& s) {
        while (auto request = readLengthPrefixedPlist(s)) {
            const QString command = request->value("Command").toString();
            // Asked before the command is looked at. The progress message has the shape the
            // command's real answers have, so the computer keeps waiting for a "Complete" that
            // doesn't come.
            if (fault.load() == Fault::EndlessAnswers) {
                const QVariantMap progress = command == QLatin1String("Browse")
                                                 ? QVariantMap{{"Status", "BrowsingApplications"}, {"CurrentList", QVariantList{}}}
                                                 : QVariantMap{{"Status", "RemovingApplication"}, {"PercentComplete", 50}};
                while (!stopping.load() && writeLengthPrefixedPlist(s, progress))
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            if (command == QLatin1String("Browse")) {
                QVariantList list;
                // The map is keyed by bundle ID, which is what Uninstall looks up below. The reply
                // wants a plain list, so the keys are dropped.
                const QVariantMap apps = device->appList();
                for (const QVariant& app : apps)
                    list.append(app);
                // In two parts, as a device sends a long list.
                const qsizetype half = list.size() / 2;
                writeLengthPrefixedPlist(s, {{"Status", "BrowsingApplications"}, {"CurrentList", list.mid(0, half)}});
                writeLengthPrefixedPlist(s, {{"Status", "BrowsingApplications"}, {"CurrentList", list.mid(half)}});
                writeLengthPrefixedPlist(s, {{"Status", "Complete"}});
            } else if (command == QLatin1String("Uninstall")) {
                const QString id = request->value("ApplicationIdentifier").toString();
                // Asked first to tell an app that isn't there from one that the device refuses to
                // remove, as uninstallApp returns false and no reason.
                if (!device->appList().contains(id)) {
                    writeLengthPrefixedPlist(s, {{"Error", "APIInternalError"}});
                } else if (!device->uninstallApp(id)) {
                    writeLengthPrefixedPlist(s, {{"Error", "UninstallProhibited"}});
                } else {
                    // The app is already gone when this is sent: the progress message just
                    // reproduces the usual order of answers.
                    writeLengthPrefixedPlist(s, {{"Status", "RemovingApplication"}, {"PercentComplete", 50}});
                    writeLengthPrefixedPlist(s, {{"Status", "Complete"}});
                }
            } else {
                writeLengthPrefixedPlist(s, {{"Error", "UnknownCommand"}});
            }
        }
    }

    void serveSpringboard(Stream& s) {
        while (auto request = readLengthPrefixedPlist(s)) {
            QByteArray png;
            const QImage icon = device->appIcon(request->value("bundleId").toString());
            // An unknown app or another command leaves `png` empty, and the reply still goes out
            // with that empty value, so the computer isn't left waiting.
            if (request->value("command").toString() == QLatin1String("getIconPNGData") && !icon.isNull()) {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                icon.save(&buffer, "PNG");
            }
            writeLengthPrefixedPlist(s, {{"pngData", png}});
        }
    }

    static QByteArray packet(quint64 number, quint64 operation, const QByteArray& payload) {
        QByteArray out(kAfcMagic, 8);
        // Two lengths, both with the 40-byte header: the whole packet, and the part before any
        // bulk data. Replies have no separate bulk data, so the two are equal. A status with its
        // 8-byte code gives 48 twice.
        appendU64(out, quint64(40 + payload.size()));
        appendU64(out, quint64(40 + payload.size()));
        appendU64(out, number);
        appendU64(out, operation);
        out.append(payload);
        return out;
    }
    // Codes as serveFiles uses them: 0 done, 4 and 5 a failed read or write, 7 a bad handle or
    // length, 8 nothing usable at the path, 10 refused, 15 not supported, 17 lock held by another
    // link.
    static QByteArray status(quint64 number, quint64 code) {
        QByteArray payload;
        appendU64(payload, code);
        return packet(number, 1, payload);
    }

    QByteArray fileInfo(const QString& root, const QString& path) {
        const auto local = QNDeviceFolder::confine(root, path);
        struct statx sx {};
        // statx is used because plain stat has no birth time. The flag makes a link describe
        // itself and not its target. A path that leaves the root or doesn't exist gives an empty
        // array, which the caller answers with status 8.
        if (!local || ::statx(AT_FDCWD, QFile::encodeName(*local).constData(), AT_SYMLINK_NOFOLLOW,
                              STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &sx) != 0)
            return {};
        // Not every file system records a birth time. The mask tells whether this one did, and
        // otherwise the modification time takes its place below.
        const bool hasBirth = (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0;
        const char* kind = S_ISDIR(sx.stx_mode) ? "S_IFDIR" : S_ISLNK(sx.stx_mode) ? "S_IFLNK" : "S_IFREG";
        QByteArray out;
        for (const auto& [k, v] : std::vector<std::pair<QString, QString>>{
                 {"st_size", QString::number(qint64(sx.stx_size))},
                 {"st_blocks", QString::number(qint64(sx.stx_blocks))},
                 {"st_nlink", QString::number(sx.stx_nlink)},
                 {"st_ifmt", QString::fromLatin1(kind)},
                 {"st_mtime", nanoseconds(sx.stx_mtime)},
                 {"st_birthtime", nanoseconds(hasBirth ? sx.stx_btime : sx.stx_mtime)}}) {
            // Names and values alternate, each closed by a zero byte, and all values are text:
            // "st_size", zero, "12", zero.
            out.append(k.toUtf8()).append('\0').append(v.toUtf8()).append('\0');
        }
        return out;
    }

    void releaseSync(bool& holdsSync) {
        // `holdsSync` belongs to the calling link and `syncLocked` to all of them. Without this
        // test a link that never got the lock would free another link's.
        if (!holdsSync)
            return;
        std::lock_guard lock(mutex);
        syncLocked = false;
        holdsSync = false;
    }

    // An AFC status: the entry moves in one step, replacing a file at `to`.
    quint64 renamePath(const QString& root, const QString& from, const QString& to, bool holdsSync) {
        const auto source = QNDeviceFolder::confine(root, from);
        const auto target = QNDeviceFolder::confine(root, to);
        // The root itself can be neither moved nor replaced.
        if (!source || !target || *source == root || *target == root)
            return 8;
        const auto inPhotoDatabase = [&](const QString& local) {
            // Cutting the root off gives back the device path, which is the form databaseFile()
            // knows.
            return !QNUsbPhotoSync::databaseFile(local.mid(root.size())).isNull();
        };
        // Either end counts: moving a database file away is refused just like moving another file
        // over it.
        if ((inPhotoDatabase(*source) || inPhotoDatabase(*target)) && !holdsSync)
            return 10;  // the library is in use outside a sync
        struct stat st {};
        // lstat, so a link counts as an entry of its own even if its target is missing. rename
        // then moves the link itself.
        if (::lstat(QFile::encodeName(*source).constData(), &st) != 0)
            return 8;
        struct stat replaced {};
        // The size has to be taken before the rename, which removes the old file in the same step.
        const bool replacesFile = ::lstat(QFile::encodeName(*target).constData(), &replaced) == 0 && S_ISREG(replaced.st_mode);
        if (::rename(QFile::encodeName(*source).constData(), QFile::encodeName(*target).constData()) != 0)
            return errno == ENOENT ? 8 : 10;
        // Gives the replaced file's bytes back to the simulated device's free space. The moved
        // file was counted when it was written.
        if (replacesFile)
            device->adjustAvailable(qint64(replaced.st_size));
        return 0;
    }

    bool unplugHere(quint64 op, const QString& path) {
        FileRequestHook hook;
        {
            // Copied out so that the hook runs without the mutex. It may then call the emulator's
            // setters, which take it.
            std::lock_guard lock(mutex);
            hook = fileRequestHook;
        }
        // Operation numbers mapped to the names the hook sees. Both kinds of removal are "remove",
        // and an operation that isn't listed doesn't reach the hook.
        static const std::map<quint64, QString> names{{0x03, "list"},  {0x0A, "info"},   {0x0D, "open"},
                                                      {0x0F, "read"},  {0x10, "write"},  {0x14, "close"},
                                                      {0x1B, "lock"},  {0x08, "remove"}, {0x22, "remove"},
                                                      {0x09, "mkdir"}, {0x18, "rename"}};
        const auto name = names.find(op);
        if (!hook || name == names.end() || !hook(name->second, path))
            return false;
        // The hook's true means unplug now. The caller then drops the link without a reply.
        unplugNow();
        return true;
    }

    // Serves one link of the media or crash report service. Each pass reads one packet, acts on
    // the folder below `root` and sends one reply. `media` opens uploads, renames, new folders and
    // the sync lock. Handles belong to this link and end with it.
    void serveFiles(Stream& s, const QString& root, bool media) {
        struct Open {
            int fd = -1;
            bool syncLock = false;  // the sync lock file: no file in the folder
            QString uploadTarget;  // device path; the content waits in a scratch file
            QString scratchPath;
        };
        std::map<quint64, Open> handles;
        // Starts at 1, since a request too short to hold a handle is read as handle 0, which then
        // matches nothing.
        quint64 nextHandle = 1;
        bool holdsSync = false;  // a lost link releases the lock, as on a device
        for (;;) {
            char head[40];
            if (!s.readAll(head, 40) || std::memcmp(head, kAfcMagic, 8) != 0)
                break;
            const quint64 entire = qFromLittleEndian<quint64>(head + 8);
            const quint64 thisLength = qFromLittleEndian<quint64>(head + 16);
            const quint64 number = qFromLittleEndian<quint64>(head + 24);
            const quint64 op = qFromLittleEndian<quint64>(head + 32);
            // The order matters: the first two tests guarantee that `entire` is at least 40, so
            // neither subtraction can wrap around.
            if (thisLength < 40 || entire < thisLength || entire - 40 > quint64(kMaxRequest))
                break;
            QByteArray rest(qint64(entire - 40), Qt::Uninitialized);
            if (!s.readAll(rest.data(), rest.size()))
                break;
            // Parameters end at `thisLength` and bulk data follows. Writing 1000 bytes has a
            // length of 48 (the handle being 8 bytes) and an entire length of 1048.
            const QByteArray header = rest.left(qint64(thisLength - 40));
            const QByteArray data = rest.mid(qint64(thisLength - 40));
            // strnlen stops at the first zero or at the end of the header, so a path without a
            // terminator isn't read past its buffer.
            const QString pathArg = QString::fromUtf8(header.constData(), qsizetype(strnlen(header.constData(), header.size())));
            // What the request names: its path, an upload's target, a rename's target.
            const bool pathRequest = op == 0x03 || op == 0x0A || op == 0x08 || op == 0x22 || op == 0x09;
            QString requestPath = pathRequest ? pathArg : QString();

            const Fault f = fault.load();
            if (f == Fault::SilentFiles) {
                holdSilent(s);
                break;
            }
            if (f == Fault::GarbageFiles) {
                // As long as a real header but without the magic, so the computer reads it in full
                // and has to notice by its content.
                s.writeAll(QByteArray(40, 'x'));
                continue;
            }
            if (f == Fault::OversizedFiles) {
                QByteArray bad = packet(number, 2, {});
                // Overwrites the entire length at offset 8 with 2^40 bytes, while the other length
                // stays 40. A computer that believes it would try to allocate a terabyte.
                qToLittleEndian(quint64(1) << 40, bad.data() + 8);
                s.writeAll(bad);
                continue;
            }

            QByteArray reply;
            switch (op) {
            case 0x03: {  // read directory
                const auto local = QNDeviceFolder::confine(root, pathArg);
                struct stat st {};
                // lstat makes a link to a folder fail this test, so a listing doesn't lead out of
                // the root through one.
                if (!local || ::lstat(QFile::encodeName(*local).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                    reply = status(number, 8);
                    break;
                }
                // A device lists these two itself, and entryList below leaves them out. The
                // explicit length keeps the zero bytes in.
                QByteArray names(".\0..\0", 5);
                // Adds names a folder can't really hold: ones that climb out of it, one with a
                // slash inside, an empty one and a bare slash. The computer has to drop them.
                if (f == Fault::HostileListing)
                    names.append(QByteArray("..\0../../device.json\0a/b\0.\0\0/\0", 30));
                for (const QString& name : QDir(*local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                    names.append(QFile::encodeName(name)).append('\0');
                reply = packet(number, 2, names);
                break;
            }
            case 0x0A: {  // file information
                const QByteArray info = fileInfo(root, pathArg);
                reply = info.isEmpty() ? status(number, 8) : packet(number, 2, info);
                break;
            }
            case 0x0D: {  // open
                // The header starts with the 8-byte mode and the path follows. A shorter header
                // gives mode 0, which opens nothing and is answered with status 8.
                const quint64 mode = header.size() >= 8 ? qFromLittleEndian<quint64>(header.constData()) : 0;
                const QByteArray rawPath = header.mid(8);
                const QString path = QString::fromUtf8(rawPath.constData(), qsizetype(strnlen(rawPath.constData(), rawPath.size())));
                const auto local = QNDeviceFolder::confine(root, path);
                requestPath = path;
                Open open;
                // This path stands for a lock and not for content. /dev/null gives the handle a
                // real descriptor, so the shared close code works and a read returns no bytes.
                if (media && path == QLatin1String("/com.apple.itunes.lock_sync")) {
                    open.syncLock = true;
                    open.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                } else if (local && mode == 1) {
                    struct stat st {};
                    // Regular files only: opening a pipe left in the folder could block this
                    // thread, and a link could lead outside the root.
                    if (::lstat(QFile::encodeName(*local).constData(), &st) == 0 && S_ISREG(st.st_mode))
                        open.fd = ::open(QFile::encodeName(*local).constData(), O_RDONLY | O_CLOEXEC);
                } else if (local && mode == 3 && media) {
                    // An upload collects here and reaches the device's folder at close, so one
                    // that is cut off leaves nothing there.
                    open.scratchPath = scratch.filePath(QString::number(nextHandle));
                    open.uploadTarget = path;
                    open.fd = ::open(QFile::encodeName(open.scratchPath).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                }
                if (open.fd < 0) {
                    reply = status(number, 8);
                    break;
                }
                const quint64 handle = nextHandle++;
                handles[handle] = open;
                QByteArray payload;
                appendU64(payload, handle);
                reply = packet(number, 0x0E, payload);
                break;
            }
            case 0x0F: {  // read
                const quint64 handle = header.size() >= 16 ? qFromLittleEndian<quint64>(header.constData()) : 0;
                const quint64 length = header.size() >= 16 ? qFromLittleEndian<quint64>(header.constData() + 8) : 0;
                const auto it = handles.find(handle);
                // The length decides how much is allocated before a byte is read, hence the bound
                // of 16 MiB.
                if (it == handles.end() || length > quint64(16 * 1024 * 1024)) {
                    reply = status(number, 7);
                    break;
                }
                QByteArray chunk(qint64(length), Qt::Uninitialized);
                const ssize_t n = ::read(it->second.fd, chunk.data(), size_t(length));
                if (n < 0) {
                    reply = status(number, 4);
                    break;
                }
                // The reply carries what was really read. At the end of the file that is a packet
                // without payload, which tells the computer to stop.
                chunk.truncate(n);
                reply = packet(number, 2, chunk);
                break;
            }
            case 0x10: {  // write
                const quint64 handle = header.size() >= 8 ? qFromLittleEndian<quint64>(header.constData()) : 0;
                const auto it = handles.find(handle);
                // The hook is given the device path. For a handle opened for reading this is
                // empty.
                if (it != handles.end())
                    requestPath = it->second.uploadTarget;
                // The non-empty target is what marks a handle as writable. A write that took fewer
                // bytes than sent counts as failed.
                const bool ok = it != handles.end() && !it->second.uploadTarget.isEmpty() &&
                                ::write(it->second.fd, data.constData(), size_t(data.size())) == data.size();
                reply = status(number, ok ? 0 : 5);
                break;
            }
            case 0x14: {  // close
                const quint64 handle = header.size() >= 8 ? qFromLittleEndian<quint64>(header.constData()) : 0;
                const auto it = handles.find(handle);
                if (it == handles.end()) {
                    reply = status(number, 7);
                    break;
                }
                ::close(it->second.fd);
                requestPath = it->second.uploadTarget;
                // Closing the lock file gives the lock back, also when the computer didn't unlock
                // first.
                if (it->second.syncLock && holdsSync)
                    releaseSync(holdsSync);
                bool ok = true;
                if (!it->second.uploadTarget.isEmpty()) {
                    // The photo database's files change only by rename, inside the sync:
                    // their uploads are refused as the simulated device refuses them outside its own.
                    ok = device->clickCopyLocal2RemoteFile(it->second.scratchPath, it->second.uploadTarget);
                    QFile::remove(it->second.scratchPath);
                }
                // Last, because `it` is used until here and erasing invalidates it.
                handles.erase(it);
                reply = status(number, ok ? 0 : 10);
                break;
            }
            case 0x1B: {  // lock
                const quint64 handle = header.size() >= 16 ? qFromLittleEndian<quint64>(header.constData()) : 0;
                const quint64 operation = header.size() >= 16 ? qFromLittleEndian<quint64>(header.constData() + 8) : 0;
                const auto it = handles.find(handle);
                if (it == handles.end() || !it->second.syncLock) {
                    reply = status(number, 7);
                } else if (operation & 2) {
                    // Each request at once, as a device's file service does it: the
                    // simulated device's own staging of a sync plays no part here.
                    if (!holdsSync) {
                        std::lock_guard lock(mutex);
                        // Sets the shared flag and looks at its old value in one step. The link
                        // owns the lock if the flag was clear. If it was set, another link holds
                        // it and this one gets 17 at once instead of waiting.
                        holdsSync = !std::exchange(syncLocked, true);
                    }
                    reply = status(number, holdsSync ? 0 : 17);
                } else {
                    releaseSync(holdsSync);
                    reply = status(number, 0);
                }
                break;
            }
            case 0x18: {  // rename
                // The header holds two names, each closed by a zero byte, and the second starts
                // one past the first's end. A header without the first zero gives an empty target.
                const QByteArray to = header.mid(qsizetype(strnlen(header.constData(), header.size())) + 1);
                requestPath = QString::fromUtf8(to.constData(), qsizetype(strnlen(to.constData(), to.size())));
                reply = status(number, media ? renamePath(root, pathArg, requestPath, holdsSync) : 15);
                break;
            }
            case 0x08:
            case 0x22: {  // remove
                // The simulated device removes the file itself, so its own rules and its reckoning
                // of space apply. The crash report folder has its own method.
                const bool ok = media ? device->removeFilePath(pathArg) : device->removeCrashFilePath(pathArg);
                reply = status(number, ok ? 0 : 8);
                break;
            }
            case 0x09: {  // make folder
                const auto local = media ? QNDeviceFolder::confine(root, pathArg) : std::nullopt;
                // mkpath also makes missing parents and reports success for a folder that exists
                // already. Outside the media service `local` is empty and the request ends as
                // refused.
                reply = status(number, local && QDir().mkpath(*local) ? 0 : 10);
                break;
            }
            default:
                reply = status(number, 15);
            }
            // Comes after the work and before the reply: the change in the folder has happened,
            // but the computer sees just a link that broke and can't know.
            if (media && unplugHere(op, requestPath))
                break;
            if (!s.writeAll(reply))
                break;
        }
        // All ways out of the loop lead here, so a link that breaks in the middle of a sync
        // doesn't leave the lock taken for the next one.
        releaseSync(holdsSync);
        for (auto& [handle, open] : handles) {
            ::close(open.fd);
            // An upload that was opened but not closed is thrown away here, not completed.
            if (!open.scratchPath.isEmpty())
                QFile::remove(open.scratchPath);
        }
    }
};

QNDeviceEmulator::QNDeviceEmulator(QString deviceFolder, QString socketPath)
    : state_(std::make_shared<State>(std::move(deviceFolder), std::move(socketPath))) {}

// stop() returns at once if it ran before, so an explicit stop followed by the destructor is fine.
QNDeviceEmulator::~QNDeviceEmulator() { stop(); }

QString QNDeviceEmulator::socketAddress() const { return QStringLiteral("UNIX:") + state_->socketPath; }

// Takes effect at the next point that asks for it, on open links as well. A link already held
// silent stays so after the fault is taken back.
void QNDeviceEmulator::setFault(Fault fault) { state_->fault.store(fault); }

void QNDeviceEmulator::setFileRequestHook(FileRequestHook hook) {
    std::lock_guard lock(state_->mutex);
    state_->fileRequestHook = std::move(hook);
}

void QNDeviceEmulator::setBackupUploadNames(const QStringList& names) {
    std::lock_guard lock(state_->mutex);
    state_->backupUploadNames = names;
}

// After false the emulator isn't usable, and what was opened until then is released by stop() or
// the destructor.
bool QNDeviceEmulator::start() {
    State& s = *state_;
    std::signal(SIGPIPE, SIG_IGN);  // TLS writes to a host that went away
    // The first call in a process generates three RSA keys here, before any client is waiting for
    // an answer.
    const Identity& id = identity();
    s.tls = SSL_CTX_new(TLS_server_method());
    // Level 0 lifts OpenSSL's minimum demands on key sizes and digests, so the handshake doesn't
    // depend on the level the system sets as default.
    SSL_CTX_set_security_level(s.tls, 0);
    if (!s.tls || SSL_CTX_use_certificate(s.tls, id.deviceCert) != 1 || SSL_CTX_use_PrivateKey(s.tls, id.deviceKey) != 1)
        return false;
    {
        // Read once to seed the pair record. The `trusted` flag itself is set by watchLoop's first
        // pass.
        const auto state = s.folder.effectiveState();
        std::lock_guard lock(s.mutex);
        if (state.trusted) {
            // Trusted before this computer's record existed: as if paired earlier.
            s.pairRecords[s.udid()] = id.pairRecord;
            // The matching half of the stored record: the computer reads the record from usbmuxd
            // and starts a session with its HostID, without pairing first.
            s.pairedHosts.insert(id.hostID);
        }
    }
    ::unlink(QFile::encodeName(s.socketPath).constData());
    s.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(s.socketPath);
    // The path has to be shorter than `sun_path`, so that a terminating zero is left from the
    // cleared structure. A longer one is refused and not cut.
    if (s.listenFd < 0 || path.size() >= qsizetype(sizeof(address.sun_path)) || ::pipe2(s.wakePipe, O_CLOEXEC) != 0)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // bind fails if something exists at the path, which is why a socket file left over from an
    // earlier run was unlinked above.
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(s.listenFd, 64) != 0)
        return false;
    // Plain references are enough for these two threads, since stop() joins both and the
    // destructor calls it before the State goes.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
    s.watcher = std::thread([&s] { s.watchLoop(); });
    return true;
}

void QNDeviceEmulator::stop() {
    State& s = *state_;
    // Just the first call does the work. The flag isn't cleared again, so a stopped emulator can't
    // be started a second time.
    if (s.stopping.exchange(true))
        return;
    // Wakes the acceptor's poll, which has no time limit. After a start() that failed before
    // making the pipe there is nothing to write to.
    if (s.wakePipe[1] >= 0)
        (void)!::write(s.wakePipe[1], "x", 1);
    s.wake.notify_all();
    // The acceptor has to be gone before the connections are collected, otherwise it could still
    // add one that nobody shuts down or joins.
    if (s.acceptor.joinable())
        s.acceptor.join();
    if (s.watcher.joinable())
        s.watcher.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(s.mutex);
        // Ends the blocking reads in the connection threads. The sockets are closed by those
        // threads themselves.
        for (int fd : s.openFds)
            ::shutdown(fd, SHUT_RDWR);
        // Moved out so that the joins happen without the mutex. Each thread needs it for its last
        // steps, and joining under it would deadlock.
        connections = std::move(s.connections);
    }
    for (auto& t : connections)
        t.join();
    if (s.listenFd >= 0)
        ::close(s.listenFd);
    for (int fd : s.wakePipe)
        if (fd >= 0)
            ::close(fd);
    ::unlink(QFile::encodeName(s.socketPath).constData());
    // After the joins, since a connection thread may still be creating a TLS object from this
    // context until then.
    SSL_CTX_free(s.tls);
    s.tls = nullptr;
}
