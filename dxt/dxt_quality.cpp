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

// One channel of all 16 pixels of a tile, as two vectors of eight lanes: the width the
// compiler maps onto AVX2 registers (or pairs of SSE2 ones) without falling back to scalar
// code, which it does for sixteen-lane comparisons.
typedef float VF8 __attribute__((vector_size(32)));
typedef int32_t VI8 __attribute__((vector_size(32)));
typedef uint32_t VU8 __attribute__((vector_size(32)));
typedef uint8_t VB __attribute__((vector_size(16)));
typedef uint32_t VU __attribute__((vector_size(64)));

struct VI {
    VI8 h[2];
    TEXLOAD_QUALITY_INLINE int32_t operator[](int i) const noexcept { return h[i >> 3][i & 7]; }
};
struct VF {
    VF8 h[2];
    TEXLOAD_QUALITY_INLINE float operator[](int i) const noexcept { return h[i >> 3][i & 7]; }
};

TEXLOAD_QUALITY_INLINE VF Splat(float f) noexcept { return VF{{VF8{} + f, VF8{} + f}}; }
TEXLOAD_QUALITY_INLINE VI SplatI(int32_t v) noexcept { return VI{{VI8{} + v, VI8{} + v}}; }
#define TEXLOAD_QUALITY_BINARY(T, R, op)                                              \
    TEXLOAD_QUALITY_INLINE R operator op(T a, T b) noexcept { return R{{a.h[0] op b.h[0], a.h[1] op b.h[1]}}; }
TEXLOAD_QUALITY_BINARY(VF, VF, +)
TEXLOAD_QUALITY_BINARY(VF, VF, -)
TEXLOAD_QUALITY_BINARY(VF, VF, *)
TEXLOAD_QUALITY_BINARY(VF, VI, <)
TEXLOAD_QUALITY_BINARY(VI, VI, ==)
TEXLOAD_QUALITY_BINARY(VI, VI, &)
TEXLOAD_QUALITY_BINARY(VI, VI, |)
TEXLOAD_QUALITY_INLINE VF operator-(VF a, float b) noexcept { return a - Splat(b); }
TEXLOAD_QUALITY_INLINE VF operator*(VF a, float b) noexcept { return a * Splat(b); }
TEXLOAD_QUALITY_INLINE VF operator-(float a, VF b) noexcept { return Splat(a) - b; }
TEXLOAD_QUALITY_INLINE VI operator==(VI a, int32_t b) noexcept { return a == SplatI(b); }
TEXLOAD_QUALITY_INLINE VI operator~(VI a) noexcept { return VI{{~a.h[0], ~a.h[1]}}; }

TEXLOAD_QUALITY_INLINE VF Select(VI mask, VF a, VF b) noexcept {
    VF r;
    for (int j = 0; j < 2; ++j)
        r.h[j] = reinterpret_cast<VF8>((mask.h[j] & reinterpret_cast<VI8>(a.h[j])) |
                                       (~mask.h[j] & reinterpret_cast<VI8>(b.h[j])));
    return r;
}
TEXLOAD_QUALITY_INLINE VI SelectI(VI mask, VI a, VI b) noexcept { return (mask & a) | (~mask & b); }

// A fixed pairwise order, so that every instruction set adds in the same order.
TEXLOAD_QUALITY_INLINE float Sum(VF v) noexcept {
    const VF8 s8 = v.h[0] + v.h[1];
    float s4[4];
    for (int i = 0; i < 4; ++i) s4[i] = s8[i] + s8[i + 4];
    return (s4[0] + s4[2]) + (s4[1] + s4[3]);
}

// Channels in memory order: 0 blue (5 bits), 1 green (6 bits), 2 red (5 bits).
constexpr int FIELD_SHIFT[3] = {0, 5, 11};
constexpr int FIELD_MAX[3] = {31, 63, 31};

inline int Expand(int q, int c) noexcept { return c == 1 ? (q << 2) | (q >> 4) : (q << 3) | (q >> 2); }
inline int Field(uint16_t color, int c) noexcept { return (color >> FIELD_SHIFT[c]) & FIELD_MAX[c]; }

