// Exact two-to-one reduction of packed pixels with integer arithmetic: every field of a
// destination pixel is (p + q + r + s + 2) >> 2 of the four source pixels above it, the mean
// with halves rounded up. Used by BoxFilter2D when no dither, no colour key and no
// format change is asked for; callable directly so tests can check it against the float path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <texload/windows.h>
#include "pixel/format_fields.h"

namespace texload {

// A packed layout as two groups of fields. Within a group every field has at least two clear
// bits above it (or lies at the top of the pixel), so the four-pixel sum of one field, which
// needs two bits more than the field, never carries into the next field of the group; the
// sums are formed in 64 bits so a field at the top of a 32-bit pixel has room as well. Bits in
// neither group are written as zero.
struct BoxReducerLayout {
    uint32_t format;
    uint32_t bytesPerPixel;
    uint64_t groupA;
    uint64_t groupB;
};

// True when the two bits above every field of the mask are clear, so that a field's sum of
// four (two bits wider than the field) stays clear of the next field. Fields are maximal runs
// of set bits; a pixel is at most 32 bits, so the top two bits of the word are never needed.
constexpr bool FieldsHaveHeadroom(uint64_t mask) noexcept {
    for (int bit = 0; bit + 2 < 64; ++bit) {
        bool top = ((mask >> bit) & 1) && !((mask >> (bit + 1)) & 1);
        if (top && ((mask >> (bit + 2)) & 1)) return false;
    }
    return (mask >> 62) == 0;
}

// The constant that rounds each field of the mask half up before the shift: 2 at the lowest
// bit of every field.
constexpr uint64_t RoundingBias(uint64_t mask) noexcept {
    uint64_t bias = 0;
    for (int bit = 0; bit < 64; ++bit) {
        bool set = (mask >> bit) & 1;
        bool below = bit > 0 && ((mask >> (bit - 1)) & 1);
        if (set && !below) bias += uint64_t(2) << bit;
    }
    return bias;
}

// The two groups of a format's fields: its fields in order of position, taken alternately, so
// that between two fields of one group lies a field of the other (R B | A G for A8R8G8B8).
// A luminance format's L counts once.
constexpr BoxReducerLayout ReducerLayoutOf(size_t index) noexcept {
    const FormatFields& row = FORMAT_FIELDS[index];
    uint32_t fields[4] = {row.red, row.green, row.blue, row.alpha};
    if (row.kind == LAYOUT_LUMINANCE) fields[1] = fields[2] = NO_FIELD;
    // Insertion sort by shift; absent fields sort last.
    auto key = [](uint32_t f) { return FieldBits(f) ? FieldShift(f) : 0x100u; };
    for (int i = 1; i < 4; ++i) {
        for (int j = i; j > 0 && key(fields[j]) < key(fields[j - 1]); --j) {
            const uint32_t t = fields[j];
            fields[j] = fields[j - 1];
            fields[j - 1] = t;
        }
    }
    BoxReducerLayout layout{row.format, PixelBytes(index), 0, 0};
    int n = 0;
    for (uint32_t f : fields) {
        if (FieldBits(f) == 0) continue;
        const uint64_t mask = uint64_t(FieldMask(f)) << FieldShift(f);
        (n++ % 2 == 0 ? layout.groupA : layout.groupB) |= mask;
    }
    return layout;
}

// Formats with a reducer: unsigned fields (packed or luminance) in a word of 1, 2 or 4 bytes
// whose groups leave every sum its headroom.
constexpr bool HasBoxReducer(size_t index) noexcept {
    const FormatFields& row = FORMAT_FIELDS[index];
    if ((row.kind != LAYOUT_FIELDS && row.kind != LAYOUT_LUMINANCE) || HasSignedField(row)) return false;
    const unsigned bytes = PixelBytes(index);
    if (bytes != 1 && bytes != 2 && bytes != 4) return false;
    const BoxReducerLayout layout = ReducerLayoutOf(index);
    return FieldsHaveHeadroom(layout.groupA) && FieldsHaveHeadroom(layout.groupB);
}

constexpr size_t CountBoxReducers() noexcept {
    size_t n = 0;
    for (size_t i = 0; i < FORMAT_COUNT; ++i) n += HasBoxReducer(i);
    return n;
}

// The layouts of the formats with a reducer, in the order of the format table.
constexpr std::array<BoxReducerLayout, CountBoxReducers()> BoxReducerLayouts() noexcept {
    std::array<BoxReducerLayout, CountBoxReducers()> layouts{};
    size_t n = 0;
    for (size_t i = 0; i < FORMAT_COUNT; ++i) {
        if (HasBoxReducer(i)) layouts[n++] = ReducerLayoutOf(i);
    }
    return layouts;
}

// The mean of four pixels of one layout, field by field.
template <uint64_t GroupA, uint64_t GroupB>
constexpr uint64_t AverageFour(uint64_t p, uint64_t q, uint64_t r, uint64_t s) noexcept {
    static_assert(FieldsHaveHeadroom(GroupA) && FieldsHaveHeadroom(GroupB));
    static_assert((GroupA & GroupB) == 0);
    uint64_t a = (p & GroupA) + (q & GroupA) + (r & GroupA) + (s & GroupA) + RoundingBias(GroupA);
    uint64_t b = (p & GroupB) + (q & GroupB) + (r & GroupB) + (s & GroupB) + RoundingBias(GroupB);
    return ((a >> 2) & GroupA) | ((b >> 2) & GroupB);
}

// One destination row from two source rows (upper, lower) of the same layout: destWidth pixels,
// reading source columns 0 to 2 x destWidth - 1. Rows may start at any address.
using BoxReduceRowFn = void (*)(const uint8_t* upper, const uint8_t* lower, uint8_t* dest,
                                uint32_t destWidth) noexcept;

// The reducer of a format, or null for a format without one (R8G8B8, P8, A8P8, the YUV, DXT
// and signed formats): those take the float path.
BoxReduceRowFn FindBoxReducer(uint32_t format) noexcept;

// Reduces the source rectangle at sourceBits (rows sourcePitch apart) into destWidth x
// destHeight pixels at destBits (rows destPitch apart). The source must hold at least
// 2 x destWidth columns and 2 x destHeight rows. E_NOTIMPL when the format has no reducer,
// else S_OK; nothing else can fail.
HRESULT BoxReduce(uint32_t format, const uint8_t* sourceBits, uint32_t sourcePitch, uint8_t* destBits,
                  uint32_t destPitch, uint32_t destWidth, uint32_t destHeight) noexcept;

// One level of a chain for BoxReduceChain: its pixels, rows pitch bytes apart, and its size.
struct BoxChainLevel {
    uint8_t* bits;
    uint32_t pitch;
    uint32_t width;
    uint32_t height;
};

// The levels after levels[0] made in turn, each the exact two-to-one reduction of the level
// before it, bit for bit what BoxReduce of each level into the next gives. The levels are made
// together: each time two rows of a level exist, the row of the next level below them is made
// at once, while they are still in cache, so every level but the first is read from cache.
// Each level must be its predecessor's width and height halved (remainder dropped), and every
// level but the last at least 2 x 2; the levels must not overlap. E_NOTIMPL when the format has
// no reducer, D3DERR_INVALIDCALL when the sizes do not chain (nothing written then), else S_OK.
HRESULT BoxReduceChain(uint32_t format, const BoxChainLevel* levels, size_t count) noexcept;

class PixelCodec;

// The float path of BoxFilter2D on its own, for codecs that already pass its size rule (one
// slice each, every extent halved or 1 and 1): unpack two rows, average in single precision,
// pack. S_OK or E_OUTOFMEMORY.
HRESULT BoxFilter2DFloat(PixelCodec& source, PixelCodec& dest) noexcept;

}  // namespace texload
