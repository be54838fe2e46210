#include "pixel/word_conversion.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TEXLOAD_HAVE_AVX2_PATH 1  // compiled for AVX2 as well, taken after a run-time check
#define TEXLOAD_AVX2 __attribute__((target("avx2")))
#define TEXLOAD_AVX2_FMA __attribute__((target("avx2,fma")))
#endif
#endif

#include "pixel/pixel_fields.h"

namespace texload {
namespace {

constexpr uint32_t OFFSET_ENTRIES = 32;

float Channel(const FloatColor& c, uint32_t channel) noexcept {
    return channel == 0 ? c.r : channel == 1 ? c.g : channel == 2 ? c.b : c.a;
}

// One channel as the source gives it: the field's position and mask, and the factor its
// unpacking multiplies by, read off the codec's own rule (a word holding 1 in the field unpacks
// to exactly that factor); for a channel the format lacks, the constant it reads as.
struct SourceChannel {
    bool present;
    uint32_t shift;
    uint32_t mask;
    float factor;
    float constant;
};

SourceChannel DescribeSource(const PixelLayout& layout, uint32_t c) noexcept {
    const uint32_t field = layout.fields[c];
    SourceChannel out{FieldBits(field) != 0, FieldShift(field), FieldMask(field), 0.0f, 0.0f};
    FloatColor color;
    if (out.present) {
        layout.unpackWord(uint32_t(1) << out.shift, &color);
        out.factor = Channel(color, c);
    } else {
        out.mask = 0;
        layout.unpackWord(0, &color);
        out.constant = Channel(color, c);
    }
    return out;
}

// A destination field fed by a channel the source has.
struct DestField {
    SourceChannel from;
    uint32_t shift;
    double scale;
    // raw x direct + o, truncated, in single precision: the field straight from the raw source
    // field, where checking every raw value and offset has shown it to equal the rule.
    float direct;
};

struct Plan {
    const PixelLayout* source;
    const PixelLayout* dest;
    DestField fields[4];
    uint32_t fieldCount = 0;
    // The fields fed by channels the source lacks are constant for each offset: their bits
    // for entry i of the offset table.
    uint32_t constantBits[OFFSET_ENTRIES];
    bool direct = false;  // every field may use its direct form
    bool avx2 = false;    // the eight-lane loop may run
    bool vector = false;  // the four-lane loop may run
    bool luminance = false;
    SourceChannel luminanceFrom[3];  // red, green, blue
    uint32_t luminanceShift = 0;
    double luminanceScale = 0.0;
    // The vector loops estimate s x Y as the single-precision sum of raw x weight (or the
    // constant term of a channel the source lacks) and take the level from it when the estimate
    // is at least band away from a level's edge (see Estimate4).
    float luminanceWeight[3] = {};
    float luminanceBand = 0.0f;
    // Luminance is the only field, from three 8-bit fields of a 32-bit word into a byte.
    bool luminance32 = false;
};

bool DirectFormIsExact(const DestField& f, const float* offsets) noexcept {
    const float scale = float(f.scale);
    for (uint32_t i = 0; i < OFFSET_ENTRIES; ++i) {
        const float o = offsets[i];
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j) seen = std::memcmp(&offsets[j], &o, sizeof o) == 0;
        if (seen) continue;
        for (uint32_t raw = 0; raw <= f.from.mask; ++raw) {
            const float product = float(raw) * f.direct;  // two steps, as the vector lanes do them
            const float sum = product + o;
            if (uint32_t(sum) != QuantizeUnsigned(float(raw) * f.from.factor, scale, o)) return false;
        }
    }
    return true;
}

bool MakePlan(const PixelCodec& source, const PixelCodec& dest, const WordConversionPaths& paths,
              Plan* plan) noexcept {
    if (!source.directAccess || !dest.directAccess || source.colorKeyEnabled) return false;
    if (source.boxWidth != dest.boxWidth || source.boxHeight != dest.boxHeight ||
        source.boxDepth != dest.boxDepth)
        return false;
    plan->source = FindPixelLayout(source.format);
    plan->dest = FindPixelLayout(dest.format);
    if (!plan->source || !plan->dest || plan->source->channelKind != CHANNELS_UNSIGNED ||
        plan->dest->channelKind != CHANNELS_UNSIGNED)
        return false;
    // The vector rules lean on facts about the values: every unpacked channel lies in [0, 1]
    // and is 0 or at least 1/255 (fields of up to 8 bits), and every offset in [0, 1).
    for (uint32_t c = 0; c < 4; ++c) {
        if (FieldBits(plan->source->fields[c]) > 8) return false;
    }
    const float* offsets = dest.ditherTable;
    for (uint32_t i = 0; i < OFFSET_ENTRIES; ++i) {
        if (!(offsets[i] >= 0.0f && offsets[i] < 1.0f)) return false;
    }

    const PixelLayout& to = *plan->dest;
    plan->luminance = to.luminance;
    std::memset(plan->constantBits, 0, sizeof plan->constantBits);
    for (uint32_t c = plan->luminance ? 3 : 0; c < 4; ++c) {
        const uint32_t field = to.fields[c];
        if (field == NO_FIELD) continue;
        const SourceChannel from = DescribeSource(*plan->source, c);
        if (!from.present) {
            for (uint32_t i = 0; i < OFFSET_ENTRIES; ++i)
                plan->constantBits[i] |= QuantizeUnsigned(from.constant, FieldScale(field), offsets[i]) << FieldShift(field);
            continue;
        }
        const double scale = double(FieldScale(field));
        plan->fields[plan->fieldCount++] =
            DestField{from, FieldShift(field), scale, float(scale / double(from.mask))};
    }
    // Checking costs about as much as converting a few thousand pixels.
    if (paths.maxLanes >= 4 && uint64_t(dest.boxWidth) * dest.boxHeight * dest.boxDepth >= paths.directFromPixels) {
        plan->direct = true;
        for (uint32_t i = 0; i < plan->fieldCount && plan->direct; ++i)
            plan->direct = DirectFormIsExact(plan->fields[i], offsets);
    }
#if defined(TEXLOAD_HAVE_AVX2_PATH)
    plan->avx2 = paths.maxLanes >= 8 && (plan->direct || plan->fieldCount == 0) && __builtin_cpu_supports("avx2");
#endif
    plan->vector = paths.maxLanes >= 4;
    if (plan->luminance) {
        for (uint32_t c = 0; c < 3; ++c) plan->luminanceFrom[c] = DescribeSource(*plan->source, c);
        plan->luminanceShift = FieldShift(to.fields[0]);
        plan->luminanceScale = double(FieldScale(to.fields[0]));
        for (uint32_t c = 0; c < 3; ++c) {
            const SourceChannel& from = plan->luminanceFrom[c];
            plan->luminanceWeight[c] = float(double(LUMINANCE_WEIGHTS[c]) * double(from.present ? from.factor : from.constant) *
                                             plan->luminanceScale);
        }
        plan->luminanceBand = float(plan->luminanceScale * 0x1p-19);
        plan->luminance32 = plan->avx2 && plan->fieldCount == 0 && plan->source->bytesPerPixel == 4 &&
                            plan->dest->bytesPerPixel == 1 && __builtin_cpu_supports("fma");
        for (uint32_t c = 0; c < 3; ++c) {
            const SourceChannel& from = plan->luminanceFrom[c];
            plan->luminance32 = plan->luminance32 && from.present && from.mask == 0xFF && from.shift % 8 == 0;
        }
        // Its test of the estimate holds for levels in the low bits of the byte, s <= 255 and
        // offsets of at most 1 - 2^-10 (see ConvertRowLuminance32).
        plan->luminance32 = plan->luminance32 && plan->luminanceShift == 0 && plan->luminanceScale <= 255.0;
        for (uint32_t i = 0; i < OFFSET_ENTRIES; ++i)
            plan->luminance32 = plan->luminance32 && offsets[i] <= 1.0f - 0x1p-10f;
    }
    return true;
}

struct Rows {
    const uint8_t* sourceBits;
    uint32_t sourceRowPitch, sourceSlicePitch;
    uint8_t* destBits;
    uint32_t destRowPitch, destSlicePitch;
    uint32_t width, height, depth;
    const float* ditherTable;
};

#if defined(__SSE2__)
// ---------------------------------------------------------------------------------------------
// Four pixels at a time. The lanes repeat the scalar rules operation for operation:
//   unpacking:  float(raw) x factor, in single precision, as UnpackField;
//   a field:    the integer part of double(v) x s + o, as QuantizeUnsigned (v in [0, 1] and
//               o in [0, 1) keep the sum in [0, s + 1), where its clamps change nothing); or
//               its direct form, checked against the rule for every raw value and offset;
//   luminance:  an estimate in single precision, and the per-pixel rules for the pixels
//               whose estimate is too near a level's edge (see Estimate4).

struct Channel4 {
    __m128i shift, mask;
    __m128 factor, direct;
    __m128d scale;
    __m128i fieldShift;
};

inline Channel4 Load4(const SourceChannel& c) noexcept {
    return Channel4{_mm_cvtsi32_si128(int(c.shift)), _mm_set1_epi32(int(c.mask)), _mm_set1_ps(c.factor),
                    _mm_setzero_ps(), _mm_setzero_pd(), _mm_setzero_si128()};
}

inline Channel4 Load4(const DestField& f) noexcept {
    Channel4 c = Load4(f.from);
    c.direct = _mm_set1_ps(f.direct);
    c.scale = _mm_set1_pd(f.scale);
    c.fieldShift = _mm_cvtsi32_si128(int(f.shift));
    return c;
}

inline __m128i Raw4(__m128i w, const Channel4& c) noexcept {
    return _mm_and_si128(_mm_srl_epi32(w, c.shift), c.mask);
}

inline __m128d Low(__m128 v) noexcept { return _mm_cvtps_pd(v); }
inline __m128d High(__m128 v) noexcept { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }

inline __m128i Quantize4(__m128d low, __m128d high, __m128d scale, __m128d oLow, __m128d oHigh) noexcept {
    const __m128i a = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(low, scale), oLow));
    const __m128i b = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(high, scale), oHigh));
    return _mm_unpacklo_epi64(a, b);
}