// The nearest 5:6:5 field value of a channel value in [0, 255] (clamped outside).
inline int QuantizeChannel(float v, int c) noexcept {
    float x = v * (float(FIELD_MAX[c]) / 255.0f) + 0.5f;
    x = x < 0.0f ? 0.0f : (x > float(FIELD_MAX[c]) ? float(FIELD_MAX[c]) : x);
    return int(x);
}

inline uint16_t Quantize(const float p[3]) noexcept {
    uint32_t packed = 0;
    for (int c = 0; c < 3; ++c) packed |= uint32_t(QuantizeChannel(p[c], c)) << FIELD_SHIFT[c];
    return uint16_t(packed);
}

// The tile's pixels, channel by channel, with the mask of pixels the fit must match (all of
// them, or the opaque ones of a DXT1 tile with transparent texels).
struct Pixels {
    VF channel[3];
    VI active;
    int count;
};

// The entries a decoder gives for colour0 and colour1, in the mode their order selects. In
// three-colour mode entry 3 is transparent and takes no opaque pixel; with equal colours only
// entry 0 is used, so the block decodes alike whichever mode a decoder assumes.
struct Palette {
    float entry[4][3];
    int count;
};

inline Palette MakePalette(uint16_t color0, uint16_t color1) noexcept {
    Palette p;
    int e0[3], e1[3];
    for (int c = 0; c < 3; ++c) {
        e0[c] = Expand(Field(color0, c), c);
        e1[c] = Expand(Field(color1, c), c);
        p.entry[0][c] = float(e0[c]);
        p.entry[1][c] = float(e1[c]);
    }
    if (color0 > color1) {
        for (int c = 0; c < 3; ++c) {
            p.entry[2][c] = float((2 * e0[c] + e1[c] + 1) / 3);
            p.entry[3][c] = float((e0[c] + 2 * e1[c] + 1) / 3);
        }
        p.count = 4;
    } else if (color0 < color1) {
        for (int c = 0; c < 3; ++c) p.entry[2][c] = float((e0[c] + e1[c]) / 2);
        p.count = 3;
    } else {
        p.count = 1;
    }
    return p;
}

// Sum of squared differences over the active pixels, each at its nearest entry (the first of
// equally near ones), and the index of that entry.
TEXLOAD_QUALITY_INLINE float Evaluate(const Pixels& px, const Palette& pal, VI& index) noexcept {
    VF best = Splat(1e30f);
    VI bestIndex = SplatI(0);
    for (int k = 0; k < pal.count; ++k) {
        const VF d0 = px.channel[0] - pal.entry[k][0];
        const VF d1 = px.channel[1] - pal.entry[k][1];
        const VF d2 = px.channel[2] - pal.entry[k][2];
        const VF d = d0 * d0 + d1 * d1 + d2 * d2;
        const VI nearer = d < best;
        best = Select(nearer, d, best);
        bestIndex = SelectI(nearer, SplatI(k), bestIndex);
    }
    index = bestIndex;
    return Sum(Select(px.active, best, Splat(0.0f)));
}

struct Candidate {
    uint16_t color0, color1;
    VI index;
    float error;
};

// Scores colour0/colour1 in the mode the block needs (four-colour, or three-colour when
// transparent pixels need index 3), swapping them into that mode's order, and keeps them if
// they beat the best so far.
TEXLOAD_QUALITY_INLINE bool Try(const Pixels& px, bool threeColor, uint16_t a, uint16_t b, Candidate& best) noexcept {
    uint16_t color0 = a, color1 = b;
    if (threeColor ? color0 > color1 : color0 < color1) {
        color0 = b;
        color1 = a;
    }
    VI index;
    const float error = Evaluate(px, MakePalette(color0, color1), index);
    if (error >= best.error) return false;
    best.color0 = color0;
    best.color1 = color1;
    best.index = index;
    best.error = error;
    return true;
}

