// Two-to-one box reduction: each destination pixel is the mean of a 2 x 2 (or 2 x 2 x 2)
// block of source pixels. The common packed formats are averaged as raw pixel words; every
// other case unpacks to FloatColor, averages in single precision and packs.
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/bytes.h"
#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"
#include "pixel/box_reducers.h"

namespace texload {
namespace {

// The formats with an integer reducer and their two groups of fields summed together in one
// word (see BoxReducerLayout), derived from the format field table; bits in neither group
// (the X bits) are cleared.
constexpr auto BOX_REDUCER_LAYOUTS = BoxReducerLayouts();
static_assert(std::size(BOX_REDUCER_LAYOUTS) == 13, "one row per format with a reducer");

template <uint32_t Bytes>
struct PixelWordOf;
template <>
struct PixelWordOf<1> {
    using type = uint8_t;
};
template <>
struct PixelWordOf<2> {
    using type = uint16_t;
};
template <>
struct PixelWordOf<4> {
    using type = uint32_t;
};

#if defined(__SSE2__)
// Whole-byte channels can be averaged 16 bits a lane, eight or sixteen fields an instruction;
// the sums are exact, so the results are the scalar rule's to the bit. Each returns how many
// destination pixels it did; the scalar loop does the rest.

// Bytes ahead of the current source position that each row is prefetched from (a prefetch
// past the end of the memory is harmless: it never faults).
constexpr size_t PREFETCH_AHEAD = 4096;

// 32-bit pixels whose fields are the four bytes (keep clears the bytes that are not fields):
// four destination pixels from eight source pixels of each row.
uint32_t ReduceRowBytes32(const uint8_t* upper, const uint8_t* lower, uint8_t* dest, uint32_t destWidth,
                          uint32_t keep) noexcept {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(2), keepMask = _mm_set1_epi32(int(keep));
    uint32_t x = 0;
    for (; x + 4 <= destWidth; x += 4) {
        const uint8_t* u = upper + size_t(x) * 8;
        const uint8_t* l = lower + size_t(x) * 8;
        if ((x & 7) == 0) {  // once a cache line of each row
            _mm_prefetch(reinterpret_cast<const char*>(u + PREFETCH_AHEAD), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(l + PREFETCH_AHEAD), _MM_HINT_T0);
        }
        const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
        const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16));
        const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l));
        const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16));
        // Column sums of source pixels 0 and 1, 2 and 3, 4 and 5, 6 and 7.
        const __m128i c01 = _mm_add_epi16(_mm_unpacklo_epi8(u0, zero), _mm_unpacklo_epi8(l0, zero));
        const __m128i c23 = _mm_add_epi16(_mm_unpackhi_epi8(u0, zero), _mm_unpackhi_epi8(l0, zero));
        const __m128i c45 = _mm_add_epi16(_mm_unpacklo_epi8(u1, zero), _mm_unpacklo_epi8(l1, zero));
        const __m128i c67 = _mm_add_epi16(_mm_unpackhi_epi8(u1, zero), _mm_unpackhi_epi8(l1, zero));
        // Left column plus right column: destination pixels 0 and 1, then 2 and 3.
        __m128i d01 = _mm_add_epi16(_mm_unpacklo_epi64(c01, c23), _mm_unpackhi_epi64(c01, c23));
        __m128i d23 = _mm_add_epi16(_mm_unpacklo_epi64(c45, c67), _mm_unpackhi_epi64(c45, c67));
        d01 = _mm_srli_epi16(_mm_add_epi16(d01, bias), 2);
        d23 = _mm_srli_epi16(_mm_add_epi16(d23, bias), 2);
        const __m128i out = _mm_and_si128(_mm_packus_epi16(d01, d23), keepMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + size_t(x) * 4), out);
    }
    return x;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TEXLOAD_HAVE_AVX2_REDUCER 1
