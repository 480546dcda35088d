#include "Kestrine/privatedata/kwcrpt_bookbin.h"
#include "Kestrine/privatedata/kwcrptutil.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

QByteArray bytes(const unsigned char* p, size_t n) { return QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)); }

std::vector<unsigned char> header(const std::string& text)
{
    std::vector<unsigned char> out(144, 0);
    EXPECT_EQ(kwcrpt_bookbin_header(text.c_str(), out.data(), 144), 144) << text;
    return out;
}

}  // namespace

TEST(Kwcrptutil, ConvertASCIItoBinOrder)
{
    const struct {
        const char* digits;
        uint64_t count;
        const char* expectedHex;
    } cases[] = {
        {"0102", 2, "0201"},
        {"0A0b0C0d0E", 5, "0a0b0c0d0e"},
        {"01020304", 4, "04030201"},
        {"A1", 1, "a1"},
        {"fFeEdDcCbBaA", 6, "ffeeddccbbaa"},
        {"G1", 1, "71"},  // 'G' counts as its own code 0x47, cut to 0x70
        {"1G", 1, "17"},  // only the low four bits of the low character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        unsigned char out[16];
        std::memset(out, 0xEE, sizeof out);
        kwcrptutil::ConvertASCIItoBin(c.digits, out, c.count);
        EXPECT_EQ(bytes(out, c.count).toHex(), QByteArray(c.expectedHex));
        EXPECT_EQ(out[c.count], 0xEE);  // nothing beyond count
    }
    unsigned char untouched = 0xEE;
    kwcrptutil::ConvertASCIItoBin("", &untouched, 0);
    EXPECT_EQ(untouched, 0xEE);
}

TEST(Kwcrptutil, HexStringsAndDigits)
{
    const unsigned char data[] = {0x0A, 0xFF, 0x00};
    char out[16];
    EXPECT_EQ(kwcrptutil::ConvertHexDataToString(data, out, 3, 0), 7);
    EXPECT_STREQ(out, "0AFF00");
    EXPECT_EQ(kwcrptutil::ConvertHexDataToString(data, out, 3, 1), 9);
    EXPECT_STREQ(out, "0A,FF,00");
    EXPECT_EQ(kwcrptutil::ConvertHexDataToString(data, out, 0, 1), 1);
    EXPECT_STREQ(out, "");
    for (unsigned v = 0; v < 16; ++v)
        EXPECT_EQ(kwcrptutil::char2byte(kwcrptutil::byte2char(static_cast<unsigned char>(v))), v);
    EXPECT_EQ(kwcrptutil::char2byte('a'), 10);
    EXPECT_EQ(kwcrptutil::char2byte('F'), 15);
    EXPECT_EQ(kwcrptutil::char2byte('z'), 'z');
}

TEST(Kwcrptutil, LittleEndian)
{
    unsigned char b[8] = {};
    kwcrptutil::WriteInt16(b, 0x1234);
    EXPECT_EQ(bytes(b, 2).toHex(), QByteArray("3412"));
    EXPECT_EQ(kwcrptutil::ReadInt16(b), 0x1234);
    kwcrptutil::WriteInt32(b, 0x01020304u);
    EXPECT_EQ(bytes(b, 4).toHex(), QByteArray("04030201"));
    EXPECT_EQ(kwcrptutil::ReadInt32(b), 0x01020304u);
    kwcrptutil::WriteInt64(b, 0x0102030405060708ull);
    EXPECT_EQ(bytes(b, 8).toHex(), QByteArray("0807060504030201"));
}

