// Eight pixels at a time with AVX2, one pixel per lane and one register per channel, for
// spans whose levels are the same at every pixel (no perspective). The operations are those
// of SampleLevel, Sample and Shade, lane by lane, so the pixels are bit-identical too. The
// functions are compiled for AVX2 by attribute; the caller checks the processor first.
#include "fast_sampling.h"

#if SOFTDEVICE_AVX2_GROUPS
namespace softdevice {
namespace {

#define SOFTDEVICE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// u * inv - floor(u * inv) for eight coordinates. With Unit (inv exactly 1, as for rhw 1) the
// product is u itself and is not formed.
template <bool Unit>
SOFTDEVICE_AVX2 void Reduce8(const double* src, __m256d inv, __m256d out[2]) {
    for (int h = 0; h < 2; ++h) {
        const __m256d u = _mm256_loadu_pd(src + 4 * h);
        const __m256d x = Unit ? u : _mm256_mul_pd(u, inv);
        out[h] = _mm256_sub_pd(x, _mm256_floor_pd(x));
    }
}

// The fraction (as float) and the integer part of r * size - 0.5 along one axis.
SOFTDEVICE_AVX2 void Axis8(const __m256d r[2], int size, __m256* frac, __m256i* index) {
    const __m256d sz = _mm256_set1_pd(double(size)), half = _mm256_set1_pd(0.5);
    __m128 fr[2];
    __m128i ix[2];
    for (int h = 0; h < 2; ++h) {
        const __m256d f = _mm256_sub_pd(_mm256_mul_pd(r[h], sz), half);
        const __m256d fl = _mm256_floor_pd(f);
        fr[h] = _mm256_cvtpd_ps(_mm256_sub_pd(f, fl));
        ix[h] = _mm256_cvttpd_epi32(fl);
    }
    *frac = _mm256_insertf128_ps(_mm256_castps128_ps256(fr[0]), fr[1], 1);
    *index = _mm256_inserti128_si256(_mm256_castsi128_si256(ix[0]), ix[1], 1);
}

// Wrapped texel indices of i and i + 1 along an axis of n texels, as AddressPair gives them.
SOFTDEVICE_AVX2 void Wrap8(__m256i i, int n, bool pow2, __m256i* a, __m256i* b) {
    const __m256i j = _mm256_add_epi32(i, _mm256_set1_epi32(1));
    if (pow2) {
        const __m256i m = _mm256_set1_epi32(n - 1);
        *a = _mm256_and_si256(i, m);
        *b = _mm256_and_si256(j, m);
        return;
    }
    const __m256i nn = _mm256_set1_epi32(n), last = _mm256_set1_epi32(n - 1);
    const __m256i zero = _mm256_setzero_si256();
    *a = _mm256_sub_epi32(_mm256_add_epi32(i, _mm256_and_si256(nn, _mm256_cmpgt_epi32(zero, i))),
                          _mm256_and_si256(nn, _mm256_cmpgt_epi32(i, last)));
    *b = _mm256_add_epi32(_mm256_sub_epi32(j, _mm256_and_si256(nn, _mm256_cmpgt_epi32(j, last))),
                          _mm256_and_si256(nn, _mm256_cmpgt_epi32(zero, j)));
}

// Byte c (0 = blue ... 3 = alpha) of eight texels as floats.
SOFTDEVICE_AVX2 __m256 Channel8(__m256i t, int c) {
    if (c == 0) return _mm256_cvtepi32_ps(_mm256_and_si256(t, _mm256_set1_epi32(255)));
    if (c == 3) return _mm256_cvtepi32_ps(_mm256_srli_epi32(t, 24));
    // Byte c of each 32-bit lane moved to the lane's bottom, the rest zeroed.
    const char z = char(0x80), b = char(c);
    const __m256i pick = _mm256_setr_epi8(b, z, z, z, char(b + 4), z, z, z, char(b + 8), z, z, z,
                                          char(b + 12), z, z, z, b, z, z, z, char(b + 4), z, z, z,
                                          char(b + 8), z, z, z, char(b + 12), z, z, z);
    return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(t, pick));
}

// The texel pairs at eight offsets of a wrapped copy: the left texels and the right ones.
// Plain 64-bit loads rather than gathers, which cost more than the loads they stand for on
// processors that split 256-bit work in halves. Loaded as pixels 0, 1, 4, 5 and 2, 3, 6, 7,
// so that one shuffle per 128-bit half puts each side in pixel order.
SOFTDEVICE_AVX2 void Pairs8(const uint32_t* base, __m256i off, __m256i* left, __m256i* right) {
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
    auto pair = [base](int32_t a, int32_t b) {
        const __m128d lo = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + a)));
        return _mm_castpd_ps(_mm_loadh_pd(lo, reinterpret_cast<const double*>(base + b)));
    };
    const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(o[0], o[1])), pair(o[4], o[5]), 1);
    const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(o[2], o[3])), pair(o[6], o[7]), 1);
    *left = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    *right = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// What the v coordinates of eight pixels give one level: the fraction along v and the offset