// End points for the indices of c: the least-squares solution of each channel, with each end
// then rounded down or up to a field value, whichever of the four pairs gives the smaller
// squared error for these indices with the decoder's own integer interpolants. The channels
// are independent once the indices are fixed, so each is settled on its own. False when the
// indices do not determine both ends (every pixel at one weight).
TEXLOAD_QUALITY_INLINE bool RefitQuantized(const Pixels& px, const Candidate& c, bool threeColor, uint16_t& color0,
                                           uint16_t& color1) noexcept {
    const int entries = threeColor ? 3 : 4;
    // Entry weights towards colour0, in index order.
    const float w[4] = {1.0f, 0.0f, threeColor ? 0.5f : 2.0f / 3.0f, 1.0f / 3.0f};
    float n[4], s[4][3];
    for (int k = 0; k < entries; ++k) {
        const VI in = (c.index == k) & px.active;
        n[k] = Sum(Select(in, Splat(1.0f), Splat(0.0f)));
        for (int ch = 0; ch < 3; ++ch) s[k][ch] = Sum(Select(in, px.channel[ch], Splat(0.0f)));
    }
    float ww = 0, vv = 0, wv = 0;
    for (int k = 0; k < entries; ++k) {
        ww += n[k] * w[k] * w[k];
        vv += n[k] * (1.0f - w[k]) * (1.0f - w[k]);
        wv += n[k] * w[k] * (1.0f - w[k]);
    }
    const float det = ww * vv - wv * wv;
    if (!(det > 1e-4f)) return false;
    const float inv = 1.0f / det;
    uint32_t packed0 = 0, packed1 = 0;
    for (int ch = 0; ch < 3; ++ch) {
        float wx = 0, vx = 0;
        for (int k = 0; k < entries; ++k) {
            wx += w[k] * s[k][ch];
            vx += (1.0f - w[k]) * s[k][ch];
        }
        const float end[2] = {(wx * vv - vx * wv) * inv, (vx * ww - wx * wv) * inv};
        int low[2];
        for (int e = 0; e < 2; ++e) {
            float x = end[e] * (float(FIELD_MAX[ch]) / 255.0f);
            x = x < 0.0f ? 0.0f : (x > float(FIELD_MAX[ch]) ? float(FIELD_MAX[ch]) : x);
            low[e] = int(x);
            if (low[e] == FIELD_MAX[ch]) low[e] = FIELD_MAX[ch] - 1;
        }
        float bestError = 1e30f;
        int best0 = low[0], best1 = low[1];
        for (int a = low[0]; a <= low[0] + 1; ++a) {
            for (int b = low[1]; b <= low[1] + 1; ++b) {
                const int ea = Expand(a, ch), eb = Expand(b, ch);
                int v[4] = {ea, eb, 0, 0};
                if (threeColor) {
                    v[2] = (ea + eb) / 2;
                } else {
                    v[2] = (2 * ea + eb + 1) / 3;
                    v[3] = (ea + 2 * eb + 1) / 3;
                }
                float error = 0;
                for (int k = 0; k < entries; ++k) error += float(v[k]) * (n[k] * float(v[k]) - 2.0f * s[k][ch]);
                if (error < bestError) {
                    bestError = error;
                    best0 = a;
                    best1 = b;
                }
            }
        }
        packed0 |= uint32_t(best0) << FIELD_SHIFT[ch];
        packed1 |= uint32_t(best1) << FIELD_SHIFT[ch];
    }
    color0 = uint16_t(packed0);
    color1 = uint16_t(packed1);
    return true;
}

// For one channel value, the field pair (toward colour0, toward colour1) whose entry 2 comes
// closest to it, searched around the nearest field value.
inline void SingleChannelPair(int value, int c, bool threeColor, int& q0, int& q1) noexcept {
    const int centre = QuantizeChannel(float(value), c);
    int bestError = 1 << 30;
    q0 = q1 = centre;
    for (int a = centre - 1; a <= centre + 1; ++a) {
        if (a < 0 || a > FIELD_MAX[c]) continue;
        for (int b = centre - 2; b <= centre + 2; ++b) {
            if (b < 0 || b > FIELD_MAX[c]) continue;
            const int ea = Expand(a, c), eb = Expand(b, c);
            const int entry = threeColor ? (ea + eb) / 2 : (2 * ea + eb + 1) / 3;
            int error = entry - value;
            error = error < 0 ? -error : error;
            // Ties go to the closer pair, which keeps exact colours at equal ends.
            error = error * 64 + (a > b ? a - b : b - a);
            if (error < bestError) {
                bestError = error;
                q0 = a;
                q1 = b;
            }
        }
    }
}

