#include "Kestrine/privatedata/QNAppDataSettings.h"

#include "Kestrine/privatedata/NSData+AES256.h"
#include "Kestrine/privatedata/kwcrpt_bookbin.h"
#include "platform/core/UserDefaults.h"
#include "platform/data/Crypto.h"
#include "platform/data/KeyedArchiver.h"

#include <QStringDecoder>

#include <cstdio>

namespace {

constexpr int kPasswordFieldBytes = 128;

}  // namespace

QString QNAppDataSettings::dateDescription(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QByteArray QNAppDataSettings::passwordForDate(const QDateTime& date)
{
    const QByteArray digest = platform::crypto::md5(dateDescription(date).toLatin1());
    char text[33] = {};
    for (int i = 0; i < 16 && i < digest.size(); ++i)
        std::snprintf(text + 2 * i, 3, "%02x", static_cast<unsigned char>(digest.at(i)));
    return QByteArray(text);
}

bool QNAppDataSettings::saveDic(const QVariantMap& dic, const QString& key)
{
    return saveDic(dic, key, platform::UserDefaults::standard());
}

std::optional<QVariantMap> QNAppDataSettings::loadDic(const QString& key)
{
    return loadDic(key, platform::UserDefaults::standard());
}

bool QNAppDataSettings::saveDic(const QVariantMap& dic, const QString& key, platform::UserDefaults& defaults,
                                const Hooks& hooks)
{
    if (dic.isEmpty() || key.isEmpty())
        return false;

    const QByteArray archive = platform::KeyedArchiver::archivedDataWithRootObject(dic);
    if (archive.isNull())
        return false;  // holds something that cannot be archived

    const QDateTime now = hooks.now ? hooks.now() : QDateTime::currentDateTimeUtc();
    const QByteArray password = passwordForDate(now);

    unsigned char header[kwcrpt_header_size] = {};
    if (kwcrpt_bookbin_header(password.constData(), header, kwcrpt_header_size) < 1)
        return false;

    const QString passwordText = QString::fromLatin1(password);
    const QByteArray body = hooks.encrypt ? hooks.encrypt(archive, passwordText)
                                          : NSDataAES256::aes256_encrypt(archive, passwordText);
    // A header without its body could never load: keep the earlier value.
    if (body.isEmpty())
        return false;

    QByteArray value(reinterpret_cast<const char*>(header), kwcrpt_header_size);
    value.append(body);
    defaults.setValue(key, value);
    defaults.synchronize();
    return true;
}

std::optional<QVariantMap> QNAppDataSettings::loadDic(const QString& key, platform::UserDefaults& defaults)
{
    if (key.isEmpty())
        return std::nullopt;
    const QByteArray value = defaults.data(key);
    if (value.size() < kwcrpt_header_size)
        return std::nullopt;

    unsigned char password[kPasswordFieldBytes] = {};
    if (kwdecrpt_bookbin_header(reinterpret_cast<const unsigned char*>(value.constData()), kwcrpt_header_size,
                                password, kPasswordFieldBytes) <= 0)
        return std::nullopt;

    // The password up to its first NUL; bytes that are not text never came
    // from a save.
    const QByteArray passwordBytes(reinterpret_cast<const char*>(password),
                                   static_cast<qsizetype>(qstrnlen(reinterpret_cast<const char*>(password),
                                                                   kPasswordFieldBytes)));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString passwordText = utf8.decode(passwordBytes);
    if (utf8.hasError())
        return std::nullopt;

    const QByteArray plain = NSDataAES256::aes256_decrypt(value.mid(kwcrpt_header_size), passwordText);
    if (plain.isNull())
        return std::nullopt;
    const QVariant root = platform::KeyedUnarchiver::unarchiveObjectWithData(plain);
    if (root.typeId() != QMetaType::QVariantMap)
        return std::nullopt;  // nothing but a dictionary is a stored record
    return root.toMap();
}
