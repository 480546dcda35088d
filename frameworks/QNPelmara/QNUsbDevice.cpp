/*
 * Serves one USB device at a time: a worker thread turns usbmuxd's attach and detach events into a
 * lockdown session, and the public calls start the device's services through that session.
 * sessionMutex_ covers the session and its streams, stateMutex_ the udid and trust, workerMutex_
 * the event queue, taskMutex_ the backup or restore thread. openSession takes stateMutex_ while
 * sessionMutex_ is held, so the two must not be nested the other way round. A lockdown reply that
 * doesn't match its request drops the whole session, and the next call that needs one builds it
 * anew.
 */
#include "frameworks/QNPelmara/QNUsbDevice.h"

#include "frameworks/QNPelmara/QNLocalCopy.h"
#include "frameworks/QNPelmara/QNSimulatedDevice.h"
#include "frameworks/QNPelmara/QNUsbBackup.h"
#include "frameworks/QNPelmara/QNUsbPhotoSync.h"

#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/data/Path.h"
#include "platform/data/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QImageReader>
#include <QSaveFile>

#include <libimobiledevice/lockdown.h>

#include <algorithm>
#include <mutex>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace N = QNPelmaraNotifications;

constexpr quint16 kLockdownPort = 62078;
constexpr qint64 kMaxMessage = 4 * 1024 * 1024;
// The start folder has depth 0, so 65 levels are read before a walk fails.
constexpr int kMaxDepth = 64;
// Counts files and folders of one walk together; going over it fails the walk instead of cutting
// the list short.
constexpr qint64 kMaxEntries = 2'000'000;
const char* const kLabel = "Kestrine";
constexpr int kMaxAppMessages = 100000;
// Entries past this number are skipped; the list itself still succeeds.
constexpr qsizetype kMaxApps = 20000;
constexpr qint64 kMaxIconBytes = 8 * 1024 * 1024;
const QString kSyncLockFile = QStringLiteral("/com.apple.itunes.lock_sync");
const char* const kSyncWillStart = "com.apple.itunes-mobdev.syncWillStart";
const char* const kSyncDidStart = "com.apple.itunes-mobdev.syncDidStart";
const char* const kSyncDidFinish = "com.apple.itunes-mobdev.syncDidFinish";

const QString kRequest = QStringLiteral("Request");
const QString kError = QStringLiteral("Error");

// A text of the device as it is shown, on one line and in its own direction:
// control characters and line breaks become spaces, and the direction
// embeddings, overrides and isolates, which would turn the text after it around,
// are dropped. At most `maxLength` UTF-16 units, never half a character.
QString displayText(const QString& text, qsizetype maxLength) {
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        const bool breaks = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                            c.category() == QChar::Separator_Paragraph;
        out.append(breaks ? QChar(u' ') : c);
        // Counted after the dropped characters, so direction marks don't use up the length.
        if (out.size() >= maxLength)
            break;
    }
    // With a limit of 256 and a surrogate pair at units 256 and 257, the loop stops after its
    // first half; this takes it off and leaves 255.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
}

// Marketing names of the model identifiers a device reports.
QString marketingName(const QString& productType) {
    static const QHash<QString, QString> names = {
        {"iPhone10,1", "iPhone 8"},          {"iPhone10,4", "iPhone 8"},
        {"iPhone10,2", "iPhone 8 Plus"},     {"iPhone10,5", "iPhone 8 Plus"},
        {"iPhone10,3", "iPhone X"},          {"iPhone10,6", "iPhone X"},
        {"iPhone11,2", "iPhone XS"},         {"iPhone11,4", "iPhone XS Max"},
        {"iPhone11,6", "iPhone XS Max"},     {"iPhone11,8", "iPhone XR"},
        {"iPhone12,1", "iPhone 11"},         {"iPhone12,3", "iPhone 11 Pro"},
        {"iPhone12,5", "iPhone 11 Pro Max"}, {"iPhone12,8", "iPhone SE (2nd generation)"},
        {"iPhone13,1", "iPhone 12 mini"},    {"iPhone13,2", "iPhone 12"},
        {"iPhone13,3", "iPhone 12 Pro"},     {"iPhone13,4", "iPhone 12 Pro Max"},
        {"iPhone14,4", "iPhone 13 mini"},    {"iPhone14,5", "iPhone 13"},
        {"iPhone14,2", "iPhone 13 Pro"},     {"iPhone14,3", "iPhone 13 Pro Max"},
        {"iPhone14,6", "iPhone SE (3rd generation)"},
        {"iPhone14,7", "iPhone 14"},         {"iPhone14,8", "iPhone 14 Plus"},
        {"iPhone15,2", "iPhone 14 Pro"},     {"iPhone15,3", "iPhone 14 Pro Max"},
        {"iPhone15,4", "iPhone 15"},         {"iPhone15,5", "iPhone 15 Plus"},
        {"iPhone16,1", "iPhone 15 Pro"},     {"iPhone16,2", "iPhone 15 Pro Max"},
        {"iPhone17,3", "iPhone 16"},         {"iPhone17,4", "iPhone 16 Plus"},
        {"iPhone17,1", "iPhone 16 Pro"},     {"iPhone17,2", "iPhone 16 Pro Max"},
    };
    // An identifier the table lacks is shown as it is, so a newer model still has a label.
    return names.value(productType, productType);
}

// A caller's device path in the form the file service takes ("/DCIM/x");
// nullopt for ".", "..", empty components or a NUL. "/" and "" answer "/".
std::optional<QString> servicePath(const QString& devicePath) {
    QString path = devicePath;
    // "/DCIM/" becomes "/DCIM", while a lone "/" is kept because the loop stops at one character.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Joined onto a stand-in root, which is then dropped again.
    const auto joined = platform::path::safeJoinDevicePath(QStringLiteral("r"), path);
    if (!joined)
        return std::nullopt;
    // "r" alone was the root and answers "/"; "r/DCIM/x" loses its first character and becomes
    // "/DCIM/x".
    return joined->size() == 1 ? QStringLiteral("/") : joined->mid(1);
}

QString joinDevicePath(const QString& folder, const QString& name) {
    // The root already ends in a slash; adding another would give "//DCIM".
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

// A decimal count from the device; nullopt for anything else.
std::optional<qint64> decimal(const QString& text) {
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    // isDigit also accepts the digits of other scripts, hence the ASCII test. Signs, spaces and
    // points fail as well.
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
    return text.toLongLong();
}

quint64 unsignedValue(const QVariant& value) {
    bool ok = false;
    // A text such as "12" would convert too, so the type is tested besides: anything but a
    // positive integer counts as 0, a missing value included.
    const qint64 v = value.toLongLong(&ok);
    return ok && v > 0 && (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong ||
                           value.typeId() == QMetaType::Int || value.typeId() == QMetaType::UInt)
               ? quint64(v)
               : 0;
}

// The HostID and SystemBUID of the pair record usbmuxd keeps for the device.
struct PairRecord {
    QString hostID;
    QString systemBUID;
};
std::optional<PairRecord> readPairRecord(const QString& udid) {
    char* data = nullptr;
    uint32_t size = 0;
    if (usbmuxd_read_pair_record(udid.toUtf8().constData(), &data, &size) != 0 || !data)
        return std::nullopt;
    // Copied, because the library's buffer is freed on the next line.
    const QByteArray bytes(data, qsizetype(size));
    std::free(data);
    platform::plist::ReadLimits limits;
    limits.maxBytes = 1024 * 1024;
    limits.maxDepth = 8;
    // A malformed record reads as an empty dictionary, which then fails the HostID test below.
    const QVariantMap record = platform::plist::fromData(bytes, limits).toMap();
    PairRecord out{record.value(QStringLiteral("HostID")).toString(),
                   record.value(QStringLiteral("SystemBUID")).toString()};
    // StartSession can't be asked without a HostID; openSession treats this like a device that was
    // never paired.
    if (out.hostID.isEmpty())
        return std::nullopt;
    return out;
}

}  // namespace

