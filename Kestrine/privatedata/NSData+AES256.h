#pragma once

#include <QByteArray>
#include <QString>

// Ciphering of data for the protected store. Despite the names the cipher is
// AES-128 in ECB mode with PKCS#7 padding: the key is the first 16 bytes of the
// key string's UTF-8 text (at most 32 bytes taken, NUL-filled when shorter).
namespace NSDataAES256 {

// Null QByteArray when the cipher fails (on decryption: an empty input, a
// length that is not a multiple of 16, bad padding).
QByteArray aes256_encrypt(const QByteArray& data, const QString& key);
QByteArray aes256_decrypt(const QByteArray& data, const QString& key);

}  // namespace NSDataAES256