// of each footprint's first row in the wrapped copy. Computed once per span when v does not
// change along it.
struct RowTerms8 {
    __m256 av;
    __m256i row;
};

SOFTDEVICE_AVX2 void Rows8(const FastLevel& l, const __m256d rv[2], RowTerms8* terms) {
    __m256i iv, y0, y1;
    Axis8(rv, l.h, &terms->av, &iv);
    Wrap8(iv, l.h, l.pow2, &y0, &y1);
    (void)y1;  // in the wrapped copy y1 = y0 + 1: the next row of the copy
    terms->row = _mm256_mullo_epi32(y0, _mm256_set1_epi32(l.w + 1));
}

// The bilinear footprints of one level for eight pixels: the offset of each footprint's first
// texel in the wrapped copy, and the weights of its four texels, w00, w10, w01, w11. In the
// wrapped copy x1 = x0 + 1 and y1 = y0 + 1 hold for every x0 and y0, so the footprint is the
// texel at the offset, the next one, and the same two a copy row further.
SOFTDEVICE_AVX2 void Footprint8(const FastLevel& l, const __m256d ru[2], const RowTerms8& rows,
                                __m256i* offset, __m256 weight[4]) {
    __m256 au;
    __m256i iu, x0, x1;
    Axis8(ru, l.w, &au, &iu);
    Wrap8(iu, l.w, l.pow2, &x0, &x1);
    (void)x1;
    *offset = _mm256_add_epi32(rows.row, x0);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 av = rows.av;
    const __m256 omu = _mm256_sub_ps(one, au), omv = _mm256_sub_ps(one, av);
    weight[0] = _mm256_mul_ps(omu, omv);
    weight[1] = _mm256_mul_ps(au, omv);
    weight[2] = _mm256_mul_ps(omu, av);
    weight[3] = _mm256_mul_ps(au, av);
}

// Bilinear samples of one level for eight pixels: out[0..3] = b, g, r, a divided by 255. Each
// row of the footprint is one 64-bit pair.
SOFTDEVICE_AVX2 void Bilinear8(const FastLevel& l, const __m256d ru[2], const RowTerms8& rows,
                               __m256 out[4]) {
    __m256i off0;
    __m256 w[4];
    Footprint8(l, ru, rows, &off0, w);
    const __m256i off1 = _mm256_add_epi32(off0, _mm256_set1_epi32(l.w + 1));
    __m256i t00, t10, t01, t11;
    Pairs8(l.wrapped, off0, &t00, &t10);
    Pairs8(l.wrapped, off1, &t01, &t11);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        __m256 sum = _mm256_mul_ps(Channel8(t00, c), w[0]);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel8(t10, c), w[1]));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel8(t01, c), w[2]));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel8(t11, c), w[3]));
        out[c] = _mm256_mul_ps(sum, _mm256_set1_ps(1.0f / 255.0f));
    }
}

// Footprint8's offsets and weights, kept in memory for the pixel-by-pixel reads of FloatTap.
struct FloatTaps8 {
    alignas(32) int32_t offset[8];
    alignas(32) float weight[4][8];  // w00, w10, w01, w11
};

SOFTDEVICE_AVX2 void Taps8(const FastLevel& l, const __m256d ru[2], const RowTerms8& rows,
                           FloatTaps8* taps) {
    __m256i offset;
    __m256 w[4];
    Footprint8(l, ru, rows, &offset, w);
    _mm256_store_si256(reinterpret_cast<__m256i*>(taps->offset), offset);
    for (int k = 0; k < 4; ++k) _mm256_store_ps(taps->weight[k], w[k]);
}