// The luminance level from an estimate. The rule's s x Y is built from truncated products and
// sums of the unpacked channels; the estimate raw x (w x factor x s), summed in single
// precision in any rounding mode, differs from it by less than s x 2^-20 (the rule's four
// truncations and the unpacking, each a relative 2^-23 at most, and the estimate's six
// operations, each at most a unit of the last place of a value below 2s). Where the levels of
// estimate + o - band and + o + band agree, band = s x 2^-19, that is the rule's level; the
// few pixels where they differ (values within band of a level's edge) go through the
// per-pixel rules again.
inline __m128 Estimate4(__m128i w, const Channel4& c, const SourceChannel& from, __m128 weight) noexcept {
    if (!from.present) return weight;  // the constant term itself
    return _mm_mul_ps(_mm_cvtepi32_ps(Raw4(w, c)), weight);
}

// The per-pixel rules once more for the pixels of a group whose bits are set in redo.
template <unsigned SB, unsigned DB>
void RedoPixels(const Plan& plan, const uint8_t* p, uint8_t* q, uint32_t redo, const float* offsets) noexcept {
    for (unsigned l = 0; redo; ++l, redo >>= 1) {
        if (!(redo & 1)) continue;
        FloatColor color;
        plan.source->unpackWord(LoadPixel<SB>(p + size_t(l) * SB), &color);
        StorePixel<DB>(q + size_t(l) * DB, plan.dest->packWord(color, offsets[l & 3]));
    }
}

