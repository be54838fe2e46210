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

// The colour fit runs in a luminance-weighted space where channel c (0 blue, 1 green, 2 red)
// spans [0, DXT_FIT_WEIGHTS[c]], so that distances along the fitted line follow perceived
// brightness rather than raw byte values.
constexpr float DXT_FIT_WEIGHTS[3] = {0.082f, 0.6094f, 0.3086f};

// Encodes a colour block. A pixel is transparent when each of its red, green and blue bytes lies
// between the matching bytes of keyLow and keyHigh (inclusive); alpha bytes are ignored. With any
// transparent pixel the block is in three-colour mode (colour0 <= colour1) and those pixels get
// index 3; with none it is in four-colour mode (colour0 > colour1) unless both colours are equal.
void CompressColorBlock(const uint32_t tile[16], uint8_t block[8], uint32_t keyLow,
                        uint32_t keyHigh) noexcept;
// Every pixel opaque: a four-colour block.
void CompressOpaqueColorBlock(const uint32_t tile[16], uint8_t block[8]) noexcept;

// CompressOpaqueColorBlock on count tiles: tile i is tiles[16 i] to tiles[16 i + 15] and its
// block goes to blocks + i x blockStride. The blocks are the same; eight tiles are fitted at
// once, one in each lane of vector registers, every lane performing the single-tile encoder's
// operations in its order, and a tile that leaves the common road (one colour, a degenerate
// axis) is encoded by the single-tile encoder. lanes selects the loop, so that tests can run
// each: DXT_LANES_WIDEST takes AVX2 where the processor has it, DXT_LANES_BASELINE the
// instructions every x86-64 has, DXT_LANES_NONE the single-tile encoder alone.
enum DxtLanes { DXT_LANES_WIDEST, DXT_LANES_BASELINE, DXT_LANES_NONE };
void CompressOpaqueColorBlocks(const uint32_t* tiles, size_t count, uint8_t* blocks, size_t blockStride,
                               DxtLanes lanes = DXT_LANES_WIDEST) noexcept;
// DXT1: pixels with alpha below 128 become transparent. Overwrites those pixels of tile with the
// chosen key colour, so callers pass a scratch copy.
void CompressColorBlockWithAlpha(uint32_t tile[16], uint8_t block[8]) noexcept;
// A null block gives 16 pixels of 0. Three-colour mode decodes index 3 as transparent black.
void DecompressColorBlock(const uint8_t* block, uint32_t tile[16]) noexcept;

// DXT2/DXT3: the top four bits of each alpha, then an opaque colour block.
void CompressExplicitAlphaBlock(const uint32_t tile[16], uint8_t block[16]) noexcept;
// The first half of that block alone: the 8 bytes of alpha rows.
void CompressExplicitAlpha(const uint32_t tile[16], uint8_t alpha[8]) noexcept;
void DecompressExplicitAlphaBlock(const uint8_t block[16], uint32_t tile[16]) noexcept;

// DXT4/DXT5: two end alphas with six interpolated values, or four interpolated values plus
// exact 0 and 255, then an opaque colour block.
void CompressInterpolatedAlphaBlock(const uint32_t tile[16], uint8_t block[16]) noexcept;
// The first half of that block alone: the two end alphas and the 48 bits of indices.
void CompressInterpolatedAlpha(const uint32_t tile[16], uint8_t alpha[8]) noexcept;
void DecompressInterpolatedAlphaBlock(const uint8_t block[16], uint32_t tile[16]) noexcept;

// Eight-byte blocks (colour blocks, or the interpolated alpha halves) of count tiles, LANES at a
// time: tile i is at tiles + 16 i and its block at blocks + i x stride, and fit(laneTiles,
// laneBlocks, tilesInGroup) runs once per group. A short last group repeats its first tile in
// the spare lanes (from tilesInGroup on), whose blocks go to scratch blocks that live only
// for that call.
template <int LANES, class Fit>
void ForEachTileGroup(const uint32_t* tiles, size_t count, uint8_t* blocks, size_t stride, Fit fit) noexcept {
    for (size_t first = 0; first < count; first += LANES) {
        const uint32_t* laneTiles[LANES];
        uint8_t* laneBlocks[LANES];
        uint8_t spare[LANES][COLOR_BLOCK_BYTES];
        for (int l = 0; l < LANES; ++l) {
            const size_t i = first + size_t(l);
            laneTiles[l] = tiles + 16 * (i < count ? i : first);
            laneBlocks[l] = i < count ? blocks + i * stride : spare[l];
        }
        fit(laneTiles, laneBlocks, int(count - first < size_t(LANES) ? count - first : size_t(LANES)));
    }
}

}  // namespace texload