// The bilinear sample of pixel j from the level's floats, lanes b, g, r, a divided by 255:
// the texels are the floats of their bytes, so each lane makes the products and sums of
// Bilinear8's channel in the same order. One pixel per 128-bit register, which these
// processors run at full width, and no byte is converted.
SOFTDEVICE_AVX2 __m128 FloatTap(const FastLevel& l, const FloatTaps8& taps, int j) {
    const float* t0 = l.floats + 4 * size_t(uint32_t(taps.offset[j]));
    const float* t1 = t0 + 4 * size_t(l.w + 1);
    __m128 sum = _mm_mul_ps(_mm_loadu_ps(t0), _mm_broadcast_ss(&taps.weight[0][j]));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(t0 + 4), _mm_broadcast_ss(&taps.weight[1][j])));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(t1), _mm_broadcast_ss(&taps.weight[2][j])));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(t1 + 4), _mm_broadcast_ss(&taps.weight[3][j])));
    return _mm_mul_ps(sum, _mm_set1_ps(1.0f / 255.0f));
}

template <bool Unit>
SOFTDEVICE_AVX2 __m256 ToFloat8(const double* src, __m256d inv) {
    const __m256d lo = _mm256_loadu_pd(src), hi = _mm256_loadu_pd(src + 4);
    const __m128 a = _mm256_cvtpd_ps(Unit ? lo : _mm256_mul_pd(lo, inv));
    const __m128 b = _mm256_cvtpd_ps(Unit ? hi : _mm256_mul_pd(hi, inv));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
}

// Eight pixels' texture colours from the bytes of the wrapped copies, one register per
// channel: tex[0..3] = b, g, r, a.
SOFTDEVICE_AVX2 void Texture8(const FastChoice& c, const __m256d ru[2], const RowTerms8& rowsA,
                              const RowTerms8& rowsB, __m256 tex[4]) {
    Bilinear8(c.a, ru, rowsA, tex);
    if (!c.blend) return;
    __m256 next[4];
    Bilinear8(c.b, ru, rowsB, next);
    const __m256 t = _mm256_set1_ps(c.t);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        tex[i] = _mm256_add_ps(tex[i], _mm256_mul_ps(_mm256_sub_ps(next[i], tex[i]), t));
}

// Texture x diffuse for eight pixels, clamped and rounded to bytes, as ModulateToArgb.
template <bool Unit>
SOFTDEVICE_AVX2 __m256i Modulate8(const __m256 tex[4], const double* cb, const double* cg,
                                  const double* cr, __m256d inv4, uint32_t alphaOr) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 diffuse[3] = {ToFloat8<Unit>(cb, inv4), ToFloat8<Unit>(cg, inv4),
                              ToFloat8<Unit>(cr, inv4)};
    __m256i px = _mm256_set1_epi32(int(alphaOr));
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __m256 v = i < 3 ? _mm256_mul_ps(tex[i], diffuse[i]) : tex[3];
        v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
        const __m256i b = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
        px = _mm256_or_si256(px, _mm256_slli_epi32(b, 8 * i));
    }
    return px;
}

// Eight pixels' samples of the first level and, when the levels blend, of the second from
// the float copies, a pixel at a time: b, g, r, a each. All eight addresses and weights of a
// level first, then the reads, so that the pixels' chains of dependent operations overlap;
// the blend waits for ModulateFloats8, which keeps these chains short.
SOFTDEVICE_AVX2 void FloatTexture8(const FastChoice& c, const __m256d ru[2],
                                   const RowTerms8& rowsA, const RowTerms8& rowsB,
                                   float first[8][4], float second[8][4]) {
    FloatTaps8 tapsA, tapsB;
    Taps8(c.a, ru, rowsA, &tapsA);
    if (!c.blend) {
        for (int j = 0; j < 8; ++j) _mm_store_ps(first[j], FloatTap(c.a, tapsA, j));
        return;
    }
    Taps8(c.b, ru, rowsB, &tapsB);
    for (int j = 0; j < 8; ++j) {
        _mm_store_ps(first[j], FloatTap(c.a, tapsA, j));
        _mm_store_ps(second[j], FloatTap(c.b, tapsB, j));
    }
}

