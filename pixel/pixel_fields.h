// Fields of packed pixel words and the per-pixel rules built on them: the one definition of how
// a stored field becomes a FloatColor channel and back, shared by the per-format codecs and by
// the conversions that work on pixel words directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixel/format_fields.h"
#include "pixel/pixel_codec.h"
#include "pixel/quantize.h"

namespace texload {

// ---------------------------------------------------------------------------------------------
// Pixel words. Rows may start at any byte address (decoders leave pixels where they lie in the
// file), so words are assembled from bytes; the compiler turns these into single unaligned
// loads and stores. Pixels are little-endian whatever the host.

template <unsigned BYTES>
inline uint32_t LoadPixel(const uint8_t* p) noexcept {
    if constexpr (BYTES == 1) {
        return p[0];
    } else if constexpr (BYTES == 2) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    } else if constexpr (BYTES == 3) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    } else {
        static_assert(BYTES == 4);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    }
}

template <unsigned BYTES>
inline void StorePixel(uint8_t* p, uint32_t w) noexcept {
    p[0] = uint8_t(w);
    if constexpr (BYTES >= 2) p[1] = uint8_t(w >> 8);
    if constexpr (BYTES >= 3) p[2] = uint8_t(w >> 16);
    if constexpr (BYTES >= 4) p[3] = uint8_t(w >> 24);
}

#if defined(__SSE2__)
// Four pixel words in the 32-bit lanes of a register, and back.
template <unsigned BYTES>
inline __m128i LoadPixels4(const uint8_t* p) noexcept {
    if constexpr (BYTES == 4) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (BYTES == 2) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    } else if constexpr (BYTES == 1) {
        uint32_t four;
        std::memcpy(&four, p, 4);
        const __m128i zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero), zero);
    } else {
        return _mm_setr_epi32(int(LoadPixel<3>(p)), int(LoadPixel<3>(p + 3)), int(LoadPixel<3>(p + 6)),
                              int(LoadPixel<3>(p + 9)));
    }
}

template <unsigned BYTES>
inline void StorePixels4(uint8_t* p, __m128i w) noexcept {
    if constexpr (BYTES == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
    } else if constexpr (BYTES == 2) {
        // Sign-extend the low halves so that the saturating pack keeps their bits.
        __m128i halves = _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(halves, halves));
    } else if constexpr (BYTES == 1) {
        __m128i halves = _mm_packs_epi32(w, w);  // every value is below 256
        uint32_t four = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
        std::memcpy(p, &four, 4);
    } else {
        alignas(16) uint32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), w);
        for (int i = 0; i < 4; ++i) StorePixel<3>(p + 3 * i, words[i]);
    }
}

#endif

// ---------------------------------------------------------------------------------------------
// Fields as FloatColor channels. The field codes (UField, SField, FieldBits ...) are those of
// the format field table (format_fields.h).

// s of the quantisation rule: 2^n - 1 unsigned, 2^(n-1) signed.
constexpr float FieldScale(uint32_t f) {
    return FieldSigned(f) ? float(uint32_t(1) << (FieldBits(f) - 1)) : float(FieldMask(f));
}

// The value of field F of w: unsigned levels times 1/(2^n - 1), signed ones times 2^-(n-1).
// A channel the format lacks reads as missing.
template <uint32_t F>
inline float UnpackField(uint32_t w, float missing) noexcept {
    if constexpr (FieldBits(F) == 0) {
        return missing;
    } else {
        constexpr float RECIPROCAL = 1.0f / FieldScale(F);
        uint32_t raw = (w >> FieldShift(F)) & FieldMask(F);
        if constexpr (FieldSigned(F)) {
            constexpr uint32_t SIGN = uint32_t(1) << (FieldBits(F) - 1);
            return float(int32_t(raw ^ SIGN) - int32_t(SIGN)) * RECIPROCAL;
        } else {
            return float(raw) * RECIPROCAL;
        }
    }
}

// Field F of a pixel word holding v; 0 for a channel the format lacks (the X bits).
template <uint32_t F>
inline uint32_t PackField(float v, float offset) noexcept {
    if constexpr (FieldBits(F) == 0) {
        return 0;
    } else if constexpr (FieldSigned(F)) {
        return (uint32_t(QuantizeSigned(v, FieldScale(F), offset)) & FieldMask(F)) << FieldShift(F);
    } else {
        return QuantizeUnsigned(v, FieldScale(F), offset) << FieldShift(F);
    }
}

// ---------------------------------------------------------------------------------------------
// Luminance for packing: 0.2125 r + 0.7154 g + 0.0721 b, evaluated left to right with every
// product and sum truncated as the packers' arithmetic is. The weights sum to just under 1 in
// single precision, which the rounding offset absorbs: grey levels pack back to themselves.

constexpr float LUMINANCE_WEIGHTS[3] = {0.2125f, 0.7154f, 0.0721f};  // red, green, blue

inline float Luminance(const FloatColor& c) noexcept {
    return AddTz(AddTz(MulTz(LUMINANCE_WEIGHTS[0], c.r), MulTz(LUMINANCE_WEIGHTS[1], c.g)),
                 MulTz(LUMINANCE_WEIGHTS[2], c.b));
}

// ---------------------------------------------------------------------------------------------
// How a per-format codec lays out its pixels, for conversions that work on pixel words without
// the rows of FloatColor. unpackWord and packWord are the codec's own per-pixel rules, the very
// code its row loops run, so that tables built from them give the rows' results.

struct PixelLayout {
    uint32_t format;
    uint32_t bytesPerPixel;
    int channelKind;  // CHANNELS_UNSIGNED or CHANNELS_SIGNED
    // The codec packs one luminance field from r, g and b (fields[0] names it; fields[1] and
    // fields[2] repeat it, since unpacking copies it into all three).
    bool luminance;
    uint32_t fields[4];  // r, g, b, a as field codes; NO_FIELD where the format lacks one
    void (*unpackWord)(uint32_t word, FloatColor* out) noexcept;
    uint32_t (*packWord)(const FloatColor& c, float offset) noexcept;
};

// The layout of the codec CreatePixelCodec makes for format, or null for the palette, YUV and
// DXT formats (and any code without a codec).
const PixelLayout* FindPixelLayout(uint32_t format) noexcept;

}  // namespace texload
