#include "pixel/format_codecs.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory.h"
#include "pixel/palette_search.h"
#include "pixel/quantize.h"

namespace texload {

namespace {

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

inline uint8_t* RowAddress(const PixelCodec& c, unsigned y, unsigned z) noexcept {
    return c.bits + size_t(y) * c.rowPitch + size_t(z) * c.slicePitch;
}

// The offsets of row y of slice z: entry x mod 4 is the offset of pixel x.
inline const float* RowOffsets(const PixelCodec& c, unsigned y, unsigned z) noexcept {
    return c.ditherTable + (y & 3) * 8 + (z & 3);
}

// ---------------------------------------------------------------------------------------------
// Fields of a packed pixel word, encoded as one integer so that a layout can be a template
// argument: width in bits (0: the format lacks the channel), position of the lowest bit, and
// whether the field holds a two's-complement value.

constexpr uint32_t UField(unsigned bits, unsigned shift) { return bits | (shift << 8); }
constexpr uint32_t SField(unsigned bits, unsigned shift) { return bits | (shift << 8) | 0x10000; }
constexpr uint32_t NO_FIELD = 0;

constexpr unsigned FieldBits(uint32_t f) { return f & 0xFF; }
constexpr unsigned FieldShift(uint32_t f) { return (f >> 8) & 0xFF; }
constexpr bool FieldSigned(uint32_t f) { return (f >> 16) != 0; }
constexpr uint32_t FieldMask(uint32_t f) { return (uint32_t(1) << FieldBits(f)) - 1; }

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

#if defined(__SSE2__)
// Four pixels at a time. Every lane performs the same IEEE operations as the scalar code above
// (integer to float and a float product for unpacking; the double product, sum, clamps and
// truncation of QuantizeUnsigned for packing), so the results are identical bit for bit.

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

template <uint32_t F>
inline __m128 UnpackField4(__m128i w, float missing) noexcept {
    if constexpr (FieldBits(F) == 0) {
        return _mm_set1_ps(missing);
    } else {
        __m128i raw = _mm_and_si128(_mm_srli_epi32(w, FieldShift(F)), _mm_set1_epi32(int(FieldMask(F))));
        if constexpr (FieldSigned(F)) {
            const __m128i sign = _mm_set1_epi32(int(uint32_t(1) << (FieldBits(F) - 1)));
            raw = _mm_sub_epi32(_mm_xor_si128(raw, sign), sign);
        }
        return _mm_mul_ps(_mm_cvtepi32_ps(raw), _mm_set1_ps(1.0f / FieldScale(F)));
    }
}

// Unsigned fields only; oLow and oHigh hold the offsets of pixels 0, 1 and 2, 3 as doubles.
template <uint32_t F>
inline __m128i PackField4(__m128 v, __m128d oLow, __m128d oHigh) noexcept {
    if constexpr (FieldBits(F) == 0) {
        return _mm_setzero_si128();
    } else {
        static_assert(!FieldSigned(F));
        const __m128d scale = _mm_set1_pd(double(FieldScale(F)));
        const __m128d zero = _mm_setzero_pd();
        __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), scale), oLow);
        __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale), oHigh);
        // max(x, 0) takes 0 for NaN like the scalar clamp; then min(x, s).
        low = _mm_min_pd(_mm_max_pd(low, zero), scale);
        high = _mm_min_pd(_mm_max_pd(high, zero), scale);
        __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
        return _mm_slli_epi32(q, FieldShift(F));
    }
}
#endif