// The texture colours of eight pixels, the two levels' samples blended as Sample blends
// them, and ModulateToArgb for them, two pixels to a register: texture x diffuse in the
// colour channels, the texture's alpha, clamped and rounded to bytes; the diffuse colours as
// the stepping left them, b, g, r, a in doubles.
template <bool Unit>
SOFTDEVICE_AVX2 __m256i ModulateFloats8(const FastChoice& c, const float first[8][4],
                                        const float second[8][4], const double colours[8][4],
                                        __m256d inv4, uint32_t alphaOr) {
    const __m256 t = _mm256_set1_ps(c.t);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    __m128i bytes[2];
    for (int q = 0; q < 2; ++q) {
        __m128i words[2];
        for (int h = 0; h < 2; ++h) {
            const int j = 4 * q + 2 * h;
            const __m256d d0 = _mm256_load_pd(colours[j]), d1 = _mm256_load_pd(colours[j + 1]);
            const __m256 diffuse = _mm256_insertf128_ps(
                _mm256_castps128_ps256(_mm256_cvtpd_ps(Unit ? d0 : _mm256_mul_pd(d0, inv4))),
                _mm256_cvtpd_ps(Unit ? d1 : _mm256_mul_pd(d1, inv4)), 1);
            __m256 texture = _mm256_load_ps(first[j]);
            if (c.blend) {
                const __m256 next = _mm256_load_ps(second[j]);
                texture = _mm256_add_ps(texture, _mm256_mul_ps(_mm256_sub_ps(next, texture), t));
            }
            // Lanes 3 and 7 are the alpha of the two pixels: the texture's.
            __m256 v = _mm256_blend_ps(_mm256_mul_ps(texture, diffuse), texture, 0x88);
            v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
            const __m256i i = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
            words[h] = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
        }
        bytes[q] = _mm_packus_epi16(words[0], words[1]);
    }
    const __m256i px = _mm256_inserti128_si256(_mm256_castsi128_si256(bytes[0]), bytes[1], 1);
    return _mm256_or_si256(px, _mm256_set1_epi32(int(alphaOr)));
}

// Stores the first n (1 to 8) of eight pixels.
SOFTDEVICE_AVX2 void Store8(__m256i px, UINT n, uint32_t* out) {
    if (n == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
        return;
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(n)), lane);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), inside, px);
}