inline void WriteBlock(uint8_t* block, uint16_t c0, uint16_t c1, uint32_t indices) noexcept {
    block[0] = uint8_t(c0);
    block[1] = uint8_t(c0 >> 8);
    block[2] = uint8_t(c1);
    block[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) block[4 + i] = uint8_t(indices >> (8 * i));
}

constexpr int REFINE_ROUNDS = 4;
constexpr int NEIGHBOUR_ROUNDS = 1;

TEXLOAD_QUALITY_INLINE void FitColor(const uint32_t tile[16], uint8_t block[8], bool withAlpha) noexcept {
    Pixels px;
    px.count = 0;
    for (int j = 0; j < 2; ++j) {
        VU8 words;
        for (int i = 0; i < 8; ++i) words[i] = tile[8 * j + i];
        for (int k = 0; k < 3; ++k) px.channel[k].h[j] = __builtin_convertvector((words >> (8 * k)) & 0xFFu, VF8);
        px.active.h[j] = withAlpha ? reinterpret_cast<VI8>((words >> 24) >= 128u) : VI8{} - 1;
    }
    for (int i = 0; i < 16; ++i) px.count += px.active[i] ? 1 : 0;
    if (px.count == 0) {
        WriteBlock(block, 0x0000, 0xFFFF, 0xFFFFFFFFu);
        return;
    }
    const bool threeColor = px.count < 16;

    Candidate best;
    best.color0 = best.color1 = 0;
    best.index = SplatI(0);
    best.error = 1e30f;

    // Mean and covariance of the active pixels.
    const VF weight = Select(px.active, Splat(1.0f), Splat(0.0f));
    const float invCount = 1.0f / float(px.count);
    float mean[3];
    for (int k = 0; k < 3; ++k) mean[k] = Sum(px.channel[k] * weight) * invCount;
    VF d[3];
    for (int k = 0; k < 3; ++k) d[k] = (px.channel[k] - mean[k]) * weight;
    const float c00 = Sum(d[0] * d[0]), c01 = Sum(d[0] * d[1]), c02 = Sum(d[0] * d[2]);
    const float c11 = Sum(d[1] * d[1]), c12 = Sum(d[1] * d[2]), c22 = Sum(d[2] * d[2]);

    // The pair whose interpolant lies nearest the mean: exact for flat tiles wherever the
    // interpolants reach the colour, and a good start for nearly flat ones.
    {
        uint16_t a = 0, b = 0;
        for (int k = 0; k < 3; ++k) {
            int value = int(mean[k] + 0.5f);
            int q0, q1;
            SingleChannelPair(value, k, threeColor, q0, q1);
            a = uint16_t(a | (q0 << FIELD_SHIFT[k]));
            b = uint16_t(b | (q1 << FIELD_SHIFT[k]));
        }
        Try(px, threeColor, a, b, best);
    }

    const float trace = c00 + c11 + c22;
    if (trace > 0.0f) {
        // Principal axis by power iteration from the column of the largest diagonal entry.
        float axis[3];
        if (c00 >= c11 && c00 >= c22) {
            axis[0] = c00; axis[1] = c01; axis[2] = c02;
        } else if (c11 >= c22) {
            axis[0] = c01; axis[1] = c11; axis[2] = c12;
        } else {
            axis[0] = c02; axis[1] = c12; axis[2] = c22;
        }
        for (int iteration = 0; iteration < 6; ++iteration) {
            const float x = c00 * axis[0] + c01 * axis[1] + c02 * axis[2];
            const float y = c01 * axis[0] + c11 * axis[1] + c12 * axis[2];
            const float z = c02 * axis[0] + c12 * axis[1] + c22 * axis[2];
            float m = x < 0 ? -x : x;
            m = m > (y < 0 ? -y : y) ? m : (y < 0 ? -y : y);
            m = m > (z < 0 ? -z : z) ? m : (z < 0 ? -z : z);
            if (!(m > 0.0f)) break;
            const float s = 1.0f / m;
            axis[0] = x * s;
            axis[1] = y * s;
            axis[2] = z * s;
        }
        const float axisSq = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
        if (axisSq > 0.0f) {
            const VF t = (d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]) * (1.0f / axisSq);
            float tmin = 0.0f, tmax = 0.0f;
            for (int i = 0; i < 16; ++i) {
                if (!px.active[i]) continue;
                tmin = t[i] < tmin ? t[i] : tmin;
                tmax = t[i] > tmax ? t[i] : tmax;
            }
            float end0[3], end1[3];
            for (int k = 0; k < 3; ++k) {
                end0[k] = mean[k] + tmax * axis[k];
                end1[k] = mean[k] + tmin * axis[k];
            }
            Try(px, threeColor, Quantize(end0), Quantize(end1), best);

            // Alternate: end points from the indices, indices from the rounded end points.
            for (int round = 0; round < REFINE_ROUNDS; ++round) {
                uint16_t color0, color1;
                if (!RefitQuantized(px, best, threeColor, color0, color1)) break;
                if (!Try(px, threeColor, color0, color1, best)) break;
            }
        }
    }

    // The default encoder's end points compete too, so that no tile comes out worse than it
    // would by default: with the same end points, nearest-entry indices cannot lose.
    {
        uint8_t standard[8];
        if (threeColor) {
            uint32_t scratch[16];
            std::memcpy(scratch, tile, sizeof scratch);
            CompressColorBlockWithAlpha(scratch, standard);
        } else {
            CompressOpaqueColorBlock(tile, standard);
        }
        Try(px, threeColor, uint16_t(standard[0] | (standard[1] << 8)), uint16_t(standard[2] | (standard[3] << 8)), best);
    }

    // Neighbouring end points, one field step at a time.
    for (int round = 0; round < NEIGHBOUR_ROUNDS; ++round) {
        const uint16_t base0 = best.color0, base1 = best.color1;
        bool improved = false;
        for (int end = 0; end < 2; ++end) {
            for (int k = 0; k < 3; ++k) {
                const uint16_t base = end == 0 ? base0 : base1;
                const int q = Field(base, k);
                for (int step = -1; step <= 1; step += 2) {
                    const int n = q + step;
                    if (n < 0 || n > FIELD_MAX[k]) continue;
                    const uint16_t moved = uint16_t((base & ~(FIELD_MAX[k] << FIELD_SHIFT[k])) | (n << FIELD_SHIFT[k]));
                    improved |= end == 0 ? Try(px, threeColor, moved, base1, best) : Try(px, threeColor, base0, moved, best);
                }
            }
        }
        if (!improved) break;
    }

    uint32_t indices = 0;
    for (int i = 15; i >= 0; --i) {
        const uint32_t index = px.active[i] ? uint32_t(best.index[i]) : 3u;
        indices = (indices << 2) | index;
    }
    WriteBlock(block, best.color0, best.color1, indices);
}