// One codec for every format whose channels are plain fields of one pixel word: the colour,
// alpha and bump-map formats. Channels a format lacks unpack as 1, except blue of a signed
// format, which unpacks as 0 (the luminance of L6V5U5 and X8L8V8U8 travels in alpha).
template <unsigned BYTES, int KIND, uint32_t R, uint32_t G, uint32_t B, uint32_t A>
class PackedCodec final : public PixelCodec {
public:
    explicit PackedCodec(const BlitDesc& desc) noexcept : PixelCodec(desc, BYTES * 8, KIND) {}

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
        constexpr float MISSING_B = KIND == CHANNELS_SIGNED ? 0.0f : 1.0f;
        const uint8_t* p = RowAddress(*this, y, z);
        const uint32_t width = boxWidth;
        uint32_t x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4, p += 4 * BYTES) {
            __m128i w = LoadPixels4<BYTES>(p);
            __m128 r = UnpackField4<R>(w, 1.0f), g = UnpackField4<G>(w, 1.0f);
            __m128 b = UnpackField4<B>(w, MISSING_B), a = UnpackField4<A>(w, 1.0f);
            _MM_TRANSPOSE4_PS(r, g, b, a);  // now one pixel per register
            float* o = &out[x].r;
            _mm_storeu_ps(o, r);
            _mm_storeu_ps(o + 4, g);
            _mm_storeu_ps(o + 8, b);
            _mm_storeu_ps(o + 12, a);
        }
#endif
        for (; x < width; ++x, p += BYTES) {
            uint32_t w = LoadPixel<BYTES>(p);
            out[x] = FloatColor(UnpackField<R>(w, 1.0f), UnpackField<G>(w, 1.0f),
                                UnpackField<B>(w, MISSING_B), UnpackField<A>(w, 1.0f));
        }
        if constexpr (KIND != CHANNELS_SIGNED) {
            if (colorKeyEnabled) ApplyColorKey(out);
        }
    }

    void PackRow(unsigned y, unsigned z, const FloatColor* in) override {
        uint8_t* p = RowAddress(*this, y, z);
        const float* offsets = RowOffsets(*this, y, z);
        const uint32_t width = boxWidth;
        uint32_t x = 0;
#if defined(__SSE2__)
        if constexpr (KIND == CHANNELS_UNSIGNED) {
            // Groups start at multiples of 4, so their offsets are entries 0 to 3.
            const __m128 o = _mm_loadu_ps(offsets);
            const __m128d oLow = _mm_cvtps_pd(o), oHigh = _mm_cvtps_pd(_mm_movehl_ps(o, o));
            for (; x + 4 <= width; x += 4, p += 4 * BYTES) {
                const float* c = &in[x].r;
                __m128 r = _mm_loadu_ps(c), g = _mm_loadu_ps(c + 4);
                __m128 b = _mm_loadu_ps(c + 8), a = _mm_loadu_ps(c + 12);
                _MM_TRANSPOSE4_PS(r, g, b, a);  // now one channel per register
                __m128i w = _mm_or_si128(_mm_or_si128(PackField4<R>(r, oLow, oHigh), PackField4<G>(g, oLow, oHigh)),
                                         _mm_or_si128(PackField4<B>(b, oLow, oHigh), PackField4<A>(a, oLow, oHigh)));
                StorePixels4<BYTES>(p, w);
            }
        }
#endif
        for (; x < width; ++x, p += BYTES) {
            const float o = offsets[x & 3];
            const FloatColor c = in[x];
            StorePixel<BYTES>(p, PackField<R>(c.r, o) | PackField<G>(c.g, o) |
                                     PackField<B>(c.b, o) | PackField<A>(c.a, o));
        }
    }
};

constexpr int U = CHANNELS_UNSIGNED;
constexpr int S = CHANNELS_SIGNED;