// What belongs to one opened session with the device `udid`. It is used under sessionMutex_ and
// replaced as a whole, so no stream, lock handle or staged change of an earlier session is carried
// into the next.
struct QNUsbDevice::Session {
    QString udid;
    idevice_t device = nullptr;
    QNUsbConnection lockdown;
    QNUsbAfc files;
    QNUsbAfc crash;
    // Set once the mover has answered in this session, so later openings of the crash folder don't
    // run it again.
    bool crashMoved = false;
    // Open from the announcement of a sync until its end has been posted.
    QNUsbConnection notifications;
    std::optional<quint64> syncLock;  // handle of the locked sync lock file, on `files`
    QNUsbPhotoSync photoSync;         // what the open sync has staged
    bool photoSyncSettled = false;    // nothing of an earlier sync is left
    ~Session() {
        // The streams were opened on `device`, so they must end before it is freed. Left to the
        // members' own destructors, they would close after this body, on a freed device.
        notifications.close();
        files = QNUsbAfc();
        crash = QNUsbAfc();
        lockdown.close();
        if (device)
            idevice_free(device);
    }
};

QNUsbDevice::QNUsbDevice() : QNUsbDevice(Options{}) {}

QNUsbDevice::QNUsbDevice(Options options) : options_(options) {
    // A device that goes away while TLS writes to it must fail the write, not
    // end the process.
    static std::once_flag once;
    // The signal setting holds for the whole process, so it is made once however many objects
    // exist. Plain sends pass MSG_NOSIGNAL themselves; the TLS writes happen inside the library
    // and rely on this.
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        // While no usbmuxd answers, libusbmuxd watches the folder of the
        // default socket for it; one at the environment's address would never
        // be seen starting (or starting again), so that one is polled.
        if (!qEnvironmentVariableIsEmpty("USBMUXD_SOCKET_ADDRESS"))
            libusbmuxd_set_use_inotify(0);
    });
}

QNUsbDevice::~QNUsbDevice() {
    // Watching ends first, so no event or retry runs while the task winds down.
    stopWatching();
    taskCancelled_.store(true);
    std::thread task;
    {
        std::lock_guard lock(taskMutex_);
        // The thread is taken out under the lock but joined without it: a finishing backup takes
        // taskMutex_ to store its folder, and joining with the lock held would deadlock.
        task = std::move(task_);
    }
    if (task.joinable())
        task.join();
}

// ---- events ---------------------------------------------------------------------

void QNUsbDevice::applicationDidFinishLaunching() {
    {
        std::lock_guard lock(workerMutex_);
        // A second launch does nothing, nor does one after stopWatching: stopping_ stays set.
        if (started_ || stopping_)
            return;
        started_ = true;
        worker_ = std::thread([this] { workerLoop(); });
    }
    // Without our lock: the library calls back under its own lock, at once
    // for devices it already knows.
    usbmuxd_subscription_context_t subscription = nullptr;
    if (usbmuxd_events_subscribe(&subscription, &QNUsbDevice::onMuxEvent, this) != 0)
        return;
    bool stopped = false;
    {
        std::lock_guard lock(workerMutex_);
        // stopWatching may have run between the subscribe and this lock. It found no subscription_
        // to end then, so the new one is ended here.
        stopped = stopping_;
        if (!stopped)
            subscription_ = subscription;
    }
    if (stopped)
        usbmuxd_events_unsubscribe(subscription);
}

void QNUsbDevice::stopWatching() {
    usbmuxd_subscription_context_t subscription = nullptr;
    std::thread worker;
    {
        std::lock_guard lock(workerMutex_);
        stopping_ = true;
        // Taken out under the lock, so a second call finds neither a subscription nor a thread and
        // does no harm.
        subscription = std::exchange(subscription_, nullptr);
        worker = std::move(worker_);
    }
    // Unsubscribing calls back with the removals; they are queued, never posted.
    if (subscription)
        usbmuxd_events_unsubscribe(subscription);
    workerWake_.notify_all();
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();  // an observer of our own event: the loop ends on its own
        else
            worker.join();
    }
    // Waits for a call that is using the session. The worker was told to stop first, so that it
    // doesn't open a new one after this.
    std::lock_guard lock(sessionMutex_);
    session_.reset();
}

// libusbmuxd's thread: queue only (it may be cancelled in any blocking call).
void QNUsbDevice::onMuxEvent(const usbmuxd_event_t* event, void* self) {
    auto* device = static_cast<QNUsbDevice*>(self);
    if (!event || event->device.conn_type != CONNECTION_TYPE_USB)
        return;
    MuxEvent e;
    e.added = event->event == UE_DEVICE_ADD;
    // Other kinds of event, such as a pairing notice, change neither the udid nor the attachment
    // and are ignored.
    if (!e.added && event->event != UE_DEVICE_REMOVE)
        return;
    // The length is bounded by the array, because a udid that fills it would have no terminating
    // NUL to stop at.
    e.udid = QString::fromLatin1(event->device.udid, qsizetype(strnlen(event->device.udid, sizeof(event->device.udid))));
    e.handle = event->device.handle;
    {
        std::lock_guard lock(device->workerMutex_);
        if (device->stopping_)
            return;
        device->events_.push_back(std::move(e));
    }
    device->workerWake_.notify_all();
}

void QNUsbDevice::post(const QString& name) { platform::NotificationCenter::defaultCenter().post(name, this, {}); }

void QNUsbDevice::workerLoop() {
    // The far end of time means that no retry is due: the wait then ends on an event or a stop.
    auto nextTry = std::chrono::steady_clock::time_point::max();
    for (;;) {
        MuxEvent event;
        bool haveEvent = false;
        {
            std::unique_lock lock(workerMutex_);
            // Three ways out: a stop, an event, or the time of the next try. In the last case
            // haveEvent stays false and the loop goes straight to attemptSession for the device
            // still waiting for trust.
            workerWake_.wait_until(lock, nextTry, [&] { return stopping_ || !events_.empty(); });
            if (stopping_)
                return;
            if (!events_.empty()) {
                event = std::move(events_.front());
                events_.pop_front();
                haveEvent = true;
            }
        }
        if (haveEvent) {
            {
                std::lock_guard lock(stateMutex_);
                if (event.added) {
                    if (!udid_.isEmpty())
                        continue;  // one device at a time
                    udid_ = event.udid;
                    handle_ = event.handle;
                    trusted_ = false;
                } else {
                    // The removal of a device that was passed over while another was attached: the
                    // current one stays.
                    if (udid_ != event.udid)
                        continue;
                    udid_.clear();
                    trusted_ = false;
                }
                // Rises on attach and on detach alike, so work that noted the number can tell that
                // its device went away, even when the same one is back.
                attachment_.fetch_add(1);
            }
            if (!event.added) {
                {
                    // Waits for a call in progress. The notice is posted after this block, with no
                    // lock held, so that an observer can call back into this object.
                    std::lock_guard lock(sessionMutex_);
                    session_.reset();
                }
                nextTry = std::chrono::steady_clock::time_point::max();
                post(N::kDeviceDisconnected);
                continue;
            }
            post(N::kDeviceConnecting);
        }
        attemptSession();
        std::lock_guard lock(stateMutex_);
        // A device not yet trusted is tried again after trustRetry, which is how the user's answer
        // on the device gets noticed. A trusted or absent one needs no timer.
        nextTry = (!udid_.isEmpty() && !trusted_) ? std::chrono::steady_clock::now() + options_.trustRetry
                                                  : std::chrono::steady_clock::time_point::max();
    }
}

