// Nearest palette entry for the P8 and A8P8 packers: the entry with the smallest distance, the
// lowest index winning a tie. The plain searches compute all 256 distances; PaletteSearch gives
// the same index with far fewer (see Nearest).
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "core/memory.h"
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

#if defined(__SSE2__)
// Four of the P8 rule's squared distances, one a lane, summed in its order.
inline __m128 SquaredDistances4(__m128 dr, __m128 dg, __m128 db, __m128 da) noexcept {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db)),
                      _mm_mul_ps(da, da));
}

// Lane by lane, d and its index replace the best so far where d is strictly smaller, so that
// the earlier of equal distances stays and NaN never wins.
inline void KeepNearer(__m128 d, __m128i index, __m128* best, __m128i* bestIndex) noexcept {
    const __m128i closer = _mm_castps_si128(_mm_cmplt_ps(d, *best));
    *best = _mm_min_ps(d, *best);  // d < best ? d : best
    *bestIndex = _mm_or_si128(_mm_and_si128(closer, index), _mm_andnot_si128(closer, *bestIndex));
}
#endif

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
//
// Nearest gives the same index as NearestExhaustive for every input, faster: the colour space
// [0, 1]^4 is cut into cells, and each cell keeps, in index order, the only entries that can
// be nearest to some colour inside it (see Candidates); a colour is compared with its cell's
// entries alone, and most cells have a single one, which is then the answer. Cells come in two
// sizes: a coarse cell's candidates are found among those of a wider cell around it (which are
// found among all entries), and those of the small cells it splits into among the coarse
// cell's. Cells are filled the first time a colour falls into them, so a conversion pays only
// for the cells its colours visit.
class PaletteSearch {
public:
    PaletteSearch() = default;
    PaletteSearch(const PaletteSearch&) = delete;
    PaletteSearch& operator=(const PaletteSearch&) = delete;

    void Load(const FloatColor* palette) noexcept {
        for (unsigned i = 0; i < 256; ++i) {
            r_[i] = palette[i].r;
            g_[i] = palette[i].g;
            b_[i] = palette[i].b;
            a_[i] = palette[i].a;
            colors_[i] = palette[i];
            const float channels[4] = {palette[i].r, palette[i].g, palette[i].b, palette[i].a};
            for (int a = 0; a < 4; ++a) exact_[i][a] = double(channels[a]);
        }
        fine_.Reset();
        wideKept_.Reset();
        wideCount_.Reset();
        lists_.Reset();
        listBytes_ = 0;
        searched_ = 0;
        haveLast_ = false;
    }

    // The P8 rule for the palette given to Load (NearestColorIndex), the same index for every
    // input.
    uint8_t Nearest(const FloatColor& c) noexcept {
        if (haveLast_ && std::memcmp(&c, &last_, sizeof c) == 0) return lastIndex_;
        const uint8_t index = NearestUncached(c);
        std::memcpy(&last_, &c, sizeof c);
        lastIndex_ = index;
        haveLast_ = true;
        return index;
    }

