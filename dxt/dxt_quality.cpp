// The quality encoders, several tiles at a time: lane l of every vector holds tile l, and every
// lane runs the same single-precision operations in the same order. Each step of the fit is
// taken by the whole group, but a lane whose tile does not need the step masks its result
// away, so a tile's block never depends on the tiles beside it. The vectors are the compiler's
// generic vector types, so one source gives the single-tile loop (one lane), the baseline loop
// and, compiled again for AVX2, the wide loop; the sums over pixels run in pixel order in every
// one of them, and the colour sums are of whole numbers, exact in single precision.
#include "dxt/dxt_quality.h"

#include <cstring>

#include "dxt/dxt_block.h"

// Vectors pass between the helpers below by value; all of them are inlined into the entry
// points, so the calling convention for wide vectors never comes into play.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace texload {
namespace {

#define TEXLOAD_QUALITY_INLINE __attribute__((always_inline)) inline

template <int W>
struct Lanes {
    typedef float F __attribute__((vector_size(4 * W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
    typedef int16_t S __attribute__((vector_size(2 * W)));
};

// Tiles per group of the colour fit and of the alpha fit.
constexpr int COLOR_LANES = 8;
constexpr int ALPHA_LANES = 16;

template <class F, class I>
TEXLOAD_QUALITY_INLINE F Select(I mask, F a, F b) noexcept {
    return reinterpret_cast<F>((mask & reinterpret_cast<I>(a)) | (~mask & reinterpret_cast<I>(b)));
}
template <class I>
TEXLOAD_QUALITY_INLINE I SelectI(I mask, I a, I b) noexcept {
    return (mask & a) | (~mask & b);
}
template <class I>
TEXLOAD_QUALITY_INLINE bool Any(I mask) noexcept {
    // OR of the lanes' bits, eight bytes at a time (the vector is 2, 4, 32 or 64 bytes).
    if (sizeof(I) < 8) {
        uint32_t w = 0;
        std::memcpy(&w, &mask, sizeof(I));
        return w != 0;
    }
    uint64_t w[sizeof(I) / 8 > 0 ? sizeof(I) / 8 : 1];
    std::memcpy(w, &mask, sizeof(I));
    uint64_t any = 0;
#pragma GCC unroll 8
    for (size_t j = 0; j < sizeof(I) / 8; ++j) any |= w[j];
    return any != 0;
}

// Channels in memory order: 0 blue (5 bits), 1 green (6 bits), 2 red (5 bits).
constexpr int FIELD_SHIFT[3] = {0, 5, 11};
constexpr int FIELD_MAX[3] = {31, 63, 31};

constexpr int ExpandField(int q, int c) { return c == 1 ? (q << 2) | (q >> 4) : (q << 3) | (q >> 2); }

// For one channel value, the field pair (toward colour0, toward colour1) whose entry 2 comes
// closest to it, searched around the nearest field value; ties go to the closer pair, which
// keeps exact colours at equal ends. Indexed [three-colour][green][value].
struct SinglePairs {
    uint8_t q0[2][2][256], q1[2][2][256];
};
constexpr SinglePairs MakeSinglePairs() {
    SinglePairs t{};
    for (int three = 0; three < 2; ++three)
        for (int green = 0; green < 2; ++green) {
            const int c = green ? 1 : 0, top = FIELD_MAX[c];
            for (int value = 0; value < 256; ++value) {
                const int centre = (2 * value * top + 255) / 510;
                int bestError = 1 << 30, b0 = centre, b1 = centre;
                for (int a = centre - 1; a <= centre + 1; ++a) {
                    if (a < 0 || a > top) continue;
                    for (int b = centre - 2; b <= centre + 2; ++b) {
                        if (b < 0 || b > top) continue;
                        const int ea = ExpandField(a, c), eb = ExpandField(b, c);
                        const int entry = three ? (ea + eb) / 2 : (2 * ea + eb + 1) / 3;
                        int error = entry > value ? entry - value : value - entry;
                        error = error * 64 + (a > b ? a - b : b - a);
                        if (error < bestError) {
                            bestError = error;
                            b0 = a;
                            b1 = b;
                        }
                    }
                }
                t.q0[three][green][value] = uint8_t(b0);
                t.q1[three][green][value] = uint8_t(b1);
            }
        }
    return t;
}
constexpr SinglePairs SINGLE_PAIRS = MakeSinglePairs();

// Rounds of least-squares refinement, and the error per opaque pixel above which a tile also
// searches the neighbouring end points.
constexpr int REFINE_ROUNDS = 4;
constexpr float NEIGHBOUR_ERROR_PER_PIXEL = 96.0f;
// The largest spread (sum of the channels' variances) of a tile that tries the mean's pair.
constexpr float MEAN_PAIR_SPREAD = 64.0f;

// The state of one group's colour fit.
template <int W>
struct ColorFit {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    F x[16][3];     // pixel channels, 0 to 255
    F norm[16];     // |x|^2
    // The pixel's channels packed for summing in integers: blue | red << 16 and
    // green | 1 << 16 (the second half counts pixels). Sums of 16 pixels stay below 2^16 per half.
    I blueRed[16], greenOne[16];
    I active[16];   // the pixels the fit must match
    I three;        // lanes in three-colour mode
    I live;         // lanes with any pixel to match
    F count;        // active pixels
    F total[3];     // sum of the active pixels' channels
    // Best so far: end points in the mode's order, error, index of each pixel (0 when inactive).
    I color0, color1;
    F error;
    I index[16];
};

// The decoder's entries for colour0/colour1 in each lane's mode. Entry 3 of a three-colour lane
// is transparent and never chosen; with equal colours every entry equals entry 0, which the
// nearest-entry choice takes first, so the block decodes alike in either mode.
template <int W>
TEXLOAD_QUALITY_INLINE void MakePalette(typename Lanes<W>::I c0, typename Lanes<W>::I c1, typename Lanes<W>::I three,
                                        typename Lanes<W>::F entry[4][3]) noexcept {
    typedef typename Lanes<W>::F F;
#pragma GCC unroll 3
    for (int ch = 0; ch < 3; ++ch) {
        const typename Lanes<W>::I f0 = (c0 >> FIELD_SHIFT[ch]) & FIELD_MAX[ch], f1 = (c1 >> FIELD_SHIFT[ch]) & FIELD_MAX[ch];
        const typename Lanes<W>::I a = ch == 1 ? (f0 << 2) | (f0 >> 4) : (f0 << 3) | (f0 >> 2);
        const typename Lanes<W>::I b = ch == 1 ? (f1 << 2) | (f1 >> 4) : (f1 << 3) | (f1 >> 2);
        // x / 3 as (x * 43691) >> 17, exact for x below 98304.
        const typename Lanes<W>::I two = ((2 * a + b + 1) * 43691) >> 17, third = ((a + 2 * b + 1) * 43691) >> 17;
        entry[0][ch] = __builtin_convertvector(a, F);
        entry[1][ch] = __builtin_convertvector(b, F);
        entry[2][ch] = __builtin_convertvector(SelectI(three, (a + b) >> 1, two), F);
        entry[3][ch] = __builtin_convertvector(third, F);
    }
}


// The doubled entries and their squared norms, for choosing each pixel's nearest entry as the
// one that minimises |e|^2 - 2 x.e (its squared distance is that plus |x|^2). Entry 3 of a
// three-colour lane gets a norm no pixel can reach.
template <int W>
TEXLOAD_QUALITY_INLINE void PrepareEntries(const ColorFit<W>& s, const typename Lanes<W>::F entry[4][3],
                                           typename Lanes<W>::F twice[4][3], typename Lanes<W>::F norm[4]) noexcept {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        norm[k] = entry[k][0] * entry[k][0] + entry[k][1] * entry[k][1] + entry[k][2] * entry[k][2];
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ++ch) twice[k][ch] = entry[k][ch] * 2.0f;
    }
    norm[3] = Select(s.three, typename Lanes<W>::F{} + 1e30f, norm[3]);
}

// Sum of squared differences over the active pixels, each at its nearest entry (the first of
// equally near ones), and that entry's index. Every term is a whole number below 2^24, so the
// sums are exact and the choice is the one full distances give.
template <int W>
TEXLOAD_QUALITY_INLINE typename Lanes<W>::F Evaluate(const ColorFit<W>& s, const typename Lanes<W>::F entry[4][3],
                                                     typename Lanes<W>::I index[16]) noexcept {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    F twice[4][3], norm[4];
    PrepareEntries(s, entry, twice, norm);
    F error = F{};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        F best = norm[0] - s.x[i][0] * twice[0][0] - s.x[i][1] * twice[0][1] - s.x[i][2] * twice[0][2];
        I bestIndex = I{};
#pragma GCC unroll 3
        for (int k = 1; k < 4; ++k) {
            const F g = norm[k] - s.x[i][0] * twice[k][0] - s.x[i][1] * twice[k][1] - s.x[i][2] * twice[k][2];
            const I nearer = g < best;
            best = Select(nearer, g, best);
            bestIndex = SelectI(nearer, I{} + k, bestIndex);
        }
        index[i] = bestIndex & s.active[i];
        error += Select(s.active[i], best + s.norm[i], F{});
    }
    return error;
}

// The squared error alone, for scoring, as Evaluate gives it.
template <int W>
TEXLOAD_QUALITY_INLINE typename Lanes<W>::F ErrorOf(const ColorFit<W>& s, const typename Lanes<W>::F entry[4][3]) noexcept {
    typedef typename Lanes<W>::F F;
    F twice[4][3], norm[4];
    PrepareEntries(s, entry, twice, norm);
    F error = F{};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        F best = norm[0] - s.x[i][0] * twice[0][0] - s.x[i][1] * twice[0][1] - s.x[i][2] * twice[0][2];
#pragma GCC unroll 3
        for (int k = 1; k < 4; ++k) {
            const F g = norm[k] - s.x[i][0] * twice[k][0] - s.x[i][1] * twice[k][1] - s.x[i][2] * twice[k][2];
            best = g < best ? g : best;
        }
        error += Select(s.active[i], best + s.norm[i], F{});
    }
    return error;
}