// Draws the span's pixels in groups of eight, stepping the coordinates and colours exactly as
// the per-pixel loop does; a last, partial group computes lanes past the span's end (their
// values stay finite and their texel offsets wrapped) and stores only the lanes inside it.
// Returns how many pixels it drew: all of them.
// RowsFixed: v does not change along the span (vStep is zero), so every group's v terms are
// those of the first (v + 0 is v again, and +0 and -0 reduce alike). Unit: inv is exactly 1.
// Floats: the levels read have float copies; the group's addresses and weights are formed
// eight at a time, the texels read and filtered a pixel at a time and the levels blended
// and the pixels modulated two at a time (FloatTexture8, ModulateFloats8).
template <bool RowsFixed, bool Unit, bool Floats>
__attribute__((target("avx2"))) UINT Groups(const FastChoice& c, double inv, UINT count,
                                            double* uuIo, double* vvIo, __m128d* bgIo,
                                            __m128d* raIo, double uStep, double vStep,
                                            __m128d bgStep, __m128d raStep, uint32_t alphaOr,
                                            uint32_t* out) {
    // Local copies keep the stepped values in registers (out may alias nothing, but the
    // compiler cannot tell).
    double uuValue = *uuIo, vvValue = *vvIo;
    __m128d bgValue = *bgIo, raValue = *raIo;
    double* uu = &uuValue;
    double* vv = &vvValue;
    __m128d* bg = &bgValue;
    __m128d* ra = &raValue;
    double us[8], vs[8], cb[8], cg[8], cr[8], ca[8];
    alignas(32) double colours[8][4];  // b, g, r, a of each pixel, for ModulateFloats8
    alignas(32) float first[8][4];      // b, g, r, a of each pixel's sample of the first level
    alignas(32) float second[8][4];     // and of the second
    // With Floats the colour is stepped as one register, b, g, r, a: the same additions.
    __m256d colour = _mm256_insertf128_pd(_mm256_castpd128_pd256(bgValue), raValue, 1);
    const __m256d colourStep = _mm256_insertf128_pd(_mm256_castpd128_pd256(bgStep), raStep, 1);
    const __m256d inv4 = _mm256_set1_pd(inv);
    RowTerms8 rowsA = {_mm256_setzero_ps(), _mm256_setzero_si256()}, rowsB = rowsA;
    if (RowsFixed) {
        for (double& v : vs) v = *vv;
        __m256d rv[2];
        Reduce8<Unit>(vs, inv4, rv);
        Rows8(c.a, rv, &rowsA);
        if (c.blend) Rows8(c.b, rv, &rowsB);
    }
    UINT k = 0;
    for (; k < count; k += 8) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            us[j] = *uu;
            if (!RowsFixed) vs[j] = *vv;
            if (Floats) {
                _mm256_store_pd(colours[j], colour);
                colour = _mm256_add_pd(colour, colourStep);
            } else {
                _mm_storel_pd(&cb[j], *bg);
                _mm_storeh_pd(&cg[j], *bg);
                _mm_storel_pd(&cr[j], *ra);
                _mm_storeh_pd(&ca[j], *ra);
                *bg = _mm_add_pd(*bg, bgStep);
                *ra = _mm_add_pd(*ra, raStep);
            }
            *uu += uStep;
            if (!RowsFixed) *vv += vStep;
        }
        __m256d ru[2];
        Reduce8<Unit>(us, inv4, ru);
        if (!RowsFixed) {
            __m256d rv[2];
            Reduce8<Unit>(vs, inv4, rv);
            Rows8(c.a, rv, &rowsA);
            if (c.blend) Rows8(c.b, rv, &rowsB);
        }
        const UINT n = count - k < 8 ? count - k : 8;
        if (Floats) {
            FloatTexture8(c, ru, rowsA, rowsB, first, second);
            const __m256i px = ModulateFloats8<Unit>(c, first, second, colours, inv4, alphaOr);
            Store8(px, n, out + k);
            continue;
        }
        __m256 tex[4];
        Texture8(c, ru, rowsA, rowsB, tex);
        const __m256i px = Modulate8<Unit>(tex, cb, cg, cr, inv4, alphaOr);
        Store8(px, n, out + k);
    }
    (void)ca;  // the alpha of the diffuse colour does not reach the output in this state
    if (Floats) {
        bgValue = _mm256_castpd256_pd128(colour);
        raValue = _mm256_extractf128_pd(colour, 1);
    }
    *uuIo = uuValue;
    // Adding a zero step any number of times, once or more, gives the same as adding it once.
    *vvIo = RowsFixed && count ? vvValue + vStep : vvValue;
    *bgIo = bgValue;
    *raIo = raValue;
    return count;
}

template <bool Floats>
using GroupsFunction = decltype(&Groups<true, true, Floats>);

template <bool Floats>
GroupsFunction<Floats> ChooseGroups(double vStep, double inv) {
    return vStep == 0.0 ? (inv == 1.0 ? Groups<true, true, Floats> : Groups<true, false, Floats>)
                        : (inv == 1.0 ? Groups<false, true, Floats> : Groups<false, false, Floats>);
}
#undef SOFTDEVICE_AVX2

}  // namespace

__attribute__((target("avx2"))) UINT FastGroupsAvx2(const FastChoice& c, double inv, UINT count,
                                                    double* uuIo, double* vvIo, __m128d* bgIo,
                                                    __m128d* raIo, double uStep, double vStep,
                                                    __m128d bgStep, __m128d raStep,
                                                    uint32_t alphaOr, uint32_t* out) {
    const bool floats = c.a.floats && (!c.blend || c.b.floats);
    auto groups = floats ? ChooseGroups<true>(vStep, inv) : ChooseGroups<false>(vStep, inv);
    return groups(c, inv, count, uuIo, vvIo, bgIo, raIo, uStep, vStep, bgStep, raStep, alphaOr,
                  out);
}

}  // namespace softdevice
#endif  // SOFTDEVICE_AVX2_GROUPS