// The same eight destination pixels at a time, on registers twice as wide (taken after a
// run-time check). The 128-bit halves work as the loop above does, so the packed result holds
// pixels 0, 1, 4, 5 | 2, 3, 6, 7 and one permutation puts them in order.
//
// Both rows are prefetched a little ahead: the top level of a chain is much larger than the
// caches, and two streams of reads ahead of one of writes are more than the hardware's own
// prefetching keeps fed on its own.
__attribute__((target("avx2"))) uint32_t ReduceRowBytes32Avx2(const uint8_t* upper, const uint8_t* lower,
                                                              uint8_t* dest, uint32_t destWidth, uint32_t keep) noexcept {
    const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi16(2);
    const __m256i keepMask = _mm256_set1_epi32(int(keep));
    uint32_t x = 0;
    for (; x + 8 <= destWidth; x += 8) {
        const uint8_t* u = upper + size_t(x) * 8;
        const uint8_t* l = lower + size_t(x) * 8;
        _mm_prefetch(reinterpret_cast<const char*>(u + PREFETCH_AHEAD), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(l + PREFETCH_AHEAD), _MM_HINT_T0);
        const __m256i u0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
        const __m256i u1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + 32));
        const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l));
        const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + 32));
        const __m256i c01 = _mm256_add_epi16(_mm256_unpacklo_epi8(u0, zero), _mm256_unpacklo_epi8(l0, zero));
        const __m256i c23 = _mm256_add_epi16(_mm256_unpackhi_epi8(u0, zero), _mm256_unpackhi_epi8(l0, zero));
        const __m256i c45 = _mm256_add_epi16(_mm256_unpacklo_epi8(u1, zero), _mm256_unpacklo_epi8(l1, zero));
        const __m256i c67 = _mm256_add_epi16(_mm256_unpackhi_epi8(u1, zero), _mm256_unpackhi_epi8(l1, zero));
        __m256i d0145 = _mm256_add_epi16(_mm256_unpacklo_epi64(c01, c23), _mm256_unpackhi_epi64(c01, c23));
        __m256i d2367 = _mm256_add_epi16(_mm256_unpacklo_epi64(c45, c67), _mm256_unpackhi_epi64(c45, c67));
        d0145 = _mm256_srli_epi16(_mm256_add_epi16(d0145, bias), 2);
        d2367 = _mm256_srli_epi16(_mm256_add_epi16(d2367, bias), 2);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(d0145, d2367), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + size_t(x) * 4), _mm256_and_si256(packed, keepMask));
    }
    return x;
}
#endif

// Pixels of two bytes or one, any fields: the two pixels of a source pair share one lane twice
// their size, where the sums of the four pixels of every field have room (two bits above a
// field of at most 16 bits). Per lane: the low pixel's fields are lane & group, the high
// pixel's (lane >> pixel bits) & group, and the rest is the scalar rule of AverageFour.

// Two-byte pixels: eight destination pixels from sixteen source pixels of each row.
template <uint32_t A, uint32_t B>
uint32_t ReduceRowFields16(const uint8_t* upper, const uint8_t* lower, uint8_t* dest, uint32_t destWidth) noexcept {
    const __m128i ma = _mm_set1_epi32(int(A)), mb = _mm_set1_epi32(int(B));
    const __m128i ba = _mm_set1_epi32(int(RoundingBias(A))), bb = _mm_set1_epi32(int(RoundingBias(B)));
    auto reduce = [&](__m128i u, __m128i l) {
        const __m128i us = _mm_srli_epi32(u, 16), ls = _mm_srli_epi32(l, 16);
        const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_and_si128(u, ma), _mm_and_si128(us, ma)),
                                                      _mm_add_epi32(_mm_and_si128(l, ma), _mm_and_si128(ls, ma))),
                                        ba);
        const __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_and_si128(u, mb), _mm_and_si128(us, mb)),
                                                      _mm_add_epi32(_mm_and_si128(l, mb), _mm_and_si128(ls, mb))),
                                        bb);
        const __m128i out = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(a, 2), ma), _mm_and_si128(_mm_srli_epi32(b, 2), mb));
        return _mm_srai_epi32(_mm_slli_epi32(out, 16), 16);  // so that the signed pack keeps the bits
    };
    uint32_t x = 0;
    for (; x + 8 <= destWidth; x += 8) {
        const uint8_t* u = upper + size_t(x) * 4;
        const uint8_t* l = lower + size_t(x) * 4;
        if ((x & 15) == 0) {
            _mm_prefetch(reinterpret_cast<const char*>(u + PREFETCH_AHEAD), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(l + PREFETCH_AHEAD), _MM_HINT_T0);
        }
        const __m128i r0 = reduce(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(l)));
        const __m128i r1 = reduce(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + size_t(x) * 2), _mm_packs_epi32(r0, r1));
    }
    return x;
}

