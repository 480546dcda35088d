#include "frameworks/QNPelmara/QNBackupPassword.h"

#include "frameworks/QNPelmara/QNDeviceFolder.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace QNBackupPassword {

namespace {

namespace K = QNDeviceKeys;

constexpr int kRounds = 20000;

QByteArray digestOf(const QString& password, const QByteArray& salt) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), kRounds, EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    return !a.isEmpty() && a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

}  // namespace

bool store(QJsonObject& device, const QString& password) {
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size())) != 1)
        return false;
    const QByteArray digest = digestOf(password, salt);
    if (digest.isEmpty())
        return false;
    device.remove(K::kBackupPassword);
    device.insert(K::kBackupPasswordSalt, QString::fromLatin1(salt.toHex()));
    device.insert(K::kBackupPasswordHash, QString::fromLatin1(digest.toHex()));
    return true;
}

bool matches(const QJsonObject& device, const QString& password) {
    if (password.isEmpty())
        return false;
    const QByteArray hash = QByteArray::fromHex(device.value(K::kBackupPasswordHash).toString().toLatin1());
    if (!hash.isEmpty()) {
        const QByteArray salt = QByteArray::fromHex(device.value(K::kBackupPasswordSalt).toString().toLatin1());
        return sameBytes(digestOf(password, salt), hash);
    }
    // A hand-written device folder may still hold it in clear.
    return sameBytes(device.value(K::kBackupPassword).toString().toUtf8(), password.toUtf8());
}

void forget(QJsonObject& device) {
    for (const QString& key : {K::kBackupPassword, K::kBackupPasswordHash, K::kBackupPasswordSalt})
        device.remove(key);
}

}  // namespace QNBackupPassword
