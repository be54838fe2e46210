// Nearest palette entry for the P8 and A8P8 packers: the entry with the smallest distance, the
// lowest index winning a tie. The plain searches compute all 256 distances; PaletteSearch gives
// the same index with far fewer (see Nearest).
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TEXLOAD_HAVE_AVX2_PALETTE 1  // compiled for AVX2 as well, taken after a run-time check
#endif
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
// be nearest to some colour inside it (see BuildCell); a colour is compared with its cell's
// entries alone. Cells are filled the first time a colour falls into them, so a conversion
// pays only for the cells its colours visit.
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
        }
        cellStart_.Reset();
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
    // Cells with more candidates than this are searched exhaustively.
    static constexpr unsigned MAX_CELL_GROUPS = 8;
    // Below this many searches the cells would cost more to fill than they save.
    static constexpr uint32_t EXHAUSTIVE_SEARCHES = 2048;
    static constexpr uint32_t NOT_BUILT = 0xFFFFFFFFu;
    static constexpr uint32_t EXHAUSTIVE = 0xFFFFFFFEu;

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
#if defined(TEXLOAD_HAVE_AVX2_PALETTE)
        avx2_ = __builtin_cpu_supports("avx2");
#endif
        colorBins_ = sameAlpha ? 16 : 8;
        alphaBins_ = sameAlpha ? 1 : 8;
    }

    static unsigned Bin(float v, unsigned bins) noexcept {
        const unsigned i = unsigned(v * float(bins));
        return i < bins ? i : bins - 1;
    }

    uint8_t NearestUncached(const FloatColor& c) noexcept {
        // Colours outside [0, 1] (and NaN) have no cell.
        if (!(c.r >= 0.0f && c.r <= 1.0f && c.g >= 0.0f && c.g <= 1.0f && c.b >= 0.0f && c.b <= 1.0f &&
              c.a >= 0.0f && c.a <= 1.0f) ||
            searched_ < EXHAUSTIVE_SEARCHES) {
            ++searched_;
            return NearestExhaustive(c);
        }
        if (!cellStart_) {
            PrepareCells();
            const unsigned cells = colorBins_ * colorBins_ * colorBins_ * alphaBins_;
            if (!cellStart_.Allocate(cells)) return NearestExhaustive(c);
            for (unsigned i = 0; i < cells; ++i) cellStart_[i] = NOT_BUILT;
        }
        const unsigned ir = Bin(c.r, colorBins_), ig = Bin(c.g, colorBins_), ib = Bin(c.b, colorBins_);
        const unsigned ia = Bin(c.a, alphaBins_);
        const unsigned cell = ((ia * colorBins_ + ib) * colorBins_ + ig) * colorBins_ + ir;
        if (cellStart_[cell] == NOT_BUILT) cellStart_[cell] = BuildCell(ir, ig, ib, ia);
        const uint32_t start = cellStart_[cell];
        if (start == EXHAUSTIVE) return NearestExhaustive(c);
#if defined(TEXLOAD_HAVE_AVX2_PALETTE)
        if (avx2_) return NearestInGroupsAvx2(c, lists_.get() + (start >> 8), start & 0xFF);
#endif
        return NearestInGroups(c, lists_.get() + (start >> 8), start & 0xFF);
    }

    // The candidates of a cell: every entry that is nearest, by the P8 rule, to some colour of
    // the cell. The cell is the box of colours whose bins are ir, ig, ib, ia, widened a little
    // since Bin rounds. Take the entry k nearest to the box's centre. An entry j can be chosen
    // for a colour c only if its computed distance is not above k's; both computed distances lie
    // within a relative 2^-20 of the exact ones (seven operations of relative error at most
    // 2^-23 on non-negative terms, whatever the rounding mode), so the exact d_j(c) - d_k(c) is
    // at most 2^-19 d_k(c). That difference is, axis by axis, linear in c: its least value
    // over the box is at the box's corners and is found per axis. An entry whose least
    // difference exceeds the margin can never be chosen in the cell; the others are kept, in
    // index order, and the P8 rule among them gives the P8 rule's answer. The absolute part of
    // the margin covers squares that fall below the normal range.
    uint32_t BuildCell(unsigned ir, unsigned ig, unsigned ib, unsigned ia) noexcept {
        const unsigned bins[4] = {colorBins_, colorBins_, colorBins_, alphaBins_};
        const unsigned at[4] = {ir, ig, ib, ia};
        const float* channel[4] = {r_, g_, b_, a_};
        double lo[4], hi[4], centre[4];
        for (int a = 0; a < 4; ++a) {
            lo[a] = double(at[a]) / bins[a] - 1e-6;
            hi[a] = double(at[a] + 1) / bins[a] + 1e-6;
            if (at[a] == 0) lo[a] = -1e-6;
            if (at[a] + 1 == bins[a]) hi[a] = 1.0 + 1e-6;
            centre[a] = 0.5 * (lo[a] + hi[a]);
        }
        unsigned k = unique_[0];
        double nearest = DBL_MAX;
        for (unsigned u = 0; u < uniqueCount_; ++u) {
            const unsigned j = unique_[u];
            double d = 0;
            for (int a = 0; a < 4; ++a) {
                const double t = double(channel[a][j]) - centre[a];
                d += t * t;
            }
            if (d < nearest) {
                nearest = d;
                k = j;
            }
        }
        // The largest exact distance of k from a colour of the box.
        double far = 0;
        for (int a = 0; a < 4; ++a) {
            const double p = channel[a][k];
            const double t = p - lo[a] > hi[a] - p ? p - lo[a] : hi[a] - p;
            far += t * t;
        }
        const double margin = far * 0x1p-16 + 0x1p-90;

        uint8_t kept[256];
        unsigned count = 0;
        for (unsigned u = 0; u < uniqueCount_; ++u) {
            const unsigned j = unique_[u];
            double least = 0;
            for (int a = 0; a < 4; ++a) {
                // (c - pj)^2 - (c - pk)^2 = (pj - pk) (pj + pk - 2c)
                const double pj = channel[a][j], pk = channel[a][k];
                const double atLo = (pj - pk) * (pj + pk - 2.0 * lo[a]);
                const double atHi = (pj - pk) * (pj + pk - 2.0 * hi[a]);
                least += atLo < atHi ? atLo : atHi;
            }
            if (least <= margin) kept[count++] = uint8_t(j);
        }
        const uint32_t groups = (count + 7) / 8;
        if (groups > MAX_CELL_GROUPS || !ReserveList(8 * groups)) return EXHAUSTIVE;
        // Unused places repeat the last candidate, which changes neither the smallest distance
        // nor the lowest index that has it.
        uint8_t* list = lists_.get() + listBytes_;
        for (unsigned i = 0; i < groups * 8; ++i) list[i] = kept[i < count ? i : count - 1];
        const uint32_t start = (listBytes_ << 8) | groups;
        listBytes_ += 8 * groups;
        return start;
    }

    bool ReserveList(uint32_t more) noexcept {
        if (listBytes_ + more <= lists_.size()) return true;
        size_t capacity = lists_.size() ? 2 * lists_.size() : 16384;
        while (capacity < listBytes_ + more) capacity *= 2;
        if (capacity > (size_t(1) << 24)) return false;  // offsets are kept in 24 bits
        Buffer<uint8_t> grown;
        if (!grown.Allocate(capacity)) return false;
        if (listBytes_) std::memcpy(grown.get(), lists_.get(), listBytes_);
        lists_ = std::move(grown);
        return true;
    }

    // The P8 rule over the candidates of a cell: the same single-precision operations, in the
    // same order, as NearestColorIndex, and the first of the smallest distances in index order.
    // Every lane keeps the first minimum of its own candidates (indices rise along a lane);
    // the answer is the lowest index among the lanes that hold the smallest value.
    uint8_t NearestInGroups(const FloatColor& c, const uint8_t* list, uint32_t groups) const noexcept {
#if defined(__SSE2__)
        const __m128 cr = _mm_set1_ps(c.r), cg = _mm_set1_ps(c.g);
        const __m128 cb = _mm_set1_ps(c.b), ca = _mm_set1_ps(c.a);
        __m128 best = _mm_set1_ps(FLT_MAX);
        __m128i bestIndex = _mm_setzero_si128();
        for (uint32_t i = 0; i < 8 * groups; i += 4) {
            const uint8_t* e = list + i;
            // Four entries, transposed into one register per channel.
            __m128 pr = _mm_loadu_ps(&colors_[e[0]].r), pg = _mm_loadu_ps(&colors_[e[1]].r);
            __m128 pb = _mm_loadu_ps(&colors_[e[2]].r), pa = _mm_loadu_ps(&colors_[e[3]].r);
            _MM_TRANSPOSE4_PS(pr, pg, pb, pa);
            __m128 dr = _mm_sub_ps(cr, pr), dg = _mm_sub_ps(cg, pg), db = _mm_sub_ps(cb, pb), da = _mm_sub_ps(ca, pa);
            __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)),
                                             _mm_mul_ps(db, db)),
                                  _mm_mul_ps(da, da));
            const __m128i index = _mm_setr_epi32(e[0], e[1], e[2], e[3]);
            __m128i closer = _mm_castps_si128(_mm_cmplt_ps(d, best));
            best = _mm_min_ps(d, best);
            bestIndex = _mm_or_si128(_mm_and_si128(closer, index), _mm_andnot_si128(closer, bestIndex));
        }
        return FirstOfSmallest(best, bestIndex);