#if defined(TEXLOAD_HAVE_AVX2_REDUCER)
// The fields of group G of the two pixels of each 32-bit lane, summed into the lane: one
// multiply-add of the masked 16-bit halves by 1. The multiply-add reads the halves as signed;
// when G has bit 15, flipping that bit first makes each half read as its value - 32768, so the
// sum is exactly 65536 low, which the caller's bias adds back.
template <uint32_t G>
__attribute__((target("avx2"))) inline __m256i PairSum16(__m256i w) noexcept {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i masked = _mm256_and_si256(w, _mm256_set1_epi32(int(G | (G << 16))));
    if constexpr ((G & 0x8000) != 0) masked = _mm256_xor_si256(masked, _mm256_set1_epi16(short(0x8000)));
    return _mm256_madd_epi16(masked, ones);
}

// Eight destination pixels, one to a 32-bit lane, from 32 bytes of each row. A function of
// its own rather than a loop over an array of results, which the compiler kept in memory.
template <uint32_t A, uint32_t B>
__attribute__((target("avx2"))) inline __m256i ReduceLanes16(const uint8_t* u, const uint8_t* l, __m256i ma, __m256i mb,
                                                           __m256i ba, __m256i bb) noexcept {
    const __m256i uw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
    const __m256i lw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l));
    const __m256i a = _mm256_add_epi32(_mm256_add_epi32(PairSum16<A>(uw), PairSum16<A>(lw)), ba);
    const __m256i b = _mm256_add_epi32(_mm256_add_epi32(PairSum16<B>(uw), PairSum16<B>(lw)), bb);
    return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(a, 2), ma), _mm256_and_si256(_mm256_srli_epi32(b, 2), mb));
}

// The same on registers twice as wide: sixteen destination pixels at a time; the pack works
// within each 128-bit half, and one permutation puts the halves in order.
template <uint32_t A, uint32_t B>
__attribute__((target("avx2"))) uint32_t ReduceRowFields16Avx2(const uint8_t* upper, const uint8_t* lower,
                                                               uint8_t* dest, uint32_t destWidth) noexcept {
    const __m256i ma = _mm256_set1_epi32(int(A)), mb = _mm256_set1_epi32(int(B));
    // PairSum16 of a group with bit 15 comes out 65536 low for each of the two rows.
    const __m256i ba = _mm256_set1_epi32(int(RoundingBias(A) + ((A & 0x8000) ? 131072 : 0)));
    const __m256i bb = _mm256_set1_epi32(int(RoundingBias(B) + ((B & 0x8000) ? 131072 : 0)));
    uint32_t x = 0;
    for (; x + 16 <= destWidth; x += 16) {
        const uint8_t* u = upper + size_t(x) * 4;
        const uint8_t* l = lower + size_t(x) * 4;
        _mm_prefetch(reinterpret_cast<const char*>(u + PREFETCH_AHEAD), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(l + PREFETCH_AHEAD), _MM_HINT_T0);
        const __m256i r0 = ReduceLanes16<A, B>(u, l, ma, mb, ba, bb);
        const __m256i r1 = ReduceLanes16<A, B>(u + 32, l + 32, ma, mb, ba, bb);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(r0, r1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + size_t(x) * 2), packed);
    }
    return x;
}
#endif