// Row entry e is where this row's offsets start in the table (the pixel at x takes entry
// e + x mod 4); groups start at multiples of 4, so their pixels take entries e to e + 3.
template <unsigned SB, unsigned DB, unsigned N, bool LUMINANCE, bool DIRECT>
uint32_t ConvertRow4(const Plan& plan, const uint8_t* p, uint8_t* q, uint32_t width, const float* offsets,
                     const uint32_t* constantBits) noexcept {
    const __m128 o = _mm_loadu_ps(offsets);
    const __m128d oLow = Low(o), oHigh = High(o);
    const __m128i constant = _mm_loadu_si128(reinterpret_cast<const __m128i*>(constantBits));
    Channel4 field[N > 0 ? N : 1];
    for (uint32_t i = 0; i < N; ++i) field[i] = Load4(plan.fields[i]);
    Channel4 rgb[3];
    for (uint32_t c = 0; c < 3; ++c) rgb[c] = Load4(plan.luminanceFrom[c]);
    const __m128i luminanceShift = _mm_cvtsi32_si128(int(plan.luminanceShift));
    const __m128 weight[3] = {_mm_set1_ps(plan.luminanceWeight[0]), _mm_set1_ps(plan.luminanceWeight[1]),
                              _mm_set1_ps(plan.luminanceWeight[2])};
    const __m128 band = _mm_set1_ps(plan.luminanceBand);
    const __m128 oBelow = _mm_sub_ps(o, band), oAbove = _mm_add_ps(o, band);

    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, p += 4 * SB, q += 4 * DB) {
        const __m128i w = LoadPixels4<SB>(p);
        __m128i out = constant;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (uint32_t i = 0; i < N; ++i) {
            const Channel4& f = field[i];
            __m128i level;
            if constexpr (DIRECT) {
                level = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(Raw4(w, f)), f.direct), o));
            } else {
                const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(Raw4(w, f)), f.factor);
                level = Quantize4(Low(v), High(v), f.scale, oLow, oHigh);
            }
            out = _mm_or_si128(out, _mm_sll_epi32(level, f.fieldShift));
        }
        int redo = 0;
        if constexpr (LUMINANCE) {
            const __m128 r = Estimate4(w, rgb[0], plan.luminanceFrom[0], weight[0]);
            const __m128 g = Estimate4(w, rgb[1], plan.luminanceFrom[1], weight[1]);
            const __m128 b = Estimate4(w, rgb[2], plan.luminanceFrom[2], weight[2]);
            const __m128 sum = _mm_add_ps(_mm_add_ps(r, g), b);
            const __m128i below = _mm_cvttps_epi32(_mm_add_ps(sum, oBelow));
            const __m128i above = _mm_cvttps_epi32(_mm_add_ps(sum, oAbove));
            redo = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(below, above))) ^ 0xF;
            out = _mm_or_si128(out, _mm_sll_epi32(below, luminanceShift));
        }
        StorePixels4<DB>(q, out);
        if (redo) RedoPixels<SB, DB>(plan, p, q, redo, offsets);
    }
    return x;
}

