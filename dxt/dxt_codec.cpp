#include "dxt/dxt_codec.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include <texload/d3d8types.h>
#include "dxt/dxt_block.h"
#include "pixel/pixel_fields.h"
#include "pixel/quantize.h"

namespace texload {
namespace {

inline bool IsPremultiplied(uint32_t format) noexcept {
    return format == D3DFMT_DXT2 || format == D3DFMT_DXT4;
}

// 1 pixel wide keeps only tile column 0, 2 pixels columns 0 and 1; likewise for rows.
inline uint32_t TileMask(uint32_t extent) noexcept { return extent == 1 ? 0 : (extent == 2 ? 1 : 3); }

// Premultiplied to straight colour: a colour at or above its alpha saturates, and a fully
// transparent pixel has no colour to recover.
inline void Unpremultiply(FloatColor& c) noexcept {
    if (c.a == 0.0f) {
        c.r = c.g = c.b = 0.0f;
    } else if (c.a < 1.0f) {
        c.r = c.r < c.a ? c.r / c.a : 1.0f;
        c.g = c.g < c.a ? c.g / c.a : 1.0f;
        c.b = c.b < c.a ? c.b / c.a : 1.0f;
    }
}

// The 8-bit value of a channel: the integer part of v x 255 + 0.5 with every step truncating,
// the rule of the per-format packers.
inline uint32_t Quantize8(float v) noexcept { return QuantizeUnsigned(v, 255.0f, 0.5f); }

}  // namespace

DxtCodec::DxtCodec(const BlitDesc& desc, DxtQuality quality_) noexcept
    : PixelCodec(desc, 0, CHANNELS_UNSIGNED),
      cachedBox{0, 0, 0, 0, 0, 0},
      spanWidth(0),
      rowDirty(0),
      bufferValid(1),
      smallSurface(0),
      tileColumnMask(TileMask(desc.width)),
      tileRowMask(TileMask(desc.height)),
      furthestBandTop(0),
      bandLoaded(0),
      rowsHeld(0),
      quality(quality_),
      blocksDecoded(0) {
    smallSurface = (tileColumnMask != 3 || tileRowMask != 3) ? 1 : 0;
    // Widened in 64 bits: rounding a right edge near 2^32 up to a whole block must not wrap.
    const uint64_t left = box.left & ~uint64_t(3);
    const uint64_t right = (uint64_t(box.right) + 3) & ~uint64_t(3);
    if (box.right < box.left || right > 0xFFFFFFFFu) {
        bufferValid = 0;
        return;
    }
    cachedBox.left = uint32_t(left);
    cachedBox.right = uint32_t(right);
    spanWidth = uint32_t(right - left);
    for (Buffer<FloatColor>& row : bandRows) {
        if (!row.Allocate(spanWidth)) bufferValid = 0;
    }
    if (!bandTiles.Allocate(size_t(spanWidth) * 4)) bufferValid = 0;
}

DxtCodec::~DxtCodec() { FlushBand(); }

uint32_t DxtCodec::BlockBytes() const noexcept {
    return format == D3DFMT_DXT1 ? uint32_t(COLOR_BLOCK_BYTES) : uint32_t(ALPHA_BLOCK_BYTES);
}

uint8_t* DxtCodec::BlockAddress(uint32_t x) const noexcept {
    return bits + size_t(cachedBox.front) * slicePitch + size_t(cachedBox.top / 4) * rowPitch +
           size_t(x / 4) * BlockBytes();
}

void DxtCodec::DecodeRows(uint32_t rowMask) noexcept {
    const bool premultiplied = IsPremultiplied(format);
    for (uint32_t x = cachedBox.left; x < cachedBox.right; x += 4) {
        const uint8_t* block = BlockAddress(x);
        uint32_t tile[16];
        if (format == D3DFMT_DXT1) {
            DecompressColorBlock(block, tile);
        } else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
            DecompressExplicitAlphaBlock(block, tile);
        } else {
            DecompressInterpolatedAlphaBlock(block, tile);
        }
        ++blocksDecoded;
        for (uint32_t r = 0; r < 4; ++r) {
            if (!(rowMask & (1u << r))) continue;
            FloatColor* out = bandRows[r].get() + (x - cachedBox.left);
            for (uint32_t c = 0; c < 4; ++c) {
                out[c] = FloatColor(tile[4 * r + c]);
                if (premultiplied) Unpremultiply(out[c]);
            }
        }
    }
    rowsHeld |= rowMask;
}