// One-byte pixels: sixteen destination pixels from thirty-two source pixels of each row.
template <uint32_t A, uint32_t B>
uint32_t ReduceRowFields8(const uint8_t* upper, const uint8_t* lower, uint8_t* dest, uint32_t destWidth) noexcept {
    const __m128i ma = _mm_set1_epi16(short(A)), mb = _mm_set1_epi16(short(B));
    const __m128i ba = _mm_set1_epi16(short(RoundingBias(A))), bb = _mm_set1_epi16(short(RoundingBias(B)));
    auto reduce = [&](__m128i u, __m128i l) {
        const __m128i us = _mm_srli_epi16(u, 8), ls = _mm_srli_epi16(l, 8);
        const __m128i a = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_and_si128(u, ma), _mm_and_si128(us, ma)),
                                                      _mm_add_epi16(_mm_and_si128(l, ma), _mm_and_si128(ls, ma))),
                                        ba);
        const __m128i b = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_and_si128(u, mb), _mm_and_si128(us, mb)),
                                                      _mm_add_epi16(_mm_and_si128(l, mb), _mm_and_si128(ls, mb))),
                                        bb);
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(a, 2), ma), _mm_and_si128(_mm_srli_epi16(b, 2), mb));
    };
    uint32_t x = 0;
    for (; x + 16 <= destWidth; x += 16) {
        const uint8_t* u = upper + size_t(x) * 2;
        const uint8_t* l = lower + size_t(x) * 2;
        const __m128i r0 = reduce(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(l)));
        const __m128i r1 = reduce(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + x), _mm_packus_epi16(r0, r1));
    }
    return x;
}

// One-byte pixels: sixteen destination pixels from thirty-two source bytes of each row.
uint32_t ReduceRowBytes8(const uint8_t* upper, const uint8_t* lower, uint8_t* dest, uint32_t destWidth) noexcept {
    const __m128i low = _mm_set1_epi16(0x00FF), bias = _mm_set1_epi16(2);
    auto pairs = [&](const uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));  // even + odd byte
    };
    uint32_t x = 0;
    for (; x + 16 <= destWidth; x += 16) {
        const uint8_t* u = upper + size_t(x) * 2;
        const uint8_t* l = lower + size_t(x) * 2;
        __m128i first = _mm_add_epi16(_mm_add_epi16(pairs(u), pairs(l)), bias);
        __m128i second = _mm_add_epi16(_mm_add_epi16(pairs(u + 16), pairs(l + 16)), bias);
        const __m128i out = _mm_packus_epi16(_mm_srli_epi16(first, 2), _mm_srli_epi16(second, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + x), out);
    }
    return x;
}
#endif

#if defined(TEXLOAD_HAVE_AVX2_REDUCER)
// One-byte pixels, thirty-two destination pixels at a time: the sum of a field over the two
// pixels of a pair is one multiply-add of the masked bytes by 1 (products summed in pairs into
// 16-bit lanes). Fields of group B = 0 are skipped.
// Sixteen destination pixels, one to a 16-bit lane, from 32 bytes of each row (group B only
// when it has fields).
template <bool HasB>
__attribute__((target("avx2"))) inline __m256i ReduceLanes8(const uint8_t* u, const uint8_t* l, __m256i ones, __m256i ma,
                                                          __m256i mb, __m256i wa, __m256i wb, __m256i ba,
                                                          __m256i bb) noexcept {
    const __m256i uw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
    const __m256i lw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l));
    const __m256i sa = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_and_si256(uw, ma), ones),
                                        _mm256_maddubs_epi16(_mm256_and_si256(lw, ma), ones));
    __m256i out = _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(sa, ba), 2), wa);
    if constexpr (HasB) {
        const __m256i sb = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_and_si256(uw, mb), ones),
                                            _mm256_maddubs_epi16(_mm256_and_si256(lw, mb), ones));
        out = _mm256_or_si256(out, _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(sb, bb), 2), wb));
    }
    return out;
}

template <uint32_t A, uint32_t B>
__attribute__((target("avx2"))) uint32_t ReduceRowFields8Avx2(const uint8_t* upper, const uint8_t* lower,
                                                              uint8_t* dest, uint32_t destWidth) noexcept {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i ma = _mm256_set1_epi8(char(A)), mb = _mm256_set1_epi8(char(B));
    const __m256i wa = _mm256_set1_epi16(short(A)), wb = _mm256_set1_epi16(short(B));
    const __m256i ba = _mm256_set1_epi16(short(RoundingBias(A))), bb = _mm256_set1_epi16(short(RoundingBias(B)));
    uint32_t x = 0;
    for (; x + 32 <= destWidth; x += 32) {
        const uint8_t* u = upper + size_t(x) * 2;
        const uint8_t* l = lower + size_t(x) * 2;
        _mm_prefetch(reinterpret_cast<const char*>(u + PREFETCH_AHEAD), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(l + PREFETCH_AHEAD), _MM_HINT_T0);
        const __m256i r0 = ReduceLanes8<B != 0>(u, l, ones, ma, mb, wa, wb, ba, bb);
        const __m256i r1 = ReduceLanes8<B != 0>(u + 32, l + 32, ones, ma, mb, wa, wb, ba, bb);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + x), packed);
    }
    return x;
}
#endif