#if defined(TEXLOAD_HAVE_AVX2_PATH)
// Eight pixels at a time: the same operations as the four-lane loop, lane for lane, on
// registers twice as wide; fields in their direct form only.

struct Channel8 {
    __m128i shift, fieldShift;
    __m256i mask;
    __m256 factor, direct;
};

TEXLOAD_AVX2 inline Channel8 Load8(const SourceChannel& c) noexcept {
    return Channel8{_mm_cvtsi32_si128(int(c.shift)), _mm_setzero_si128(), _mm256_set1_epi32(int(c.mask)),
                    _mm256_set1_ps(c.factor), _mm256_setzero_ps()};
}

TEXLOAD_AVX2 inline Channel8 Load8(const DestField& f) noexcept {
    Channel8 c = Load8(f.from);
    c.fieldShift = _mm_cvtsi32_si128(int(f.shift));
    c.direct = _mm256_set1_ps(f.direct);
    return c;
}

TEXLOAD_AVX2 inline __m256i Raw8(__m256i w, const Channel8& c) noexcept {
    return _mm256_and_si256(_mm256_srl_epi32(w, c.shift), c.mask);
}

TEXLOAD_AVX2 inline __m256 Estimate8(__m256i w, const Channel8& c, const SourceChannel& from, __m256 weight) noexcept {
    if (!from.present) return weight;
    return _mm256_mul_ps(_mm256_cvtepi32_ps(Raw8(w, c)), weight);
}

template <unsigned SB>
TEXLOAD_AVX2 inline __m256i LoadPixels8(const uint8_t* p) noexcept {
    if constexpr (SB == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    } else {
        return _mm256_set_m128i(LoadPixels4<SB>(p + 4 * SB), LoadPixels4<SB>(p));
    }
}

