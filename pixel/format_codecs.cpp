#include "pixel/format_codecs.h"

#include <cstddef>
#include <cstring>
#include <array>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory.h"
#include "pixel/format_fields.h"
#include "pixel/palette_search.h"
#include "pixel/pixel_fields.h"
#include "pixel/quantize.h"

namespace texload {

namespace {

inline uint8_t* RowAddress(const PixelCodec& c, unsigned y, unsigned z) noexcept {
    return c.bits + size_t(y) * c.rowPitch + size_t(z) * c.slicePitch;
}

// The offsets of row y of slice z: entry x mod 4 is the offset of pixel x.
inline const float* RowOffsets(const PixelCodec& c, unsigned y, unsigned z) noexcept {
    return c.ditherTable + (y & 3) * 8 + (z & 3);
}

#if defined(__SSE2__)
// Four pixels at a time. Every lane performs the same IEEE operations as the scalar rules
// (integer to float and a float product for unpacking; the double product, sum, clamps and
// truncation of QuantizeUnsigned for packing), so the results are identical bit for bit.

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

    static constexpr float MISSING_B = KIND == CHANNELS_SIGNED ? 0.0f : 1.0f;

    // The rules for one pixel; the row loops below are these, four pixels at a time where the
    // processor allows.
    static void UnpackWord(uint32_t w, FloatColor* out) noexcept {
        *out = FloatColor(UnpackField<R>(w, 1.0f), UnpackField<G>(w, 1.0f), UnpackField<B>(w, MISSING_B),
                          UnpackField<A>(w, 1.0f));
    }
    static uint32_t PackWord(const FloatColor& c, float o) noexcept {
        return PackField<R>(c.r, o) | PackField<G>(c.g, o) | PackField<B>(c.b, o) | PackField<A>(c.a, o);
    }
    static constexpr PixelLayout Layout(uint32_t format) {
        return PixelLayout{format, BYTES, KIND, false, {R, G, B, A}, &UnpackWord, &PackWord};
    }

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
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
        for (; x < width; ++x, p += BYTES) UnpackWord(LoadPixel<BYTES>(p), &out[x]);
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
        for (; x < width; ++x, p += BYTES) StorePixel<BYTES>(p, PackWord(in[x], offsets[x & 3]));
    }
};

// ---------------------------------------------------------------------------------------------
// Luminance: L unpacks into red, green and blue; packing stores the weighted luminance of the
// colour (pixel_fields.h).

template <unsigned BYTES, uint32_t L, uint32_t A>
class LuminanceCodec final : public PixelCodec {
public:
    explicit LuminanceCodec(const BlitDesc& desc) noexcept
        : PixelCodec(desc, BYTES * 8, CHANNELS_UNSIGNED) {}

    static void UnpackWord(uint32_t w, FloatColor* out) noexcept {
        const float l = UnpackField<L>(w, 1.0f);
        *out = FloatColor(l, l, l, UnpackField<A>(w, 1.0f));
    }
    static uint32_t PackWord(const FloatColor& c, float o) noexcept {
        return PackField<L>(Luminance(c), o) | PackField<A>(c.a, o);
    }
    static constexpr PixelLayout Layout(uint32_t format) {
        return PixelLayout{format, BYTES, CHANNELS_UNSIGNED, true, {L, L, L, A}, &UnpackWord, &PackWord};
    }

    void UnpackRow(unsigned y, unsigned z, FloatColor* out) override {
        const uint8_t* p = RowAddress(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x, p += BYTES) UnpackWord(LoadPixel<BYTES>(p), &out[x]);
        if (colorKeyEnabled) ApplyColorKey(out);
    }

    void PackRow(unsigned y, unsigned z, const FloatColor* in) override {
        uint8_t* p = RowAddress(*this, y, z);
        const float* offsets = RowOffsets(*this, y, z);
        const uint32_t width = boxWidth;
        for (uint32_t x = 0; x < width; ++x, p += BYTES) StorePixel<BYTES>(p, PackWord(in[x], offsets[x & 3]));
    }
};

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
        search_.NearestRow(in, p, width);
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

// One row per format: its codec, and for the codecs whose pixels are plain fields their layout
// (format 0 in the layout marks the palette codecs, which have none).
struct CodecRow {
    uint32_t format;
    PixelCodec* (*create)(const BlitDesc&) noexcept;
    PixelLayout layout;
};

template <class Codec>
PixelCodec* Make(const BlitDesc& desc) noexcept {
    return New<Codec>(desc);
}

template <class Codec>
constexpr CodecRow Row(uint32_t format) {
    return CodecRow{format, &Make<Codec>, Codec::Layout(format)};
}

template <class Codec>
constexpr CodecRow RowWithoutLayout(uint32_t format) {
    return CodecRow{format, &Make<Codec>, PixelLayout{}};
}

// The codec of row I of the format field table, its template arguments read from the row; the
// formats whose codecs address memory themselves (YUV, DXT) have none here.
template <size_t I>
constexpr CodecRow RowAt() {
    constexpr FormatFields f = FORMAT_FIELDS[I];
    constexpr unsigned bytes = PixelBytes(I);
    if constexpr (f.kind == LAYOUT_FIELDS) {
        constexpr int kind = HasSignedField(f) ? CHANNELS_SIGNED : CHANNELS_UNSIGNED;
        return Row<PackedCodec<bytes, kind, f.red, f.green, f.blue, f.alpha>>(f.format);
    } else if constexpr (f.kind == LAYOUT_LUMINANCE) {
        return Row<LuminanceCodec<bytes, f.red, f.alpha>>(f.format);
    } else if constexpr (f.format == D3DFMT_P8) {
        return RowWithoutLayout<P8Codec>(f.format);
    } else if constexpr (f.format == D3DFMT_A8P8) {
        return RowWithoutLayout<A8P8Codec>(f.format);
    } else {
        static_assert(f.kind == LAYOUT_OWN, "a palette format without a codec");
        return CodecRow{f.format, nullptr, PixelLayout{}};
    }
}

template <size_t... I>
constexpr std::array<CodecRow, sizeof...(I)> MakeCodecRows(std::index_sequence<I...>) {
    return {RowAt<I>()...};
}

// Indexed like the format field table.
constexpr std::array<CodecRow, FORMAT_COUNT> CODECS = MakeCodecRows(std::make_index_sequence<FORMAT_COUNT>());

constexpr size_t CountCodecs() {
    size_t n = 0;
    for (const FormatFields& f : FORMAT_FIELDS) n += f.kind != LAYOUT_OWN;
    return n;
}
static_assert(CountCodecs() == 22, "one codec per uncompressed, non-YUV format");

}  // namespace

PixelCodec* CreateFormatCodec(const BlitDesc& desc) noexcept {
    for (const CodecRow& row : CODECS) {
        if (row.format == desc.format) return row.create ? row.create(desc) : nullptr;
    }
    return nullptr;
}

const PixelLayout* FindPixelLayout(uint32_t format) noexcept {
    for (const CodecRow& row : CODECS) {
        if (row.format == format) return row.layout.format ? &row.layout : nullptr;
    }
    return nullptr;
}

}  // namespace texload