    // Nearest for every colour of a row: out[x] = Nearest(in[x]) for x below count. The cells
    // are looked up for a stretch of the row first, which answers most colours, and the others
    // are searched after, so that neither pass branches on the kind of cell.
    void NearestRow(const FloatColor* in, uint8_t* out, uint32_t count) noexcept {
        uint32_t x = 0;
        for (; x < count && (searched_ < EXHAUSTIVE_SEARCHES || !fine_); ++x) {
            out[x] = Nearest(in[x]);
            if (searched_ >= EXHAUSTIVE_SEARCHES && !fine_ && !PrepareFine()) break;
        }
        if (!fine_) {
            for (; x < count; ++x) out[x] = NearestExhaustive(in[x]);
            return;
        }
        // A stretch of the row at a time, in three passes: every colour's fine cell (four
        // colours at once where SSE2 is available), then the cells' entries, loaded in a loop of
        // their own so that many of these scattered reads are under way at once, then the
        // colours whose cell is not answered by one entry alone.
        constexpr uint32_t STRETCH = 256;
        uint32_t place[STRETCH];
        uint32_t pending[STRETCH];
        uint32_t other[STRETCH];
        while (x < count) {
            const uint32_t end = count - x < STRETCH ? count : x + STRETCH;
            const uint32_t length = end - x;
            const FloatColor* colors = in + x;
            uint32_t i = 0;
#if defined(__SSE2__)
            // Four colours at a time, transposed into one register per channel: the bins of
            // every channel at once (Bin's rule), and the fine cell's place from them.
            const __m128 scale = _mm_set1_ps(float(fineBins_[0])), alphaScale = _mm_set1_ps(float(fineBins_[3]));
            const __m128 top = _mm_set1_ps(float(fineBins_[0] - 1)), alphaTop = _mm_set1_ps(float(fineBins_[3] - 1));
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            const __m128i outside = _mm_set1_epi32(int(OUTSIDE));
            const int shift = fineShift_;
            for (; i + 4 <= length; i += 4) {
                __m128 r = _mm_loadu_ps(&colors[i].r), g = _mm_loadu_ps(&colors[i + 1].r);
                __m128 b = _mm_loadu_ps(&colors[i + 2].r), a = _mm_loadu_ps(&colors[i + 3].r);
                _MM_TRANSPOSE4_PS(r, g, b, a);
                __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(r, zero), _mm_cmple_ps(r, one)),
                                           _mm_and_ps(_mm_cmpge_ps(g, zero), _mm_cmple_ps(g, one)));
                inside = _mm_and_ps(inside, _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(b, zero), _mm_cmple_ps(b, one)),
                                                       _mm_and_ps(_mm_cmpge_ps(a, zero), _mm_cmple_ps(a, one))));
                const __m128i ir = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_and_ps(inside, r), scale), top));
                const __m128i ig = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_and_ps(inside, g), scale), top));
                const __m128i ib = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_and_ps(inside, b), scale), top));
                const __m128i ia = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_and_ps(inside, a), alphaScale), alphaTop));
                const __m128i at = _mm_add_epi32(
                    _mm_add_epi32(ir, _mm_slli_epi32(ig, shift)),
                    _mm_add_epi32(_mm_slli_epi32(ib, 2 * shift), _mm_slli_epi32(ia, 3 * shift)));
                // Colours outside [0, 1] (and NaN) are searched in full.
                const __m128i in4 = _mm_castps_si128(inside);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(place + i),
                                 _mm_or_si128(_mm_and_si128(in4, at), _mm_andnot_si128(in4, outside)));
            }
#endif
            for (; i < length; ++i) {
                const FloatColor& c = colors[i];
                if (InRange(c)) {
                    const unsigned at[4] = {Bin(c.r, fineBins_[0]), Bin(c.g, fineBins_[1]), Bin(c.b, fineBins_[2]),
                                            Bin(c.a, fineBins_[3])};
                    place[i] = uint32_t(FineIndex(at));
                } else {
                    place[i] = OUTSIDE;
                }
            }
            uint32_t* fine = fine_.get();
            uint32_t n = 0;
            for (i = 0; i < length; ++i) {
                uint32_t e = EXHAUSTIVE;
                if (place[i] != OUTSIDE) {
                    e = fine[place[i]];
                    if (e == UNFILLED) {
                        RefineAt(place[i]);
                        e = fine[place[i]];
                    }
                }
                out[x + i] = uint8_t(e);
                place[i] = e;
                pending[n] = i;
                n += IsDirect(e) ? 0 : 1;
            }
            // Cells of up to four candidates, four colours at a time, apart from the others.
            uint32_t fours = 0, others = 0;
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t j = pending[k];
                if (IsInline(place[j])) pending[fours++] = j;
                else other[others++] = j;
            }
            uint32_t k = 0;
#if defined(__SSE2__)
            for (; k + 4 <= fours; k += 4) NearestInFourCells(colors, place, pending + k, out + x);
