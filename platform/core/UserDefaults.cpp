#include "platform/core/UserDefaults.h"

#include <QSettings>

#include <atomic>

namespace platform {
namespace {

std::atomic<UserDefaults*> standardOverride{nullptr};

bool isPlainKeyChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
           || c == '-';
}

}  // namespace

UserDefaults::UserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestrine"),
                                            QStringLiteral("Kestrine")))
{
}

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    if (UserDefaults* override = standardOverride.load())
        return *override;
    static UserDefaults* defaults = new UserDefaults;  // every change is written at once
    return *defaults;
}

void UserDefaults::setStandard(UserDefaults* defaults)
{
    standardOverride.store(defaults);
}

QString UserDefaults::escapedKey(const QString& key)
{
    // QSettings reads '/' and '\\' as group separators; '%' is our escape.
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = key.toUtf8();
    QString escaped;
    escaped.reserve(utf8.size());
    for (char c : utf8) {
        if (isPlainKeyChar(c)) {
            escaped.append(QLatin1Char(c));
        } else {
            const auto byte = static_cast<unsigned char>(c);
            escaped.append(QLatin1Char('%'));
            escaped.append(QLatin1Char(hex[byte >> 4]));
            escaped.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    // An empty key would address the settings root.
    if (escaped.isEmpty())
        escaped = QStringLiteral("%");
    return escaped;
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return settings_->value(escapedKey(key));
}

QString UserDefaults::string(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return {};
    return v.toString();
}

QByteArray UserDefaults::data(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return {};
    return v.toByteArray();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(mutex_);
    if (!value.isValid())
        settings_->remove(escapedKey(key));
    else
        settings_->setValue(escapedKey(key), value);
    settings_->sync();
}

void UserDefaults::removeValue(const QString& key)
{
    std::lock_guard lock(mutex_);
    settings_->remove(escapedKey(key));
    settings_->sync();
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(escapedKey(key));
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    settings_->sync();
}

}  // namespace platform
