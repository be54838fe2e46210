// A second set of DXT block encoders that spend more work per block for a closer result. They
// write the same block layouts (dxt_block.h) and decode with the same decoders; only the choice
// of end points and indices differs. Every tile gives the same block on every call and on every
// processor: the vector loops run the same single-precision operations in the same order
// whichever instruction set is taken.
//
// Colour: a principal-axis fit and the end-point pair whose interpolant comes closest to the
// tile's mean colour compete; the better is refined by alternating least-squares end points
// (each end rounded to 5:6:5 by the error it gives) and nearest-entry indices against the
// palette the decoder will really produce (interpolants with the decoder's integer rounding); a
// tile whose error is still high then searches the neighbouring 5:6:5 end points. The default
// encoder does not run, so a tile can come out a little worse than its block (rarely; the
// tests bound by how much), while a set of tiles comes out clearly better. The error is the
// plain sum of squared red, green and blue differences.
// Alpha (DXT4/DXT5): both the eight-value and the six-value mode over a range of end points
// around the tile's extremes (the default encoder's pair among them), each scored by its true
// squared error.
//
// The batch entry points fit eight tiles (colour) or sixteen (alpha) at once, one in each lane
// of vector registers; every tile's block is the one the single-tile entry points give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace texload {

// Which encoder a DXT codec uses. DXT_QUALITY_DEFAULT is the specified encoder of dxt_block.h,
// byte for byte; DXT_QUALITY_HIGH the encoders below.
enum DxtQuality { DXT_QUALITY_DEFAULT, DXT_QUALITY_HIGH };

// Every pixel opaque: a four-colour block (colour0 > colour1), or colour0 = colour1 with every
// index 0. Alpha bytes are ignored.
void CompressOpaqueColorBlockQuality(const uint32_t tile[16], uint8_t block[8]) noexcept;
// DXT1: pixels with alpha below 128 are transparent. With any of them the block is in
// three-colour mode (colour0 <= colour1) and they get index 3; otherwise as above. The tile is
// not modified.
void CompressColorBlockWithAlphaQuality(const uint32_t tile[16], uint8_t block[8]) noexcept;

// DXT4/DXT5 alpha half: the two end alphas and the 48 bits of indices.
void CompressInterpolatedAlphaQuality(const uint32_t tile[16], uint8_t alpha[8]) noexcept;
// DXT2/DXT3 alpha half: each alpha rounded to the nearest of the 16 stored levels (n x 17).
void CompressExplicitAlphaQuality(const uint32_t tile[16], uint8_t alpha[8]) noexcept;

// Whole 16-byte blocks: the alpha half above, then the opaque colour block.
void CompressInterpolatedAlphaBlockQuality(const uint32_t tile[16], uint8_t block[16]) noexcept;
void CompressExplicitAlphaBlockQuality(const uint32_t tile[16], uint8_t block[16]) noexcept;

// Which vector loop the encoders run, so that tests can run each; every choice gives the same
// blocks. DXT_QUALITY_LOOP_WIDEST takes AVX2 where the processor has it, eight or sixteen tiles
// at a time; DXT_QUALITY_LOOP_BASELINE the same groups with the instructions every x86-64 has;
// DXT_QUALITY_LOOP_SINGLE one tile at a time (what the single-tile entry points run).
enum DxtQualityLoop { DXT_QUALITY_LOOP_WIDEST, DXT_QUALITY_LOOP_BASELINE, DXT_QUALITY_LOOP_SINGLE };
void CompressColorBlockQualityWith(const uint32_t tile[16], uint8_t block[8], bool withAlpha,
                                   DxtQualityLoop loop) noexcept;

// Many tiles: tile i is tiles[16 i] to tiles[16 i + 15]; its block (or block half) goes to
// blocks + i x blockStride.
// The colour block of each tile, as CompressOpaqueColorBlockQuality (withAlpha false) or
// CompressColorBlockWithAlphaQuality (withAlpha true).
void CompressColorBlocksQuality(const uint32_t* tiles, size_t count, uint8_t* blocks, size_t blockStride,
                                bool withAlpha, DxtQualityLoop loop = DXT_QUALITY_LOOP_WIDEST) noexcept;
// The DXT4/DXT5 alpha half of each tile, as CompressInterpolatedAlphaQuality.
void CompressInterpolatedAlphasQuality(const uint32_t* tiles, size_t count, uint8_t* alpha, size_t blockStride,
                                       DxtQualityLoop loop = DXT_QUALITY_LOOP_WIDEST) noexcept;
// Whole DXT4/DXT5 blocks, 16 bytes each and contiguous, as CompressInterpolatedAlphaBlockQuality.
void CompressInterpolatedAlphaBlocksQuality(const uint32_t* tiles, size_t count, uint8_t* blocks,
                                            DxtQualityLoop loop = DXT_QUALITY_LOOP_WIDEST) noexcept;

}  // namespace texload
