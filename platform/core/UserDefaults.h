#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace platform {

// Stand-in for the standard user defaults, over QSettings in the XDG config
// folder. Keys may come from a device: they are escaped before they reach the
// settings file, so no key can name a group or another key.
class UserDefaults {
public:
    static UserDefaults& standard();

    // A store over a given file (tests).
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

    QVariant value(const QString& key) const;  // invalid QVariant when absent
    QString string(const QString& key) const;  // null when absent or not a string
    QByteArray data(const QString& key) const; // null when absent or not data
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);
    void synchronize();

    static QString escapedKey(const QString& key);

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
