// The pixel format table: every format the library creates textures in, decodes from and
// encodes to, with its class, size and channel widths, and the scored search that picks the
// closest stand-in for a wanted format.
#pragma once

#include <cstddef>
#include <cstdint>

#include <texload/d3d8types.h>
#include <texload/formats.h>

namespace texload {

enum FormatClass : uint32_t {
    FORMAT_CLASS_RGB = 0,        // colour and alpha-only formats, YUV and DXT
    FORMAT_CLASS_PALETTE = 1,    // palette-indexed
    FORMAT_CLASS_LUMINANCE = 2,  // luminance (width stated in the red, green and blue columns)
    FORMAT_CLASS_SIGNED = 3,     // bump maps: signed channels
};

struct PixelFormatInfo {
    uint32_t format;  // D3DFORMAT code
    uint32_t formatClass;
    uint32_t bitsPerPixel;   // only the tie-break of the format search reads it
    uint32_t luminanceBits;  // signed formats with a luminance channel only
    uint32_t alphaBits;      // Q for Q8W8V8U8; alpha precision for DXT
    uint32_t redBits;        // W of a signed format
    uint32_t greenBits;      // V of a signed format
    uint32_t blueBits;       // U of a signed format
    uint32_t canSubstitute;  // may stand in for a different wanted format
    uint32_t isCandidate;    // takes part in the format search at all
};

constexpr size_t FORMAT_TABLE_SIZE = FORMAT_COUNT;

// The 29 rows in their significant order (searches run in it; ties keep the earlier row).
const PixelFormatInfo* FormatTable() noexcept;

// The row of a format code; the fall-back row (32-bit ARGB, never chosen) for any code the
// table does not list. Never null.
const PixelFormatInfo& FindFormatInfo(uint32_t format) noexcept;

// How well candidate can stand in for wanted: 0 perfect, larger worse, 0xFFFFFFFF unusable.
uint32_t ScoreFormatMatch(const PixelFormatInfo& wanted, const PixelFormatInfo& candidate) noexcept;

constexpr uint32_t SCORE_UNACCEPTABLE = 0xFFFFFFFFu;

constexpr bool IsDxtFormat(uint32_t format) noexcept { return IsBlockCompressed(format); }
constexpr bool IsYuvFormat(uint32_t format) noexcept {
    const FormatDescription* d = FindFormat(format);
    return d && d->blockWidth == 2;
}

}  // namespace texload
