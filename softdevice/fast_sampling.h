// The fast path's sampling: one stage, texture modulated by diffuse, bilinear or trilinear,
// wrapped.
//
// The same arithmetic as SampleLevel, Sample and Shade for that state, with the four channels
// of a pixel in the lanes of one SSE register (lane order b, g, r, a): every operation is the
// same IEEE single or double operation in the same order, so the results are bit-identical.
// Inline, because the row walk calls these for every pixel.
#pragma once

#include "raster_internal.h"

#if SOFTDEVICE_FAST_SPANS
namespace softdevice {

// floor of both lanes, exact for |x| < 2^31.
inline __m128d Floor2(__m128d x) {
    const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    return _mm_sub_pd(t, _mm_and_pd(_mm_cmplt_pd(x, t), _mm_set1_pd(1.0)));
}

// The four bytes of an A8R8G8B8 texel as floats, lanes b, g, r, a.
inline __m128 TexelToFloats(uint32_t c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c)), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
}

// One level as the fast sampler reads it.
struct FastLevel {
    const uint32_t* texels;
    const uint32_t* wrapped;  // or null
    const float* floats;      // the wrapped copy as floats, or null
    int w, h;
    __m128d size;  // (w, h)
    bool pow2;     // w and h powers of two: wrapping is a mask
};

inline FastLevel FastLevelOf(const StageSampler& s, UINT level) {
    const int w = int(s.width[level]), h = int(s.height[level]);
    const bool pow2 = !(w & (w - 1)) && !(h & (h - 1));
    return FastLevel{s.texels[level], s.wrapped[level], s.floats[level], w, h,
                     _mm_set_pd(double(h), double(w)), pow2};
}

// Where one bilinear sample of a level reads (the four texels' offsets in the level) and
// how it weights them; computed for a batch of pixels before any texel is read, so that the
// processor overlaps the pixels' long chains of dependent operations.
struct BilinearTap {
    const uint32_t* texels;
    uint32_t offset[4];  // (x0, y0), (x1, y0), (x0, y1), (x1, y1)
    __m128 weight;       // (1-au)(1-av), au(1-av), (1-au)av, au av
};

// The tap at wrapped coordinates r = (u - floor u, v - floor v), with SampleLevel's arithmetic.
__attribute__((always_inline)) inline void PrepareTap(const FastLevel& l, __m128d r,
                                                      BilinearTap* tap) {
    const int w = l.w, h = l.h;
    const __m128d f = _mm_sub_pd(_mm_mul_pd(r, l.size), _mm_set1_pd(0.5));
    const __m128d fl = Floor2(f);
    const __m128 a = _mm_cvtpd_ps(_mm_sub_pd(f, fl));  // (au, av, 0, 0)
    const __m128i ii = _mm_cvttpd_epi32(fl);
    const int iu = _mm_cvtsi128_si32(ii), iv = _mm_cvtsi128_si32(_mm_shuffle_epi32(ii, 1));
    // Texel indices as AddressPair gives them for wrapping; iu and iv lie in [-1, n - 1],
    // where for a power of two n the mask gives the same.
    int x0, x1, y0, y1;
    if (l.pow2) {
        x0 = iu & (w - 1), x1 = (iu + 1) & (w - 1), y0 = iv & (h - 1), y1 = (iv + 1) & (h - 1);
    } else {
        x0 = iu < 0 ? iu + w : (iu >= w ? iu - w : iu);
        x1 = iu + 1 >= w ? iu + 1 - w : (iu + 1 < 0 ? iu + 1 + w : iu + 1);
        y0 = iv < 0 ? iv + h : (iv >= h ? iv - h : iv);
        y1 = iv + 1 >= h ? iv + 1 - h : (iv + 1 < 0 ? iv + 1 + h : iv + 1);
    }
    const uint32_t row0 = uint32_t(y0) * uint32_t(w), row1 = uint32_t(y1) * uint32_t(w);
    tap->texels = l.texels;
    tap->offset[0] = row0 + uint32_t(x0);
    tap->offset[1] = row0 + uint32_t(x1);
    tap->offset[2] = row1 + uint32_t(x0);
    tap->offset[3] = row1 + uint32_t(x1);
    const __m128 om = _mm_sub_ps(_mm_set1_ps(1.0f), a);
    const __m128 x = _mm_unpacklo_ps(om, a);  // 1-au, au, 1-av, av
    tap->weight = _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 2, 2)));
}

