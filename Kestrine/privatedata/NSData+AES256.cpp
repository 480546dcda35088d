#include "Kestrine/privatedata/NSData+AES256.h"

#include "platform/data/Crypto.h"

#include <cstring>

namespace NSDataAES256 {

namespace {

// The first 16 bytes of the key text in a zeroed 33-byte buffer.
QByteArray keyBytes(const QString& key)
{
    char buffer[33] = {};
    const QByteArray utf8 = key.toUtf8();
    std::memcpy(buffer, utf8.constData(), static_cast<size_t>(std::min<qsizetype>(utf8.size(), 32)));
    return QByteArray(buffer, 16);
}

}  // namespace

QByteArray aes256_encrypt(const QByteArray& data, const QString& key)
{
    return platform::crypto::aes128EcbEncrypt(data, keyBytes(key));
}

QByteArray aes256_decrypt(const QByteArray& data, const QString& key)
{
    return platform::crypto::aes128EcbDecrypt(data, keyBytes(key));
}

}  // namespace NSDataAES256