#endif
            for (; k < fours; ++k) out[x + pending[k]] = NearestInFour(colors[pending[k]], place[pending[k]]);
            for (k = 0; k < others; ++k) out[x + other[k]] = NearestInCell(colors[other[k]], place[other[k]]);
            x = end;
        }
    }

    // The P8 rule by computing all 256 distances.
    uint8_t NearestExhaustive(const FloatColor& c) const noexcept {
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
            KeepNearer(SquaredDistances4(dr, dg, db, da), index, &best, &bestIndex);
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
    // Candidate lists longer than this are not kept: their colours are searched exhaustively.
    static constexpr unsigned MAX_CANDIDATES = 64;
    // Below this many searches the cells would cost more to fill than they save.
    static constexpr uint32_t EXHAUSTIVE_SEARCHES = 2048;
    // A fine cell of at most four candidates holds them itself, one byte each from the lowest,
    // in index order and the last repeated to fill the four; a cell whose one entry is nearest
    // to all of it is therefore four equal bytes, and its lowest byte is the answer. Those
    // bytes never decrease, so a cell whose lowest byte is above its highest is something else:
    // ESCAPE | n << 8, where n is UNFILLED_LIST (its coarse cell not refined yet),
    // EXHAUSTIVE_LIST, or where a longer list starts in lists_, in fours (see LongList).
    static constexpr uint32_t ESCAPE = 0x000000FFu;
    static constexpr uint32_t UNFILLED_LIST = 0xFFFF, EXHAUSTIVE_LIST = 0xFFFE;
    static constexpr uint32_t UNFILLED = ESCAPE | UNFILLED_LIST << 8;
    static constexpr uint32_t EXHAUSTIVE = ESCAPE | EXHAUSTIVE_LIST << 8;
    // The place of a colour without a cell, beyond every fine cell.
    static constexpr uint32_t OUTSIDE = 0xFFFFFFFFu;

    static bool IsDirect(uint32_t e) noexcept { return e == (e & 0xFF) * 0x01010101u; }
    static bool IsInline(uint32_t e) noexcept { return (e & 0xFF) <= e >> 24; }

    // The nearest entry to c among the candidates of its fine cell e.
    uint8_t NearestInCell(const FloatColor& c, uint32_t e) const noexcept {
        if (IsInline(e)) return NearestInFour(c, e);
        const uint32_t at = e >> 8 & 0xFFFF;
        if (at == EXHAUSTIVE_LIST) return NearestExhaustive(c);
        const uint8_t* list = lists_.get() + 4 * size_t(at);
        return NearestInList(c, list + 4, list[0]);
    }

    // The distinct entries and the shape of the cells, worked out once the cells are needed.
    void PrepareCells() noexcept {
        // An entry equal to an earlier one can never be chosen: its distance is always the
        // earlier entry's, and the lower index wins the tie.
        uniqueCount_ = 0;
        bool sameAlpha = true;
        for (unsigned i = 0; i < 256; ++i) {
            bool repeat = false;
            for (unsigned k = 0; k < uniqueCount_ && !repeat; ++k) {
                const unsigned j = unique_[k];
                repeat = std::memcmp(&r_[i], &r_[j], sizeof(float)) == 0 &&
                         std::memcmp(&g_[i], &g_[j], sizeof(float)) == 0 &&
                         std::memcmp(&b_[i], &b_[j], sizeof(float)) == 0 &&
                         std::memcmp(&a_[i], &a_[j], sizeof(float)) == 0;
            }
            if (!repeat) unique_[uniqueCount_++] = uint8_t(i);
            sameAlpha = sameAlpha && a_[i] == a_[0];
        }
        // With one alpha for every entry the alpha difference adds the same amount to every
        // distance, so cutting the alpha axis would gain nothing: the cells go to r, g and b.
        // Fine bins are a power of two, the same for r, g and b.
        coarseBins_[0] = coarseBins_[1] = coarseBins_[2] = 8;
        coarseBins_[3] = sameAlpha ? 1 : 8;
        for (int a = 0; a < 4; ++a) {
            split_[a] = sameAlpha ? (a < 3 ? 4 : 1) : 2;
            fineBins_[a] = coarseBins_[a] * split_[a];
        }
        fineShift_ = sameAlpha ? 5 : 4;
    }

    static unsigned Bin(float v, unsigned bins) noexcept {
        const unsigned i = unsigned(v * float(bins));
        return i < bins ? i : bins - 1;
    }

    // Colours outside [0, 1] (and NaN) have no cell.
    static bool InRange(const FloatColor& c) noexcept {
        return c.r >= 0.0f && c.r <= 1.0f && c.g >= 0.0f && c.g <= 1.0f && c.b >= 0.0f && c.b <= 1.0f &&
               c.a >= 0.0f && c.a <= 1.0f;
    }

    bool PrepareFine() noexcept {
        PrepareCells();
        if (!fine_.Allocate(size_t(fineBins_[0]) * fineBins_[1] * fineBins_[2] * fineBins_[3])) return false;
        for (size_t i = 0; i < fine_.size(); ++i) fine_[i] = UNFILLED;
        size_t wide = 1;
        for (unsigned bins : coarseBins_) wide *= bins >= 2 ? bins / 2 : 1;
        if (!wideKept_.Allocate(256 * wide) || !wideCount_.Allocate(wide)) {
            fine_.Reset();
            return false;
        }
        for (size_t i = 0; i < wide; ++i) wideCount_[i] = 0;  // not found yet: a cell keeps at least one
        return true;
    }

    uint8_t NearestUncached(const FloatColor& c) noexcept {
        if (!InRange(c) || searched_ < EXHAUSTIVE_SEARCHES) {
            ++searched_;
            return NearestExhaustive(c);
        }
        if (!fine_ && !PrepareFine()) return NearestExhaustive(c);
        const unsigned at[4] = {Bin(c.r, fineBins_[0]), Bin(c.g, fineBins_[1]), Bin(c.b, fineBins_[2]),
                                Bin(c.a, fineBins_[3])};
        uint32_t* entry = &fine_[FineIndex(at)];
        if (*entry == UNFILLED) Refine(at);
        return NearestInCell(c, *entry);
    }

    void RefineAt(uint32_t place) noexcept {
        unsigned at[4];
        for (int a = 0; a < 4; ++a) {
            at[a] = place % fineBins_[a];
            place /= fineBins_[a];
        }
        Refine(at);
    }

    size_t FineIndex(const unsigned* at) const noexcept {
        return ((size_t(at[3]) * fineBins_[2] + at[2]) * fineBins_[1] + at[1]) * fineBins_[0] + at[0];
    }

    // The box of colours whose bins, out of bins per axis, are at, widened a little since Bin
    // rounds.
    static void CellBox(const unsigned* at, const unsigned* bins, double* lo, double* hi) noexcept {
        for (int a = 0; a < 4; ++a) {
            lo[a] = at[a] == 0 ? -1e-6 : double(at[a]) / bins[a] - 1e-6;
            hi[a] = at[a] + 1 == bins[a] ? 1.0 + 1e-6 : double(at[a] + 1) / bins[a] + 1e-6;
        }
    }

    // The entries of from (count of them, in index order) that can be nearest, by the P8 rule,
    // to some colour of the box lo..hi; they go to kept in index order, and their number is
    // returned. Take the entry k nearest to the box's centre. An entry j can be chosen for a
    // colour c only if its computed distance is not above k's; both computed distances lie within
    // a relative 2^-20 of the exact ones (seven operations of relative error at most 2^-23 on
    // non-negative terms, whatever the rounding mode), so the exact d_j(c) - d_k(c) is at most
    // 2^-19 d_k(c). That difference is, axis by axis, linear in c, so its least value over the
    // box is found per axis at the box's faces. An entry whose least difference exceeds the
    // margin can never be chosen in the box. The absolute part of the margin covers squares
    // that fall below the normal range.
    unsigned Candidates(const double* lo, const double* hi, const uint8_t* from, unsigned count,
                        uint8_t* kept) const noexcept {
#if defined(__SSE2__)
        // The four axes as two pairs, (r, g) and (b, a), of doubles.
        const __m128d lo0 = _mm_loadu_pd(lo), lo1 = _mm_loadu_pd(lo + 2);
        const __m128d hi0 = _mm_loadu_pd(hi), hi1 = _mm_loadu_pd(hi + 2);
        const __m128d half = _mm_set1_pd(0.5), two = _mm_set1_pd(2.0);
        const __m128d centre0 = _mm_mul_pd(half, _mm_add_pd(lo0, hi0)), centre1 = _mm_mul_pd(half, _mm_add_pd(lo1, hi1));
        unsigned k = from[0];
        double nearest = DBL_MAX;
        for (unsigned u = 0; u < count; ++u) {
            const unsigned j = from[u];
            const __m128d t0 = _mm_sub_pd(_mm_load_pd(exact_[j]), centre0);
            const __m128d t1 = _mm_sub_pd(_mm_load_pd(exact_[j] + 2), centre1);
            const __m128d sum = _mm_add_pd(_mm_mul_pd(t0, t0), _mm_mul_pd(t1, t1));
            const double d = _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
            if (d < nearest) {
                nearest = d;
                k = j;
            }
        }
#else
        unsigned k = from[0];
        double nearest = DBL_MAX;
        for (unsigned u = 0; u < count; ++u) {
            const unsigned j = from[u];
            double d = 0;
            for (int a = 0; a < 4; ++a) {
                const double t = exact_[j][a] - 0.5 * (lo[a] + hi[a]);
                d += t * t;
            }
            if (d < nearest) {
                nearest = d;
                k = j;
            }
        }
#endif
        double far = 0;  // the largest exact distance of k from a colour of the box
        for (int a = 0; a < 4; ++a) {
            const double p = exact_[k][a];
            const double t = p - lo[a] > hi[a] - p ? p - lo[a] : hi[a] - p;
            far += t * t;
        }
        const double margin = far * 0x1p-16 + 0x1p-90;
        unsigned n = 0;
#if defined(__SSE2__)
        // (c - pj)^2 - (c - pk)^2 = (pj - pk) (pj + pk - 2c), at both faces of every axis.
        const __m128d pk0 = _mm_load_pd(exact_[k]), pk1 = _mm_load_pd(exact_[k] + 2);
        const __m128d twoLo0 = _mm_mul_pd(two, lo0), twoLo1 = _mm_mul_pd(two, lo1);
        const __m128d twoHi0 = _mm_mul_pd(two, hi0), twoHi1 = _mm_mul_pd(two, hi1);
        for (unsigned u = 0; u < count; ++u) {
            const unsigned j = from[u];
            const __m128d pj0 = _mm_load_pd(exact_[j]), pj1 = _mm_load_pd(exact_[j] + 2);
            const __m128d w0 = _mm_sub_pd(pj0, pk0), s0 = _mm_add_pd(pj0, pk0);
            const __m128d w1 = _mm_sub_pd(pj1, pk1), s1 = _mm_add_pd(pj1, pk1);
            const __m128d least0 = _mm_min_pd(_mm_mul_pd(w0, _mm_sub_pd(s0, twoLo0)), _mm_mul_pd(w0, _mm_sub_pd(s0, twoHi0)));
            const __m128d least1 = _mm_min_pd(_mm_mul_pd(w1, _mm_sub_pd(s1, twoLo1)), _mm_mul_pd(w1, _mm_sub_pd(s1, twoHi1)));
            const __m128d sum = _mm_add_pd(least0, least1);
            kept[n] = uint8_t(j);
            n += _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum))) <= margin;
        }
