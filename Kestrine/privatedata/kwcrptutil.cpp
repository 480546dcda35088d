#include "Kestrine/privatedata/kwcrptutil.h"

namespace kwcrptutil {

void WriteInt16(unsigned char* out, uint16_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

void WriteInt32(unsigned char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

void WriteInt64(unsigned char* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint16_t ReadInt16(const unsigned char* in)
{
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

uint32_t ReadInt32(const unsigned char* in)
{
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16)
           | (static_cast<uint32_t>(in[3]) << 24);
}

char byte2char(unsigned char value)
{
    static const char digits[] = "0123456789ABCDEF";
    return digits[value & 0x0F];
}

unsigned char char2byte(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<unsigned char>(digit - '0');
    if (digit >= 'A' && digit <= 'F')
        return static_cast<unsigned char>(digit - 'A' + 10);
    if (digit >= 'a' && digit <= 'f')
        return static_cast<unsigned char>(digit - 'a' + 10);
    return static_cast<unsigned char>(digit);
}

void ConvertASCIItoBin(const char* text, unsigned char* out, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char high = static_cast<unsigned char>(char2byte(text[2 * i]) << 4);
        const unsigned char low = char2byte(text[2 * i + 1]) & 0x0F;
        const uint64_t at = count >= 5 ? i : count - 1 - i;
        out[at] = static_cast<unsigned char>(high | low);
    }
}

int32_t ConvertHexDataToString(const unsigned char* data, char* out, uint64_t count, int32_t comma)
{
    uint64_t n = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (comma != 0 && i > 0)
            out[n++] = ',';
        out[n++] = byte2char(static_cast<unsigned char>(data[i] >> 4));
        out[n++] = byte2char(data[i]);
    }
    out[n++] = '\0';
    return static_cast<int32_t>(n);
}

}  // namespace kwcrptutil
