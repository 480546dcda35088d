#include "platform/data/Crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace platform::crypto {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

QByteArray aesEcb(const QByteArray& in, const QByteArray& key16, bool encrypt)
{
    if (key16.size() != 16)
        return QByteArray();
    if (!encrypt && (in.isEmpty() || in.size() % 16 != 0))
        return QByteArray();
    if (in.size() > (1 << 30))
        return QByteArray();
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return QByteArray();
    const auto* key = reinterpret_cast<const unsigned char*>(key16.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return QByteArray();
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);

    QByteArray out(in.size() + 16, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(in.constData()),
                         static_cast<int>(in.size())) != 1)
        return QByteArray();
    if (EVP_CipherFinal_ex(ctx.get(), o + len, &tail) != 1)
        return QByteArray();  // bad padding on decryption
    out.resize(len + tail);
    if (out.isNull())
        out = QByteArray("");  // empty but not null: a valid result
    return out;
}

QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), buf, &len, md, nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(buf), static_cast<qsizetype>(len));
}

}  // namespace

QByteArray aes128EcbEncrypt(const QByteArray& plain, const QByteArray& key16)
{
    return aesEcb(plain, key16, true);
}

QByteArray aes128EcbDecrypt(const QByteArray& cipher, const QByteArray& key16)
{
    return aesEcb(cipher, key16, false);
}

QByteArray md5(const QByteArray& data) { return digest(EVP_md5(), data); }
QByteArray sha1(const QByteArray& data) { return digest(EVP_sha1(), data); }

}  // namespace platform::crypto
