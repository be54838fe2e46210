// Per-pixel arithmetic of the resampling filters on whole FloatColor values. The SSE forms do
// the same single-precision operations lane by lane as the scalar forms, so results are
// identical to the bit; they only spare the compiler from having to find the vector form.
#pragma once

#include "pixel/pixel_codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace texload {

static_assert(sizeof(FloatColor) == 4 * sizeof(float), "FloatColor must be four packed floats");

#if defined(__SSE2__)

inline __m128 LoadColor(const FloatColor& c) noexcept { return _mm_loadu_ps(&c.r); }
inline void StoreColor(FloatColor& c, __m128 v) noexcept { _mm_storeu_ps(&c.r, v); }

// acc += w x p, channel by channel (a product, then a sum: no fused multiply-add).
inline void AddWeighted(FloatColor& acc, const FloatColor& p, float w) noexcept {
    StoreColor(acc, _mm_add_ps(LoadColor(acc), _mm_mul_ps(_mm_set1_ps(w), LoadColor(p))));
}

// w0 x p0 + w1 x p1, channel by channel.
inline __m128 Mix(__m128 p0, float w0, __m128 p1, float w1) noexcept {
    return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w0), p0), _mm_mul_ps(_mm_set1_ps(w1), p1));
}

#else

struct ColorLanes {
    float v[4];
};

inline ColorLanes LoadColor(const FloatColor& c) noexcept { return {{c.r, c.g, c.b, c.a}}; }
inline void StoreColor(FloatColor& c, const ColorLanes& v) noexcept {
    c = FloatColor(v.v[0], v.v[1], v.v[2], v.v[3]);
}

inline void AddWeighted(FloatColor& acc, const FloatColor& p, float w) noexcept {
    acc.r += w * p.r;
    acc.g += w * p.g;
    acc.b += w * p.b;
    acc.a += w * p.a;
}

inline ColorLanes Mix(const ColorLanes& p0, float w0, const ColorLanes& p1, float w1) noexcept {
    ColorLanes out;
    for (int i = 0; i < 4; ++i) out.v[i] = w0 * p0.v[i] + w1 * p1.v[i];
    return out;
}

#endif

}  // namespace texload