// Published XXTEA vectors (the "TeaCrypt" set of Logan J. Drews), as words.
TEST(Xxtea, KnownAnswers)
{
    const struct {
        std::array<uint32_t, 4> key;
        std::vector<uint32_t> plain;
        std::vector<uint32_t> cipher;
    } cases[] = {
        {{0, 0, 0, 0}, {0x00000000, 0x00000000}, {0x053704AB, 0x575D8C80}},
        {{0, 0, 0, 0}, {0x01020304, 0x05060708}, {0xE6911910, 0x0C35DCDA}},
        {{0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF}, {0x01020304, 0x05060708}, {0x961D49FC, 0x61FF12D6}},
        {{0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF}, {0x01234567, 0x89ABCDEF}, {0x34354989, 0xDD7D1A7A}},
        {{0, 0, 0, 0}, {0, 0, 0}, {0x5E3CD3F0, 0xE109E3CE, 0x79D7C945}},
        {{0, 0, 0, 0}, {0x00010203, 0x04050607, 0x08090A0B}, {0x5A545AAC, 0x684EB2CB, 0x3E1B8AA0}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> v = c.plain;
        kwcrpt_xxtea_encode(v.data(), static_cast<uint32_t>(v.size()), c.key);
        EXPECT_EQ(v, c.cipher);
        kwcrpt_xxtea_decode(v.data(), static_cast<uint32_t>(v.size()), c.key);
        EXPECT_EQ(v, c.plain);
    }
    uint32_t one = 0x12345678;
    kwcrpt_xxtea_encode(&one, 1, {1, 2, 3, 4});
    kwcrpt_xxtea_decode(&one, 1, {1, 2, 3, 4});
    EXPECT_EQ(one, 0x12345678u);
}

TEST(HeaderWriter, LengthTable)
{
    for (size_t n : {0, 7, 12, 72, 65, 63, 4}) {
        SCOPED_TRACE(n);
        const std::string text(n, 'a');
        std::vector<unsigned char> out(200, 0xCC);
        EXPECT_EQ(kwcrpt_bookbin_header(text.c_str(), out.data(), 200), -1);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xCC), 200);
    }
    for (size_t n : {8, 16, 24, 32, 40, 48, 56, 64}) {
        SCOPED_TRACE(n);
        const std::string text(n, 'b');
        std::vector<unsigned char> out(150, 0xCC);
        EXPECT_EQ(kwcrpt_bookbin_header(text.c_str(), out.data(), 144), 144);
        EXPECT_EQ(std::count(out.begin() + 144, out.end(), 0xCC), 6);  // never beyond outSize
        EXPECT_EQ(bytes(out.data(), 12), QByteArray("MORVANEBINMC"));
        EXPECT_EQ(bytes(out.data() + 12, 4).toHex(), QByteArray("01000000"));
        const QByteArray field = bytes(out.data() + 16, 128);
        const QByteArray digitsPart = field.left(static_cast<qsizetype>(2 * n));
        EXPECT_EQ(digitsPart, digitsPart.toUpper());
        EXPECT_EQ(QByteArray::fromHex(digitsPart).size(), static_cast<qsizetype>(n));
        EXPECT_EQ(field.mid(static_cast<qsizetype>(2 * n)), QByteArray(static_cast<qsizetype>(128 - 2 * n), '\0'));
        EXPECT_NE(QByteArray::fromHex(digitsPart), QByteArray(text.c_str()));  // enciphered
    }
    unsigned char out[144];
    EXPECT_EQ(kwcrpt_bookbin_header(nullptr, out, 144), -1);
    EXPECT_EQ(kwcrpt_bookbin_header("abcdefgh", nullptr, 144), -1);
    EXPECT_EQ(kwcrpt_bookbin_header("abcdefgh", out, 143), -1);
}

TEST(HeaderWriter, SixtyFourBytesFillTheFieldAndReadBackWhole)
{
    const std::string text = "0123456789abcdef0123456789ABCDEF~!@#$%^&*()_+{}|:<>?-=[];',./`xy";
    ASSERT_EQ(text.size(), 64u);
    const auto h = header(text);
    EXPECT_EQ(std::memchr(h.data() + 16, 0, 128), nullptr);

    std::vector<unsigned char> out(80, 0);
    EXPECT_EQ(kwdecrpt_bookbin_header(h.data(), 144, out.data(), 65), 144);
    EXPECT_EQ(bytes(out.data(), 64), QByteArray(text.c_str()));
    EXPECT_EQ(out[64], 0);
    EXPECT_EQ(kwdecrpt_bookbin_header(h.data(), 144, out.data(), 64), 0);
}