__attribute__((noinline)) void FitColorBaseline(const uint32_t tile[16], uint8_t block[8], bool withAlpha) noexcept {
    FitColor(tile, block, withAlpha);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TEXLOAD_HAVE_AVX2_QUALITY 1
__attribute__((noinline, target("avx2"))) void FitColorAvx2(const uint32_t tile[16], uint8_t block[8],
                                                            bool withAlpha) noexcept {
    FitColor(tile, block, withAlpha);
}
#endif

// Alpha: the squared error of one pair of end alphas, each pixel at its nearest table entry.
inline void AlphaTable(int alpha0, int alpha1, uint8_t table[8]) noexcept {
    table[0] = uint8_t(alpha0);
    table[1] = uint8_t(alpha1);
    if (alpha0 > alpha1) {
        for (int k = 1; k <= 6; ++k) table[k + 1] = uint8_t(((7 - k) * alpha0 + k * alpha1) / 7);
    } else {
        for (int k = 1; k <= 4; ++k) table[k + 1] = uint8_t(((5 - k) * alpha0 + k * alpha1) / 5);
        table[6] = 0;
        table[7] = 255;
    }
}

inline VB AlphaDistance(VB alpha, const uint8_t table[8], VB* index) noexcept {
    VB best = VB{} + 255, bestIndex = VB{};
    for (int k = 0; k < 8; ++k) {
        const VB t = VB{} + table[k];
        const VB d = alpha > t ? alpha - t : t - alpha;
        const VB nearer = d < best;
        best = nearer ? d : best;
        bestIndex = nearer ? VB{} + uint8_t(k) : bestIndex;
    }
    if (index) *index = bestIndex;
    return best;
}

inline uint32_t AlphaError(VB alpha, int alpha0, int alpha1) noexcept {
    uint8_t table[8];
    AlphaTable(alpha0, alpha1, table);
    const VU d = __builtin_convertvector(AlphaDistance(alpha, table, nullptr), VU);
    const VU sq = d * d;
    uint32_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += sq[i];
    return sum;
}

// How far the end alphas move inwards from the tile's extremes in the search.
constexpr int ALPHA_INSET = 3;

}  // namespace