//                                 bytes kind red             green           blue            alpha
using R8G8B8Codec    = PackedCodec<3, U, UField(8, 16),  UField(8, 8),   UField(8, 0),   NO_FIELD>;
using A8R8G8B8Codec  = PackedCodec<4, U, UField(8, 16),  UField(8, 8),   UField(8, 0),   UField(8, 24)>;
using X8R8G8B8Codec  = PackedCodec<4, U, UField(8, 16),  UField(8, 8),   UField(8, 0),   NO_FIELD>;
using R5G6B5Codec    = PackedCodec<2, U, UField(5, 11),  UField(6, 5),   UField(5, 0),   NO_FIELD>;
using X1R5G5B5Codec  = PackedCodec<2, U, UField(5, 10),  UField(5, 5),   UField(5, 0),   NO_FIELD>;
using A1R5G5B5Codec  = PackedCodec<2, U, UField(5, 10),  UField(5, 5),   UField(5, 0),   UField(1, 15)>;
using A4R4G4B4Codec  = PackedCodec<2, U, UField(4, 8),   UField(4, 4),   UField(4, 0),   UField(4, 12)>;
using R3G3B2Codec    = PackedCodec<1, U, UField(3, 5),   UField(3, 2),   UField(2, 0),   NO_FIELD>;
using A8Codec        = PackedCodec<1, U, NO_FIELD,       NO_FIELD,       NO_FIELD,       UField(8, 0)>;
using A8R3G3B2Codec  = PackedCodec<2, U, UField(3, 5),   UField(3, 2),   UField(2, 0),   UField(8, 8)>;
using X4R4G4B4Codec  = PackedCodec<2, U, UField(4, 8),   UField(4, 4),   UField(4, 0),   NO_FIELD>;
// Bump maps: U in red, V in green, W in blue, Q or the luminance in alpha.
using V8U8Codec      = PackedCodec<2, S, SField(8, 0),   SField(8, 8),   NO_FIELD,       NO_FIELD>;
using L6V5U5Codec    = PackedCodec<2, S, SField(5, 0),   SField(5, 5),   NO_FIELD,       UField(6, 10)>;
using X8L8V8U8Codec  = PackedCodec<4, S, SField(8, 0),   SField(8, 8),   NO_FIELD,       UField(8, 16)>;
using Q8W8V8U8Codec  = PackedCodec<4, S, SField(8, 0),   SField(8, 8),   SField(8, 16),  SField(8, 24)>;
using V16U16Codec    = PackedCodec<4, S, SField(16, 0),  SField(16, 16), NO_FIELD,       NO_FIELD>;
using W11V11U10Codec = PackedCodec<4, S, SField(10, 0),  SField(11, 10), SField(11, 21), NO_FIELD>;

// ---------------------------------------------------------------------------------------------
// Luminance: L unpacks into red, green and blue; packing stores the weighted luminance of the
// colour. Packers compute it with the same truncating arithmetic as the quantisation.

template <unsigned BYTES, unsigned L_BITS, unsigned A_BITS>
class LuminanceCodec final : public PixelCodec {
public:
    explicit LuminanceCodec(const BlitDesc& desc) noexcept
        : PixelCodec(desc, BYTES * 8, CHANNELS_UNSIGNED) {}

    static constexpr uint32_t L = UField(L_BITS, 0);
    static constexpr uint32_t A = A_BITS ? UField(A_BITS, L_BITS) : NO_FIELD;

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
        const uint8_t* p = RowAddress(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x, p += BYTES) {
            uint32_t w = LoadPixel<BYTES>(p);
            float l = UnpackField<L>(w, 1.0f);
            out[x] = FloatColor(l, l, l, UnpackField<A>(w, 1.0f));
        }
        if (colorKeyEnabled) ApplyColorKey(out);
    }

    void PackRow(unsigned y, unsigned z, const FloatColor* in) override {
        uint8_t* p = RowAddress(*this, y, z);
        const float* offsets = RowOffsets(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x, p += BYTES) {
            const float o = offsets[x & 3];
            const FloatColor c = in[x];
            StorePixel<BYTES>(p, PackField<L>(Luminance(c), o) | PackField<A>(c.a, o));
        }
    }

private:
    // 0.2125 r + 0.7154 g + 0.0721 b, evaluated left to right. The weights sum to just under 1
    // in single precision, which the rounding offset absorbs: grey levels pack back to
    // themselves.
    static float Luminance(const FloatColor& c) noexcept {
        return AddTz(AddTz(MulTz(0.2125f, c.r), MulTz(0.7154f, c.g)), MulTz(0.0721f, c.b));
    }
};

using L8Codec = LuminanceCodec<1, 8, 0>;
using A8L8Codec = LuminanceCodec<2, 8, 8>;
using A4L4Codec = LuminanceCodec<1, 4, 4>;

// ---------------------------------------------------------------------------------------------
// Palettes: P8 holds an index, A8P8 an index and its own alpha. The packers search the whole
// palette for the nearest colour (256 distances per pixel); ties go to the lowest index.

