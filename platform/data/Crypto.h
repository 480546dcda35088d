#pragma once

#include <QByteArray>

// Ciphers and digests over OpenSSL libcrypto.
namespace platform::crypto {

// AES-128 in ECB mode with PKCS#7 padding; key must be exactly 16 bytes.
// Encryption always adds 1 to 16 bytes of padding (output 16 * (n / 16 + 1)).
// Null QByteArray on failure: wrong key length, or on decryption an input that
// is empty, not a multiple of 16 bytes, or ends in bad padding.
QByteArray aes128EcbEncrypt(const QByteArray& plain, const QByteArray& key16);
QByteArray aes128EcbDecrypt(const QByteArray& cipher, const QByteArray& key16);

QByteArray md5(const QByteArray& data);   // 16 raw bytes
QByteArray sha1(const QByteArray& data);  // 20 raw bytes

}  // namespace platform::crypto