void CompressColorBlockQualityWith(const uint32_t tile[16], uint8_t block[8], bool withAlpha,
                                   DxtQualityLoop loop) noexcept {
#if defined(TEXLOAD_HAVE_AVX2_QUALITY)
    if (loop == DXT_QUALITY_LOOP_WIDEST && __builtin_cpu_supports("avx2")) {
        FitColorAvx2(tile, block, withAlpha);
        return;
    }
#else
    (void)loop;
#endif
    FitColorBaseline(tile, block, withAlpha);
}

void CompressOpaqueColorBlockQuality(const uint32_t tile[16], uint8_t block[8]) noexcept {
    CompressColorBlockQualityWith(tile, block, false, DXT_QUALITY_LOOP_WIDEST);
}

void CompressColorBlockWithAlphaQuality(const uint32_t tile[16], uint8_t block[8]) noexcept {
    CompressColorBlockQualityWith(tile, block, true, DXT_QUALITY_LOOP_WIDEST);
}

void CompressInterpolatedAlphaQuality(const uint32_t tile[16], uint8_t out[8]) noexcept {
    VB alpha;
    int amax = 0, amin = 255, lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = int(tile[i] >> 24);
        alpha[i] = uint8_t(a);
        amax = a > amax ? a : amax;
        amin = a < amin ? a : amin;
        if (a != 0 && a < lo) lo = a;
        if (a != 255 && a > hi) hi = a;
    }
    int best0 = amax, best1 = amin;
    uint32_t bestError = AlphaError(alpha, amax, amin);
    auto consider = [&](int a0, int a1) {
        if (bestError == 0) return;
        const uint32_t e = AlphaError(alpha, a0, a1);
        if (e < bestError) {
            bestError = e;
            best0 = a0;
            best1 = a1;
        }
    };
    // Eight-value mode: alpha0 > alpha1, both drawn in from the extremes.
    for (int i = 0; i <= ALPHA_INSET; ++i)
        for (int j = 0; j <= ALPHA_INSET; ++j)
            if (amax - i > amin + j) consider(amax - i, amin + j);
    // Six-value mode: 0 and 255 are exact, the four steps span the alphas between them.
    if (lo <= hi) {
        for (int i = 0; i <= ALPHA_INSET; ++i)
            for (int j = 0; j <= ALPHA_INSET; ++j)
                if (lo + i <= hi - j) consider(lo + i, hi - j);
    }
    uint8_t table[8];
    AlphaTable(best0, best1, table);
    VB index;
    AlphaDistance(alpha, table, &index);
    uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) indices |= uint64_t(index[i]) << (3 * i);
    out[0] = uint8_t(best0);
    out[1] = uint8_t(best1);
    for (int j = 0; j < 6; ++j) out[2 + j] = uint8_t(indices >> (8 * j));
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
