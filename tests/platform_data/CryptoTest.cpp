#include "platform/data/Crypto.h"

#include <gtest/gtest.h>

using namespace platform::crypto;

namespace {
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
}

TEST(Crypto, AesFips197KnownAnswer)
{
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray out = aes128EcbEncrypt(hex("00112233445566778899aabbccddeeff"), key);
    ASSERT_EQ(out.size(), 32);  // one block and a full block of padding
    EXPECT_EQ(out.left(16).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_EQ(aes128EcbDecrypt(out, key), hex("00112233445566778899aabbccddeeff"));
}

TEST(Crypto, AesSp80038aEcbKnownAnswer)
{
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a"
                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                 "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray expected = hex("3ad77bb40d7a3660a89ecaf32466ef97"
                                    "f5d3d58503b9699de785895a96fdbaaf"
                                    "43b1cd7f598ece23881b00e3ed030688"
                                    "7b0c785e27e8ad3f8223207104725dd4");
    const QByteArray out = aes128EcbEncrypt(plain, key);
    ASSERT_EQ(out.size(), 80);
    EXPECT_EQ(out.left(64), expected);
    // ECB: the padding block is the cipher of sixteen 0x10 bytes.
    EXPECT_EQ(out.mid(64), aes128EcbEncrypt(QByteArray(16, '\x10'), key).left(16));
    EXPECT_EQ(aes128EcbDecrypt(out, key), plain);
}

TEST(Crypto, PaddingLengths)
{
    const QByteArray key(16, 'k');
    for (int n : {0, 1, 15, 16, 17, 31, 32, 100}) {
        SCOPED_TRACE(n);
        const QByteArray plain(n, 'p');
        const QByteArray c = aes128EcbEncrypt(plain, key);
        EXPECT_EQ(c.size(), 16 * (n / 16 + 1));
        const QByteArray back = aes128EcbDecrypt(c, key);
        EXPECT_FALSE(back.isNull());
        EXPECT_EQ(back, plain);
    }
}

TEST(Crypto, DecryptRefusesBadPaddingAndLengths)
{
    const QByteArray key(16, 'k');
    // The first block of a cipher text is E(block): deciphered alone, the
    // block's own last bytes are taken as padding.
    const struct {
        QByteArray block;
        bool valid;
        int length;
    } cases[] = {
        {QByteArray(15, 'A') + '\x01', true, 15},
        {QByteArray(14, 'A') + "\x02\x02", true, 14},
        {QByteArray(16, '\x10'), true, 0},
        {QByteArray(15, 'A') + '\x00', false, 0},
        {QByteArray(15, 'A') + '\x11', false, 0},
        {QByteArray(14, 'A') + "\x03\x02", false, 0},
        {QByteArray(13, 'A') + "\x01\x03\x03", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.toHex().toStdString());
        const QByteArray one = aes128EcbEncrypt(c.block, key).left(16);
        const QByteArray out = aes128EcbDecrypt(one, key);
        EXPECT_EQ(!out.isNull(), c.valid);
        if (c.valid) {
            EXPECT_EQ(out.size(), c.length);
        }
    }
    EXPECT_TRUE(aes128EcbDecrypt(QByteArray(), key).isNull());
    EXPECT_TRUE(aes128EcbDecrypt(QByteArray(15, 'x'), key).isNull());
    EXPECT_TRUE(aes128EcbDecrypt(QByteArray(33, 'x'), key).isNull());
    EXPECT_TRUE(aes128EcbEncrypt(QByteArray("x"), QByteArray(15, 'k')).isNull());
    EXPECT_TRUE(aes128EcbEncrypt(QByteArray("x"), QByteArray(32, 'k')).isNull());
    EXPECT_TRUE(aes128EcbDecrypt(aes128EcbEncrypt("x", key), QByteArray(17, 'k')).isNull());
}

TEST(Crypto, DigestKnownAnswers)
{
    EXPECT_EQ(md5(QByteArray("")).toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5(QByteArray("abc")).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(md5(QByteArray("The quick brown fox jumps over the lazy dog")).toHex(),
              QByteArray("9e107d9d372bb6826bd81d3542a419d6"));
    EXPECT_EQ(sha1(QByteArray("")).toHex(), QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    EXPECT_EQ(sha1(QByteArray("abc")).toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(sha1(QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")).toHex(),
              QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1"));
}
