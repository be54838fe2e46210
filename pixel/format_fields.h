// The channel fields of every format: where each channel lies in a pixel word, how wide it is and
// whether it is signed. One row per format, indexed like the public format list (FORMATS) and
// the format table; the per-format codecs take their template arguments from these rows and the
// integer box reducers their field groups, so a layout is written down once, here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <texload/d3d8types.h>
#include <texload/formats.h>

namespace texload {

// A field of a packed pixel word, encoded as one integer so that a layout can be a template
// argument: width in bits (0: the format lacks the channel), position of the lowest bit, and
// whether the field holds a two's-complement value.
constexpr uint32_t UField(unsigned bits, unsigned shift) { return bits | (shift << 8); }
constexpr uint32_t SField(unsigned bits, unsigned shift) { return bits | (shift << 8) | 0x10000; }
constexpr uint32_t NO_FIELD = 0;

constexpr unsigned FieldBits(uint32_t f) { return f & 0xFF; }
constexpr unsigned FieldShift(uint32_t f) { return (f >> 8) & 0xFF; }
constexpr bool FieldSigned(uint32_t f) { return (f >> 16) != 0; }
constexpr uint32_t FieldMask(uint32_t f) { return (uint32_t(1) << FieldBits(f)) - 1; }

// How a format's pixels are made: plain fields of one word (one template serves them all), a
// luminance field with or without alpha, a palette index, or memory that its codec addresses
// itself (YUV pairs, DXT blocks).
enum PixelLayoutKind : uint8_t { LAYOUT_FIELDS, LAYOUT_LUMINANCE, LAYOUT_PALETTE, LAYOUT_OWN };

struct FormatFields {
    uint32_t format;  // D3DFORMAT code
    PixelLayoutKind kind;
    // Field codes; NO_FIELD where the format lacks the channel. Bump maps keep U in red, V in
    // green, W in blue and Q or the luminance in alpha; a luminance format keeps L in red. The
    // palette and own-memory formats have codecs of their own and no fields here.
    uint32_t red, green, blue, alpha;
};

constexpr FormatFields FORMAT_FIELDS[FORMAT_COUNT] = {
    // format           kind              red             green           blue            alpha
    {D3DFMT_R8G8B8,      LAYOUT_FIELDS,    UField(8, 16),  UField(8, 8),   UField(8, 0),   NO_FIELD},
    {D3DFMT_A8R8G8B8,    LAYOUT_FIELDS,    UField(8, 16),  UField(8, 8),   UField(8, 0),   UField(8, 24)},
    {D3DFMT_X8R8G8B8,    LAYOUT_FIELDS,    UField(8, 16),  UField(8, 8),   UField(8, 0),   NO_FIELD},
    {D3DFMT_R5G6B5,      LAYOUT_FIELDS,    UField(5, 11),  UField(6, 5),   UField(5, 0),   NO_FIELD},
    {D3DFMT_X1R5G5B5,    LAYOUT_FIELDS,    UField(5, 10),  UField(5, 5),   UField(5, 0),   NO_FIELD},
    {D3DFMT_A8P8,        LAYOUT_PALETTE,   NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_P8,          LAYOUT_PALETTE,   NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_A1R5G5B5,    LAYOUT_FIELDS,    UField(5, 10),  UField(5, 5),   UField(5, 0),   UField(1, 15)},
    {D3DFMT_A4R4G4B4,    LAYOUT_FIELDS,    UField(4, 8),   UField(4, 4),   UField(4, 0),   UField(4, 12)},
    {D3DFMT_R3G3B2,      LAYOUT_FIELDS,    UField(3, 5),   UField(3, 2),   UField(2, 0),   NO_FIELD},
    {D3DFMT_A8,          LAYOUT_FIELDS,    NO_FIELD,       NO_FIELD,       NO_FIELD,       UField(8, 0)},
    {D3DFMT_A8R3G3B2,    LAYOUT_FIELDS,    UField(3, 5),   UField(3, 2),   UField(2, 0),   UField(8, 8)},
    {D3DFMT_X4R4G4B4,    LAYOUT_FIELDS,    UField(4, 8),   UField(4, 4),   UField(4, 0),   NO_FIELD},
    {D3DFMT_L8,          LAYOUT_LUMINANCE, UField(8, 0),   NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_A8L8,        LAYOUT_LUMINANCE, UField(8, 0),   NO_FIELD,       NO_FIELD,       UField(8, 8)},
    {D3DFMT_A4L4,        LAYOUT_LUMINANCE, UField(4, 0),   NO_FIELD,       NO_FIELD,       UField(4, 4)},
    {D3DFMT_V8U8,        LAYOUT_FIELDS,    SField(8, 0),   SField(8, 8),   NO_FIELD,       NO_FIELD},
    {D3DFMT_L6V5U5,      LAYOUT_FIELDS,    SField(5, 0),   SField(5, 5),   NO_FIELD,       UField(6, 10)},
    {D3DFMT_X8L8V8U8,    LAYOUT_FIELDS,    SField(8, 0),   SField(8, 8),   NO_FIELD,       UField(8, 16)},
    {D3DFMT_Q8W8V8U8,    LAYOUT_FIELDS,    SField(8, 0),   SField(8, 8),   SField(8, 16),  SField(8, 24)},
    {D3DFMT_V16U16,      LAYOUT_FIELDS,    SField(16, 0),  SField(16, 16), NO_FIELD,       NO_FIELD},
    {D3DFMT_W11V11U10,   LAYOUT_FIELDS,    SField(10, 0),  SField(11, 10), SField(11, 21), NO_FIELD},
    {D3DFMT_UYVY,        LAYOUT_OWN,       NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_YUY2,        LAYOUT_OWN,       NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_DXT1,        LAYOUT_OWN,       NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_DXT2,        LAYOUT_OWN,       NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_DXT3,        LAYOUT_OWN,       NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_DXT4,        LAYOUT_OWN,       NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
    {D3DFMT_DXT5,        LAYOUT_OWN,       NO_FIELD,       NO_FIELD,       NO_FIELD,       NO_FIELD},
};
static_assert(std::size(FORMAT_FIELDS) == FORMAT_COUNT, "one row per format");

constexpr bool FieldRowsFollowPublicList() noexcept {
    for (size_t i = 0; i < FORMAT_COUNT; ++i) {
        if (FORMAT_FIELDS[i].format != FORMATS[i].format) return false;
    }
    return true;
}
static_assert(FieldRowsFollowPublicList(), "the field table and the public format list name the same rows in order");

// The fields of a row as an array: red, green, blue, alpha.
constexpr std::array<uint32_t, 4> FieldsOf(const FormatFields& row) noexcept {
    return {row.red, row.green, row.blue, row.alpha};
}

// A format with any signed field is a bump map: its channels are signed throughout.
constexpr bool HasSignedField(const FormatFields& row) noexcept {
    for (uint32_t f : FieldsOf(row)) {
        if (FieldSigned(f)) return true;
    }
    return false;
}

// Bytes of one pixel word (the storage unit of a one-pixel format).
constexpr unsigned PixelBytes(size_t index) noexcept { return FORMATS[index].bytesPerBlock; }

// Every field of a row lies inside its pixel word and no two overlap.
constexpr bool FieldsFitTheirWord(size_t index) noexcept {
    const FormatFields& row = FORMAT_FIELDS[index];
    if (row.kind == LAYOUT_OWN) return true;
    const uint64_t word = (uint64_t(1) << (8 * PixelBytes(index))) - 1;
    uint64_t seen = 0;
    for (uint32_t f : FieldsOf(row)) {
        if (FieldBits(f) == 0) continue;
        const uint64_t mask = uint64_t(FieldMask(f)) << FieldShift(f);
        if ((mask & ~word) != 0 || (mask & seen) != 0) return false;
        seen |= mask;
    }
    return true;
}

constexpr bool AllFieldsFitTheirWords() noexcept {
    for (size_t i = 0; i < FORMAT_COUNT; ++i) {
        if (!FieldsFitTheirWord(i)) return false;
    }
    return true;
}
static_assert(AllFieldsFitTheirWords(), "every field inside its pixel word, none overlapping");

// The index of a format's row, or FORMAT_COUNT for a code the library does not know.
constexpr size_t FormatIndex(uint32_t format) noexcept {
    for (size_t i = 0; i < FORMAT_COUNT; ++i) {
        if (FORMATS[i].format == format) return i;
    }
    return FORMAT_COUNT;
}

}  // namespace texload