#else
        float best = FLT_MAX;
        unsigned bestIndex = 0;
        for (uint32_t i = 0; i < groups * 8; ++i) {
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
    // The lowest index among the lanes whose value is the smallest, without branches.
    static uint8_t FirstOfSmallest(__m128 best, __m128i index) noexcept {
        __m128 m = _mm_min_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m128i smallest = _mm_castps_si128(_mm_cmpeq_ps(best, m));
        // Lanes without the smallest value take 256, above every index.
        __m128i v = _mm_or_si128(_mm_and_si128(smallest, index), _mm_andnot_si128(smallest, _mm_set1_epi32(256)));
        __m128i w = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
        __m128i lt = _mm_cmplt_epi32(w, v);
        v = _mm_or_si128(_mm_and_si128(lt, w), _mm_andnot_si128(lt, v));
        w = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
        lt = _mm_cmplt_epi32(w, v);
        v = _mm_or_si128(_mm_and_si128(lt, w), _mm_andnot_si128(lt, v));
        return uint8_t(_mm_cvtsi128_si32(v));
    }
#endif

#if defined(TEXLOAD_HAVE_AVX2_PALETTE)
    // The same lanes eight at a time.
    __attribute__((target("avx2"))) uint8_t NearestInGroupsAvx2(const FloatColor& c, const uint8_t* list,
                                                                uint32_t groups) const noexcept {
        const __m256 cr = _mm256_set1_ps(c.r), cg = _mm256_set1_ps(c.g);
        const __m256 cb = _mm256_set1_ps(c.b), ca = _mm256_set1_ps(c.a);
        __m256 best = _mm256_set1_ps(FLT_MAX);
        __m256i bestIndex = _mm256_setzero_si256();
        for (uint32_t i = 0; i < groups; ++i) {
            const uint8_t* e = list + 8 * i;
            // Entries k and k + 4 share a register; the transposition gives each channel of
            // entries 0 to 3 in the low half and of 4 to 7 in the high half.
            const __m256 p0 = _mm256_loadu2_m128(&colors_[e[4]].r, &colors_[e[0]].r);
            const __m256 p1 = _mm256_loadu2_m128(&colors_[e[5]].r, &colors_[e[1]].r);
            const __m256 p2 = _mm256_loadu2_m128(&colors_[e[6]].r, &colors_[e[2]].r);
            const __m256 p3 = _mm256_loadu2_m128(&colors_[e[7]].r, &colors_[e[3]].r);
            const __m256 t0 = _mm256_unpacklo_ps(p0, p1), t1 = _mm256_unpacklo_ps(p2, p3);
            const __m256 t2 = _mm256_unpackhi_ps(p0, p1), t3 = _mm256_unpackhi_ps(p2, p3);
            const __m256 pr = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 pg = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
            const __m256 pb = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 pa = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
            __m256 dr = _mm256_sub_ps(cr, pr), dg = _mm256_sub_ps(cg, pg);
            __m256 db = _mm256_sub_ps(cb, pb), da = _mm256_sub_ps(ca, pa);
            __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg)),
                                                   _mm256_mul_ps(db, db)),
                                     _mm256_mul_ps(da, da));
            const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e)));
            const __m256i closer = _mm256_castps_si256(_mm256_cmp_ps(d, best, _CMP_LT_OQ));
            best = _mm256_min_ps(d, best);
            bestIndex = _mm256_blendv_epi8(bestIndex, index, closer);
        }
        __m256 m = _mm256_min_ps(best, _mm256_permute2f128_ps(best, best, 1));
        m = _mm256_min_ps(m, _mm256_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm256_min_ps(m, _mm256_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256i smallest = _mm256_castps_si256(_mm256_cmp_ps(best, m, _CMP_EQ_OQ));
        __m256i v = _mm256_blendv_epi8(_mm256_set1_epi32(256), bestIndex, smallest);
        v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
        v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return uint8_t(_mm256_cvtsi256_si32(v));
    }
#endif

    float r_[256], g_[256], b_[256], a_[256];
    uint8_t unique_[256];
    unsigned uniqueCount_ = 0;
    unsigned colorBins_ = 16, alphaBins_ = 1;
    FloatColor colors_[256];  // the entries once more, one colour after another
    // Per cell: NOT_BUILT, EXHAUSTIVE, or where its list starts << 8 | its length in eights.
    Buffer<uint32_t> cellStart_;
    Buffer<uint8_t> lists_;  // the candidates of every built cell, by index
    uint32_t listBytes_ = 0;
    uint32_t searched_ = 0;
    FloatColor last_;
    uint8_t lastIndex_ = 0;
    bool haveLast_ = false;
    bool avx2_ = false;
};

}  // namespace texload