template <unsigned DB>
TEXLOAD_AVX2 inline void StorePixels8(uint8_t* q, __m256i w) noexcept {
    if constexpr (DB == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), w);
    } else if constexpr (DB == 2) {
        // Every word is below 65536: pack to 16 bits, then gather the two lanes' halves.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(packed));
    } else if constexpr (DB == 1) {
        // Every word is below 256: pack to bytes within each half, then join the halves.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(w, w), _mm256_setzero_si256());
        const __m128i joined = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q), joined);
    } else {
        StorePixels4<DB>(q, _mm256_castsi256_si128(w));
        StorePixels4<DB>(q + 4 * DB, _mm256_extracti128_si256(w, 1));
    }
}

template <unsigned SB, unsigned DB, unsigned N, bool LUMINANCE>
TEXLOAD_AVX2 uint32_t ConvertRow8(const Plan& plan, const uint8_t* p, uint8_t* q, uint32_t width,
                                  const float* offsets, const uint32_t* constantBits) noexcept {
    const __m128 o4 = _mm_loadu_ps(offsets);
    const __m256 o = _mm256_set_m128(o4, o4);
    const __m128i constant4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(constantBits));
    const __m256i constant = _mm256_set_m128i(constant4, constant4);
    Channel8 field[N > 0 ? N : 1];
    for (uint32_t i = 0; i < N; ++i) field[i] = Load8(plan.fields[i]);
    Channel8 rgb[3];
    for (uint32_t c = 0; c < 3; ++c) rgb[c] = Load8(plan.luminanceFrom[c]);
    const __m128i luminanceShift = _mm_cvtsi32_si128(int(plan.luminanceShift));
    const __m256 weight[3] = {_mm256_set1_ps(plan.luminanceWeight[0]), _mm256_set1_ps(plan.luminanceWeight[1]),
                              _mm256_set1_ps(plan.luminanceWeight[2])};
    const __m256 band = _mm256_set1_ps(plan.luminanceBand);
    const __m256 oBelow = _mm256_sub_ps(o, band), oAbove = _mm256_add_ps(o, band);

    uint32_t x = 0;
    for (; x + 8 <= width; x += 8, p += 8 * SB, q += 8 * DB) {
        // A level is read once from memory far larger than the caches: fetch ahead of the
        // hardware's own prefetching, once a cache line (a prefetch past the end never faults).
        if ((x * SB) % 64 == 0) _mm_prefetch(reinterpret_cast<const char*>(p + 2048), _MM_HINT_T0);
        const __m256i w = LoadPixels8<SB>(p);
        __m256i out = constant;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (uint32_t i = 0; i < N; ++i) {
            const Channel8& f = field[i];
            const __m256i level = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(Raw8(w, f)), f.direct), o));
            out = _mm256_or_si256(out, _mm256_sll_epi32(level, f.fieldShift));
        }
        int redo = 0;
        if constexpr (LUMINANCE) {
            const __m256 r = Estimate8(w, rgb[0], plan.luminanceFrom[0], weight[0]);
            const __m256 g = Estimate8(w, rgb[1], plan.luminanceFrom[1], weight[1]);
            const __m256 b = Estimate8(w, rgb[2], plan.luminanceFrom[2], weight[2]);
            const __m256 sum = _mm256_add_ps(_mm256_add_ps(r, g), b);
            const __m256i below = _mm256_cvttps_epi32(_mm256_add_ps(sum, oBelow));
            const __m256i above = _mm256_cvttps_epi32(_mm256_add_ps(sum, oAbove));
            redo = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(below, above))) ^ 0xFF;
            out = _mm256_or_si256(out, _mm256_sll_epi32(below, luminanceShift));
        }
        StorePixels8<DB>(q, out);
        if (redo) RedoPixels<SB, DB>(plan, p, q, redo, offsets);
    }
    return x;
}
// Luminance alone from 32-bit words whose red, green and blue are all stored as whole bytes,
// into one byte per pixel whose luminance field is its low bits (X8R8G8B8 or A8R8G8B8 into L8,
// the common case, or X8R8G8B8 into A4L4): the estimate of ConvertRow8 with a cheaper test of
// its distance from a level's edge, 32 pixels an iteration, and the per-pixel rules for the
// pixels near an edge.
//
// The weighted sum with the offset is three fused multiply-adds, (o + r x wr) + g x wg, then
// + b x wb. Weights and offsets are taken 2^16 times over, which scales every rounded value by
// 2^16 exactly, and the offsets carry 16 more: the sum T estimates 2^16 x (s x Y + o) + 16, and
// its integer part u = 2^16 L + f holds a level L over 16 bits of fraction f. The error, in
// units of 2^-16: the rule's s x Y lies within 4 x 2^-23 (relative) below and 2^-23 above
// s x (sum of weight x raw x factor), as its unpacking rounds either way and its product and
// two sums truncate; each estimate weight lies within 2^-23 of its exact value; the three
// roundings, of values below 2^24, add at most a unit each. With R = s x Y + o the rule's
// value, 2^16 R + 16 thus lies within 5 x 2^-23 x 2^16 x s + 3 < 13 units of T (s <= 255),
// and T lies in [u, u + 1). Where f >= 32 (bits 5 to 15 of u not all clear), 2^16 R then lies
// in (2^16 L + 3, 2^16 L + 65533): L is the rule's level. About one pixel in two thousand
// fails that test and is redone. L is byte 2 of u as long as T < 2^24: T / 2^16 is below
// s + o + 2^-11 (Y is at most the weights' sum, just under 1), and MakePlan takes this loop
// only for offsets of at most 1 - 2^-10.
struct LuminanceWeights8 {
    __m256 r, g, b, offset;
};