void DxtCodec::FillMissingRows() noexcept {
    // Only a band whose decode was skipped can lack rows, and only when it is left before all its
    // rows were packed: its blocks were promised to be overwritten and hold nothing worth
    // keeping. Each missing row takes a copy of the nearest packed row (the upper one on a tie),
    // so that the fit sees only the band's own pixels; when the rows arrive later the band is
    // decoded again and they replace the copies.
    for (uint32_t r = 0; r < 4; ++r) {
        if (rowsHeld & (1u << r)) continue;
        uint32_t from = r;
        for (uint32_t d = 1; d < 4 && from == r; ++d) {
            if (r >= d && (rowsHeld & (1u << (r - d)))) {
                from = r - d;
            } else if (r + d < 4 && (rowsHeld & (1u << (r + d)))) {
                from = r + d;
            }
        }
        if (from != r) std::memcpy(bandRows[r].get(), bandRows[from].get(), size_t(spanWidth) * sizeof(FloatColor));
    }
    rowsHeld = 0xF;
}

HRESULT DxtCodec::LoadBand(uint32_t y, uint32_t z, bool decode) noexcept {
    if (!bufferValid) return E_OUTOFMEMORY;
    if (cachedBox.top <= y && y < cachedBox.bottom && cachedBox.front <= z && z < cachedBox.back) {
        return S_OK;
    }
    HRESULT hr = FlushBand();
    if (FAILED(hr)) return hr;

    cachedBox.top = y & ~3u;
    cachedBox.bottom = cachedBox.top + 4;
    cachedBox.front = z;
    cachedBox.back = z + 1;
    rowsHeld = 0;
    // Only a band below every band loaded so far is sure never to have been encoded by this
    // codec; if all its rows will be packed, its blocks need not be read. Any other band may hold
    // rows encoded on an earlier visit (rows arriving out of band order), the furthest band
    // itself included once it has been left.
    const bool unseen = !bandLoaded || cachedBox.top > furthestBandTop;
    if (cachedBox.top >= furthestBandTop) furthestBandTop = cachedBox.top;
    bandLoaded = 1;
    if (unseen && !decode) return S_OK;
    DecodeRows(0xF);
    return S_OK;
}

void DxtCodec::EncodeTiles(uint32_t count, uint8_t* block) noexcept {
    const uint32_t* tiles = bandTiles.get();
    const size_t blockBytes = BlockBytes();
    if (quality == DXT_QUALITY_HIGH) {
        // The quality encoders run many tiles at a time in vector lanes: a band at once.
        if (format == D3DFMT_DXT1) {
            CompressColorBlocksQuality(tiles, count, block, blockBytes, true);
        } else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
            for (uint32_t t = 0; t < count; ++t) CompressExplicitAlphaQuality(tiles + 16 * t, block + t * blockBytes);
            CompressColorBlocksQuality(tiles, count, block + 8, blockBytes, false);
        } else {
            CompressInterpolatedAlphaBlocksQuality(tiles, count, block);
        }
        return;
    }
    if (format == D3DFMT_DXT1) {
        // Tiles without a pixel below half alpha take the opaque encoder, several at a time;
        // runs of them are gathered between the others.
        uint32_t run = 0;
        for (uint32_t t = 0; t <= count; ++t) {
            bool opaque = false;
            if (t < count) {
                opaque = true;
                for (int i = 0; i < 16 && opaque; ++i) opaque = (tiles[16 * t + i] >> 24) >= 128;
            }
            if (opaque) {
                ++run;
                continue;
            }
            CompressOpaqueColorBlocks(tiles + 16 * (t - run), run, block + (t - run) * blockBytes, blockBytes);
            run = 0;
            if (t == count) break;
            uint32_t scratch[16];  // the encoder overwrites the transparent pixels
            std::memcpy(scratch, tiles + 16 * t, sizeof scratch);
            CompressColorBlockWithAlpha(scratch, block + t * blockBytes);
        }
        return;
    }
    // The alpha halves one by one, then the colour halves several at a time.
    const bool explicitAlpha = format == D3DFMT_DXT2 || format == D3DFMT_DXT3;
    for (uint32_t t = 0; t < count; ++t) {
        if (explicitAlpha) {
            CompressExplicitAlpha(tiles + 16 * t, block + t * blockBytes);
        } else {
            CompressInterpolatedAlpha(tiles + 16 * t, block + t * blockBytes);
        }
    }
    CompressOpaqueColorBlocks(tiles, count, block + COLOR_BLOCK_BYTES, blockBytes);
}