// Each channel as the weighted sum of its bytes, divided by 255, as SampleLevel sums them.
__attribute__((always_inline)) inline __m128 ReadTap(const BilinearTap& tap) {
    const uint32_t* t = tap.texels;
    const __m128 wt = tap.weight;
    __m128 sum = _mm_mul_ps(TexelToFloats(t[tap.offset[0]]), _mm_shuffle_ps(wt, wt, 0x00));
    sum = _mm_add_ps(sum, _mm_mul_ps(TexelToFloats(t[tap.offset[1]]), _mm_shuffle_ps(wt, wt, 0x55)));
    sum = _mm_add_ps(sum, _mm_mul_ps(TexelToFloats(t[tap.offset[2]]), _mm_shuffle_ps(wt, wt, 0xAA)));
    sum = _mm_add_ps(sum, _mm_mul_ps(TexelToFloats(t[tap.offset[3]]), _mm_shuffle_ps(wt, wt, 0xFF)));
    return _mm_mul_ps(sum, _mm_set1_ps(1.0f / 255.0f));
}

// The levels one pixel reads: one, or two blended by t (as Sample blends them).
struct FastChoice {
    FastLevel a, b;
    bool blend;
    float t;
};

inline FastChoice FastChoiceOf(const StageSampler& s, const LevelChoice& c) {
    FastChoice f;
    f.a = FastLevelOf(s, c.level);
    f.blend = c.blend;
    f.b = c.blend ? FastLevelOf(s, c.level + 1) : f.a;
    f.t = c.t;
    return f;
}

// One pixel of a batch between the two phases.
struct FastPixel {
    BilinearTap tap[2];
    __m128 diffuse;
    __m128 t;
    bool blend;
};

// Phase one: the taps at (u, v), |u|, |v| < 2^30, for the levels of choice.
__attribute__((always_inline)) inline void PreparePixel(const FastChoice& c, double u, double v,
                                                        FastPixel* p) {
    const __m128d uv = _mm_set_pd(v, u);
    const __m128d r = _mm_sub_pd(uv, Floor2(uv));
    PrepareTap(c.a, r, &p->tap[0]);
    p->blend = c.blend;
    if (c.blend) {
        PrepareTap(c.b, r, &p->tap[1]);
        p->t = _mm_set1_ps(c.t);
    }
}

// Phase two: the texture colour, the two levels blended as Sample blends them.
__attribute__((always_inline)) inline __m128 TextureOf(const FastPixel& p) {
    const __m128 a = ReadTap(p.tap[0]);
    if (!p.blend) return a;
    const __m128 b = ReadTap(p.tap[1]);
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), p.t));
}

// Texture x diffuse in the colour channels, the texture's alpha, clamped and rounded to bytes.
inline uint32_t ModulateToArgb(__m128 tex, __m128 diffuse) {
    const __m128 alphaMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    __m128 out = _mm_mul_ps(tex, diffuse);
    out = _mm_or_ps(_mm_andnot_ps(alphaMask, out), _mm_and_ps(alphaMask, tex));
    out = _mm_min_ps(_mm_max_ps(out, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(out, _mm_set1_ps(255.0f)),
                                                  _mm_set1_ps(0.5f)));
    const __m128i p = _mm_packs_epi32(i, i);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(p, p)));
}

#if SOFTDEVICE_AVX2_GROUPS
// Draws count pixels of a span in groups of eight with AVX2, stepping the coordinates and
// colours exactly as the per-pixel loop does (see fast_groups_avx2.cpp). For spans whose
// levels are the same at every pixel; call only where the processor has AVX2.
__attribute__((target("avx2"))) UINT FastGroupsAvx2(const FastChoice& c, double inv, UINT count,
                                                    double* uuIo, double* vvIo, __m128d* bgIo,
                                                    __m128d* raIo, double uStep, double vStep,
                                                    __m128d bgStep, __m128d raStep,
                                                    uint32_t alphaOr, uint32_t* out);
#endif

}  // namespace softdevice
#endif  // SOFTDEVICE_FAST_SPANS