TEXLOAD_AVX2_FMA inline __m256i ScaledLevels8(__m256i w, __m256i pickR, __m256i pickG, __m256i pickB,
                                              const LuminanceWeights8& k) noexcept {
    const __m256 r = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, pickR));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, pickG));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, pickB));
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(b, k.b, _mm256_fmadd_ps(g, k.g, _mm256_fmadd_ps(r, k.r, k.offset))));
}

// The shuffle control that moves the byte at bit `shift` of each 32-bit word to the word's low
// byte and clears the other three.
TEXLOAD_AVX2_FMA inline __m256i PickByte(uint32_t shift) noexcept {
    const uint32_t k = shift / 8;
    return _mm256_setr_epi32(int(0x80808000u | k), int(0x80808004u | k), int(0x80808008u | k),
                             int(0x8080800Cu | k), int(0x80808000u | k), int(0x80808004u | k),
                             int(0x80808008u | k), int(0x8080800Cu | k));
}

// The shuffle control that gathers the four levels (byte 2 of each word) of each 128-bit half
// into every 32-bit word of that half.
TEXLOAD_AVX2_FMA inline __m256i GatherLevels() noexcept { return _mm256_set1_epi32(0x0E0A0602); }

// Pixels 4j to 4j + 3 in the low half and 16 + 4j to 19 + 4j in the high half, so that the
// four groups' levels gathered into bytes 4j to 4j + 3 of each half come out in pixel order.
TEXLOAD_AVX2_FMA inline __m256i LoadGroup(const uint8_t* p, uint32_t j) noexcept {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 64 + 16 * j),
                               reinterpret_cast<const __m128i*>(p + 16 * j));
}

// Zero in the lanes whose level may not be the rule's (bits 5 to 15 of u all clear).
TEXLOAD_AVX2_FMA inline __m256i Margin8(__m256i u, __m256i fractionBits) noexcept {
    return _mm256_and_si256(u, fractionBits);
}

// The pixels of group j whose margin is zero, as bits of the 32 pixels' mask.
TEXLOAD_AVX2_FMA inline uint32_t NearEdge(__m256i margin, uint32_t j) noexcept {
    const uint32_t lanes = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(margin, _mm256_setzero_si256()))));
    return (lanes & 0xFu) << (4 * j) | (lanes >> 4) << (16 + 4 * j);
}