// Scores the pair a/b, put in the order of each lane's mode, in the lanes of consider, and
// keeps it where it beats the best so far. Returns the lanes it improved. With withIndices the
// improved lanes take the pair's indices too; without, the indices of the best are left for
// AssignIndices.
template <int W, bool withIndices>
TEXLOAD_QUALITY_INLINE typename Lanes<W>::I Try(ColorFit<W>& s, typename Lanes<W>::I a, typename Lanes<W>::I b,
                                                typename Lanes<W>::I consider) noexcept {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    consider &= s.live;
    if (!Any(consider)) return consider;
    const I swap = SelectI(s.three, a > b, a < b);
    const I c0 = SelectI(swap, b, a), c1 = SelectI(swap, a, b);
    F entry[4][3];
    MakePalette<W>(c0, c1, s.three, entry);
    I index[16];
    const F error = withIndices ? Evaluate(s, entry, index) : ErrorOf(s, entry);
    const I better = consider & (error < s.error);
    if (!Any(better)) return better;
    s.color0 = SelectI(better, c0, s.color0);
    s.color1 = SelectI(better, c1, s.color1);
    s.error = Select(better, error, s.error);
    if (withIndices) {
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) s.index[i] = SelectI(better, index[i], s.index[i]);
    }
    return better;
}