class P8Codec final : public PixelCodec {
public:
    explicit P8Codec(const BlitDesc& desc) noexcept : PixelCodec(desc, 8, CHANNELS_PALETTE) {
        search_.Load(paletteColors);
    }

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
        const uint8_t* p = RowAddress(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x) out[x] = paletteColors[p[x]];
        if (colorKeyEnabled) ApplyColorKey(out);
    }

    // No offset takes part, so neither rounding nor dithering applies.
    void PackRow(unsigned y, unsigned z, const FloatColor* in) override {
        uint8_t* p = RowAddress(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x) p[x] = search_.Nearest(in[x]);
    }

private:
    PaletteSearch search_;
};

class A8P8Codec final : public PixelCodec {
public:
    explicit A8P8Codec(const BlitDesc& desc) noexcept : PixelCodec(desc, 16, CHANNELS_PALETTE) {
        search_.Load(paletteColors);
    }

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
        const uint8_t* p = RowAddress(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x, p += 2) {
            FloatColor c = paletteColors[p[0]];
            c.a = float(p[1]) * (1.0f / 255.0f);  // the pixel's own alpha, not the entry's
            out[x] = c;
        }
        if (colorKeyEnabled) ApplyColorKey(out);
    }

    // The offset reaches the alpha byte only; the index is the nearest colour.
    void PackRow(unsigned y, unsigned z, const FloatColor* in) override {
        uint8_t* p = RowAddress(*this, y, z);
        const float* offsets = RowOffsets(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x, p += 2) {
            p[0] = search_.NearestColorTruncating(in[x]);
            p[1] = uint8_t(QuantizeUnsigned(in[x].a, 255.0f, offsets[x & 3]));
        }
    }

private:
    PaletteSearch search_;
};

// ---------------------------------------------------------------------------------------------

struct CodecRow {
    uint32_t format;
    PixelCodec* (*create)(const BlitDesc&) noexcept;
};

template <class Codec>
PixelCodec* Make(const BlitDesc& desc) noexcept {
    return New<Codec>(desc);
}

constexpr CodecRow CODECS[] = {
    {D3DFMT_R8G8B8, &Make<R8G8B8Codec>},       {D3DFMT_A8R8G8B8, &Make<A8R8G8B8Codec>},
    {D3DFMT_X8R8G8B8, &Make<X8R8G8B8Codec>},   {D3DFMT_R5G6B5, &Make<R5G6B5Codec>},
    {D3DFMT_X1R5G5B5, &Make<X1R5G5B5Codec>},   {D3DFMT_A1R5G5B5, &Make<A1R5G5B5Codec>},
    {D3DFMT_A4R4G4B4, &Make<A4R4G4B4Codec>},   {D3DFMT_R3G3B2, &Make<R3G3B2Codec>},
    {D3DFMT_A8, &Make<A8Codec>},               {D3DFMT_A8R3G3B2, &Make<A8R3G3B2Codec>},
    {D3DFMT_X4R4G4B4, &Make<X4R4G4B4Codec>},   {D3DFMT_A8P8, &Make<A8P8Codec>},
    {D3DFMT_P8, &Make<P8Codec>},               {D3DFMT_L8, &Make<L8Codec>},
    {D3DFMT_A8L8, &Make<A8L8Codec>},           {D3DFMT_A4L4, &Make<A4L4Codec>},
    {D3DFMT_V8U8, &Make<V8U8Codec>},           {D3DFMT_L6V5U5, &Make<L6V5U5Codec>},
    {D3DFMT_X8L8V8U8, &Make<X8L8V8U8Codec>},   {D3DFMT_Q8W8V8U8, &Make<Q8W8V8U8Codec>},
    {D3DFMT_V16U16, &Make<V16U16Codec>},       {D3DFMT_W11V11U10, &Make<W11V11U10Codec>},
};
static_assert(std::size(CODECS) == 22, "one codec per uncompressed, non-YUV format");

}  // namespace

PixelCodec* CreateFormatCodec(const BlitDesc& desc) noexcept {
    for (const CodecRow& row : CODECS) {
        if (row.format == desc.format) return row.create(desc);
    }
    return nullptr;
}

}  // namespace texload