#else
        for (unsigned u = 0; u < count; ++u) {
            const unsigned j = from[u];
            double least = 0;
            for (int a = 0; a < 4; ++a) {
                // (c - pj)^2 - (c - pk)^2 = (pj - pk) (pj + pk - 2c)
                const double pj = exact_[j][a], pk = exact_[k][a];
                const double atLo = (pj - pk) * (pj + pk - 2.0 * lo[a]);
                const double atHi = (pj - pk) * (pj + pk - 2.0 * hi[a]);
                least += atLo < atHi ? atLo : atHi;
            }
            kept[n] = uint8_t(j);
            n += least <= margin;
        }
#endif
        return n;
    }

    // The candidates, among all entries, of the wide cell (two coarse cells along every axis
    // that has more than one) that holds the coarse cell at, found on its first visit: the coarse
    // cells' candidates come from these, which are far fewer than all entries.
    const uint8_t* WideCandidates(const unsigned* coarse, unsigned* count) noexcept {
        unsigned at[4], bins[4];
        for (int a = 0; a < 4; ++a) {
            const unsigned along = coarseBins_[a] >= 2 ? 2 : 1;
            at[a] = coarse[a] / along;
            bins[a] = coarseBins_[a] / along;
        }
        const size_t place = ((size_t(at[3]) * bins[2] + at[2]) * bins[1] + at[1]) * bins[0] + at[0];
        uint8_t* kept = wideKept_.get() + 256 * place;
        if (wideCount_[place] == 0) {
            double lo[4], hi[4];
            CellBox(at, bins, lo, hi);
            wideCount_[place] = uint16_t(Candidates(lo, hi, unique_, uniqueCount_, kept));
        }
        *count = wideCount_[place];
        return kept;
    }

    // Fills every fine cell of the coarse cell that holds the fine cell at: the coarse cell's
    // candidates come from its wide cell's (see WideCandidates), each fine cell's from the
    // coarse cell's.
    //
    // Where a coarse cell splits four ways along an axis, the fine cells' candidates are found in
    // two steps, through cells halfway in size: an entry that cannot be nearest anywhere in a box
    // cannot be so in any box inside it, and the halfway cells' lists are far shorter than the
    // coarse cell's, which the fine cells would otherwise each go through.
    void Refine(const unsigned* at) noexcept {
        unsigned coarse[4], half[4], midBins[4];
        for (int a = 0; a < 4; ++a) {
            coarse[a] = at[a] / split_[a];
            half[a] = split_[a] >= 4 ? 2 : 1;  // halfway cells of the coarse cell along the axis
            midBins[a] = coarseBins_[a] * half[a];
        }
        double lo[4], hi[4];
        unsigned wideCount = 0;
        const uint8_t* wideKept = WideCandidates(coarse, &wideCount);
        CellBox(coarse, coarseBins_, lo, hi);
        uint8_t coarseKept[256];
        const unsigned coarseCount = Candidates(lo, hi, wideKept, wideCount, coarseKept);
        unsigned mid[4];
        for (mid[3] = coarse[3] * half[3]; mid[3] < (coarse[3] + 1) * half[3]; ++mid[3])
            for (mid[2] = coarse[2] * half[2]; mid[2] < (coarse[2] + 1) * half[2]; ++mid[2])
                for (mid[1] = coarse[1] * half[1]; mid[1] < (coarse[1] + 1) * half[1]; ++mid[1])
                    for (mid[0] = coarse[0] * half[0]; mid[0] < (coarse[0] + 1) * half[0]; ++mid[0]) {
                        CellBox(mid, midBins, lo, hi);
                        uint8_t midKept[256];
                        const unsigned midCount = Candidates(lo, hi, coarseKept, coarseCount, midKept);
                        unsigned from[4], to[4], sub[4];
                        for (int a = 0; a < 4; ++a) {
                            from[a] = mid[a] * (split_[a] / half[a]);
                            to[a] = from[a] + split_[a] / half[a];
                        }
                        for (sub[3] = from[3]; sub[3] < to[3]; ++sub[3])
                            for (sub[2] = from[2]; sub[2] < to[2]; ++sub[2])
                                for (sub[1] = from[1]; sub[1] < to[1]; ++sub[1])
                                    for (sub[0] = from[0]; sub[0] < to[0]; ++sub[0])
                                        fine_[FineIndex(sub)] = FineCell(sub, midKept, midCount);
                    }
    }

    uint32_t FineCell(const unsigned* at, const uint8_t* from, unsigned count) noexcept {
        if (count > MAX_CANDIDATES) return EXHAUSTIVE;
        if (count == 1) return from[0] * 0x01010101u;  // the one entry, which Candidates would keep
        double lo[4], hi[4];
        CellBox(at, fineBins_, lo, hi);
        uint8_t kept[MAX_CANDIDATES];
        const unsigned n = Candidates(lo, hi, from, count, kept);
        if (n == 0) return EXHAUSTIVE;  // never: the entry nearest the box's centre is kept
        // Unused places repeat the last candidate, which changes neither the smallest distance
        // nor the lowest index that has it.
        if (n <= 4) {
            uint32_t e = 0;
            for (unsigned i = 0; i < 4; ++i) e |= uint32_t(kept[i < n ? i : n - 1]) << (8 * i);
            return e;
        }
        // A longer list: its length in fours, in a group of its own, then its fours.
        const uint32_t fours = (n + 3) / 4;
        if (listBytes_ / 4 >= EXHAUSTIVE_LIST || !ReserveList(4 + 4 * fours)) return EXHAUSTIVE;
        uint8_t* list = lists_.get() + listBytes_;
        list[0] = uint8_t(fours);
        for (unsigned i = 0; i < 4 * fours; ++i) list[4 + i] = kept[i < n ? i : n - 1];
        const uint32_t start = ESCAPE | (listBytes_ / 4) << 8;
        listBytes_ += 4 + 4 * fours;
        return start;
    }

    bool ReserveList(uint32_t more) noexcept {
        if (listBytes_ + more <= lists_.size()) return true;
        size_t capacity = lists_.size() ? 2 * lists_.size() : 65536;
        while (capacity < listBytes_ + more) capacity *= 2;
        if (capacity > (size_t(4) << 16)) return false;  // offsets are kept in 16 bits, in fours
        Buffer<uint8_t> grown;
        if (!grown.Allocate(capacity)) return false;
        if (listBytes_) std::memcpy(grown.get(), lists_.get(), listBytes_);
        lists_ = std::move(grown);
        return true;
    }

    // The P8 rule over a candidate list, four entries at a time: the same single-precision
    // operations, in the same order, as NearestColorIndex, and the first of the smallest
    // distances in index order. Every lane keeps the first minimum of its own entries (indices
    // rise along a lane); the answer is the lowest index among the lanes that hold the smallest
    // value.
    uint8_t NearestInList(const FloatColor& c, const uint8_t* list, uint32_t fours) const noexcept {
#if defined(__SSE2__)
        const __m128 cr = _mm_set1_ps(c.r), cg = _mm_set1_ps(c.g);
        const __m128 cb = _mm_set1_ps(c.b), ca = _mm_set1_ps(c.a);
        __m128 best = _mm_set1_ps(FLT_MAX);
        __m128i bestIndex = _mm_setzero_si128();
        for (uint32_t i = 0; i < fours; ++i, list += 4) {
            // Four entries, transposed into one register per channel.
            __m128 pr = _mm_loadu_ps(&colors_[list[0]].r), pg = _mm_loadu_ps(&colors_[list[1]].r);
            __m128 pb = _mm_loadu_ps(&colors_[list[2]].r), pa = _mm_loadu_ps(&colors_[list[3]].r);
            _MM_TRANSPOSE4_PS(pr, pg, pb, pa);
            __m128 dr = _mm_sub_ps(cr, pr), dg = _mm_sub_ps(cg, pg), db = _mm_sub_ps(cb, pb), da = _mm_sub_ps(ca, pa);
            KeepNearer(SquaredDistances4(dr, dg, db, da), _mm_setr_epi32(list[0], list[1], list[2], list[3]), &best,
                       &bestIndex);
        }
        // The lowest index among the lanes whose value is the smallest, without branches.
        __m128 m = _mm_min_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i smallest = _mm_castps_si128(_mm_cmpeq_ps(best, m));
        // Lanes without the smallest value take 256, above every index.
        __m128i v = _mm_or_si128(_mm_and_si128(smallest, bestIndex), _mm_andnot_si128(smallest, _mm_set1_epi32(256)));
        __m128i w = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        __m128i lt = _mm_cmplt_epi32(w, v);
        v = _mm_or_si128(_mm_and_si128(lt, w), _mm_andnot_si128(lt, v));
        w = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
        lt = _mm_cmplt_epi32(w, v);
        v = _mm_or_si128(_mm_and_si128(lt, w), _mm_andnot_si128(lt, v));
        return uint8_t(_mm_cvtsi128_si32(v));
#else
        float best = FLT_MAX;
        unsigned bestIndex = 0;
        for (uint32_t i = 0; i < 4 * fours; ++i) {
            const FloatColor& e = colors_[list[i]];
            float dr = c.r - e.r, dg = c.g - e.g, db = c.b - e.b, da = c.a - e.a;
            float d = dr * dr + dg * dg + db * db + da * da;
            if (d < best || (d == best && list[i] < bestIndex)) {
                best = d;
                bestIndex = list[i];
            }
        }
        return uint8_t(bestIndex);
#endif
    }

