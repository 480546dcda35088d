#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {

// One posted notification. `object` is the poster's identity (or an item's);
// `payload` carries a boxed value when a post hands one over.
class Notification {
public:
    Notification(QString name, const void* object, QVariantMap userInfo, QVariant payload = {})
        : name_(std::move(name)), object_(object), userInfo_(std::move(userInfo)), payload_(std::move(payload)) {}

    const QString& name() const { return name_; }
    const void* object() const { return object_; }
    const QVariantMap& userInfo() const { return userInfo_; }
    const QVariant& payload() const { return payload_; }

private:
    QString name_;
    const void* object_;
    QVariantMap userInfo_;
    QVariant payload_;
};

class NotificationCenter;

// RAII observation: removing it (or destroying it) guarantees that no new
// delivery to its handler starts afterwards. A delivery already running on
// another thread is not waited for and may still finish after remove() returns.
// remove() may be called from inside the handler itself.
class Observation {
public:
    Observation() = default;
    ~Observation();
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

    void remove();
    bool isActive() const;

private:
    friend class NotificationCenter;
    struct Entry;
    explicit Observation(std::shared_ptr<Entry> entry);
    std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // object == nullptr observes every poster of `name`; a null `name` observes
    // every name. Thread-safe; may be called from inside a handler (the new
    // observer gets posts made after it was added).
    [[nodiscard]] Observation addObserver(const QString& name, const void* object, Handler handler);

    // Delivered synchronously on the posting thread, in the order observers were
    // added, with no lock held: handlers may post, add and remove observers.
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {},
              const QVariant& payload = {});

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