HRESULT DxtCodec::FlushBand() noexcept {
    if (!rowDirty || !bufferValid) return S_OK;
    if (rowsHeld != 0xF) FillMissingRows();

    const bool premultiplied = IsPremultiplied(format);
    uint32_t* tiles = bandTiles.get();
    for (uint32_t x = cachedBox.left; x < cachedBox.right; x += 4) {
        uint32_t* tile = tiles + 4 * (x - cachedBox.left);
        for (uint32_t r = 0; r < 4; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                // A surface of 1 or 2 pixels in a direction repeats them over the tile, so the
                // fit sees only real pixels.
                uint32_t sr = smallSurface ? (r & tileRowMask) : r;
                uint32_t sc = smallSurface ? (c & tileColumnMask) : c;
                const FloatColor& p = bandRows[sr][x - cachedBox.left + sc];
                uint32_t red, green, blue;
                if (premultiplied) {
                    // The product truncates as well, as all of the packing arithmetic does.
                    red = Quantize8(MulTz(p.r, p.a));
                    green = Quantize8(MulTz(p.g, p.a));
                    blue = Quantize8(MulTz(p.b, p.a));
                } else {
                    red = Quantize8(p.r);
                    green = Quantize8(p.g);
                    blue = Quantize8(p.b);
                }
                uint32_t alpha = Quantize8(p.a);
                tile[4 * r + c] = (alpha << 24) | (red << 16) | (green << 8) | blue;
            }
        }
    }
    EncodeTiles(spanWidth / 4, BlockAddress(cachedBox.left));
    rowDirty = 0;
    return S_OK;
}

HRESULT DxtCodec::CompressWords(const PixelCodec& source) noexcept {
    const PixelLayout* layout = FindPixelLayout(source.format);
    if (!bufferValid || smallSurface || IsPremultiplied(format) || !layout || !source.directAccess ||
        source.colorKeyEnabled || layout->channelKind != CHANNELS_UNSIGNED)
        return E_FAIL;
    if (source.boxWidth != boxWidth || source.boxHeight != boxHeight || source.boxDepth != boxDepth ||
        ((box.left | box.top | boxWidth | boxHeight) & 3) != 0)
        return E_FAIL;
    // Each channel of the tile word is the 8-bit quantisation of what the source unpacks: a
    // table over the raw values of the field, made with the source codec's own rule.
    uint8_t channel[4][256];
    uint32_t shift[4], mask[4];
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t field = layout->fields[c];
        if (FieldBits(field) > 8) return E_FAIL;
        shift[c] = FieldShift(field);
        mask[c] = FieldBits(field) ? FieldMask(field) : 0;
        for (uint32_t raw = 0; raw <= mask[c]; ++raw) {
            FloatColor color;
            layout->unpackWord(raw << shift[c], &color);
            const float v = c == 0 ? color.r : c == 1 ? color.g : c == 2 ? color.b : color.a;
            channel[c][raw] = uint8_t(Quantize8(v));
        }
    }
    FlushBand();  // nothing is pending in a fresh codec, but a band left dirty must not be lost

    const uint32_t sourceBytes = layout->bytesPerPixel;
    uint32_t* tiles = bandTiles.get();
    for (uint32_t z = 0; z < boxDepth; ++z) {
        for (uint32_t band = 0; band < boxHeight; band += 4) {
            for (uint32_t x = 0; x < boxWidth; ++x) {
                uint32_t* tile = tiles + 16 * (x / 4) + (x & 3);
                for (uint32_t r = 0; r < 4; ++r) {
                    const uint8_t* p = source.bits + size_t(z) * source.slicePitch +
                                       size_t(band + r) * source.rowPitch + size_t(x) * sourceBytes;
                    uint32_t w = 0;
                    for (uint32_t b = 0; b < sourceBytes; ++b) w |= uint32_t(p[b]) << (8 * b);
                    tile[4 * r] = (uint32_t(channel[3][(w >> shift[3]) & mask[3]]) << 24) |
                                  (uint32_t(channel[0][(w >> shift[0]) & mask[0]]) << 16) |
                                  (uint32_t(channel[1][(w >> shift[1]) & mask[1]]) << 8) |
                                  uint32_t(channel[2][(w >> shift[2]) & mask[2]]);
                }
            }
            uint8_t* block = bits + size_t(box.front + z) * slicePitch + size_t((box.top + band) / 4) * rowPitch +
                             size_t(box.left / 4) * BlockBytes();
            EncodeTiles(boxWidth / 4, block);
        }
    }
    return S_OK;
}