#if defined(__SSE2__)
    // NearestInList for four colours, which, by the cells places[at[0..3]] (of up to four
    // candidates each), go to out[at[0..3]]. A lane per colour: the candidates are taken in
    // their order in the cell, which is index order, and a strictly smaller distance below the
    // starting best one replaces the best, so each lane ends on the first smallest, as
    // NearestInList does over one group of four.
    void NearestInFourCells(const FloatColor* colors, const uint32_t* places, const uint32_t* at,
                            uint8_t* out) const noexcept {
        __m128 cr = _mm_loadu_ps(&colors[at[0]].r), cg = _mm_loadu_ps(&colors[at[1]].r);
        __m128 cb = _mm_loadu_ps(&colors[at[2]].r), ca = _mm_loadu_ps(&colors[at[3]].r);
        _MM_TRANSPOSE4_PS(cr, cg, cb, ca);
        const uint32_t cell[4] = {places[at[0]], places[at[1]], places[at[2]], places[at[3]]};
        __m128 best = _mm_set1_ps(FLT_MAX);
        __m128i bestIndex = _mm_setzero_si128();
        const __m128i cells = _mm_setr_epi32(int(cell[0]), int(cell[1]), int(cell[2]), int(cell[3]));
        for (int q = 0; q < 4; ++q) {
            const int shift = 8 * q;
            __m128 pr = _mm_loadu_ps(&colors_[cell[0] >> shift & 0xFF].r);
            __m128 pg = _mm_loadu_ps(&colors_[cell[1] >> shift & 0xFF].r);
            __m128 pb = _mm_loadu_ps(&colors_[cell[2] >> shift & 0xFF].r);
            __m128 pa = _mm_loadu_ps(&colors_[cell[3] >> shift & 0xFF].r);
            _MM_TRANSPOSE4_PS(pr, pg, pb, pa);
            const __m128 dr = _mm_sub_ps(cr, pr), dg = _mm_sub_ps(cg, pg);
            const __m128 db = _mm_sub_ps(cb, pb), da = _mm_sub_ps(ca, pa);
            const __m128i index = _mm_and_si128(_mm_srli_epi32(cells, shift), _mm_set1_epi32(0xFF));
            KeepNearer(SquaredDistances4(dr, dg, db, da), index, &best, &bestIndex);
        }
        alignas(16) uint32_t chosen[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(chosen), bestIndex);
        for (int lane = 0; lane < 4; ++lane) out[at[lane]] = uint8_t(chosen[lane]);
    }