template <size_t Index>
void ReduceRow(const uint8_t* upper, const uint8_t* lower, uint8_t* dest, uint32_t destWidth) noexcept {
    constexpr BoxReducerLayout layout = BOX_REDUCER_LAYOUTS[Index];
    using Pixel = typename PixelWordOf<layout.bytesPerPixel>::type;
    static_assert((layout.groupA | layout.groupB) >> (8 * sizeof(Pixel)) == 0, "fields inside the pixel");
    constexpr size_t step = sizeof(Pixel);
    uint32_t x = 0;
#if defined(__SSE2__)
    // The formats whose every field is one whole byte.
    if constexpr (layout.format == D3DFMT_A8R8G8B8 || layout.format == D3DFMT_X8R8G8B8) {
        constexpr uint32_t keep = uint32_t(layout.groupA | layout.groupB);
#if defined(TEXLOAD_HAVE_AVX2_REDUCER)
        if (__builtin_cpu_supports("avx2")) x = ReduceRowBytes32Avx2(upper, lower, dest, destWidth, keep);
#endif
        x += ReduceRowBytes32(upper + 8 * size_t(x), lower + 8 * size_t(x), dest + 4 * size_t(x), destWidth - x, keep);
    } else if constexpr (layout.bytesPerPixel == 1) {
        constexpr uint32_t A = uint32_t(layout.groupA), B = uint32_t(layout.groupB);
#if defined(TEXLOAD_HAVE_AVX2_REDUCER)
        if (__builtin_cpu_supports("avx2")) x = ReduceRowFields8Avx2<A, B>(upper, lower, dest, destWidth);
#endif
        if constexpr (layout.format == D3DFMT_A8 || layout.format == D3DFMT_L8) {
            x += ReduceRowBytes8(upper + 2 * size_t(x), lower + 2 * size_t(x), dest + x, destWidth - x);
        } else {
            x += ReduceRowFields8<A, B>(upper + 2 * size_t(x), lower + 2 * size_t(x), dest + x, destWidth - x);
        }
    } else if constexpr (layout.bytesPerPixel == 2) {
        constexpr uint32_t A = uint32_t(layout.groupA), B = uint32_t(layout.groupB);
#if defined(TEXLOAD_HAVE_AVX2_REDUCER)
        if (__builtin_cpu_supports("avx2")) x = ReduceRowFields16Avx2<A, B>(upper, lower, dest, destWidth);
#endif
        x += ReduceRowFields16<A, B>(upper + 4 * size_t(x), lower + 4 * size_t(x), dest + 2 * size_t(x), destWidth - x);
    }
#endif
    for (; x < destWidth; ++x) {
        const size_t o = size_t(x) * 2 * step;
        uint64_t p = LoadUnaligned<Pixel>(upper + o);
        uint64_t q = LoadUnaligned<Pixel>(upper + o + step);
        uint64_t r = LoadUnaligned<Pixel>(lower + o);
        uint64_t s = LoadUnaligned<Pixel>(lower + o + step);
        StoreUnaligned<Pixel>(dest + size_t(x) * step,
                              Pixel(AverageFour<layout.groupA, layout.groupB>(p, q, r, s)));
    }
}

template <size_t... I>
constexpr auto MakeReducerTable(std::index_sequence<I...>) {
    struct Table {
        BoxReduceRowFn rows[sizeof...(I)];
    };
    return Table{{&ReduceRow<I>...}};
}

constexpr auto BOX_REDUCERS = MakeReducerTable(std::make_index_sequence<std::size(BOX_REDUCER_LAYOUTS)>());

// The size rule of both routines: the destination extent is the source's halved, remainder
// dropped, or both are 1.
bool HalvesOrOne(uint32_t source, uint32_t dest) noexcept {
    return dest == source / 2 || (source == 1 && dest == 1);
}

}  // namespace