TEXLOAD_AVX2_FMA uint32_t ConvertRowLuminance32(const Plan& plan, const uint8_t* p, uint8_t* q, uint32_t width,
                                                const float* offsets, const uint32_t* constantBits) noexcept {
    const __m128 o4 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(offsets), _mm_set1_ps(0x1p16f)), _mm_set1_ps(16.0f));
    const LuminanceWeights8 k{_mm256_set1_ps(plan.luminanceWeight[0] * 0x1p16f),
                              _mm256_set1_ps(plan.luminanceWeight[1] * 0x1p16f),
                              _mm256_set1_ps(plan.luminanceWeight[2] * 0x1p16f), _mm256_set_m128(o4, o4)};
    const __m256i pickR = PickByte(plan.luminanceFrom[0].shift);
    const __m256i pickG = PickByte(plan.luminanceFrom[1].shift);
    const __m256i pickB = PickByte(plan.luminanceFrom[2].shift);
    const __m256i fractionBits = _mm256_set1_epi32(0xFFE0);
    const __m256i gather = GatherLevels();
    // The fields fed by channels the source lacks (A4L4's alpha from X8R8G8B8), a byte for
    // each of the four offsets.
    uint32_t constantBytes = 0;
    for (uint32_t i = 0; i < 4; ++i) constantBytes |= (constantBits[i] & 0xFFu) << (8 * i);
    const __m256i constant = _mm256_set1_epi32(int(constantBytes));
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32, p += 128, q += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(p + 1024), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + 1088), _MM_HINT_T0);
        const __m256i u0 = ScaledLevels8(LoadGroup(p, 0), pickR, pickG, pickB, k);
        const __m256i u1 = ScaledLevels8(LoadGroup(p, 1), pickR, pickG, pickB, k);
        const __m256i u2 = ScaledLevels8(LoadGroup(p, 2), pickR, pickG, pickB, k);
        const __m256i u3 = ScaledLevels8(LoadGroup(p, 3), pickR, pickG, pickB, k);
        // Group j's levels to word j of each half.
        const __m256i bytes = _mm256_blend_epi32(
            _mm256_blend_epi32(_mm256_shuffle_epi8(u0, gather), _mm256_shuffle_epi8(u1, gather), 0x22),
            _mm256_blend_epi32(_mm256_shuffle_epi8(u2, gather), _mm256_shuffle_epi8(u3, gather), 0x88), 0xCC);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_or_si256(bytes, constant));
        // The least fraction of each lane over the four groups (the 16-bit minimum also takes
        // the levels' halves, which the mask then drops).
        const __m256i least = _mm256_min_epu16(_mm256_min_epu16(u0, u1), _mm256_min_epu16(u2, u3));
        if (!_mm256_testz_si256(_mm256_cmpeq_epi32(Margin8(least, fractionBits), _mm256_setzero_si256()),
                                _mm256_set1_epi32(-1))) {
            const uint32_t redo = NearEdge(Margin8(u0, fractionBits), 0) | NearEdge(Margin8(u1, fractionBits), 1) |
                                  NearEdge(Margin8(u2, fractionBits), 2) | NearEdge(Margin8(u3, fractionBits), 3);
            RedoPixels<4, 1>(plan, p, q, redo, offsets);
        }
    }
    return x < width ? x + ConvertRow8<4, 1, 0, true>(plan, p, q, width - x, offsets, constantBits) : x;
}
#endif

template <unsigned SB, unsigned DB, bool DIRECT>
uint32_t ConvertRow4By(const Plan& plan, const uint8_t* p, uint8_t* q, uint32_t width, const float* offsets,
                       const uint32_t* constantBits) noexcept {
    switch (plan.fieldCount + (plan.luminance ? 8 : 0)) {
        case 1: return ConvertRow4<SB, DB, 1, false, DIRECT>(plan, p, q, width, offsets, constantBits);
        case 2: return ConvertRow4<SB, DB, 2, false, DIRECT>(plan, p, q, width, offsets, constantBits);
        case 3: return ConvertRow4<SB, DB, 3, false, DIRECT>(plan, p, q, width, offsets, constantBits);
        case 4: return ConvertRow4<SB, DB, 4, false, DIRECT>(plan, p, q, width, offsets, constantBits);
        case 8: return ConvertRow4<SB, DB, 0, true, DIRECT>(plan, p, q, width, offsets, constantBits);
        case 9: return ConvertRow4<SB, DB, 1, true, DIRECT>(plan, p, q, width, offsets, constantBits);
        default: return 0;  // every field constant: the pixel loop below is as quick
    }
}

