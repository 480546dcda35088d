#pragma once

#include <array>
#include <cstdint>

// The 144-byte header of a protected value: the magic "MORVANEBINMC", a version
// word, and the password enciphered with XXTEA under the build's header key as
// upper-case hexadecimal text in a 128-byte field.

inline constexpr int32_t kwcrpt_header_size = 144;

// Writes the header for `text` (NUL-terminated, 8 to 64 bytes in steps of 8)
// into `out`. Answers 144, or -1 when refused (null pointers, outSize below 144,
// a length that is 0, above 64 or not a multiple of 8). Writes nothing when
// refused and never more than 144 bytes.
int32_t kwcrpt_bookbin_header(const char* text, unsigned char* out, int32_t outSize);

// Reads the password back from a header of `length` bytes. Answers 144 with the
// password's bytes at the start of `out` (no terminator is added: the caller
// passes a zeroed buffer, and the capacity must leave room for one), 0 when the
// capacity is too small (nothing written), -1 when refused (null pointers,
// capacity below 1, length below 144, wrong magic, fewer than 8 digits).
int32_t kwdecrpt_bookbin_header(const unsigned char* header, int32_t length, unsigned char* out, int32_t capacity);

// The header key of this build, as four words.
std::array<uint32_t, 4> kwcrpt_header_key();

// XXTEA (corrected block TEA) over n words; a block of fewer than two words is
// left as it is, as in the published algorithm.
void kwcrpt_xxtea_encode(uint32_t* v, uint32_t n, const std::array<uint32_t, 4>& key);
void kwcrpt_xxtea_decode(uint32_t* v, uint32_t n, const std::array<uint32_t, 4>& key);
