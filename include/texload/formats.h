// The pixel formats of the library by name and storage size: the 29 formats it creates
// textures in, decodes from and converts between, in the order the library searches them.
// Header only, so the software device and tools can use it without linking the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d8types.h"

namespace texload {

// How a format's memory is cut: a row of pixels holds blockWidth-pixel units (1 for plain
// pixels, 2 for the YUV formats, whose two pixels share four bytes, 4 for DXT), and for DXT a
// row of 4x4 blocks covers four pixel rows.
struct FormatDescription {
    uint32_t format;       // D3DFORMAT code
    const char* name;      // the code's name without its D3DFMT_ prefix
    uint8_t blockWidth;    // pixels across one storage unit
    uint8_t blockHeight;   // pixel rows one storage unit covers
    uint8_t bytesPerBlock;  // bytes of one storage unit
};

constexpr size_t FORMAT_COUNT = 29;

// Row order is the library's search order; the internal format table follows it row by row.
constexpr FormatDescription FORMATS[FORMAT_COUNT] = {
    // format          name         block w  h  bytes
    {D3DFMT_R8G8B8,    "R8G8B8",    1, 1, 3},
    {D3DFMT_A8R8G8B8,  "A8R8G8B8",  1, 1, 4},
    {D3DFMT_X8R8G8B8,  "X8R8G8B8",  1, 1, 4},
    {D3DFMT_R5G6B5,    "R5G6B5",    1, 1, 2},
    {D3DFMT_X1R5G5B5,  "X1R5G5B5",  1, 1, 2},
    {D3DFMT_A8P8,      "A8P8",      1, 1, 2},
    {D3DFMT_P8,        "P8",        1, 1, 1},
    {D3DFMT_A1R5G5B5,  "A1R5G5B5",  1, 1, 2},
    {D3DFMT_A4R4G4B4,  "A4R4G4B4",  1, 1, 2},
    {D3DFMT_R3G3B2,    "R3G3B2",    1, 1, 1},
    {D3DFMT_A8,        "A8",        1, 1, 1},
    {D3DFMT_A8R3G3B2,  "A8R3G3B2",  1, 1, 2},
    {D3DFMT_X4R4G4B4,  "X4R4G4B4",  1, 1, 2},
    {D3DFMT_L8,        "L8",        1, 1, 1},
    {D3DFMT_A8L8,      "A8L8",      1, 1, 2},
    {D3DFMT_A4L4,      "A4L4",      1, 1, 1},
    {D3DFMT_V8U8,      "V8U8",      1, 1, 2},
    {D3DFMT_L6V5U5,    "L6V5U5",    1, 1, 2},
    {D3DFMT_X8L8V8U8,  "X8L8V8U8",  1, 1, 4},
    {D3DFMT_Q8W8V8U8,  "Q8W8V8U8",  1, 1, 4},
    {D3DFMT_V16U16,    "V16U16",    1, 1, 4},
    {D3DFMT_W11V11U10, "W11V11U10", 1, 1, 4},
    {D3DFMT_UYVY,      "UYVY",      2, 1, 4},
    {D3DFMT_YUY2,      "YUY2",      2, 1, 4},
    {D3DFMT_DXT1,      "DXT1",      4, 4, 8},
    {D3DFMT_DXT2,      "DXT2",      4, 4, 16},
    {D3DFMT_DXT3,      "DXT3",      4, 4, 16},
    {D3DFMT_DXT4,      "DXT4",      4, 4, 16},
    {D3DFMT_DXT5,      "DXT5",      4, 4, 16},
};
static_assert(sizeof(FORMATS) / sizeof(FORMATS[0]) == FORMAT_COUNT, "one row per format");

// The description of a format code, or null for a code the library does not know.
constexpr const FormatDescription* FindFormat(uint32_t format) noexcept {
    for (const FormatDescription& d : FORMATS) {
        if (d.format == format) return &d;
    }
    return nullptr;
}

// The format's name ("DXT1"), or null for a code the library does not know.
constexpr const char* FormatName(uint32_t format) noexcept {
    const FormatDescription* d = FindFormat(format);
    return d ? d->name : nullptr;
}

// The format named name, in any case, with or without the D3DFMT_ prefix; false when no
// format has that name. *format is written only on success.
inline bool FormatFromName(const char* name, uint32_t* format) noexcept {
    if (!name || !format) return false;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    const char* prefix = "D3DFMT_";
    const char* n = name;
    size_t i = 0;
    while (prefix[i] && upper(n[i]) == prefix[i]) ++i;
    if (!prefix[i]) n += i;
    for (const FormatDescription& d : FORMATS) {
        size_t k = 0;
        while (d.name[k] && upper(n[k]) == d.name[k]) ++k;
        if (!d.name[k] && !n[k]) {
            *format = d.format;
            return true;
        }
    }
    return false;
}

constexpr bool IsBlockCompressed(uint32_t format) noexcept {
    const FormatDescription* d = FindFormat(format);
    return d && d->blockHeight > 1;
}

// Bytes of one row of width pixels (of one row of 4x4 blocks for DXT); 0 for an unknown code.
constexpr uint64_t FormatRowBytes(uint32_t format, uint32_t width) noexcept {
    const FormatDescription* d = FindFormat(format);
    if (!d) return 0;
    return (uint64_t(width) + d->blockWidth - 1) / d->blockWidth * d->bytesPerBlock;
}

// Rows of storage of a level height pixels tall (rows of blocks for DXT); 0 for an unknown code.
constexpr uint32_t FormatRowCount(uint32_t format, uint32_t height) noexcept {
    const FormatDescription* d = FindFormat(format);
    if (!d) return 0;
    return uint32_t((uint64_t(height) + d->blockHeight - 1) / d->blockHeight);
}

}  // namespace texload
