// Nearest palette entry for the P8 and A8P8 packers: an exhaustive search of the 256 entries,
// the lowest index winning a tie.
#pragma once

#include <cfloat>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixel/pixel_codec.h"
#include "pixel/quantize.h"

namespace texload {

// The P8 rule: squared distance over r, g, b and a in ordinary single-precision arithmetic,
// d = ((dr^2 + dg^2) + db^2) + da^2; the first entry with the smallest d (strictly smaller than
// every earlier one, starting from the largest finite float) is chosen.
inline uint8_t NearestColorIndex(const FloatColor* palette, const FloatColor& c) noexcept {
    float best = FLT_MAX;
    unsigned bestIndex = 0;
    for (unsigned i = 0; i < 256; ++i) {
        FloatColor diff = c - palette[i];
        float d = diff.r * diff.r + diff.g * diff.g + diff.b * diff.b + diff.a * diff.a;
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return uint8_t(bestIndex);
}

// The A8P8 rule: colour channels only, d = (dr^2 + dg^2) + db^2, and every step truncated as
// in the rest of that packer (it quantises alpha, so it is defined under truncation).
inline uint8_t NearestColorIndexTruncating(const FloatColor* palette, const FloatColor& c) noexcept {
    float best = FLT_MAX;
    unsigned bestIndex = 0;
    for (unsigned i = 0; i < 256; ++i) {
        float dr = AddTz(c.r, -palette[i].r);
        float dg = AddTz(c.g, -palette[i].g);
        float db = AddTz(c.b, -palette[i].b);
        float d = AddTz(AddTz(MulTz(dr, dr), MulTz(dg, dg)), MulTz(db, db));
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return uint8_t(bestIndex);
}

// The P8 rule over a palette stored channel by channel, four entries at a time where SSE2 is
// available. Each lane performs the same single-precision operations in the same order as
// NearestColorIndex, so the distances, and therefore the choice, are identical.
class PaletteSearch {
public:
    void Load(const FloatColor* palette) noexcept {
        for (unsigned i = 0; i < 256; ++i) {
            r_[i] = palette[i].r;
            g_[i] = palette[i].g;
            b_[i] = palette[i].b;
            a_[i] = palette[i].a;
        }
    }

    uint8_t Nearest(const FloatColor& c) const noexcept {
#if defined(__SSE2__)
        const __m128 cr = _mm_set1_ps(c.r), cg = _mm_set1_ps(c.g);
        const __m128 cb = _mm_set1_ps(c.b), ca = _mm_set1_ps(c.a);
        __m128 best = _mm_set1_ps(FLT_MAX);
        __m128i bestIndex = _mm_setzero_si128();
        __m128i index = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i four = _mm_set1_epi32(4);
        for (unsigned i = 0; i < 256; i += 4) {
            __m128 dr = _mm_sub_ps(cr, _mm_loadu_ps(r_ + i));
            __m128 dg = _mm_sub_ps(cg, _mm_loadu_ps(g_ + i));
            __m128 db = _mm_sub_ps(cb, _mm_loadu_ps(b_ + i));
            __m128 da = _mm_sub_ps(ca, _mm_loadu_ps(a_ + i));
            __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)),
                                             _mm_mul_ps(db, db)),
                                  _mm_mul_ps(da, da));
            __m128i closer = _mm_castps_si128(_mm_cmplt_ps(d, best));
            best = _mm_min_ps(d, best);  // d < best ? d : best, so NaN never wins
            bestIndex = _mm_or_si128(_mm_and_si128(closer, index), _mm_andnot_si128(closer, bestIndex));
            index = _mm_add_epi32(index, four);
        }
        // Each lane holds the first minimum of its own entries; the overall first minimum is
        // the smallest value, then the lowest index among lanes that share it.
        alignas(16) float laneBest[4];
        alignas(16) int32_t laneIndex[4];
        _mm_store_ps(laneBest, best);
        _mm_store_si128(reinterpret_cast<__m128i*>(laneIndex), bestIndex);
        float value = laneBest[0];
        int32_t chosen = laneIndex[0];
        for (int lane = 1; lane < 4; ++lane) {
            if (laneBest[lane] < value || (laneBest[lane] == value && laneIndex[lane] < chosen)) {
                value = laneBest[lane];
                chosen = laneIndex[lane];
            }
        }
        return uint8_t(chosen);
#else
        float best = FLT_MAX;
        unsigned bestIndex = 0;
        for (unsigned i = 0; i < 256; ++i) {
            float dr = c.r - r_[i], dg = c.g - g_[i], db = c.b - b_[i], da = c.a - a_[i];
            float d = dr * dr + dg * dg + db * db + da * da;
            if (d < best) {
                best = d;
                bestIndex = i;
            }
        }
        return uint8_t(bestIndex);
#endif
    }

    // The A8P8 rule (NearestColorIndexTruncating) for the palette given to Load. The
    // truncating distances are exact but slow to emulate, so a first pass computes ordinary
    // single-precision distances of all entries, four at a time. Both kinds of distance lie
    // within a relative 2^-20 of the exact one (seven rounding factors of at most 2^-23 each),
    // so the nearest entry by the truncating rule is within a margin of the smallest ordinary
    // distance; only entries within that margin are evaluated exactly, in index order.
    uint8_t NearestColorTruncating(const FloatColor& c) const noexcept {
        alignas(16) float distance[256];
        float smallest = FLT_MAX;
#if defined(__SSE2__)
        const __m128 cr = _mm_set1_ps(c.r), cg = _mm_set1_ps(c.g), cb = _mm_set1_ps(c.b);
        __m128 least = _mm_set1_ps(FLT_MAX);
        for (unsigned i = 0; i < 256; i += 4) {
            __m128 dr = _mm_sub_ps(cr, _mm_loadu_ps(r_ + i));
            __m128 dg = _mm_sub_ps(cg, _mm_loadu_ps(g_ + i));
            __m128 db = _mm_sub_ps(cb, _mm_loadu_ps(b_ + i));
            __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
            _mm_store_ps(distance + i, d);
            least = _mm_min_ps(d, least);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, least);
        for (float v : lanes) smallest = v < smallest ? v : smallest;
#else
        for (unsigned i = 0; i < 256; ++i) {
            float dr = c.r - r_[i], dg = c.g - g_[i], db = c.b - b_[i];
            distance[i] = dr * dr + dg * dg + db * db;
            smallest = distance[i] < smallest ? distance[i] : smallest;
        }
#endif
        // Relative margin for rounding, absolute margin for results near the subnormal range.
        // An overflowing or NaN distance compares false and leaves every entry a candidate.
        const float limit = smallest * (1.0f + 0x1p-16f) + 0x1p-100f;
        float best = FLT_MAX;
        unsigned bestIndex = 0;
        for (unsigned i = 0; i < 256; ++i) {
            if (distance[i] > limit) continue;
            float dr = AddTz(c.r, -r_[i]);
            float dg = AddTz(c.g, -g_[i]);
            float db = AddTz(c.b, -b_[i]);
            float d = AddTz(AddTz(MulTz(dr, dr), MulTz(dg, dg)), MulTz(db, db));
            if (d < best) {
                best = d;
                bestIndex = i;
            }
        }
        return uint8_t(bestIndex);
    }

private:
    float r_[256], g_[256], b_[256], a_[256];
};

}  // namespace texload