// The nearest-entry index of every pixel for the best end points.
template <int W>
TEXLOAD_QUALITY_INLINE void AssignIndices(ColorFit<W>& s) noexcept {
    typename Lanes<W>::F entry[4][3];
    MakePalette<W>(s.color0, s.color1, s.three, entry);
    Evaluate(s, entry, s.index);
}

// Clamps to [0, top] (a NaN to 0) and truncates.
template <class F, class I>
TEXLOAD_QUALITY_INLINE I ClampToInt(F v, float top) noexcept {
    v = Select(v > 0.0f, v, F{});
    v = Select(v < top, v, F{} + top);
    return __builtin_convertvector(v, I);
}

// End points for the best indices: each channel's least-squares solution, each end then
// rounded down or up to a field value, whichever of the four pairs gives the smaller squared
// error for these indices with the decoder's own integer interpolants. The channels are
// independent once the indices are fixed. Returns the lanes where the indices determine both
// ends (not every pixel at one weight).
template <int W>
TEXLOAD_QUALITY_INLINE typename Lanes<W>::I Refit(const ColorFit<W>& s, typename Lanes<W>::I& color0,
                                                  typename Lanes<W>::I& color1) noexcept {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    const F one = F{} + 1.0f;
    // Pixel counts and channel sums per index; index 0 takes what the others leave. Summed as
    // packed integers, exact like the whole-number sums in single precision they replace.
    I blueRed[4] = {}, greenOne[4] = {};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
#pragma GCC unroll 3
        for (int k = 1; k < 4; ++k) {
            const I in = s.index[i] == k;
            blueRed[k] += s.blueRed[i] & in;
            greenOne[k] += s.greenOne[i] & in;
        }
    }
    F n[4], sum[4][3];
    for (int k = 1; k < 4; ++k) {
        n[k] = __builtin_convertvector(greenOne[k] >> 16, F);
        sum[k][0] = __builtin_convertvector(blueRed[k] & 0xFFFF, F);
        sum[k][1] = __builtin_convertvector(greenOne[k] & 0xFFFF, F);
        sum[k][2] = __builtin_convertvector(blueRed[k] >> 16, F);
    }
    n[0] = s.count - n[1] - n[2] - n[3];
    for (int ch = 0; ch < 3; ++ch) sum[0][ch] = s.total[ch] - sum[1][ch] - sum[2][ch] - sum[3][ch];

    // Entry weights towards colour0, in index order (no pixel takes index 3 in three-colour mode).
    const F w[4] = {one, F{}, Select(s.three, F{} + 0.5f, F{} + 2.0f / 3.0f), F{} + 1.0f / 3.0f};
    F ww = F{}, vv = F{}, wv = F{};
    for (int k = 0; k < 4; ++k) {
        ww += n[k] * w[k] * w[k];
        vv += n[k] * (one - w[k]) * (one - w[k]);
        wv += n[k] * w[k] * (one - w[k]);
    }
    const F det = ww * vv - wv * wv;
    const I solvable = det > 1e-4f;
    const F inv = one / Select(solvable, det, one);
    I packed0 = I{}, packed1 = I{};
    for (int ch = 0; ch < 3; ++ch) {
        F wx = F{}, vx = F{};
        for (int k = 0; k < 4; ++k) {
            wx += w[k] * sum[k][ch];
            vx += (one - w[k]) * sum[k][ch];
        }
        const F scale = F{} + float(FIELD_MAX[ch]) / 255.0f;
        I low0 = ClampToInt<F, I>((wx * vv - vx * wv) * inv * scale, float(FIELD_MAX[ch]));
        I low1 = ClampToInt<F, I>((vx * ww - wx * wv) * inv * scale, float(FIELD_MAX[ch]));
        low0 -= low0 == FIELD_MAX[ch] ? I{} + 1 : I{};
        low1 -= low1 == FIELD_MAX[ch] ? I{} + 1 : I{};
        F bestError = F{} + 1e30f;
        I best0 = low0, best1 = low1;
        for (int da = 0; da <= 1; ++da) {
            for (int db = 0; db <= 1; ++db) {
                const I qa = low0 + da, qb = low1 + db;
                const I ea = ch == 1 ? (qa << 2) | (qa >> 4) : (qa << 3) | (qa >> 2);
                const I eb = ch == 1 ? (qb << 2) | (qb >> 4) : (qb << 3) | (qb >> 2);
                const F v[4] = {__builtin_convertvector(ea, F), __builtin_convertvector(eb, F),
                                __builtin_convertvector(SelectI(s.three, (ea + eb) >> 1, ((2 * ea + eb + 1) * 43691) >> 17), F),
                                __builtin_convertvector(((ea + 2 * eb + 1) * 43691) >> 17, F)};
                F error = F{};
                for (int k = 0; k < 4; ++k) error += v[k] * (n[k] * v[k] - 2.0f * sum[k][ch]);
                const I smaller = error < bestError;
                bestError = Select(smaller, error, bestError);
                best0 = SelectI(smaller, qa, best0);
                best1 = SelectI(smaller, qb, best1);
            }
        }
        packed0 |= best0 << FIELD_SHIFT[ch];
        packed1 |= best1 << FIELD_SHIFT[ch];
    }
    color0 = packed0;
    color1 = packed1;
    return solvable;
}

