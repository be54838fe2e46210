// The routines at the head of the conversion chain: raw copies, the same-size conversion, and
// the unfiltered and point-sampled resizes.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"
#include "pixel/format_table.h"
#include "pixel/word_conversion.h"

namespace texload {

namespace {

bool SameExtents(const PixelCodec& a, const PixelCodec& b) noexcept {
    return a.boxWidth == b.boxWidth && a.boxHeight == b.boxHeight && a.boxDepth == b.boxDepth;
}

uint8_t* RowAddress(const PixelCodec& c, uint32_t y, uint32_t z) noexcept {
    return c.bits + size_t(z) * c.slicePitch + size_t(y) * c.rowPitch;
}

uint32_t DxtBlockBytes(uint32_t format) noexcept {
    if (format == D3DFMT_DXT1) return 8;
    if (IsDxtFormat(format)) return 16;
    return 0;
}

bool AllMultiplesOf4(const CodecBox& b) noexcept {
    return ((b.left | b.top | b.right | b.bottom) & 3) == 0;
}

// A row of n FloatColor entries, all (0, 0, 0, 0).
bool AllocateClearedRow(Buffer<FloatColor>& row, uint32_t n) noexcept {
    if (!row.Allocate(n)) return false;
    std::fill(row.get(), row.get() + n, FloatColor(0.0f, 0.0f, 0.0f, 0.0f));
    return true;
}

}  // namespace

HRESULT CopySameFormat(const Conversion& c) noexcept {
    const PixelCodec& src = c.source;
    const PixelCodec& dst = c.dest;
    if (dst.format != src.format || src.colorKeyEnabled || !SameExtents(dst, src)) return E_FAIL;
    if (!dst.directAccess) return CopyBlocks(c);
    // Equal indices mean equal colours only under the same palette.
    if (dst.palettized && std::memcmp(dst.paletteColors, src.paletteColors, sizeof dst.paletteColors) != 0) {
        return E_FAIL;
    }
    for (uint32_t z = 0; z < dst.boxDepth; ++z) {
        for (uint32_t y = 0; y < dst.boxHeight; ++y) {
            // memmove: converting a box onto itself is a copy onto the same bytes.
            std::memmove(RowAddress(dst, y, z), RowAddress(src, y, z), dst.rowBytes);
        }
    }
    return S_OK;
}

HRESULT CopyBlocks(const Conversion& c) noexcept {
    const PixelCodec& src = c.source;
    const PixelCodec& dst = c.dest;
    const uint32_t blockBytes = DxtBlockBytes(dst.format);
    if (blockBytes == 0 || !AllMultiplesOf4(src.box) || !AllMultiplesOf4(dst.box)) return E_FAIL;

    // Without direct access the boxes keep their absolute coordinates, and the row pitch runs
    // from one row of 4 x 4 blocks to the next.
    auto firstBlock = [blockBytes](const PixelCodec& codec) {
        return codec.bits + size_t(codec.box.top / 4) * codec.rowPitch + size_t(codec.box.front) * codec.slicePitch +
               size_t(codec.box.left / 4) * blockBytes;
    };
    const size_t rowOfBlocks = size_t(dst.boxWidth / 4) * blockBytes;
    for (uint32_t z = 0; z < dst.boxDepth; ++z) {
        const uint8_t* s = firstBlock(src) + size_t(z) * src.slicePitch;
        uint8_t* d = firstBlock(dst) + size_t(z) * dst.slicePitch;
        for (uint32_t r = 0; r < dst.boxHeight; r += 4) {
            std::memmove(d, s, rowOfBlocks);
            s += src.rowPitch;
            d += dst.rowPitch;
        }
    }
    return S_OK;
}

HRESULT ConvertSameSize(const Conversion& c) noexcept {
    PixelCodec& src = c.source;
    PixelCodec& dst = c.dest;
    if (!SameExtents(dst, src)) return E_FAIL;
    // Between packed formats, and into an extension's memory where it offers it (whole DXT
    // blocks), the same results come straight from the source's pixel words.
    if (ConvertPixelWords(src, dst) == S_OK) return S_OK;
    const CodecExtension* extension = c.codecs.Find(dst.format);
    if (extension && extension->convertFromWords && extension->convertFromWords(src, dst) == S_OK) return S_OK;
    Buffer<FloatColor> row;
    if (!row.Allocate(dst.boxWidth)) return E_FAIL;
    for (uint32_t z = 0; z < dst.boxDepth; ++z) {
        for (uint32_t y = 0; y < dst.boxHeight; ++y) {
            src.UnpackRow(y, z, row.get());
            dst.PackRow(y, z, row.get());
        }
    }
    return S_OK;
}

HRESULT ConvertUnfiltered(const Conversion& c) noexcept {
    if (c.filter.type != FILTER_NONE) return E_FAIL;
    PixelCodec& src = c.source;
    PixelCodec& dst = c.dest;
    const uint32_t width = std::max(src.boxWidth, dst.boxWidth);
    const uint32_t height = std::min(src.boxHeight, dst.boxHeight);
    const uint32_t depth = std::min(src.boxDepth, dst.boxDepth);

    // The work row is cleared once: the source writes only its own width into it, so the
    // columns beyond it stay transparent black in every row.
    Buffer<FloatColor> work, blank;
    if (!AllocateClearedRow(work, width) || !AllocateClearedRow(blank, dst.boxWidth)) return E_FAIL;

    for (uint32_t z = 0; z < dst.boxDepth; ++z) {
        uint32_t y = 0;
        if (z < depth) {
            for (; y < height; ++y) {
                src.UnpackRow(y, z, work.get());
                dst.PackRow(y, z, work.get());
            }
        }
        for (; y < dst.boxHeight; ++y) dst.PackRow(y, z, blank.get());
    }
    return S_OK;
}

HRESULT ConvertPoint(const Conversion& c) noexcept {
    if (c.filter.type != FILTER_POINT) return E_FAIL;
    PixelCodec& src = c.source;
    PixelCodec& dst = c.dest;
    // The steps divide by the destination extents, there is nothing to sample in an empty
    // source, and 16.16 steps cannot represent a source extent of 65536 or more.
    const uint32_t srcExtents[] = {src.boxWidth, src.boxHeight, src.boxDepth};
    const uint32_t dstExtents[] = {dst.boxWidth, dst.boxHeight, dst.boxDepth};
    for (int i = 0; i < 3; ++i) {
        if (srcExtents[i] == 0 || srcExtents[i] >= 65536 || dstExtents[i] == 0) return E_FAIL;
    }

    Buffer<FloatColor> srcRow, dstRow;
    if (!srcRow.Allocate(src.boxWidth) || !dstRow.Allocate(dst.boxWidth)) return E_OUTOFMEMORY;

    const uint32_t stepX = (src.boxWidth << 16) / dst.boxWidth;
    const uint32_t stepY = (src.boxHeight << 16) / dst.boxHeight;
    const uint32_t stepZ = (src.boxDepth << 16) / dst.boxDepth;
    FloatColor* const in = srcRow.get();
    FloatColor* const out = dstRow.get();

    uint32_t zAcc = 0;
    for (uint32_t z = 0; z < dst.boxDepth; ++z, zAcc += stepZ) {
        bool cached = false;
        uint32_t cachedRow = 0;
        uint32_t yAcc = 0;
        for (uint32_t y = 0; y < dst.boxHeight; ++y, yAcc += stepY) {
            // Consecutive destination rows that land on the same source row decode it once.
            if (!cached || cachedRow != (yAcc >> 16)) {
                src.UnpackRow(yAcc >> 16, zAcc >> 16, in);
                cachedRow = yAcc >> 16;
                cached = true;
            }
            uint32_t xAcc = 0;
            for (uint32_t x = 0; x < dst.boxWidth; ++x, xAcc += stepX) out[x] = in[xAcc >> 16];
            dst.PackRow(y, z, out);
        }
    }
    return S_OK;
}

}  // namespace texload