BoxReduceRowFn FindBoxReducer(uint32_t format) noexcept {
    for (size_t i = 0; i < std::size(BOX_REDUCER_LAYOUTS); ++i)
        if (BOX_REDUCER_LAYOUTS[i].format == format) return BOX_REDUCERS.rows[i];
    return nullptr;
}

HRESULT BoxReduce(uint32_t format, const uint8_t* sourceBits, uint32_t sourcePitch, uint8_t* destBits,
                  uint32_t destPitch, uint32_t destWidth, uint32_t destHeight) noexcept {
    BoxReduceRowFn reduce = FindBoxReducer(format);
    if (!reduce) return E_NOTIMPL;
    for (uint32_t y = 0; y < destHeight; ++y) {
        const uint8_t* upper = sourceBits + size_t(2 * y) * sourcePitch;
        reduce(upper, upper + sourcePitch, destBits + size_t(y) * destPitch, destWidth);
    }
    return S_OK;
}

HRESULT BoxReduceChain(uint32_t format, const BoxChainLevel* levels, size_t count) noexcept {
    BoxReduceRowFn reduce = FindBoxReducer(format);
    if (!reduce) return E_NOTIMPL;
    if (!levels || count == 0) return D3DERR_INVALIDCALL;
    for (size_t k = 1; k < count; ++k) {
        const BoxChainLevel& above = levels[k - 1];
        const BoxChainLevel& level = levels[k];
        if (above.width < 2 || above.height < 2 || level.width != above.width / 2 || level.height != above.height / 2)
            return D3DERR_INVALIDCALL;
    }
    if (count == 1) return S_OK;

    auto row = [](const BoxChainLevel& level, uint32_t y) { return level.bits + size_t(y) * level.pitch; };
    const uint32_t firstRows = levels[1].height;
    for (uint32_t y = 0; y < firstRows; ++y) {
        const uint8_t* upper = row(levels[0], 2 * y);
        reduce(upper, upper + levels[0].pitch, row(levels[1], y), levels[1].width);
        // Row made of level k is r; an odd r completes the pair of rows r - 1 and r, from
        // which row r / 2 of level k + 1 is made, and so on down while rows complete pairs.
        // (An odd height's last row is even, so it never completes one and takes no part.)
        uint32_t made = y;
        for (size_t k = 1; k + 1 < count && (made & 1) != 0; ++k) {
            made >>= 1;
            const uint8_t* pairUpper = row(levels[k], 2 * made);
            reduce(pairUpper, pairUpper + levels[k].pitch, row(levels[k + 1], made), levels[k + 1].width);
        }
    }
    return S_OK;
}

HRESULT BoxFilter2DFloat(PixelCodec& source, PixelCodec& dest) noexcept {
    Buffer<FloatColor> destRow, upperRow, lowerRow;
    if (!destRow.Allocate(dest.boxWidth)) return E_OUTOFMEMORY;
    if (!upperRow.Allocate(source.boxWidth)) return E_OUTOFMEMORY;
    // A one-row source serves as its own lower row.
    const bool oneRow = source.boxHeight == 1;
    if (!oneRow && !lowerRow.Allocate(source.boxWidth)) return E_OUTOFMEMORY;
    FloatColor* upper = upperRow.get();
    FloatColor* lower = oneRow ? upper : lowerRow.get();
    FloatColor* out = destRow.get();
    const uint32_t rightStep = source.boxWidth == 1 ? 0 : 1;

    for (uint32_t y = 0; y < dest.boxHeight; ++y) {
        source.UnpackRow(2 * y, 0, upper);
        if (!oneRow) source.UnpackRow(2 * y + 1, 0, lower);
        for (uint32_t x = 0; x < dest.boxWidth; ++x) {
            const uint32_t l = 2 * x, r = 2 * x + rightStep;
            out[x].r = (((upper[r].r + upper[l].r) + lower[l].r) + lower[r].r) * 0.25f;
            out[x].g = (((upper[r].g + upper[l].g) + lower[l].g) + lower[r].g) * 0.25f;
            out[x].b = (((upper[r].b + upper[l].b) + lower[l].b) + lower[r].b) * 0.25f;
            out[x].a = (((upper[r].a + upper[l].a) + lower[l].a) + lower[r].a) * 0.25f;
        }
        dest.PackRow(y, 0, out);
    }
    return S_OK;
}