// The nearest field value of each channel of p (0 to 255, clamped outside), packed.
template <int W>
TEXLOAD_QUALITY_INLINE typename Lanes<W>::I Quantize(const typename Lanes<W>::F p[3]) noexcept {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    I packed = I{};
    for (int ch = 0; ch < 3; ++ch) {
        const F v = p[ch] * (float(FIELD_MAX[ch]) / 255.0f) + 0.5f;
        packed |= ClampToInt<F, I>(v, float(FIELD_MAX[ch])) << FIELD_SHIFT[ch];
    }
    return packed;
}

// The colour fit of W tiles, in steps: the pixels, the starting pair, rounds of refinement,
// and the neighbour search with the block. A group takes the first refinement round for all
// its tiles; the tiles that still improve wait in a queue and go on, one round at a time, in
// groups of their own, so that the rounds after the first (which most tiles do not need) are
// not run in lanes that have stopped.

// The pixels of each lane's tile, and a fit with no pair yet.
template <int W>
TEXLOAD_QUALITY_INLINE void LoadColorTiles(ColorFit<W>& s, const uint32_t* const tiles[W], bool withAlpha) noexcept {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    typedef typename Lanes<W>::U U;
    I activeCount = I{};
    for (int ch = 0; ch < 3; ++ch) s.total[ch] = F{};
    for (int i = 0; i < 16; ++i) {
        U word;
        for (int l = 0; l < W; ++l) word[l] = tiles[l][i];
        s.active[i] = withAlpha ? reinterpret_cast<I>(word >= 0x80000000u) : I{} - 1;
        activeCount -= s.active[i];
        for (int ch = 0; ch < 3; ++ch) {
            s.x[i][ch] = __builtin_convertvector((word >> (8 * ch)) & 0xFFu, F);
            s.total[ch] += Select(s.active[i], s.x[i][ch], F{});
        }
        s.norm[i] = s.x[i][0] * s.x[i][0] + s.x[i][1] * s.x[i][1] + s.x[i][2] * s.x[i][2];
        s.blueRed[i] = reinterpret_cast<I>(word & 0xFF00FFu);
        s.greenOne[i] = reinterpret_cast<I>(((word >> 8) & 0xFFu) | 0x10000u);
    }
    s.count = __builtin_convertvector(activeCount, F);
    s.three = activeCount < 16;
    s.live = activeCount > 0;
    s.color0 = s.color1 = I{};
    s.error = F{} + 1e30f;
    for (int i = 0; i < 16; ++i) s.index[i] = I{};
}

// The better of the pair nearest the mean (nearly flat tiles) and the principal axis' pair,
// with its indices: each pair tried keeps its indices where it wins, so no separate index pass
// is needed (a live lane always tries a pair; any other keeps the zero indices it starts with).
template <int W>
TEXLOAD_QUALITY_INLINE void StartColorFit(ColorFit<W>& s) noexcept {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    // Mean, and the pair whose interpolant lies nearest it: exact for flat tiles wherever the
    // interpolants reach the colour, and a good start for nearly flat ones.
    const F invCount = F{} + 1.0f / Select(s.live, s.count, F{} + 1.0f);
    F mean[3];
    for (int ch = 0; ch < 3; ++ch) mean[ch] = s.total[ch] * invCount;
    // Principal axis of the active pixels by power iteration from the column of the largest
    // diagonal entry of their covariance, and the pair at the extremes along it.
    F d[16][3];
    F c00 = F{}, c01 = F{}, c02 = F{}, c11 = F{}, c12 = F{}, c22 = F{};
    for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 3; ++ch) d[i][ch] = Select(s.active[i], s.x[i][ch] - mean[ch], F{});
        c00 += d[i][0] * d[i][0];
        c01 += d[i][0] * d[i][1];
        c02 += d[i][0] * d[i][2];
        c11 += d[i][1] * d[i][1];
        c12 += d[i][1] * d[i][2];
        c22 += d[i][2] * d[i][2];
    }
    // Only nearly flat tiles try the mean's pair; on others it rarely wins, and where it does,
    // the refinement that follows often ends in a worse local minimum.
    const I nearlyFlat = (c00 + c11 + c22) <= s.count * MEAN_PAIR_SPREAD;
    if (Any(nearlyFlat & s.live)) {
        I a = I{}, b = I{};
        for (int ch = 0; ch < 3; ++ch) {
            const I value = ClampToInt<F, I>(mean[ch] + 0.5f, 255.0f);
            const int green = ch == 1 ? 1 : 0;
            I q0, q1;
            for (int l = 0; l < W; ++l) {
                const int three = s.three[l] ? 1 : 0;
                q0[l] = SINGLE_PAIRS.q0[three][green][value[l]];
                q1[l] = SINGLE_PAIRS.q1[three][green][value[l]];
            }
            a |= q0 << FIELD_SHIFT[ch];
            b |= q1 << FIELD_SHIFT[ch];
        }
        Try<W, true>(s, a, b, nearlyFlat);
    }

    const I spread = (c00 + c11 + c22) > 0.0f;
    if (Any(spread & s.live)) {
        const I first = (c00 >= c11) & (c00 >= c22), second = ~first & (c11 >= c22);
        F axis[3] = {Select(first, c00, Select(second, c01, c02)), Select(first, c01, Select(second, c11, c12)),
                     Select(first, c02, Select(second, c12, c22))};
        for (int iteration = 0; iteration < 6; ++iteration) {
            const F x = c00 * axis[0] + c01 * axis[1] + c02 * axis[2];
            const F y = c01 * axis[0] + c11 * axis[1] + c12 * axis[2];
            const F z = c02 * axis[0] + c12 * axis[1] + c22 * axis[2];
            const F ax = Select(x < 0.0f, -x, x), ay = Select(y < 0.0f, -y, y), az = Select(z < 0.0f, -z, z);
            F m = Select(ax > ay, ax, ay);
            m = Select(m > az, m, az);
            const I moving = m > 0.0f;
            const F scale = 1.0f / Select(moving, m, F{} + 1.0f);
            axis[0] = Select(moving, x * scale, axis[0]);
            axis[1] = Select(moving, y * scale, axis[1]);
            axis[2] = Select(moving, z * scale, axis[2]);
        }
        const F axisSq = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
        const I along = spread & (axisSq > 0.0f);
        const F invAxisSq = 1.0f / Select(along, axisSq, F{} + 1.0f);
        F tmin = F{}, tmax = F{};
        for (int i = 0; i < 16; ++i) {
            const F t = (d[i][0] * axis[0] + d[i][1] * axis[1] + d[i][2] * axis[2]) * invAxisSq;
            tmin = Select(t < tmin, t, tmin);
            tmax = Select(t > tmax, t, tmax);
        }
        F end0[3], end1[3];
        for (int ch = 0; ch < 3; ++ch) {
            end0[ch] = mean[ch] + tmax * axis[ch];
            end1[ch] = mean[ch] + tmin * axis[ch];
        }
        Try<W, true>(s, Quantize<W>(end0), Quantize<W>(end1), along);
    }
}