// Opens the session of a device not yet trusted; posts "ddcd" when it opens,
// "dint" the first time it waits for the user.
void QNUsbDevice::attemptSession() {
    {
        std::lock_guard lock(stateMutex_);
        if (udid_.isEmpty() || trusted_)
            return;
    }
    const quint64 attachment = attachment_.load();
    Opening opening = Opening::Failed;
    {
        // stateMutex_ is free during the opening, because openSession takes it itself;
        // deviceIsTrusted can thus answer at once while a handshake runs.
        std::lock_guard lock(sessionMutex_);
        opening = openSession();
    }
    {
        std::lock_guard lock(stateMutex_);
        if (attachment != attachment_.load() || udid_.isEmpty())
            return;
        if (opening == Opening::Open)
            trusted_ = true;
    }
    if (opening == Opening::Open) {
        post(N::kDeviceConnected);
    } else if (opening == Opening::NotTrusted && announcedUntrusted_ != attachment) {
        // The retries would repeat the notice each time. Remembering the attachment number gives
        // one notice for each plugging in.
        announcedUntrusted_ = attachment;
        post(N::kDeviceNotTrusted);
    }
}

// The caller must hold sessionMutex_. A session that still fits is reused; otherwise a new one is
// built in a local pointer and put into session_ once StartSession has succeeded, so an early
// return closes all that was opened and leaves no half-made session behind.
QNUsbDevice::Opening QNUsbDevice::openSession() {
    QString udid;
    {
        std::lock_guard lock(stateMutex_);
        udid = udid_;
    }
    if (udid.isEmpty())
        return Opening::Failed;
    // isOpen tells that a stream is held, not that the device still answers. A dead one shows at
    // the next request, whose failure drops the session.
    if (session_ && session_->udid == udid && session_->lockdown.isOpen())
        return Opening::Open;
    session_.reset();
    auto session = std::make_unique<Session>();
    session->udid = udid;
    if (idevice_new_with_options(&session->device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX) !=
        IDEVICE_E_SUCCESS)
        return Opening::Failed;

    // Round 0 uses the pair record at hand. When there is none, or the device rejects it, a
    // successful pairing leads to round 1 with the new record on a fresh stream.
    for (int round = 0; round < 2; ++round) {
        session->lockdown = QNUsbConnection::open(session->device, kLockdownPort, options_.replyTimeout);
        auto& lockdown = session->lockdown;
        if (!lockdown.sendPlist({{"Label", kLabel}, {kRequest, "QueryType"}}))
            return Opening::Failed;
        const auto type = lockdown.receivePlist(options_.replyTimeout, kMaxMessage);
        // Something else answered, or nothing did: Failed rather than NotTrusted, so the user
        // isn't asked to confirm anything.
        if (!type || type->value("Type").toString() != QLatin1String("com.apple.mobile.lockdown"))
            return Opening::Failed;
        const auto record = readPairRecord(udid);
        if (record) {
            if (!lockdown.sendPlist({{"Label", kLabel},
                                     {kRequest, "StartSession"},
                                     {"HostID", record->hostID},
                                     {"SystemBUID", record->systemBUID}}))
                return Opening::Failed;
            // This reply still comes in plain; TLS may start once it has been read in full, and
            // later requests on the stream go through it.
            const auto reply = lockdown.receivePlist(options_.replyTimeout, kMaxMessage);
            if (!reply || reply->value(kRequest).toString() != QLatin1String("StartSession"))
                return Opening::Failed;
            if (!reply->contains(kError)) {
                if (reply->value("EnableSessionSSL").toBool() && !lockdown.enableTls(options_.replyTimeout))
                    return Opening::Failed;
                // settlePhotoSync works through session_, so it has to be in place first. The file
                // call in there runs openSession again, which returns at the reuse test above.
                session_ = std::move(session);
                // Before anyone reads the library: a rewrite an unplug cut short is finished first.
                settlePhotoSync();
                // Settling starts services, and a reply out of step there drops the session just
                // opened.
                return session_ ? Opening::Open : Opening::Failed;
            }
            // Only a rejected HostID leads on to pairing. Other errors, such as that of a locked
            // device, end this attempt without a question to the user.
            if (reply->value(kError).toString() != QLatin1String("InvalidHostID"))
                return Opening::Failed;
        }
        // Not paired, or the device forgot this computer: ask the user.
        lockdown.close();
        // Pairing is tried after the first round only, so one attempt raises at most one question
        // on the device. After a refusal workerLoop comes back later.
        if (round > 0 || !pair(udid))
            return Opening::NotTrusted;
    }
    return Opening::NotTrusted;
}

