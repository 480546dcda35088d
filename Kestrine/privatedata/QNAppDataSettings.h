#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform { class UserDefaults; }

// Keeps a dictionary in the user defaults in a protected form: a 144-byte
// header holding a password made anew at each save, then the keyed archive of
// the dictionary enciphered under that password.
class QNAppDataSettings {
public:
    QNAppDataSettings() = delete;

    // Test seams: the clock (UTC now when empty) and the body cipher
    // (NSDataAES256::aes256_encrypt when empty).
    struct Hooks {
        std::function<QDateTime()> now;
        std::function<QByteArray(const QByteArray& archive, const QString& password)> encrypt;
    };

    // In the standard user defaults.
    static bool saveDic(const QVariantMap& dic, const QString& key);
    static std::optional<QVariantMap> loadDic(const QString& key);

    // In the given user defaults.
    static bool saveDic(const QVariantMap& dic, const QString& key, platform::UserDefaults& defaults,
                        const Hooks& hooks = {});
    static std::optional<QVariantMap> loadDic(const QString& key, platform::UserDefaults& defaults);

    // The date text the password is made from: "yyyy-MM-dd HH:mm:ss +0000" in UTC.
    static QString dateDescription(const QDateTime& date);
    // 32 lower-case hexadecimal digits of the MD5 digest of that text.
    static QByteArray passwordForDate(const QDateTime& date);
};