// One round of refinement in the lanes of going: end points from the indices, indices from
// the rounded end points. Returns the lanes it improved.
template <int W>
TEXLOAD_QUALITY_INLINE typename Lanes<W>::I RefineRound(ColorFit<W>& s, typename Lanes<W>::I going) noexcept {
    typename Lanes<W>::I c0, c1;
    going &= Refit(s, c0, c1);
    return Try<W, true>(s, c0, c1, going);
}

// The neighbour search for the lanes of done, then their blocks. Kept out of line: the group
// steps share one copy, and it runs rarely enough that the baseline instructions do. Vectors
// pass by reference, as the callers may be compiled for wider registers.
template <int W>
__attribute__((noinline)) void FinishColorFit(ColorFit<W>& s, const typename Lanes<W>::I& done,
                                              uint8_t* const blocks[W]) noexcept {
    typedef typename Lanes<W>::I I;
    // Tiles still far from their pixels search the neighbouring end points, one field step
    // at a time.
    I moves = I{};
    const I far = done & (s.error > s.count * NEIGHBOUR_ERROR_PER_PIXEL);
    if (Any(far & s.live)) {
        const I base0 = s.color0, base1 = s.color1;
        for (int end = 0; end < 2; ++end) {
            for (int ch = 0; ch < 3; ++ch) {
                const I base = end == 0 ? base0 : base1;
                const I q = (base >> FIELD_SHIFT[ch]) & FIELD_MAX[ch];
                for (int step = -1; step <= 1; step += 2) {
                    const I n = q + step;
                    const I inside = far & (n >= 0) & (n <= FIELD_MAX[ch]);
                    const I moved = (base & ~(FIELD_MAX[ch] << FIELD_SHIFT[ch])) | ((n & FIELD_MAX[ch]) << FIELD_SHIFT[ch]);
                    if (end == 0) moves |= Try<W, false>(s, moved, base1, inside);
                    else moves |= Try<W, false>(s, base0, moved, inside);
                }
            }
        }
    }

    if (Any(moves)) AssignIndices(s);
    I indices = I{};
    for (int i = 15; i >= 0; --i) indices = (indices << 2) | SelectI(s.active[i], s.index[i], I{} + 3);
    const I color0 = SelectI(s.live, s.color0, I{}), color1 = SelectI(s.live, s.color1, I{} + 0xFFFF);
    indices = SelectI(s.live, indices, I{} - 1);
    for (int l = 0; l < W; ++l) {
        if (!done[l]) continue;
        uint8_t* block = blocks[l];
        const uint32_t c0 = uint32_t(color0[l]), c1 = uint32_t(color1[l]), ix = uint32_t(indices[l]);
        block[0] = uint8_t(c0);
        block[1] = uint8_t(c0 >> 8);
        block[2] = uint8_t(c1);
        block[3] = uint8_t(c1 >> 8);
        for (int b = 0; b < 4; ++b) block[4 + b] = uint8_t(ix >> (8 * b));
    }
}

// A tile whose refinement goes on in a later group: its fit so far, exactly.
struct ColorResume {
    const uint32_t* tile;
    uint8_t* block;
    int32_t color0, color1;
    float error;
    uint32_t indices;  // two bits per pixel, pixel 0 lowest
    int32_t rounds;    // refinement rounds taken
};

// Tiles waiting for their next round. A group adds at most COLOR_LANES and the queue is
// drained whenever it holds COLOR_LANES, so twice that is never exceeded.
struct ColorQueue {
    ColorResume item[2 * COLOR_LANES];
    int count = 0;
    bool withAlpha = false;
};

// Puts the lanes of going that have rounds left in the queue, and finishes the others of real.
template <int W>
TEXLOAD_QUALITY_INLINE void ParkOrFinish(ColorFit<W>& s, typename Lanes<W>::I going, typename Lanes<W>::I rounds,
                                         typename Lanes<W>::I real, const uint32_t* const tiles[W],
                                         uint8_t* const blocks[W], ColorQueue& queue) noexcept {
    typedef typename Lanes<W>::I I;
    const I parked = real & going & (rounds < REFINE_ROUNDS);
    I indices = I{};
    for (int i = 15; i >= 0; --i) indices = (indices << 2) | s.index[i];
    for (int l = 0; l < W; ++l) {
        if (!parked[l]) continue;
        ColorResume& r = queue.item[queue.count++];
        r = {tiles[l], blocks[l], s.color0[l], s.color1[l], s.error[l], uint32_t(indices[l]), rounds[l]};
    }
    const I done = real & ~parked;
    FinishColorFit(s, done, blocks);
}

