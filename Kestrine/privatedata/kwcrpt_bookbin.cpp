#include "Kestrine/privatedata/kwcrpt_bookbin.h"
#include "Kestrine/privatedata/kwcrptutil.h"

#include <cstring>

#ifndef KESTRINE_STORE_HEADER_KEY
#error "KESTRINE_STORE_HEADER_KEY (32 hexadecimal digits) must come from the build"
#endif

namespace {

constexpr char kMagic[] = "MORVANEBINMC";
constexpr int kMagicSize = 12;
constexpr int kFieldAt = 16;
constexpr int kFieldSize = 128;
constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr uint32_t kVersion = 1;

constexpr uint32_t hexValue(char c)
{
    return c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                  : 0x100u;
}

// The 16 key bytes, read as four little-endian words.
constexpr std::array<uint32_t, 4> parseKey(const char* hex)
{
    std::array<uint32_t, 4> words{};
    for (int i = 0; i < 16; ++i) {
        const uint32_t byte = (hexValue(hex[2 * i]) << 4) | hexValue(hex[2 * i + 1]);
        words[static_cast<size_t>(i / 4)] |= (byte & 0xFF) << (8 * (i % 4));
    }
    return words;
}

constexpr bool validKey(const char* hex)
{
    for (int i = 0; i < 32; ++i) {
        if (hexValue(hex[i]) > 15)
            return false;
    }
    return hex[32] == '\0';
}

static_assert(validKey(KESTRINE_STORE_HEADER_KEY), "the header key must be 32 hexadecimal digits");
constexpr std::array<uint32_t, 4> kHeaderKey = parseKey(KESTRINE_STORE_HEADER_KEY);

inline uint32_t mx(uint32_t y, uint32_t z, uint32_t sum, uint32_t p, uint32_t e, const std::array<uint32_t, 4>& k)
{
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

}  // namespace

std::array<uint32_t, 4> kwcrpt_header_key()
{
    return kHeaderKey;
}

void kwcrpt_xxtea_encode(uint32_t* v, uint32_t n, const std::array<uint32_t, 4>& key)
{
    if (n < 2)
        return;
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t y;
    do {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx(y, z, sum, p, e, key);
        }
        y = v[0];
        z = v[n - 1] += mx(y, z, sum, p, e, key);
    } while (--rounds);
}

void kwcrpt_xxtea_decode(uint32_t* v, uint32_t n, const std::array<uint32_t, 4>& key)
{
    if (n < 2)
        return;
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = rounds * kDelta;
    uint32_t y = v[0];
    uint32_t z;
    do {
        const uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mx(y, z, sum, p, e, key);
        }
        z = v[n - 1];
        y = v[0] -= mx(y, z, sum, p, e, key);
        sum -= kDelta;
    } while (--rounds);
}

int32_t kwcrpt_bookbin_header(const char* text, unsigned char* out, int32_t outSize)
{
    if (!text || !out || outSize < kwcrpt_header_size)
        return -1;
    const size_t n = strnlen(text, 65);
    if (n == 0 || n > 64 || n % 8 != 0)
        return -1;

    uint32_t words[16] = {};
    const uint32_t count = static_cast<uint32_t>(n / 4);
    for (uint32_t i = 0; i < count; ++i)
        words[i] = kwcrptutil::ReadInt32(reinterpret_cast<const unsigned char*>(text) + 4 * i);
    kwcrpt_xxtea_encode(words, count, kHeaderKey);

    unsigned char bytes[64] = {};
    for (uint32_t i = 0; i < count; ++i)
        kwcrptutil::WriteInt32(bytes + 4 * i, words[i]);

    unsigned char field[kFieldSize] = {};
    for (size_t i = 0; i < n; ++i) {
        field[2 * i] = static_cast<unsigned char>(kwcrptutil::byte2char(static_cast<unsigned char>(bytes[i] >> 4)));
        field[2 * i + 1] = static_cast<unsigned char>(kwcrptutil::byte2char(bytes[i]));
    }

    std::memcpy(out, kMagic, kMagicSize);
    kwcrptutil::WriteInt32(out + kMagicSize, kVersion);
    std::memcpy(out + kFieldAt, field, kFieldSize);
    return kwcrpt_header_size;
}

int32_t kwdecrpt_bookbin_header(const unsigned char* header, int32_t length, unsigned char* out, int32_t capacity)
{
    if (capacity < 1 || !header || !out || length < kwcrpt_header_size)
        return -1;
    if (std::memcmp(header, kMagic, kMagicSize) != 0)
        return -1;

    // One byte more than the field, so that a full field of 128 digits ends.
    char field[kFieldSize + 1] = {};
    std::memcpy(field, header + kFieldAt, kFieldSize);
    const size_t digits = std::strlen(field);
    if (digits < 8)
        return -1;

    const size_t count = digits / 2;
    unsigned char bytes[kFieldSize / 2] = {};
    kwcrptutil::ConvertASCIItoBin(field, bytes, count);

    const uint32_t words = static_cast<uint32_t>(digits / 8);
    uint32_t v[kFieldSize / 8] = {};
    for (uint32_t i = 0; i < words; ++i)
        v[i] = kwcrptutil::ReadInt32(bytes + 4 * i);
    kwcrpt_xxtea_decode(v, words, kHeaderKey);
    for (uint32_t i = 0; i < words; ++i)
        kwcrptutil::WriteInt32(bytes + 4 * i, v[i]);

    if (static_cast<uint32_t>(capacity) < count + 1)
        return 0;
    std::memcpy(out, bytes, count);
    return kwcrpt_header_size;
}