TEST(HeaderReader, CapacityAndRefusals)
{
    const std::string password = "0123456789abcdef0123456789abcdef";
    const auto h = header(password);

    std::vector<unsigned char> out(40, 0xCC);
    EXPECT_EQ(kwdecrpt_bookbin_header(h.data(), 144, out.data(), 32), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xCC), 40);  // nothing written
    EXPECT_EQ(kwdecrpt_bookbin_header(h.data(), 144, out.data(), 33), 144);
    EXPECT_EQ(bytes(out.data(), 32), QByteArray(password.c_str()));
    EXPECT_EQ(out[32], 0xCC);  // no terminator is written

    unsigned char o[128] = {};
    EXPECT_EQ(kwdecrpt_bookbin_header(h.data(), 144, o, 0), -1);
    EXPECT_EQ(kwdecrpt_bookbin_header(h.data(), 143, o, 128), -1);
    EXPECT_EQ(kwdecrpt_bookbin_header(nullptr, 144, o, 128), -1);
    EXPECT_EQ(kwdecrpt_bookbin_header(h.data(), 144, nullptr, 128), -1);

    auto wrongMagic = h;
    wrongMagic[11] = 'X';
    EXPECT_EQ(kwdecrpt_bookbin_header(wrongMagic.data(), 144, o, 128), -1);

    auto otherVersion = h;
    otherVersion[12] = 7;
    otherVersion[15] = 0x80;
    EXPECT_EQ(kwdecrpt_bookbin_header(otherVersion.data(), 144, o, 128), 144);
    EXPECT_EQ(bytes(o, 32), QByteArray(password.c_str()));

    for (size_t digits : {0, 1, 7}) {
        SCOPED_TRACE(digits);
        auto shortField = h;
        std::memset(shortField.data() + 16 + digits, 0, 128 - digits);
        EXPECT_EQ(kwdecrpt_bookbin_header(shortField.data(), 144, o, 128), -1);
    }
}

TEST(HeaderReader, OddFieldsNeverReachBeyondTheirBuffers)
{
    // A one-word block (8 to 15 digits) and odd digit counts read without harm.
    const auto h = header(std::string(64, 'z'));
    for (size_t digits = 8; digits <= 128; ++digits) {
        SCOPED_TRACE(digits);
        auto cut = h;
        std::memset(cut.data() + 16 + digits, 0, 128 - digits);
        std::vector<unsigned char> out(128, 0);
        const int32_t r = kwdecrpt_bookbin_header(cut.data(), 144, out.data(), 128);
        EXPECT_EQ(r, 144);
    }
    // Values longer than a header: only the first 144 bytes count.
    std::vector<unsigned char> longer(h);
    longer.resize(1000, 0xAB);
    unsigned char o[65] = {};
    EXPECT_EQ(kwdecrpt_bookbin_header(longer.data(), 1000, o, 65), 144);
    EXPECT_EQ(bytes(o, 64), QByteArray(64, 'z'));
}

// The field must be the text read as little-endian words, enciphered under the
// build's key (itself read as little-endian words), written back little-endian
// and printed high nibble first; a round trip alone cannot show a byte-order slip.
TEST(HeaderWriter, FieldIsTheLittleEndianEncipheredText)
{
    const std::string keyHex = KESTRINE_STORE_HEADER_KEY;
    ASSERT_EQ(keyHex.size(), 32u);
    const QByteArray keyBytes = QByteArray::fromHex(QByteArray(keyHex.c_str()));
    std::array<uint32_t, 4> key{};
    for (int i = 0; i < 16; ++i)
        key[static_cast<size_t>(i / 4)] |= static_cast<uint32_t>(static_cast<unsigned char>(keyBytes[i])) << (8 * (i % 4));
    EXPECT_EQ(kwcrpt_header_key(), key);

    for (const std::string& text : {std::string("114ecb9ef39943173f3da7d77b4c647c"), std::string("abcdefgh"),
                                   std::string(64, '\x7f')}) {
        SCOPED_TRACE(text);
        std::vector<uint32_t> words(text.size() / 4);
        for (size_t i = 0; i < text.size(); ++i)
            words[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
        kwcrpt_xxtea_encode(words.data(), static_cast<uint32_t>(words.size()), key);
        QByteArray expected;
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b)
                expected.append(static_cast<char>(w >> (8 * b)));
        const auto h = header(text);
        EXPECT_EQ(bytes(h.data() + 16, 2 * text.size()), expected.toHex().toUpper());
    }

    // A known answer for the default key, worked out apart from this code.
    if (keyHex == "4677D0AF123E0FED617E74B1D92CF956") {
        const auto h = header("114ecb9ef39943173f3da7d77b4c647c");
        EXPECT_EQ(bytes(h.data() + 16, 64), QByteArray("00C5BA5D7CC2958050F17591DA02B95C13FFE7909F2624F52C2FB6D2F0458A21"));
    }
}