HRESULT BoxFilter2D(const Conversion& c) noexcept {
    PixelCodec& source = c.source;
    PixelCodec& dest = c.dest;
    if (c.filter.type != FILTER_BOX || source.channelKind != CHANNELS_UNSIGNED ||
        dest.channelKind != CHANNELS_UNSIGNED || !HalvesOrOne(source.boxWidth, dest.boxWidth) ||
        !HalvesOrOne(source.boxHeight, dest.boxHeight) || source.boxDepth != 1 || dest.boxDepth != 1)
        return E_FAIL;

    // Raw words are averaged only when nothing would happen to them on the float path besides
    // the averaging: no dither, no colour key, no change of format.
    if (!c.filter.dither && !source.colorKeyEnabled && source.format == dest.format &&
        source.directAccess && dest.directAccess && source.boxWidth >= 2 && source.boxHeight >= 2) {
        if (BoxReduce(source.format, source.bits, source.rowPitch, dest.bits, dest.rowPitch, dest.boxWidth,
                      dest.boxHeight) == S_OK)
            return S_OK;
    }

    return BoxFilter2DFloat(source, dest);
}

HRESULT BoxFilter3D(const Conversion& c) noexcept {
    PixelCodec& source = c.source;
    PixelCodec& dest = c.dest;
    // No exception for depth 1: one-slice pairs belong to BoxFilter2D.
    if (c.filter.type != FILTER_BOX || source.channelKind != CHANNELS_UNSIGNED ||
        dest.channelKind != CHANNELS_UNSIGNED || !HalvesOrOne(source.boxWidth, dest.boxWidth) ||
        !HalvesOrOne(source.boxHeight, dest.boxHeight) || dest.boxDepth != source.boxDepth / 2)
        return E_FAIL;

    Buffer<FloatColor> destRow, upperFrontRow, upperBackRow, lowerFrontRow, lowerBackRow;
    if (!destRow.Allocate(dest.boxWidth)) return E_OUTOFMEMORY;
    if (!upperFrontRow.Allocate(source.boxWidth) || !upperBackRow.Allocate(source.boxWidth))
        return E_OUTOFMEMORY;
    const bool oneRow = source.boxHeight == 1;
    if (!oneRow && (!lowerFrontRow.Allocate(source.boxWidth) || !lowerBackRow.Allocate(source.boxWidth)))
        return E_OUTOFMEMORY;
    FloatColor* uf = upperFrontRow.get();
    FloatColor* ub = upperBackRow.get();
    FloatColor* lf = oneRow ? uf : lowerFrontRow.get();
    FloatColor* lb = oneRow ? ub : lowerBackRow.get();
    FloatColor* out = destRow.get();
    const uint32_t rightStep = source.boxWidth == 1 ? 0 : 1;

    for (uint32_t z = 0; z < dest.boxDepth; ++z) {
        for (uint32_t y = 0; y < dest.boxHeight; ++y) {
            source.UnpackRow(2 * y, 2 * z, uf);
            source.UnpackRow(2 * y, 2 * z + 1, ub);
            if (!oneRow) {
                source.UnpackRow(2 * y + 1, 2 * z, lf);
                source.UnpackRow(2 * y + 1, 2 * z + 1, lb);
            }
            for (uint32_t x = 0; x < dest.boxWidth; ++x) {
                const uint32_t l = 2 * x, r = 2 * x + rightStep;
                auto mean = [&](float FloatColor::*c) {
                    return (((((((uf[l].*c + uf[r].*c) + ub[l].*c) + ub[r].*c) + lf[l].*c) + lf[r].*c) +
                             lb[l].*c) +
                            lb[r].*c) *
                           0.125f;
                };
                out[x].r = mean(&FloatColor::r);
                out[x].g = mean(&FloatColor::g);
                out[x].b = mean(&FloatColor::b);
                out[x].a = mean(&FloatColor::a);
            }
            dest.PackRow(y, z, out);
        }
    }
    return S_OK;
}

}  // namespace texload
