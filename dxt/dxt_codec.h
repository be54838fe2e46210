// The pixel codec of the DXT1..DXT5 formats: it presents 4x4-block memory as rows by caching one
// band of four pixel rows of the box's block span in FloatColor form. A band is decoded when a row
// of it is first needed and encoded back when another band is needed or the codec is destroyed,
// so the codec must be destroyed while the memory is still locked. DXT2 and DXT4 store
// premultiplied colour; the rows exchanged always hold straight colour.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "dxt/dxt_quality.h"
#include "pixel/pixel_codec.h"
#include <texload/windows.h>

namespace texload {

class DxtCodec final : public PixelCodec {
public:
    // Never fails: if the band arrays cannot be allocated, bufferValid is clear and every row
    // operation does nothing (CreateDxtCodec then deletes the codec and returns null).
    // quality picks the block encoders; the default is the specified encoder.
    explicit DxtCodec(const BlitDesc& desc, DxtQuality quality = DXT_QUALITY_DEFAULT) noexcept;
    ~DxtCodec() override;

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override;
    void PackRow(unsigned y, unsigned z, const FloatColor* in) override;

    // Makes the band holding absolute row y of absolute slice z the cached one, encoding the old
    // band first if it was written. decode false promises that every row of the band will be
    // packed; the blocks are then not read if the band lies below every band loaded before.
    HRESULT LoadBand(uint32_t y, uint32_t z, bool decode) noexcept;
    // Encodes the cached band into its blocks if it holds rows not yet encoded.
    HRESULT FlushBand() noexcept;

    // Rows 0..3 of the band; entry i stands for pixel column cachedBox.left + i. Destroyed after
    // the destructor body has flushed the band.
    Buffer<FloatColor> bandRows[4];
    // The band's tiles as ARGB words, 16 per block, gathered before its blocks are encoded.
    Buffer<uint32_t> bandTiles;
    // left and right: the box widened to whole blocks. top, bottom, front, back: the cached band
    // (all 0 while nothing is cached).
    CodecBox cachedBox;
    uint32_t spanWidth;
    uint32_t rowDirty;
    uint32_t bufferValid;
    uint32_t smallSurface;  // 1 or 2 pixels wide or high: real pixels repeat over the tile
    uint32_t tileColumnMask;
    uint32_t tileRowMask;
    uint32_t furthestBandTop;
    uint32_t bandLoaded;  // some band has been loaded: the band at furthestBandTop was seen
    // Bit r set when bandRows[r] holds pixels of the cached band, decoded or packed. A band whose
    // decoding was skipped starts with none; rows still missing when it is encoded (rows arriving
    // out of band order) are filled from the band's packed rows, so no row is ever encoded from
    // stale or uninitialised memory.
    uint32_t rowsHeld;
    DxtQuality quality;
    // Blocks read from memory so far, for tests that check which orders decode nothing.
    uint32_t blocksDecoded;

    // Encodes the box of source, of the same extents, into the blocks straight from its pixel
    // words: the blocks that packing every row of source's unpacked rows would give. E_FAIL,
    // with nothing written, unless the box covers whole blocks of a surface at least 4 pixels
    // wide and high, the format stores straight colour (DXT1, DXT3, DXT5) and source is an
    // unsigned per-format codec without a colour key whose fields have at most 8 bits.
    HRESULT CompressWords(const PixelCodec& source) noexcept;

private:
    uint32_t BlockBytes() const noexcept;
    // Encodes count tiles of bandTiles into consecutive blocks from block on.
    void EncodeTiles(uint32_t count, uint8_t* block) noexcept;
    uint8_t* BlockAddress(uint32_t x) const noexcept;
    // Decodes the cached band's blocks into the rows whose bits are set in rowMask.
    void DecodeRows(uint32_t rowMask) noexcept;
    void FillMissingRows() noexcept;
};

// A new DXT codec for desc (DXT1 to DXT5), or null when memory ran out.
PixelCodec* CreateDxtCodec(const BlitDesc& desc) noexcept;

// CreateDxtCodec with a choice of block encoders: null for a format other than DXT1..DXT5 or
// when the band arrays cannot be allocated.
PixelCodec* CreateDxtCodecWithQuality(const BlitDesc& desc, DxtQuality quality) noexcept;

// A same-size conversion into DXT blocks straight from the source's pixel words, with the
// results of packing its unpacked rows; E_FAIL, with nothing written, for a pair it does not
// handle (dest not made by CreateDxtCodec, and the conditions of DxtCodec::CompressWords).
HRESULT CompressDxtFromWords(const PixelCodec& source, PixelCodec& dest) noexcept;

// The DXT codecs as extension codecs of the conversion engine: the table to put in a
// conversion job that may read or write DXT memory. A constant table; the view stays valid.
CodecTable DxtCodecs() noexcept;
// The same with the chosen block encoder for every DXT destination.
CodecTable DxtCodecs(DxtQuality quality) noexcept;

}  // namespace texload
