#pragma once

#include <cstdint>

// Little-endian and hexadecimal helpers of the protected store's header.
namespace kwcrptutil {

// Little-endian writers.
void WriteInt16(unsigned char* out, uint16_t value);
void WriteInt32(unsigned char* out, uint32_t value);
void WriteInt64(unsigned char* out, uint64_t value);

// Little-endian readers.
uint16_t ReadInt16(const unsigned char* in);
uint32_t ReadInt32(const unsigned char* in);

// One hexadecimal digit: value 0..15 to '0'..'9', 'A'..'F' (other values keep
// their four lowest bits), and back: '0'..'9', 'A'..'F', 'a'..'f' to 0..15,
// any other character to its own code.
char byte2char(unsigned char value);
unsigned char char2byte(char digit);

// Converts `count` pairs of digits (high, low) into `count` bytes. From 5 pairs
// on the bytes are stored in order; below 5 they come out reversed (the first
// pair lands in out[count - 1]). `text` must hold 2 * count characters and
// `out` room for `count` bytes.
void ConvertASCIItoBin(const char* text, unsigned char* out, uint64_t count);

// Writes `count` bytes as upper-case digits, with a comma between bytes when
// `comma` is not 0, then a NUL; answers the characters written with the NUL.
// `out` needs 2 * count + 1 characters, or 3 * count (at least 1) with commas.
int32_t ConvertHexDataToString(const unsigned char* data, char* out, uint64_t count, int32_t comma);

}  // namespace kwcrptutil