void DxtCodec::UnpackRow(unsigned y, unsigned z, FloatColor* out) {
    const uint32_t row = y + box.top;
    if (FAILED(LoadBand(row, z + box.front, true))) return;
    const uint32_t r = row - cachedBox.top;
    // The band may have been entered by PackRow without decoding: rows not packed yet are read
    // from the blocks, as a decoded band would have had them.
    if (!(rowsHeld & (1u << r))) DecodeRows(~rowsHeld & 0xF);
    std::memcpy(out, bandRows[r].get() + (box.left - cachedBox.left), size_t(boxWidth) * sizeof(FloatColor));
    if (colorKeyEnabled) ApplyColorKey(out);
}

void DxtCodec::PackRow(unsigned y, unsigned z, const FloatColor* in) {
    const uint32_t row = y + box.top;
    const uint32_t bandTop = row & ~3u;
    // The band needs its old pixels unless this box covers every pixel of its blocks.
    const bool decode = spanWidth != boxWidth || bandTop < box.top || bandTop + 4 > box.bottom;
    if (FAILED(LoadBand(row, z + box.front, decode))) return;
    const uint32_t r = row - cachedBox.top;
    std::memcpy(bandRows[r].get() + (box.left - cachedBox.left), in, size_t(boxWidth) * sizeof(FloatColor));
    rowsHeld |= 1u << r;
    rowDirty = 1;
}

HRESULT CompressDxtFromWords(const PixelCodec& source, PixelCodec& dest) noexcept {
    if (dest.directAccess || !(dest.format == D3DFMT_DXT1 || dest.format == D3DFMT_DXT2 || dest.format == D3DFMT_DXT3 ||
                               dest.format == D3DFMT_DXT4 || dest.format == D3DFMT_DXT5))
        return E_FAIL;
    return static_cast<DxtCodec&>(dest).CompressWords(source);
}

PixelCodec* CreateDxtCodec(const BlitDesc& desc) noexcept { return CreateDxtCodecWithQuality(desc, DXT_QUALITY_DEFAULT); }

PixelCodec* CreateDxtCodecWithQuality(const BlitDesc& desc, DxtQuality quality) noexcept {
    if (!(desc.format == D3DFMT_DXT1 || desc.format == D3DFMT_DXT2 || desc.format == D3DFMT_DXT3 ||
          desc.format == D3DFMT_DXT4 || desc.format == D3DFMT_DXT5))
        return nullptr;
    DxtCodec* codec = New<DxtCodec>(desc, quality);
    // Without its band rows the codec could neither read nor write a pixel, and the row
    // operations cannot say so: the conversion would report success over pixels it never
    // touched. Such a codec is not handed out, so the conversion fails instead.
    if (codec && !codec->bufferValid) {
        Delete(codec);
        return nullptr;
    }
    return codec;
}

namespace {

PixelCodec* CreateHighQualityDxtCodec(const BlitDesc& desc) noexcept {
    return CreateDxtCodecWithQuality(desc, DXT_QUALITY_HIGH);
}

constexpr CodecExtension DXT_HIGH_QUALITY_EXTENSIONS[] = {
    {D3DFMT_DXT1, &CreateHighQualityDxtCodec, &CompressDxtFromWords},
    {D3DFMT_DXT2, &CreateHighQualityDxtCodec, &CompressDxtFromWords},
    {D3DFMT_DXT3, &CreateHighQualityDxtCodec, &CompressDxtFromWords},
    {D3DFMT_DXT4, &CreateHighQualityDxtCodec, &CompressDxtFromWords},
    {D3DFMT_DXT5, &CreateHighQualityDxtCodec, &CompressDxtFromWords},
};

constexpr CodecExtension DXT_EXTENSIONS[] = {
    {D3DFMT_DXT1, &CreateDxtCodec, &CompressDxtFromWords}, {D3DFMT_DXT2, &CreateDxtCodec, &CompressDxtFromWords},
    {D3DFMT_DXT3, &CreateDxtCodec, &CompressDxtFromWords}, {D3DFMT_DXT4, &CreateDxtCodec, &CompressDxtFromWords},
    {D3DFMT_DXT5, &CreateDxtCodec, &CompressDxtFromWords},
};

}  // namespace

CodecTable DxtCodecs() noexcept { return CodecTable{DXT_EXTENSIONS, std::size(DXT_EXTENSIONS)}; }

CodecTable DxtCodecs(DxtQuality quality) noexcept {
    if (quality == DXT_QUALITY_HIGH) return CodecTable{DXT_HIGH_QUALITY_EXTENSIONS, std::size(DXT_HIGH_QUALITY_EXTENSIONS)};
    return DxtCodecs();
}

}  // namespace texload