// A group of new tiles, the first count of them real: the starting pair and the first round.
// The spare lanes are neither written nor queued: their scratch blocks are gone by the time the
// queue is drained.
template <int W>
TEXLOAD_QUALITY_INLINE void StartColorGroup(const uint32_t* const tiles[W], uint8_t* const blocks[W], int count,
                                            ColorQueue& queue) noexcept {
    typedef typename Lanes<W>::I I;
    ColorFit<W> s;
    LoadColorTiles(s, tiles, queue.withAlpha);
    StartColorFit(s);
    const I going = RefineRound(s, s.live);
    I real;
    for (int l = 0; l < W; ++l) real[l] = l < count ? -1 : 0;
    ParkOrFinish(s, going, I{} + 1, real, tiles, blocks, queue);
}

// The last (up to) W tiles of the queue: one more round each. Lanes beyond the queue's tiles
// repeat its first and are dropped.
template <int W>
TEXLOAD_QUALITY_INLINE void ResumeColorGroup(ColorQueue& queue) noexcept {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::I I;
    const int taken = queue.count < W ? queue.count : W;
    queue.count -= taken;
    ColorResume item[W];
    const uint32_t* tiles[W];
    uint8_t* blocks[W];
    I real, rounds;
    for (int l = 0; l < W; ++l) {
        item[l] = queue.item[queue.count + (l < taken ? l : 0)];
        tiles[l] = item[l].tile;
        blocks[l] = item[l].block;
        real[l] = l < taken ? -1 : 0;
        rounds[l] = item[l].rounds + 1;
    }
    ColorFit<W> s;
    LoadColorTiles(s, tiles, queue.withAlpha);
    F error;
    I indices;
    for (int l = 0; l < W; ++l) {
        s.color0[l] = item[l].color0;
        s.color1[l] = item[l].color1;
        error[l] = item[l].error;
        indices[l] = int32_t(item[l].indices);
    }
    s.error = error;
    for (int i = 0; i < 16; ++i) s.index[i] = (indices >> (2 * i)) & 3;
    const I going = RefineRound(s, real);
    ParkOrFinish(s, going, rounds, real, tiles, blocks, queue);
}

// One tile, every step in turn.
__attribute__((noinline)) void FitColorSingle(const uint32_t* tile, bool withAlpha, uint8_t* block) noexcept {
    typedef Lanes<1>::I I;
    const uint32_t* const tiles[1] = {tile};
    uint8_t* const blocks[1] = {block};
    ColorFit<1> s;
    LoadColorTiles(s, tiles, withAlpha);
    StartColorFit(s);
    I going = s.live;
    for (int round = 0; round < REFINE_ROUNDS && Any(going); ++round) going = RefineRound(s, going);
    const I all = I{} - 1;
    FinishColorFit(s, all, blocks);
}

// The group steps for one instruction set.
struct ColorGroupSteps {
    void (*start)(const uint32_t* const*, uint8_t* const*, int, ColorQueue&);
    void (*resume)(ColorQueue&);
};

__attribute__((noinline)) void StartColorBaseline(const uint32_t* const tiles[COLOR_LANES],
                                                  uint8_t* const blocks[COLOR_LANES], int count,
                                                  ColorQueue& queue) noexcept {
    StartColorGroup<COLOR_LANES>(tiles, blocks, count, queue);
}
__attribute__((noinline)) void ResumeColorBaseline(ColorQueue& queue) noexcept { ResumeColorGroup<COLOR_LANES>(queue); }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TEXLOAD_HAVE_AVX2_QUALITY 1
__attribute__((noinline, target("avx2"))) void StartColorAvx2(const uint32_t* const tiles[COLOR_LANES],
                                                              uint8_t* const blocks[COLOR_LANES], int count,
                                                              ColorQueue& queue) noexcept {
    StartColorGroup<COLOR_LANES>(tiles, blocks, count, queue);
}
__attribute__((noinline, target("avx2"))) void ResumeColorAvx2(ColorQueue& queue) noexcept {
    ResumeColorGroup<COLOR_LANES>(queue);
}
#endif

inline bool WideLoop(DxtQualityLoop loop) noexcept {
#if defined(TEXLOAD_HAVE_AVX2_QUALITY)
    return loop == DXT_QUALITY_LOOP_WIDEST && __builtin_cpu_supports("avx2");
#else
    (void)loop;
    return false;
#endif
}

void ColorBlocks(const uint32_t* tiles, size_t count, uint8_t* blocks, size_t stride, bool withAlpha,
                 DxtQualityLoop loop) noexcept {
    if (loop == DXT_QUALITY_LOOP_SINGLE) {
        for (size_t t = 0; t < count; ++t) FitColorSingle(tiles + 16 * t, withAlpha, blocks + t * stride);
        return;
    }
    ColorGroupSteps steps = {&StartColorBaseline, &ResumeColorBaseline};
#if defined(TEXLOAD_HAVE_AVX2_QUALITY)
    if (WideLoop(loop)) steps = {&StartColorAvx2, &ResumeColorAvx2};
#endif
    ColorQueue queue;
    queue.withAlpha = withAlpha;
    ForEachTileGroup<COLOR_LANES>(tiles, count, blocks, stride,
                                  [&steps, &queue](const uint32_t* const* laneTiles, uint8_t* const* laneBlocks,
                                                   int tilesInGroup) {
                                      steps.start(laneTiles, laneBlocks, tilesInGroup, queue);
                                      while (queue.count >= COLOR_LANES) steps.resume(queue);
                                  });
    while (queue.count > 0) steps.resume(queue);
}