template <unsigned SB, unsigned DB>
uint32_t ConvertRowVector(const Plan& plan, const uint8_t* p, uint8_t* q, uint32_t width, const float* offsets,
                          const uint32_t* constantBits) noexcept {
#if defined(TEXLOAD_HAVE_AVX2_PATH)
    if (plan.avx2) {
        if constexpr (SB == 4 && DB == 1) {
            if (plan.luminance32) return ConvertRowLuminance32(plan, p, q, width, offsets, constantBits);
        }
        switch (plan.fieldCount + (plan.luminance ? 8 : 0)) {
            case 1: return ConvertRow8<SB, DB, 1, false>(plan, p, q, width, offsets, constantBits);
            case 2: return ConvertRow8<SB, DB, 2, false>(plan, p, q, width, offsets, constantBits);
            case 3: return ConvertRow8<SB, DB, 3, false>(plan, p, q, width, offsets, constantBits);
            case 4: return ConvertRow8<SB, DB, 4, false>(plan, p, q, width, offsets, constantBits);
            case 8: return ConvertRow8<SB, DB, 0, true>(plan, p, q, width, offsets, constantBits);
            case 9: return ConvertRow8<SB, DB, 1, true>(plan, p, q, width, offsets, constantBits);
            default: return 0;
        }
    }
#endif
    return plan.direct ? ConvertRow4By<SB, DB, true>(plan, p, q, width, offsets, constantBits)
                       : ConvertRow4By<SB, DB, false>(plan, p, q, width, offsets, constantBits);
}
#endif

// The codecs' own per-pixel rules, for what the vector loops leave.
template <unsigned SB, unsigned DB>
void ConvertPixels(const Plan& plan, const uint8_t* p, uint8_t* q, uint32_t from, uint32_t width,
                   const float* offsets) noexcept {
    for (uint32_t x = from; x < width; ++x) {
        FloatColor color;
        plan.source->unpackWord(LoadPixel<SB>(p + size_t(x) * SB), &color);
        StorePixel<DB>(q + size_t(x) * DB, plan.dest->packWord(color, offsets[x & 3]));
    }
}

template <unsigned SB, unsigned DB>
void ConvertBox(const Plan& plan, const Rows& rows) noexcept {
    for (uint32_t z = 0; z < rows.depth; ++z) {
        for (uint32_t y = 0; y < rows.height; ++y) {
            const uint8_t* p = rows.sourceBits + size_t(z) * rows.sourceSlicePitch + size_t(y) * rows.sourceRowPitch;
            uint8_t* q = rows.destBits + size_t(z) * rows.destSlicePitch + size_t(y) * rows.destRowPitch;
            // Pixel x takes entry (y mod 4) x 8 + (z mod 4) + (x mod 4) of the offset table.
            const uint32_t rowEntry = (y & 3) * 8 + (z & 3);
            uint32_t x = 0;
#if defined(__SSE2__)
            if (plan.vector)
                x = ConvertRowVector<SB, DB>(plan, p, q, rows.width, rows.ditherTable + rowEntry,
                                         plan.constantBits + rowEntry);
#endif
            ConvertPixels<SB, DB>(plan, p, q, x, rows.width, rows.ditherTable + rowEntry);
        }
    }
}

using BoxFn = void (*)(const Plan&, const Rows&) noexcept;

template <unsigned SB>
BoxFn PickByDest(uint32_t destBytes) noexcept {
    switch (destBytes) {
        case 1: return &ConvertBox<SB, 1>;
        case 2: return &ConvertBox<SB, 2>;
        case 3: return &ConvertBox<SB, 3>;
        default: return &ConvertBox<SB, 4>;
    }
}

BoxFn Pick(uint32_t sourceBytes, uint32_t destBytes) noexcept {
    switch (sourceBytes) {
        case 1: return PickByDest<1>(destBytes);
        case 2: return PickByDest<2>(destBytes);
        case 3: return PickByDest<3>(destBytes);
        default: return PickByDest<4>(destBytes);
    }
}

}  // namespace

HRESULT ConvertPixelWords(const PixelCodec& source, const PixelCodec& dest, const WordConversionPaths& paths) noexcept {
    Plan plan;
    if (!MakePlan(source, dest, paths, &plan)) return E_FAIL;
    const Rows rows{source.bits,     source.rowPitch, source.slicePitch, dest.bits,     dest.rowPitch,
                    dest.slicePitch, dest.boxWidth,   dest.boxHeight,    dest.boxDepth, dest.ditherTable};
    Pick(plan.source->bytesPerPixel, plan.dest->bytesPerPixel)(plan, rows);
    return S_OK;
}

}  // namespace texload