#endif

    // NearestInList for a list of one group of four, the most common kind: the four distances
    // as there, then the first lane that holds the smallest, which is the lowest index since a
    // cell's bytes are in index order (its unused places repeat the last entry). Colours that have a cell
    // and the entries lie in [0, 1], so every distance is finite and below the starting best
    // distance, and one of the four lanes holds the smallest.
    uint8_t NearestInFour(const FloatColor& c, uint32_t cell) const noexcept {
        const uint8_t list[4] = {uint8_t(cell), uint8_t(cell >> 8), uint8_t(cell >> 16), uint8_t(cell >> 24)};
#if defined(__SSE2__)
        __m128 pr = _mm_loadu_ps(&colors_[list[0]].r), pg = _mm_loadu_ps(&colors_[list[1]].r);
        __m128 pb = _mm_loadu_ps(&colors_[list[2]].r), pa = _mm_loadu_ps(&colors_[list[3]].r);
        _MM_TRANSPOSE4_PS(pr, pg, pb, pa);
        const __m128 dr = _mm_sub_ps(_mm_set1_ps(c.r), pr), dg = _mm_sub_ps(_mm_set1_ps(c.g), pg);
        const __m128 db = _mm_sub_ps(_mm_set1_ps(c.b), pb), da = _mm_sub_ps(_mm_set1_ps(c.a), pa);
        const __m128 d = SquaredDistances4(dr, dg, db, da);
        __m128 m = _mm_min_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        const int lanes = _mm_movemask_ps(_mm_cmpeq_ps(d, m));
        return lanes ? uint8_t(cell >> (8 * __builtin_ctz(unsigned(lanes)))) : NearestInList(c, list, 1);
#else
        return NearestInList(c, list, 1);
#endif
    }

    float r_[256], g_[256], b_[256], a_[256];
    uint8_t unique_[256];
    unsigned uniqueCount_ = 0;
    // Bins per axis (r, g, b, a) of the coarse cells, how many fine cells each splits into along
    // the axis, and the bins of the fine cells.
    unsigned coarseBins_[4] = {}, split_[4] = {}, fineBins_[4] = {};
    int fineShift_ = 0;  // log2 of fineBins_[0]
    FloatColor colors_[256];  // the entries once more, one colour after another
    alignas(16) double exact_[256][4];  // and in double precision, for finding the candidates
    Buffer<uint32_t> fine_;   // every fine cell, as described at ESCAPE
    Buffer<uint8_t> lists_;   // the candidates of the fine cells with more than four, by index
    Buffer<uint8_t> wideKept_;    // the candidates of every wide cell, 256 places each
    Buffer<uint16_t> wideCount_;  // and how many there are, 0 until found
    uint32_t listBytes_ = 0;
    uint32_t searched_ = 0;
    FloatColor last_;
    uint8_t lastIndex_ = 0;
    bool haveLast_ = false;
};

}  // namespace texload