// Alpha: both the eight-value and the six-value mode over a range of end points around the
// tile's extremes (the default encoder's pair among them), each scored by its true squared
// error, sixteen tiles at a time in 16-bit lanes.

// How far the end alphas move inwards from the tile's extremes in the search.
constexpr int ALPHA_INSET = 2;
// How near 0 or 255 a tile's alphas must come for the six-value mode to be searched.
constexpr int SIX_VALUE_REACH = 32;

template <int W>
struct AlphaFit {
    typedef typename Lanes<W>::S S;
    typedef typename Lanes<W>::I I;
    S alpha[16];
    S best0, best1;
    I error;
};

// The decoder's table for alpha0/alpha1 in each lane: eight values where alpha0 > alpha1,
// else six plus 0 and 255. Divisions by 7 and 5 as exact multiply-and-shift (x below 2048).
template <int W>
TEXLOAD_QUALITY_INLINE void AlphaTable(typename Lanes<W>::S a0, typename Lanes<W>::S a1, typename Lanes<W>::S table[8]) noexcept {
    typedef typename Lanes<W>::S S;
    typedef typename Lanes<W>::I I;
    const S eight = a0 > a1;
    const I w0 = __builtin_convertvector(a0, I), w1 = __builtin_convertvector(a1, I);
    table[0] = a0;
    table[1] = a1;
    for (int k = 1; k <= 6; ++k) {
        const S seven = __builtin_convertvector((((7 - k) * w0 + k * w1) * 9363) >> 16, S);
        S five;
        if (k <= 4) five = __builtin_convertvector((((5 - k) * w0 + k * w1) * 13108) >> 16, S);
        else five = k == 5 ? S{} : S{} + 255;
        table[k + 1] = SelectI(eight, seven, five);
    }
}

template <int W>
TEXLOAD_QUALITY_INLINE typename Lanes<W>::I AlphaError(const AlphaFit<W>& s, const typename Lanes<W>::S table[8]) noexcept {
    typedef typename Lanes<W>::S S;
    typedef typename Lanes<W>::I I;
    I error = I{};
    for (int i = 0; i < 16; ++i) {
        S best = S{} + 32767;
        for (int k = 0; k < 8; ++k) {
            S d = s.alpha[i] - table[k];
            d = d < 0 ? -d : d;
            best = best < d ? best : d;
        }
        const I w = __builtin_convertvector(best, I);
        error += w * w;
    }
    return error;
}

template <int W>
TEXLOAD_QUALITY_INLINE void AlphaConsider(AlphaFit<W>& s, typename Lanes<W>::S a0, typename Lanes<W>::S a1,
                                          typename Lanes<W>::S valid) noexcept {
    typedef typename Lanes<W>::S S;
    typedef typename Lanes<W>::I I;
    valid &= __builtin_convertvector(s.error != 0, S);
    if (!Any(valid)) return;
    S table[8];
    AlphaTable<W>(a0, a1, table);
    const I error = AlphaError(s, table);
    const S better = valid & __builtin_convertvector(error < s.error, S);
    if (!Any(better)) return;
    s.best0 = SelectI(better, a0, s.best0);
    s.best1 = SelectI(better, a1, s.best1);
    s.error = SelectI(__builtin_convertvector(better, I), error, s.error);
}

template <int W>
TEXLOAD_QUALITY_INLINE void FitAlpha(const uint32_t* const tiles[W], uint8_t* const out[W]) noexcept {
    typedef typename Lanes<W>::S S;
    AlphaFit<W> s;
    S amax = S{}, amin = S{} + 255, lo = S{} + 255, hi = S{};
    for (int i = 0; i < 16; ++i) {
        for (int l = 0; l < W; ++l) s.alpha[i][l] = int16_t(tiles[l][i] >> 24);
        const S a = s.alpha[i];
        amax = amax > a ? amax : a;
        amin = amin < a ? amin : a;
        lo = (a != 0) & (a < lo) ? a : lo;
        hi = (a != 255) & (a > hi) ? a : hi;
    }
    {
        S table[8];
        AlphaTable<W>(amax, amin, table);
        s.error = AlphaError(s, table);
        s.best0 = amax;
        s.best1 = amin;
    }
    // Eight-value mode: alpha0 > alpha1, both drawn in from the extremes.
    for (int i = 0; i <= ALPHA_INSET; ++i)
        for (int j = 0; j <= ALPHA_INSET; ++j) {
            if (i == 0 && j == 0) continue;
            const S a0 = amax - int16_t(i), a1 = amin + int16_t(j);
            AlphaConsider(s, a0, a1, a0 > a1);
        }
    // Six-value mode: 0 and 255 are exact, the four steps span the alphas between them. It
    // can only pay where a tile reaches towards 0 or 255; it is the default encoder's choice
    // for tiles holding both.
    const S between = (lo <= hi) & ((amin <= SIX_VALUE_REACH) | (amax >= 255 - SIX_VALUE_REACH));
    for (int i = 0; i <= ALPHA_INSET; ++i)
        for (int j = 0; j <= ALPHA_INSET; ++j) {
            const S a0 = lo + int16_t(i), a1 = hi - int16_t(j);
            AlphaConsider(s, a0, a1, between & (a0 <= a1));
        }

    S table[8];
    AlphaTable<W>(s.best0, s.best1, table);
    S index[16];
    for (int i = 0; i < 16; ++i) {
        S best = S{} + 32767, bestIndex = S{};
        for (int k = 0; k < 8; ++k) {
            S d = s.alpha[i] - table[k];
            d = d < 0 ? -d : d;
            const S nearer = d < best;
            best = nearer ? d : best;
            bestIndex = nearer ? S{} + int16_t(k) : bestIndex;
        }
        index[i] = bestIndex;
    }
    for (int l = 0; l < W; ++l) {
        uint64_t indices = 0;
        for (int i = 0; i < 16; ++i) indices |= uint64_t(index[i][l]) << (3 * i);
        uint8_t* block = out[l];
        block[0] = uint8_t(s.best0[l]);
        block[1] = uint8_t(s.best1[l]);
        for (int j = 0; j < 6; ++j) block[2 + j] = uint8_t(indices >> (8 * j));
    }
}