// Pairing through the library: it makes the certificates and keeps the
// record with usbmuxd. False while the device waits for the user's answer
// (or is locked, or the user said no).
bool QNUsbDevice::pair(const QString& udid) {
    // Pairing uses a device handle and a client of its own, apart from the session. The client is
    // freed before the device it was made on, and the device on both outcomes.
    idevice_t device = nullptr;
    if (idevice_new_with_options(&device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS)
        return false;
    lockdownd_client_t client = nullptr;
    bool paired = false;
    if (lockdownd_client_new(device, &client, kLabel) == LOCKDOWN_E_SUCCESS) {
        paired = lockdownd_pair(client, nullptr) == LOCKDOWN_E_SUCCESS;
        lockdownd_client_free(client);
    }
    idevice_free(device);
    return paired;
}

// The caller must hold sessionMutex_. An empty domain or key is left out of the request, and
// without a key the device answers with a dictionary of all values of the domain, which deviceInfo
// relies on.
std::optional<QVariant> QNUsbDevice::getValue(const QString& domain, const QString& key) {
    if (openSession() != Opening::Open)
        return std::nullopt;
    QVariantMap request{{"Label", kLabel}, {kRequest, "GetValue"}};
    if (!domain.isEmpty())
        request.insert("Domain", domain);
    if (!key.isEmpty())
        request.insert("Key", key);
    auto& lockdown = session_->lockdown;
    // A failed send takes the same way as a missing reply: the stream can't be trusted to be in
    // step in either case.
    const auto reply = lockdown.sendPlist(request) ? lockdown.receivePlist(options_.replyTimeout, kMaxMessage)
                                                   : std::nullopt;
    if (!reply || reply->value(kRequest).toString() != QLatin1String("GetValue")) {
        session_.reset();  // out of step: start again next time
        return std::nullopt;
    }
    // An Error reply is in step with its request, so the session is kept and just this value is
    // missing.
    if (reply->contains(kError) || !reply->contains("Value"))
        return std::nullopt;
    return reply->value("Value");
}

// ---- identity -------------------------------------------------------------------

bool QNUsbDevice::deviceIsTrusted() {
    std::lock_guard lock(stateMutex_);
    return !udid_.isEmpty() && trusted_;
}

QString QNUsbDevice::deviceUIID() {
    std::lock_guard lock(stateMutex_);
    return udid_.isEmpty() ? QString() : udid_;
}

QString QNUsbDevice::targetIdentifier() { return deviceUIID(); }

QVariantMap QNUsbDevice::deviceInfo() {
    // Asked before the session lock, so a call for an absent or untrusted device returns at once
    // instead of waiting behind the worker's handshake.
    if (!deviceIsTrusted())
        return {};
    std::lock_guard lock(sessionMutex_);
    // No domain and no key: the general values, with the name and the model among them. The disk
    // figures live in a domain of their own and need a second request.
    const QVariantMap identity = getValue({}, {}).value_or(QVariant()).toMap();
    const QVariantMap usage = getValue(QStringLiteral("com.apple.disk_usage"), {}).value_or(QVariant()).toMap();
    // Both answers are needed; a caller gets the full set or an empty map, no half-filled one.
    if (identity.isEmpty() || usage.isEmpty())
        return {};
    const QString name = displayText(identity.value("DeviceName").toString(), 256);
    return {{"TotalSystemCapacity", QVariant::fromValue(unsignedValue(usage.value("TotalSystemCapacity")))},
            {"TotalDiskCapacity", QVariant::fromValue(unsignedValue(usage.value("TotalDiskCapacity")))},
            {"AmountDataAvailable", QVariant::fromValue(unsignedValue(usage.value("AmountDataAvailable")))},
            {"DeviceName", name},
            {"MarketingName", marketingName(displayText(identity.value("ProductType").toString(), 64))}};
}

// ---- files ------------------------------------------------------------------------

bool QNUsbDevice::stopRequested() const { return cancelled_.load(); }

// Runs `work` with sessionMutex_ held, so `work` must not call a method that takes the lock again.
// When there is no trusted device or no service, the caller gets Result{}: false, an empty map or
// no value.
template <typename Work>
auto QNUsbDevice::withFiles(bool crash, Work&& work) -> decltype(work(std::declval<QNUsbAfc&>())) {
    using Result = decltype(work(std::declval<QNUsbAfc&>()));
    if (!deviceIsTrusted())
        return Result{};
    std::lock_guard lock(sessionMutex_);
    return withFilesLocked(crash, std::forward<Work>(work));
}

// For callers that hold sessionMutex_ already. The file service is opened on first use and kept
// for later calls; the crash folder and the media folder have a connection each.
template <typename Work>
auto QNUsbDevice::withFilesLocked(bool crash, Work&& work) -> decltype(work(std::declval<QNUsbAfc&>())) {
    using Result = decltype(work(std::declval<QNUsbAfc&>()));
    if (openSession() != Opening::Open)
        return Result{};
    Session& session = *session_;
    QNUsbAfc& files = crash ? session.crash : session.files;
    if (!files.isOpen()) {
        if (crash && !session.crashMoved) {
            // The mover brings new reports into the copy service's folder and
            // says "ping" when done.
            QNUsbConnection mover = startService(QStringLiteral("com.apple.crashreportmover"));
            char ping[4];
            // The order matters: `ping` is compared only after all four bytes have arrived. A
            // mover that fails is no reason to stop: the reports already in the folder can still
            // be read, and the next opening tries it again.
            session.crashMoved = mover.isOpen() && mover.receive(ping, 4, options_.replyTimeout) &&
                                 std::memcmp(ping, "ping", 4) == 0;
            // startService may have dropped the session, and `session` and `files` would then
            // refer to freed memory.
            if (!session_)
                return Result{};
        }
        if (!crash && session.syncLock) {
            // The lock went with its connection: the sync is over, its staging void.
            session.syncLock.reset();
            session.photoSync.clear();
            session.photoSyncSettled = false;
            session.notifications.close();
        }
        QNUsbConnection connection =
            startService(crash ? QStringLiteral("com.apple.crashreportcopymobile") : QStringLiteral("com.apple.afc"));
        // Also covers a session dropped by startService, which returns a closed connection in that
        // case; `files` must not be touched then.
        if (!connection.isOpen())
            return Result{};
        files = QNUsbAfc(std::move(connection), options_.replyTimeout);
    }
    // `files` lies inside the session, so `work` must not replace session_ while it runs.
    Result result = work(files);
    // A broken stream is let go, so that the next call opens a new one instead of failing on this
    // one again. The result stays what `work` returned.
    if (files.broken())
        files = QNUsbAfc();
    return result;
}

// Asks lockdown for the service's port and connects to it; the caller must hold sessionMutex_.
// With `device` the connection is made on that handle while the request still goes through the
// shared lockdown stream, as withBackupService needs.
QNUsbConnection QNUsbDevice::startService(const QString& service, idevice_t device) {
    if (!session_)
        return {};
    auto& lockdown = session_->lockdown;
    const auto reply = lockdown.sendPlist({{"Label", kLabel}, {kRequest, "StartService"}, {"Service", service}})
                           ? lockdown.receivePlist(options_.replyTimeout, kMaxMessage)
                           : std::nullopt;
    if (!reply || reply->value(kRequest).toString() != QLatin1String("StartService")) {
        session_.reset();  // out of step
        return {};
    }
    const qint64 port = reply->value("Port").toLongLong();
    // A refusal leaves the session as it is, since the reply was in step. A missing port reads as
    // 0 and fails the range test, which also keeps the cast to 16 bits from cutting a number
    // short.
    if (reply->contains(kError) || port <= 0 || port > 65535)
        return {};
    QNUsbConnection connection =
        QNUsbConnection::open(device ? device : session_->device, quint16(port), options_.replyTimeout);
    // TLS starts only if the device asks for it. When the handshake fails, the open stream closes
    // as `connection` goes out of scope.
    if (connection.isOpen() && reply->value("EnableServiceSSL").toBool() &&
        !connection.enableTls(options_.replyTimeout))
        return {};
    return connection;
}

// Visits the regular files below a folder. `visit` may have run many times before a false, so a
// false means that the list is incomplete and not that it is empty. It runs under sessionMutex_
// and must not call back into the file methods.
bool QNUsbDevice::walk(bool crash, const QString& deviceFolder,
                       const std::function<void(const QString& path, qint64 size)>& visit) {
    if (stopRequested())
        return false;
    const auto start = servicePath(deviceFolder);
    if (!start)
        return false;
    return withFiles(crash, [&](QNUsbAfc& files) {
        const auto stop = [this] { return stopRequested(); };
        const auto info = files.fileInfo(*start, stop);
        if (!info || info->value("st_ifmt") != QLatin1String("S_IFDIR"))
            return false;
        qint64 seen = 0;
        // Depth-first, files of a folder before its subfolders, each in name order.
        std::function<bool(const QString&, int)> visitFolder = [&](const QString& folder, int depth) {
            if (depth > kMaxDepth)
                return false;
            auto names = files.readDirectory(folder, stop);
            if (!names)
                return false;
            // Sorted, so that the order doesn't depend on the device. A folder with z.jpg,
            // 100APPLE/ and a.jpg gives a.jpg, z.jpg and then the files of 100APPLE.
            std::sort(names->begin(), names->end());
            QStringList subfolders;
            for (const QString& name : *names) {
                if (stopRequested() || ++seen > kMaxEntries)
                    return false;
                const QString path = joinDevicePath(folder, name);
                const auto entry = files.fileInfo(path, stop);
                if (!entry) {
                    // One file that vanished is skipped, but on a broken stream each further entry
                    // would seem to have vanished, and the walk would end as a short list that
                    // looks complete.
                    if (files.broken())
                        return false;
                    continue;  // gone meanwhile
                }
                // Entries of other kinds are neither reported nor followed.
                const QString kind = entry->value("st_ifmt");
                if (kind == QLatin1String("S_IFDIR")) {
                    subfolders.append(path);
                } else if (kind == QLatin1String("S_IFREG")) {
                    const auto size = decimal(entry->value("st_size"));
                    // An unreadable size fails the walk, as a guessed one would mislead a copy or
                    // a total.
                    if (!size)
                        return false;
                    visit(path, *size);
                }
            }
            for (const QString& sub : subfolders)
                if (!visitFolder(sub, depth + 1))
                    return false;
            return true;
        };
        // A stop pressed during the last entry still makes the walk count as unfinished.
        return visitFolder(*start, 0) && !stopRequested();
    });
}

bool QNUsbDevice::clickDeviceFileList(const QString& deviceFolder, const QString&, QList<QVariantMap>& outFilesAttr) {
    // Entries are appended to what the list already holds, and those found before a failure stay
    // in it.
    return walk(false, deviceFolder, [&](const QString& path, qint64 size) {
        outFilesAttr.append({{QStringLiteral("srcPath"), path}, {QStringLiteral("st_size"), QVariant::fromValue(size)}});
    });
}

bool QNUsbDevice::getDeviceFilesInfo(const QString& deviceFolder, QStringList& outFilesAttr) {
    return walk(false, deviceFolder, [&](const QString& path, qint64) { outFilesAttr.append(path); });
}

QList<QVariantMap> QNUsbDevice::crashReports() {
    QList<QVariantMap> reports;
    walk(true, QStringLiteral("/"), [&](const QString& path, qint64 size) {
        reports.append({{QStringLiteral("srcPath"), path}, {QStringLiteral("st_size"), QVariant::fromValue(size)}});
    });
    // The outcome of the walk is not passed on: reports found before a failure are returned, and
    // an empty list can mean none or no access.
    return reports;
}

// A folder counts as existing too, and so "no" also covers a device that is away or an entry
// without readable attributes.
bool QNUsbDevice::afcFileExist(const QString& devicePath) { return !afcFileAttributes(devicePath).isEmpty(); }

QVariantMap QNUsbDevice::afcFileAttributes(const QString& devicePath) {
    const auto path = servicePath(devicePath);
    if (!path)
        return {};
    return withFiles(false, [&](QNUsbAfc& files) -> QVariantMap {
        const auto info = files.fileInfo(*path);
        if (!info)
            return {};
        const QString kind = info->value("st_ifmt");
        const auto size = decimal(info->value("st_size"));
        const auto mtime = decimal(info->value("st_mtime"));
        const auto birth = decimal(info->value("st_birthtime"));
        // Size and modification time are required; the time of birth may be missing and is then
        // given as the modification time. The numbers go out as text here, while the lists of walk
        // carry them as integers.
        if (!size || !mtime || (kind != QLatin1String("S_IFREG") && kind != QLatin1String("S_IFDIR")))
            return {};
        return {{QStringLiteral("st_size"), QString::number(*size)},
                {QStringLiteral("st_birthtime"), QString::number(birth.value_or(*mtime))},
                {QStringLiteral("st_mtime"), QString::number(*mtime)},
                {QStringLiteral("st_ifmt"), kind}};
    });
}

bool QNUsbDevice::copyOut(bool crash, const QString& devicePath, const QString& localPath) {
    const auto path = servicePath(devicePath);
    // Refused before any device traffic: a path that can't be formed, the root, an empty target or
    // a stop already pressed.
    if (!path || *path == QLatin1String("/") || localPath.isEmpty() || stopRequested())
        return false;
    const QFileInfo target(localPath);
    if (target.isDir())
        return false;
    return withFiles(crash, [&](QNUsbAfc& files) {
        const auto stop = [this] { return stopRequested(); };
        const auto info = files.fileInfo(*path, stop);
        const auto size = info ? decimal(info->value("st_size")) : std::nullopt;
        if (!info || info->value("st_ifmt") != QLatin1String("S_IFREG") || !size)
            return false;
        // The size at the start is what the copy is held to. With 1000 bytes expected, a file that
        // grew fails as soon as byte 1001 arrives, and one that shrank fails the comparison at the
        // end.
        const qint64 expected = *size;
        const auto handle = files.open(*path, QNUsbAfc::OpenMode::ReadOnly);
        if (!handle)
            return false;
        QNLocalCopy out;
        bool ok = out.open(localPath);
        qint64 copied = 0;
        while (ok) {
            const auto chunk = files.read(*handle, QNUsbAfc::kReadChunk, stop);
            // No chunk means an error or a stop, an empty chunk the end of the file; the two must
            // stay apart, or a broken read would pass for a complete one.
            if (!chunk || stopRequested()) {
                ok = false;
                break;
            }
            if (chunk->isEmpty())
                break;
            copied += chunk->size();
            ok = copied <= expected && out.write(chunk->constData(), chunk->size());
        }
        // A broken stream can't carry the close request; withFilesLocked drops it, and the handle
        // goes with it.
        if (!files.broken())
            files.close(*handle);
        // commit comes last, so it is reached only when every write succeeded and the byte count
        // is exact.
        return ok && copied == expected && out.commit();
    });
}

bool QNUsbDevice::clickCopyRemoteFile(const QString& devicePath, const QString& localPath) {
    return copyOut(false, devicePath, localPath);
}

bool QNUsbDevice::copyRemoteFile(const QString& devicePath, const QString& localPath) {
    return copyOut(false, devicePath, localPath);
}

// The arguments come in the opposite order to the other copy methods: local path first.
bool QNUsbDevice::copyCrashReport(const QString& localPath, const QString& devicePath) {
    return copyOut(true, devicePath, localPath);
}

bool QNUsbDevice::removeOn(bool crash, const QString& devicePath) {
    const auto path = servicePath(devicePath);
    if (!path || *path == QLatin1String("/"))
        return false;  // never the whole file system
    // A null name means that the path is no file of the photo library. Reports of the crash folder
    // are on another service and aren't looked up.
    const QString photoFile = crash ? QString() : QNUsbPhotoSync::databaseFile(*path);
    return withFiles(crash, [&](QNUsbAfc& files) {
        // Inside a sync a library file is just staged and goes when stopItunesSync commits, so
        // true means "staged" here. syncLock is read inside `work`, after withFilesLocked has
        // cleared one that went with its connection.
        if (!photoFile.isNull() && session_->syncLock)
            return session_->photoSync.stageRemoval(files, photoFile);
        return files.removePathAndContents(*path);
    });
}

bool QNUsbDevice::launchAfcRemoveFilePath(const QString& devicePath) { return removeOn(false, devicePath); }

bool QNUsbDevice::removeFilePath(const QString& devicePath) { return removeOn(false, devicePath); }

bool QNUsbDevice::removeCrashFilePath(const QString& devicePath) { return removeOn(true, devicePath); }

bool QNUsbDevice::clickCopyLocal2RemoteFile(const QString& localPath, const QString& deviceFilePath) {
    const auto path = servicePath(deviceFilePath);
    if (!path || *path == QLatin1String("/"))
        return false;
    // Opened before the session lock is taken, so an unreadable local file costs the device no
    // request.
    QFile in(localPath);
    if (!QFileInfo(localPath).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    const QString photoFile = QNUsbPhotoSync::databaseFile(*path);
    return withFiles(false, [&](QNUsbAfc& files) {
        if (!photoFile.isNull()) {
            // The library is in use outside a sync; inside, it changes as the sync closes.
            return session_->syncLock && session_->photoSync.stageUpload(files, photoFile, in);
        }
        // The target's folder is made first; the root needs no making.
        const QString parent = platform::path::stringByDeletingLastPathComponent(*path);
        if (!parent.isEmpty() && parent != QLatin1String("/") && !files.makeDirectory(parent))
            return false;
        return files.upload(in, *path);
    });
}

// ---- backup encryption -------------------------------------------------------------

bool QNUsbDevice::changeBackupPassword(const QString& oldPassword, const QString& newPassword, int* error) {
    // `error` gets the code on success as well, where it is 0. An untrusted device is answered
    // without opening a link.
    const int code = !deviceIsTrusted() ? QNDeviceErrors::kNoDevice
                                        : withBackupService(QString(), {}, [&](const QNUsbBackup::Run& run) {
                                              return QNUsbBackup::changePassword(run, oldPassword, newPassword);
                                          });
    if (error)
        *error = code;
    return code == 0;
}

bool QNUsbDevice::isEncryptBackup() {
    return isTrue(QStringLiteral("com.apple.mobile.backup"), QStringLiteral("WillEncrypt"));
}

bool QNUsbDevice::isTrue(const QString& domain, const QString& key) {
    if (!deviceIsTrusted())
        return false;
    std::lock_guard lock(sessionMutex_);
    const auto value = getValue(domain, key);
    // The type is tested because toBool would also take a number 1 or the text "true" for yes. A
    // false thus covers off, absent and unreadable alike.
    return value && value->typeId() == QMetaType::Bool && value->toBool();
}

QString QNUsbDevice::backupPasswordFromKeychain() { return {}; }

// ---- apps ---------------------------------------------------------------------------

QVariantMap QNUsbDevice::appList() {
    if (!deviceIsTrusted())
        return {};
    std::lock_guard lock(sessionMutex_);
    if (openSession() != Opening::Open)
        return {};
    QNUsbConnection proxy = startService(QStringLiteral("com.apple.mobile.installation_proxy"));
    const QStringList attributes{"CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName",
                                 "CFBundleShortVersionString", "StaticDiskUsage", "DynamicDiskUsage"};
    // A service that didn't start needs no test of its own: sendPlist on a closed connection is
    // false.
    if (!proxy.sendPlist({{"Command", "Browse"},
                          {"ClientOptions", QVariantMap{{"ApplicationType", "User"},
                                                        {"ReturnAttributes", attributes}}}}))
        return {};
    // Keyed by identifier, so an app the device names twice appears once, with its later values.
    QVariantMap apps;
    // The list comes in parts, then "Complete"; both are bounded, in count and in time.
    const auto stop = QNUsbConnection::answerDeadline(options_.replyTimeout);
    for (int message = 0; message < kMaxAppMessages; ++message) {
        const auto reply = proxy.receivePlist(options_.replyTimeout, kMaxMessage, stop);
        // A failure part-way gives up what was gathered: the caller gets a whole list or an empty
        // one.
        if (!reply || reply->contains(kError))
            return {};
        for (const QVariant& item : reply->value("CurrentList").toList()) {
            const QVariantMap app = item.toMap();
            const QString id = app.value("CFBundleIdentifier").toString();
            // An entry with a missing, overlong or NUL-holding identifier is left out without
            // failing the list.
            if (id.isEmpty() || id.size() > 255 || id.contains(QChar(0)) || apps.size() >= kMaxApps)
                continue;
            const auto text = [&](const char* key) { return app.value(key).toString().left(256); };
            apps.insert(id, QVariantMap{{"CFBundleIdentifier", id},
                                        {"CFBundleName", text("CFBundleName")},
                                        {"CFBundleDisplayName", text("CFBundleDisplayName")},
                                        {"CFBundleShortVersionString", text("CFBundleShortVersionString")},
                                        {"StaticDiskUsage", qint64(unsignedValue(app.value("StaticDiskUsage")))},
                                        {"DynamicDiskUsage", qint64(unsignedValue(app.value("DynamicDiskUsage")))}});
        }
        // Looked at after the entries, so apps that come along with the final message are kept.
        if (reply->value("Status").toString() == QLatin1String("Complete"))
            return apps;
    }
    return {};
}

QImage QNUsbDevice::appIcon(const QString& bundleIdentifier) {
    if (bundleIdentifier.isEmpty() || !deviceIsTrusted())
        return {};
    std::lock_guard lock(sessionMutex_);
    if (openSession() != Opening::Open)
        return {};
    QNUsbConnection springboard = startService(QStringLiteral("com.apple.springboardservices"));
    if (!springboard.sendPlist({{"command", "getIconPNGData"}, {"bundleId", bundleIdentifier}}))
        return {};
    // An icon may be larger than an ordinary reply, so this message has a limit of its own: 8 MiB
    // instead of 4.
    const auto reply = springboard.receivePlist(options_.replyTimeout, kMaxIconBytes);
    const QByteArray png = reply ? reply->value("pngData").toByteArray() : QByteArray();
    if (png.isEmpty())
        return {};
    QImage image;
    // Checked before decoding: a hostile image must not make a huge canvas.
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    // size comes from the image's header, before any pixels are decoded. At four bytes a pixel the
    // largest canvas let through, 1024 by 1024, takes 4 MiB.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 1024 || size.height() > 1024 || !reader.read(&image))
        return {};
    return image;
}

bool QNUsbDevice::uninstallApp(const QString& bundleIdentifier) {
    if (bundleIdentifier.isEmpty() || !deviceIsTrusted())
        return false;
    std::lock_guard lock(sessionMutex_);
    if (openSession() != Opening::Open)
        return false;
    QNUsbConnection proxy = startService(QStringLiteral("com.apple.mobile.installation_proxy"));
    if (!proxy.sendPlist({{"Command", "Uninstall"}, {"ApplicationIdentifier", bundleIdentifier}}))
        return false;
    // The device reports its progress in several messages; the deadline bounds them all together.
    // A false after it says that no "Complete" was seen, not that the app is still there.
    const auto stop = QNUsbConnection::answerDeadline(options_.replyTimeout);
    for (int message = 0; message < kMaxAppMessages; ++message) {
        const auto reply = proxy.receivePlist(options_.replyTimeout, kMaxMessage, stop);
        if (!reply || reply->contains(kError))
            return false;
        if (reply->value("Status").toString() == QLatin1String("Complete"))
            return true;
    }
    return false;
}

// ---- the photo library's sync bracket ------------------------------------------------

// Announced through the notification proxy, held by the lock on the sync
// lock file; the device lets the photo library be rewritten only meanwhile.
bool QNUsbDevice::startItunesSync() {
    if (!deviceIsTrusted())
        return false;
    std::lock_guard lock(sessionMutex_);
    if (openSession() != Opening::Open)
        return false;
    // A sync already open is joined rather than opened again, since the session has room for one
    // lock handle.
    if (session_->syncLock)
        return true;
    // Nothing is staged while an earlier rewrite is left unfinished.
    return settlePhotoSync() && openSyncBracket();
}

bool QNUsbDevice::stopItunesSync() {
    if (!deviceIsTrusted())
        return false;
    std::lock_guard lock(sessionMutex_);
    // Also false when the lock was lost with its connection in the meantime: the staged changes
    // were dropped then, and there is nothing to commit.
    if (!session_ || !session_->syncLock)
        return false;
    // The rewrite takes effect while the lock is still held.
    QNUsbAfc& files = session_->files;
    const bool committed = files.isOpen() && session_->photoSync.commit(files);
    // The staging is over whether the commit succeeded or not; a later sync must not apply it a
    // second time.
    session_->photoSync.clear();
    // What a failed commit left (staged files, a journal) is settled before the next sync.
    session_->photoSyncSettled = committed;
    // closeSyncBracket stands first so that it runs after a failed commit too; the other way round
    // the device's lock would stay held.
    return closeSyncBracket() && committed;
}

// Announces the sync, takes the lock, then reports the start, in this order. The caller must hold
// sessionMutex_ and have a session.
bool QNUsbDevice::openSyncBracket() {
    QNUsbConnection notifications = startService(QStringLiteral("com.apple.mobile.notification_proxy"));
    if (!notifications.sendPlist({{"Command", "PostNotification"}, {"Name", kSyncWillStart}}))
        return false;
    session_->notifications = std::move(notifications);
    const bool locked = withFilesLocked(false, [&](QNUsbAfc& files) {
        const auto handle = files.open(kSyncLockFile, QNUsbAfc::OpenMode::ReadWrite);
        if (!handle)
            return false;
        if (!files.lock(*handle, true)) {
            // The handle is given back when the lock isn't granted, for example because another
            // program holds it.
            files.close(*handle);
            return false;
        }
        // The number has a meaning on this file connection only, which is why withFilesLocked
        // voids the sync when it has to open a new one.
        session_->syncLock = handle;
        return true;
    });
    // Opening the file service may have dropped the session, so it is tested before notifications
    // is used.
    if (!session_)
        return false;
    if (!locked || !session_->notifications.sendPlist({{"Command", "PostNotification"}, {"Name", kSyncDidStart}})) {
        session_->notifications.close();
        return false;
    }
    return true;
}

bool QNUsbDevice::closeSyncBracket() {
    if (!session_ || !session_->syncLock)
        return false;
    QNUsbAfc& files = session_->files;
    // Cleared before the device is asked, so the bracket counts as closed here even if one of the
    // requests below fails.
    const quint64 handle = *std::exchange(session_->syncLock, std::nullopt);
    const bool unlocked = files.isOpen() && files.lock(handle, false) && files.close(handle);
    if (files.broken())
        files = QNUsbAfc();
    // Posted even when the unlocking failed, so that the device hears of the end in that case too.
    const bool posted = session_->notifications.sendPlist({{"Command", "PostNotification"}, {"Name", kSyncDidFinish}});
    session_->notifications.close();
    return unlocked && posted;
}

bool QNUsbDevice::settlePhotoSync() {
    // Settling uses withFilesLocked, which may open a new session, which settles in its turn.
    // settlingPhotoSync_ ends that circle: the inner call returns the flag as it stands.
    if (!session_ || session_->photoSyncSettled || settlingPhotoSync_)
        return session_ && session_->photoSyncSettled;
    settlingPhotoSync_ = true;
    const auto left = withFilesLocked(false, [](QNUsbAfc& files) { return QNUsbPhotoSync::leftovers(files); });
    bool settled = false;
    // No answer at all is not the same as nothing left: then the flag stays false, and
    // startItunesSync tries again before it stages anything.
    if (left && !left->any()) {
        settled = true;
    } else if (left && session_) {
        // Renames into the library, as every change of it, inside the bracket.
        const bool bracket = left->plan.has_value();
        // Without a plan the library isn't touched, so no sync needs to be announced. An opened
        // bracket is closed again whether settling worked or not.
        if (!bracket || openSyncBracket()) {
            settled = session_ && session_->files.isOpen() && QNUsbPhotoSync::settle(session_->files, *left);
            if (bracket)
                closeSyncBracket();
        }
    }
    settlingPhotoSync_ = false;
    // The services started above may have dropped the session, and the flag belongs to it.
    if (session_)
        session_->photoSyncSettled = settled;
    return settled;
}

// ---- erase --------------------------------------------------------------------------

namespace {

// Why an erase did not start, for the exception the caller gets.
std::string eraseRefusal(int code) {
    switch (code) {
    case QNDeviceErrors::kNoDevice:
        return "no connected device to erase";
    case QNDeviceErrors::kLocatingServiceOn:
        return "the device's locating service is on";
    case QNDeviceErrors::kBusy:
        return "a backup, restore or erase of the device is running";
    case QNDeviceErrors::kDeviceLost:
        return "the device went away before it accepted the erase";
    default:
        // Codes without a sentence of their own are passed on as numbers, so the device's reason
        // isn't lost.
        return "the device refused to erase (error " + std::to_string(code) + ")";
    }
}

}  // namespace

// The mobile-backup service's erase request. It returns once the device has
// accepted it; the device then drops off and comes back after its restart.
void QNUsbDevice::doErase() {
    if (!deviceIsTrusted())
        throw QNPelmaraException(eraseRefusal(QNDeviceErrors::kNoDevice));
    // Asked before erasing_ is set, so this refusal has nothing to undo.
    if (findiPhoneIsEnabled())
        throw QNPelmaraException(eraseRefusal(QNDeviceErrors::kLocatingServiceOn));
    {
        // The test and the claim share one lock, and beginTask tests the same two flags under it,
        // so a backup can't slip in between.
        std::lock_guard lock(taskMutex_);
        if (taskBusy_.load() || erasing_)
            throw QNPelmaraException(eraseRefusal(QNDeviceErrors::kBusy));
        erasing_ = true;
        taskCancelled_.store(false);  // a cancel of an earlier run must not end this request
    }
    const quint64 attachment = attachment_.load();
    const int code = withBackupService(QString(), {}, [](const QNUsbBackup::Run& run) { return QNUsbBackup::erase(run); });
    {
        // Cleared before the code is looked at; the throw below would otherwise leave erasing_ set
        // and refuse every later task as busy.
        std::lock_guard lock(taskMutex_);
        erasing_ = false;
    }
    if (code != 0)
        throw QNPelmaraException(eraseRefusal(code));
    // Away until it is back from its restart, as if it had already dropped off.
    {
        std::lock_guard lock(stateMutex_);
        // If the number has changed, the device has already dropped off, and the trust now noted
        // may belong to a later attachment: it is left alone.
        if (attachment_.load() == attachment)
            trusted_ = false;
    }
    std::lock_guard lock(sessionMutex_);
    // The streams lead to a device about to restart. Dropping them makes the next session start
    // fresh.
    session_.reset();
}

// cancelled_ stops listings and copies of files. Backup, restore and erase watch taskCancelled_,
// which this leaves untouched.
void QNUsbDevice::reset() { cancelled_.store(false); }

void QNUsbDevice::setIsCancelled(bool cancelled) { cancelled_.store(cancelled); }

void QNUsbDevice::postBackupResult(const void* poster, qint64 taskID, int code, const QString& made) {
    QVariantMap info{{N::kBackupResultSuccess, code == 0}, {N::kBackupResultTaskID, QVariant::fromValue<qint64>(taskID)}};
    // The result carries the folder or the error code, not both, so an observer should look at the
    // success flag first.
    if (code == 0)
        info.insert(N::kBackupResultPath, made);
    else
        info.insert(N::kBackupResultErrorCode, QVariant::fromValue<quint32>(quint32(code)));
    platform::NotificationCenter::defaultCenter().post(N::kBackupResult, poster, info);
}

void QNUsbDevice::postRestoreResult(const void* poster, int code) {
    QVariantMap info{{N::kRestoreResultSuccess, code == 0}};
    if (code != 0)
        info.insert(N::kRestoreResultErrorCode, QVariant::fromValue<qint64>(code));
    platform::NotificationCenter::defaultCenter().post(N::kRestoreResult, poster, info);
}

bool QNUsbDevice::beginTask(const std::function<void(int code)>& refuse, std::function<void()> run) {
    if (!deviceIsTrusted()) {
        // `refuse` must not block or take taskMutex_: the busy refusal below calls it with that
        // lock held. Both callers therefore hand the posting to another thread.
        refuse(QNDeviceErrors::kNoDevice);
        return false;
    }
    std::lock_guard lock(taskMutex_);
    if (taskBusy_.load() || erasing_) {
        refuse(QNDeviceErrors::kBusy);  // never queued behind the running one
        return false;
    }
    // Set here, before the thread exists, so a second call is refused at once. `run` has to clear
    // it when its work is done.
    taskBusy_.store(true);
    taskCancelled_.store(false);
    // The new thread joins the one before it, since assigning over a joinable std::thread would
    // end the process. An earlier run may still be posting its result, perhaps to the very
    // observer that starts this one; joining it right here would then make a thread wait for
    // itself.
    task_ = std::thread([previous = std::move(task_), run = std::move(run)]() mutable {
        if (previous.joinable())
            previous.join();
        run();
    });
    return true;
}

int QNUsbDevice::withBackupService(const QString& folder, const std::function<void(double)>& progress,
                                   const std::function<int(const QNUsbBackup::Run&)>& work) {
    // Noted before the link is made, so an unplug during the opening is seen by the stop test as
    // well.
    const quint64 attachment = attachment_.load();
    const QString udid = deviceUIID();
    // A device of its own: the link outlives any reopening of the shared session.
    idevice_t device = nullptr;
    QNUsbConnection link;
    if (!udid.isEmpty() &&
        idevice_new_with_options(&device, udid.toUtf8().constData(), IDEVICE_LOOKUP_USBMUX) == IDEVICE_E_SUCCESS) {
        // The session lock covers the start of the service only. The long work runs without it, so
        // files and apps stay reachable during a backup.
        std::lock_guard lock(sessionMutex_);
        if (openSession() == Opening::Open)
            link = startService(QStringLiteral("com.apple.mobilebackup2"), device);
    }
    // Stands whenever no link came up, whichever step failed.
    int code = QNDeviceErrors::kNoDevice;
    if (link.isOpen()) {
        // Run refers to `link` and doesn't own it, so the link has to stay alive until `work` has
        // returned.
        const QNUsbBackup::Run run{link,
                                   udid,
                                   folder,
                                   options_.replyTimeout,
                                   [this, attachment] {
                                       // A replug counts as lost even if the same device is back:
                                       // noted at 4, an unplug and a new attach make it 6.
                                       return taskCancelled_.load() || attachment_.load() != attachment;
                                   },
                                   [this] { return taskCancelled_.load(); },
                                   progress};
        code = work(run);
    }
    // Closed before the device it was opened on is freed.
    link.close();
    if (device)
        idevice_free(device);
    return code;
}

// Progress in whole steps, posted only when it rises.
std::function<void(double)> QNUsbDevice::progressPoster(const QString& name, const QString& key, bool asDouble) {
    // Shared by all copies of the returned function, so a copied callback can't start over. From
    // -1, a first 0 is posted as well.
    auto last = std::make_shared<int>(-1);
    return [this, name, key, asDouble, last](double percent) {
        // 41.2 and 41.9 both give 41, which is posted once; a later 40 is swallowed, and values
        // outside 0 to 100 are clamped.
        const int whole = qBound(0, int(percent), 100);
        if (whole <= *last)
            return;
        *last = whole;
        platform::NotificationCenter::defaultCenter().post(name, this,
                                                           {{key, asDouble ? QVariant(double(whole)) : QVariant(whole)}});
    };
}

void QNUsbDevice::backup(const QString& folder, qint64 taskID) {
    const void* self = this;
    beginTask(
        [self, taskID](int code) {
            // Posted from another thread because beginTask may hold taskMutex_ here. The block
            // keeps a bare pointer that names the sender and reads nothing from the object.
            platform::dispatch::globalAsync([self, taskID, code] { postBackupResult(self, taskID, code, {}); });
        },
        [this, folder, taskID] {
            const auto progress = progressPoster(N::kBackupProgress, N::kBackupProgressPercent, true);
            progress(0);
            QString made;
            const int code =
                withBackupService(folder, progress, [&](const QNUsbBackup::Run& run) { return QNUsbBackup::backup(run, &made); });
            if (code == 0) {
                progress(100);
                // Stored before the result goes out, so an observer that answers it with a restore
                // finds this folder.
                std::lock_guard lock(taskMutex_);
                lastBackup_ = made;
            }
            // Cleared before the result is posted: an observer that starts the next task from it
            // would otherwise be refused as busy.
            taskBusy_.store(false);
            postBackupResult(this, taskID, code, made);
        });
}

// Its result names no task, as the simulated device's does.
void QNUsbDevice::restoreWithTaskID(qint64) {
    const void* self = this;
    const auto refuse = [self](int code) {
        platform::dispatch::globalAsync([self, code] { postRestoreResult(self, code); });
    };
    QString last;
    {
        std::lock_guard lock(taskMutex_);
        // Copied under the lock and then captured by value, so a later backup can't change the
        // folder under a running restore.
        last = lastBackup_;
    }
    // Tested before the device is: without an earlier backup the refusal is kNoBackup even when no
    // device is attached.
    if (last.isEmpty())
        return refuse(QNDeviceErrors::kNoBackup);
    beginTask(refuse, [this, last] {
        const auto progress = progressPoster(N::kRestoreProgress, N::kRestoreProgressPercent, false);
        progress(0);
        const int code = withBackupService(QString(), progress,
                                           [&](const QNUsbBackup::Run& run) { return QNUsbBackup::restore(run, last); });
        if (code == 0)
            progress(100);
        taskBusy_.store(false);
        postRestoreResult(this, code);
    });
}

bool QNUsbDevice::cancelBackupRestore() {
    if (!taskBusy_.load())
        return false;
    // exchange returns the earlier value, so the first cancel of a run answers true and a repeated
    // one false. It just raises the flag; the run ends when it next asks its stop test, and its
    // result is still posted.
    return !taskCancelled_.exchange(true);
}

// The device's association with its locating service, where public device
// tools read it. A device that lacks the value or answers anything but a
// boolean counts as off: the device itself still refuses an erase or restore
// while its service is on.
bool QNUsbDevice::findiPhoneIsEnabled() {
    // doErase asks this before it sends anything, so a "yes" ends the erase with an exception and
    // no request to the device.
    return isTrue(QStringLiteral("com.apple.fmip"), QStringLiteral("IsAssociated"));
}
