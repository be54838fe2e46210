// Block decoders of the BC4, BC5 and BC7 formats, which the DX10 form of DDS files carries and
// the format table has no row for: the DDS decoder turns them into table formats. Pure
// functions over one block; every bit pattern decodes to something (none reads past its block).
#pragma once

#include <cstdint>

namespace texload {

// BC4 (one channel, 8 bytes): value0, value1, then 3-bit indices of pixels 0 to 15 (row-major).
// The unsigned rule is the one of DXT5 alpha: with value0 > value1 six interpolated values
// ((7 - i) * v0 + i * v1) / 7 truncated, otherwise four (/ 5) plus 0 and 255.
void DecodeBc4Block(const uint8_t block[8], uint8_t values[16]) noexcept;

// Signed BC4: value0 and value1 are two's-complement bytes and the table holds -128 and 127 in
// place of 0 and 255. Interpolation floors, which is the unsigned rule on values offset by 128.
void DecodeBc4SignedBlock(const uint8_t block[8], int8_t values[16]) noexcept;

// BC7 (16 bytes): pixels as red, green, blue, alpha bytes, row-major. The reserved mode (a
// first byte of zero) decodes to all zeros, alpha included.
void DecodeBc7Block(const uint8_t block[16], uint8_t rgba[64]) noexcept;

}  // namespace texload