typedef void (*AlphaGroupFit)(const uint32_t* const*, uint8_t* const*);

__attribute__((noinline)) void FitAlphaSingle(const uint32_t* const tiles[1], uint8_t* const out[1]) noexcept {
    FitAlpha<1>(tiles, out);
}
__attribute__((noinline)) void FitAlphaBaseline(const uint32_t* const tiles[ALPHA_LANES],
                                                uint8_t* const out[ALPHA_LANES]) noexcept {
    FitAlpha<ALPHA_LANES>(tiles, out);
}
#if defined(TEXLOAD_HAVE_AVX2_QUALITY)
__attribute__((noinline, target("avx2"))) void FitAlphaAvx2(const uint32_t* const tiles[ALPHA_LANES],
                                                            uint8_t* const out[ALPHA_LANES]) noexcept {
    FitAlpha<ALPHA_LANES>(tiles, out);
}
#endif

}  // namespace

void CompressColorBlocksQuality(const uint32_t* tiles, size_t count, uint8_t* blocks, size_t blockStride,
                                bool withAlpha, DxtQualityLoop loop) noexcept {
    ColorBlocks(tiles, count, blocks, blockStride, withAlpha, loop);
}

void CompressInterpolatedAlphasQuality(const uint32_t* tiles, size_t count, uint8_t* alpha, size_t blockStride,
                                       DxtQualityLoop loop) noexcept {
    if (loop == DXT_QUALITY_LOOP_SINGLE) {
        for (size_t t = 0; t < count; ++t) {
            const uint32_t* tile[1] = {tiles + 16 * t};
            uint8_t* block[1] = {alpha + t * blockStride};
            FitAlphaSingle(tile, block);
        }
        return;
    }
    AlphaGroupFit fit = &FitAlphaBaseline;
#if defined(TEXLOAD_HAVE_AVX2_QUALITY)
    if (WideLoop(loop)) fit = &FitAlphaAvx2;
#endif
    ForEachTileGroup<ALPHA_LANES>(tiles, count, alpha, blockStride,
                                  [fit](const uint32_t* const* laneTiles, uint8_t* const* laneBlocks, int) {
                                      fit(laneTiles, laneBlocks);
                                  });
}

void CompressInterpolatedAlphaBlocksQuality(const uint32_t* tiles, size_t count, uint8_t* blocks,
                                            DxtQualityLoop loop) noexcept {
    CompressInterpolatedAlphasQuality(tiles, count, blocks, ALPHA_BLOCK_BYTES, loop);
    CompressColorBlocksQuality(tiles, count, blocks + COLOR_BLOCK_BYTES, ALPHA_BLOCK_BYTES, false, loop);
}

void CompressColorBlockQualityWith(const uint32_t tile[16], uint8_t block[8], bool withAlpha,
                                   DxtQualityLoop loop) noexcept {
    ColorBlocks(tile, 1, block, COLOR_BLOCK_BYTES, withAlpha, loop);
}

void CompressOpaqueColorBlockQuality(const uint32_t tile[16], uint8_t block[8]) noexcept {
    ColorBlocks(tile, 1, block, COLOR_BLOCK_BYTES, false, DXT_QUALITY_LOOP_SINGLE);
}

void CompressColorBlockWithAlphaQuality(const uint32_t tile[16], uint8_t block[8]) noexcept {
    ColorBlocks(tile, 1, block, COLOR_BLOCK_BYTES, true, DXT_QUALITY_LOOP_SINGLE);
}

void CompressInterpolatedAlphaQuality(const uint32_t tile[16], uint8_t out[8]) noexcept {
    CompressInterpolatedAlphasQuality(tile, 1, out, 8, DXT_QUALITY_LOOP_SINGLE);
}

void CompressExplicitAlphaQuality(const uint32_t tile[16], uint8_t alpha[8]) noexcept {
    for (int r = 0; r < 4; ++r) {
        uint32_t row = 0;
        for (int c = 0; c < 4; ++c) row |= (((tile[4 * r + c] >> 24) + 8) / 17) << (4 * c);
        alpha[2 * r] = uint8_t(row);
        alpha[2 * r + 1] = uint8_t(row >> 8);
    }
}

void CompressInterpolatedAlphaBlockQuality(const uint32_t tile[16], uint8_t block[16]) noexcept {
    CompressInterpolatedAlphaQuality(tile, block);
    CompressOpaqueColorBlockQuality(tile, block + 8);
}

void CompressExplicitAlphaBlockQuality(const uint32_t tile[16], uint8_t block[16]) noexcept {
    CompressExplicitAlphaQuality(tile, block);
    CompressOpaqueColorBlockQuality(tile, block + 8);
}

}  // namespace texload
