// 4x4 tile <-> DXT1..DXT5 block. A tile is 16 ARGB pixels (alpha in the top byte), row-major:
// pixel i is at row i / 4, column i % 4. Blocks are little-endian byte arrays at any alignment:
//   colour block (8 bytes, DXT1 and the second half of DXT2..5):
//     colour0 (16 bits), colour1 (16 bits), indices (32 bits, pixel i in bits 2i..2i+1);
//     colours are 5:6:5, red in the top five bits.
//   explicit alpha block (16 bytes, DXT2/DXT3): four 16-bit rows of 4-bit alphas, column c in
//     bits 4c..4c+3, then a colour block.
//   interpolated alpha block (16 bytes, DXT4/DXT5): alpha0, alpha1 (one byte each), 48 bits of
//     3-bit indices (pixel i in bits 3i..3i+2), then a colour block.
// Every routine works on local fixed-size arrays and allocates nothing; results are fixed to the
// bit (single-precision arithmetic, no contraction), so the same tile always gives the same block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texload {

constexpr size_t COLOR_BLOCK_BYTES = 8;
constexpr size_t ALPHA_BLOCK_BYTES = 16;

// Encodes a colour block. A pixel is transparent when each of its red, green and blue bytes lies
// between the matching bytes of keyLow and keyHigh (inclusive); alpha bytes are ignored. With any
// transparent pixel the block is in three-colour mode (colour0 <= colour1) and those pixels get
// index 3; with none it is in four-colour mode (colour0 > colour1) unless both colours are equal.
void CompressColorBlock(const uint32_t tile[16], uint8_t block[8], uint32_t keyLow,
                        uint32_t keyHigh) noexcept;
// Every pixel opaque: a four-colour block.
void CompressOpaqueColorBlock(const uint32_t tile[16], uint8_t block[8]) noexcept;
// DXT1: pixels with alpha below 128 become transparent. Overwrites those pixels of tile with the
// chosen key colour, so callers pass a scratch copy.
void CompressColorBlockWithAlpha(uint32_t tile[16], uint8_t block[8]) noexcept;
// A null block gives 16 pixels of 0. Three-colour mode decodes index 3 as transparent black.
void DecompressColorBlock(const uint8_t* block, uint32_t tile[16]) noexcept;

// DXT2/DXT3: the top four bits of each alpha, then an opaque colour block.
void CompressExplicitAlphaBlock(const uint32_t tile[16], uint8_t block[16]) noexcept;
void DecompressExplicitAlphaBlock(const uint8_t block[16], uint32_t tile[16]) noexcept;

// DXT4/DXT5: two end alphas with six interpolated values, or four interpolated values plus
// exact 0 and 255, then an opaque colour block.
void CompressInterpolatedAlphaBlock(const uint32_t tile[16], uint8_t block[16]) noexcept;
void DecompressInterpolatedAlphaBlock(const uint8_t block[16], uint32_t tile[16]) noexcept;

}  // namespace texload
