#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

class QSettings;

namespace platform {

// Stand-in for the standard user defaults, over QSettings in the XDG config
// folder. Keys may come from a device: they are escaped before they reach the
// settings file, so no key can name a group or another key.
class UserDefaults {
public:
    // "Kestrine/Kestrine.ini" in the XDG config folder (IniFormat). Thread-safe.
    static UserDefaults& standard();
    // Makes `defaults` (not owned) the standard store; nullptr restores the real one (tests).
    static void setStandard(UserDefaults* defaults);

    // A store over a given file (tests).
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

    QVariant value(const QString& key) const;  // invalid QVariant when absent
    QString string(const QString& key) const;  // null when absent or not a string
    QByteArray data(const QString& key) const; // null when absent or not data
    // Written to the file at once; an invalid value removes the key.
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);
    bool contains(const QString& key) const;
    void synchronize();

    // Percent-encodes (UTF-8) every character outside [A-Za-z0-9._-].
    static QString escapedKey(const QString& key);

    // Strings and data read back with their type; numbers and booleans come back
    // as text once the file has been reloaded (QVariant::toInt/toBool read them).

private:
    UserDefaults();
    std::unique_ptr<QSettings> settings_;
    mutable std::mutex mutex_;
};

}  // namespace platform
