// The opaque colour encoder on eight tiles at once. Lane l of every vector holds tile l; each
// step below is the single-tile encoder's step (dxt_block.cpp) carried out in every lane with
// the same single-precision operations in the same order, so each lane's block is the block
// that encoder gives. Where the single-tile encoder leaves its common road (a tile of one
// colour, a zero trace or axis, end points that quantise to one colour) the lane is marked
// and its tile is encoded again by the single-tile encoder.
//
// The vectors are the compiler's generic vector types, so the same source serves the
// baseline instructions and, compiled a second time for AVX2, registers twice as wide.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dxt/dxt_block.h"

// Vectors pass between the helpers below by value; all of them are inlined into the two
// entry points, so the calling convention for wide vectors never comes into play.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace texload {
namespace {

constexpr int LANES = 8;
typedef float VF __attribute__((vector_size(4 * LANES)));
typedef int32_t VI __attribute__((vector_size(4 * LANES)));
typedef uint32_t VU __attribute__((vector_size(4 * LANES)));

constexpr float INV_255 = 1.0f / 255.0f;

#define TEXLOAD_LANES_INLINE __attribute__((always_inline)) inline

TEXLOAD_LANES_INLINE VF Splat(float f) noexcept { return VF{} + f; }
TEXLOAD_LANES_INLINE VI SplatI(int32_t i) noexcept { return VI{} + i; }

// mask ? a : b, lane by lane (mask lanes are all ones or all zeros).
TEXLOAD_LANES_INLINE VF Select(VI mask, VF a, VF b) noexcept {
    return reinterpret_cast<VF>((mask & reinterpret_cast<VI>(a)) | (~mask & reinterpret_cast<VI>(b)));
}
TEXLOAD_LANES_INLINE VI SelectI(VI mask, VI a, VI b) noexcept { return (mask & a) | (~mask & b); }

// A 5:6:5 colour (in the low 16 bits of each lane) to weighted space.
TEXLOAD_LANES_INLINE void Unpack565ToWeighted(VI c, VF out[3]) noexcept {
    const VI r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    const VI channel[3] = {b5 * 8 + b5 / 4, g6 * 4 + g6 / 16, r5 * 8 + r5 / 4};
    for (int k = 0; k < 3; ++k) out[k] = __builtin_convertvector(channel[k], VF) * DXT_FIT_WEIGHTS[k] * INV_255;
}

// A weighted point to 5:6:5: each channel back to 8 bits, clamped, truncated, packed.
TEXLOAD_LANES_INLINE VI PackWeighted(const VF p[3]) noexcept {
    VI v[3];
    for (int k = 0; k < 3; ++k) {
        VF x = p[k] / DXT_FIT_WEIGHTS[k] * 255.0f;
        x = Select(x < 0.0f, Splat(0.0f), Select(x > 255.0f, Splat(255.0f), x));
        v[k] = __builtin_convertvector(x, VI);
    }
    return ((v[2] >> 3) << 11) | ((v[1] >> 2) << 5) | (v[0] >> 3);
}

// Moves the first end of each lane's segment p0-p1 where moveFirst is set, the second where
// moveSecond is, to the point at parameter f measured from p0.
TEXLOAD_LANES_INLINE void MoveEnds(VF p0[3], VF p1[3], VI moveFirst, VI moveSecond, VF f) noexcept {
    VF moved[3];
    for (int k = 0; k < 3; ++k) moved[k] = p0[k] + f * (p1[k] - p0[k]);
    for (int k = 0; k < 3; ++k) {
        p0[k] = Select(moveFirst, moved[k], p0[k]);
        p1[k] = Select(moveSecond, moved[k], p1[k]);
    }
}

// The fit of eight tiles; returns the mask of lanes to encode again one by one.
TEXLOAD_LANES_INLINE uint32_t FitLanes(const uint32_t* const tiles[LANES], uint8_t* const blocks[LANES]) noexcept {
    VU word[16];
    for (int i = 0; i < 16; ++i)
        for (int l = 0; l < LANES; ++l) word[i][l] = tiles[l][i];

    // A tile of one colour takes the single-colour block.
    VI fallback = SplatI(0);
    for (int i = 1; i < 16; ++i) fallback |= reinterpret_cast<VI>(((word[i] ^ word[0]) & 0xFFFFFFu) != 0u);
    fallback = ~fallback;

    VF p[16][3];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            p[i][k] = __builtin_convertvector((word[i] >> (8 * k)) & 0xFFu, VF) * DXT_FIT_WEIGHTS[k] * INV_255;

    VF mean[3] = {Splat(0.0f), Splat(0.0f), Splat(0.0f)};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) mean[k] += p[i][k];
    const float invCount = 1.0f / float(16);
    for (int k = 0; k < 3; ++k) mean[k] *= invCount;
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) p[i][k] -= mean[k];

    VF c00 = Splat(0), c01 = Splat(0), c02 = Splat(0), c11 = Splat(0), c12 = Splat(0), c22 = Splat(0);
    for (int i = 0; i < 16; ++i) {
        c00 += p[i][0] * p[i][0];
        c01 += p[i][0] * p[i][1];
        c02 += p[i][0] * p[i][2];
        c11 += p[i][1] * p[i][1];
        c12 += p[i][1] * p[i][2];
        c22 += p[i][2] * p[i][2];
    }

    for (int iteration = 0; iteration < 9; ++iteration) {
        for (int squaring = 0; squaring < 2; ++squaring) {
            const VF n00 = c00 * c00 + c01 * c01 + c02 * c02;
            const VF n01 = (c11 + c00) * c01 + c12 * c02;
            const VF n02 = (c22 + c00) * c02 + c12 * c01;
            const VF n11 = c12 * c12 + c11 * c11 + c01 * c01;
            const VF n12 = (c22 + c11) * c12 + c02 * c01;
            const VF n22 = c22 * c22 + c12 * c12 + c02 * c02;
            c00 = n00;
            c01 = n01;
            c02 = n02;
            c11 = n11;
            c12 = n12;
            c22 = n22;
        }
        const VF trace = c00 + c11 + c22;
        fallback |= trace == 0.0f;
        const VF scale = 3.0f / trace;
        c00 *= scale;
        c01 *= scale;
        c02 *= scale;
        c11 *= scale;
        c12 *= scale;
        c22 *= scale;
    }

    // The column of the largest diagonal entry (the first of equal ones, above 0).
    VF best = Splat(0.0f);
    VI column = SplatI(0);
    const VF diagonal[3] = {c00, c11, c22};
    for (int j = 0; j < 3; ++j) {
        const VI larger = diagonal[j] > best;
        best = Select(larger, diagonal[j], best);
        column = SelectI(larger, SplatI(j), column);
    }
    fallback |= best == 0.0f;  // no positive diagonal entry: the tile leaves the common road
    const VI is1 = column == 1, is2 = column == 2;
    const VF m0 = Select(is2, c02, Select(is1, c01, c00));
    const VF m1 = Select(is2, c12, Select(is1, c11, c01));
    const VF m2 = Select(is2, c22, Select(is1, c12, c02));
    const VF mColumn = Select(is2, c22, Select(is1, c11, c00));
    VF root;
    for (int l = 0; l < LANES; ++l) root[l] = std::sqrt(mColumn[l]);
    const VF axis[3] = {m0 / root, m1 / root, m2 / root};
    const VF axisSq = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    fallback |= axisSq == 0.0f;

    VF tmin = Splat(99999.0f), tmax = Splat(-99999.0f);
    for (int i = 0; i < 16; ++i) {
        const VF t = (axis[0] * p[i][0] + axis[1] * p[i][1] + axis[2] * p[i][2]) / axisSq;
        tmin = Select(t < tmin, t, tmin);
        tmax = Select(t > tmax, t, tmax);
    }
    VF p0[3], p1[3];
    for (int k = 0; k < 3; ++k) {
        p0[k] = mean[k] + tmin * axis[k];
        p1[k] = mean[k] + tmax * axis[k];
    }

    // Clip to the weighted cube, channel by channel: an end outside on one side slides along
    // the segment onto the face.
    for (int c = 0; c < 3; ++c) {
        const VI below0 = p0[c] < 0.0f, below1 = p1[c] < 0.0f;
        MoveEnds(p0, p1, below0 & ~below1, below1 & ~below0, -p0[c] / (p1[c] - p0[c]));
        const VI above0 = p0[c] > DXT_FIT_WEIGHTS[c], above1 = p1[c] > DXT_FIT_WEIGHTS[c];
        MoveEnds(p0, p1, above0 & ~above1, above1 & ~above0, (DXT_FIT_WEIGHTS[c] - p0[c]) / (p1[c] - p0[c]));
    }

    // Four-colour mode: colour0 above colour1, so the larger one first.
    const VI packed0 = PackWeighted(p0), packed1 = PackWeighted(p1);
    const VI swap = packed1 >= packed0;
    const VI color0 = SelectI(swap, packed1, packed0), color1 = SelectI(swap, packed0, packed1);
    VF q0[3], q1[3];
    Unpack565ToWeighted(color0, q0);
    Unpack565ToWeighted(color1, q1);
    VF d[3];
    for (int k = 0; k < 3; ++k) d[k] = q1[k] - q0[k];
    const VF dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    fallback |= dd == 0.0f;

    // Indices from pixel 15 down: 4 f clamped to [0, 3], then 0, 1, 2, 3 become 0, 2, 3, 1.
    VI indices = SplatI(0);
    for (int i = 15; i >= 0; --i) {
        VF rel[3];
        for (int k = 0; k < 3; ++k) rel[k] = (p[i][k] + mean[k]) - q0[k];
        const VF f = (d[0] * rel[0] + d[1] * rel[1] + d[2] * rel[2]) / dd;
        VF k4 = 4.0f * f;
        k4 = Select(k4 < 0.0f, Splat(0.0f), k4);
        k4 = Select(k4 >= 4.0f, Splat(3.0f), k4);
        const VI k = __builtin_convertvector(k4, VI) & 3;
        const VI low = k & 1, high = k >> 1;
        indices = (indices << 2) | ((low ^ high) << 1) | high;
    }

    uint32_t redo = 0;
    for (int l = 0; l < LANES; ++l) {
        if (fallback[l]) {
            redo |= 1u << l;
            continue;
        }
        uint8_t* block = blocks[l];
        const uint32_t c0 = uint32_t(color0[l]), c1 = uint32_t(color1[l]), ix = uint32_t(indices[l]);
        block[0] = uint8_t(c0);
        block[1] = uint8_t(c0 >> 8);
        block[2] = uint8_t(c1);
        block[3] = uint8_t(c1 >> 8);
        for (int b = 0; b < 4; ++b) block[4 + b] = uint8_t(ix >> (8 * b));
    }
    return redo;
}

__attribute__((noinline)) uint32_t FitLanesBaseline(const uint32_t* const tiles[LANES],
                                                    uint8_t* const blocks[LANES]) noexcept {
    return FitLanes(tiles, blocks);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TEXLOAD_HAVE_AVX2_LANES 1
__attribute__((noinline, target("avx2"))) uint32_t FitLanesAvx2(const uint32_t* const tiles[LANES],
                                                                uint8_t* const blocks[LANES]) noexcept {
    return FitLanes(tiles, blocks);
}
#endif

}  // namespace

void CompressOpaqueColorBlocks(const uint32_t* tiles, size_t count, uint8_t* blocks, size_t blockStride,
                               DxtLanes lanes) noexcept {
    if (lanes == DXT_LANES_NONE) {
        for (size_t i = 0; i < count; ++i) CompressOpaqueColorBlock(tiles + 16 * i, blocks + i * blockStride);
        return;
    }
    uint32_t (*fit)(const uint32_t* const*, uint8_t* const*) noexcept = &FitLanesBaseline;
#if defined(TEXLOAD_HAVE_AVX2_LANES)
    if (lanes == DXT_LANES_WIDEST && __builtin_cpu_supports("avx2")) fit = &FitLanesAvx2;
#endif
    ForEachTileGroup<LANES>(tiles, count, blocks, blockStride,
                            [fit](const uint32_t* const* laneTiles, uint8_t* const* laneBlocks, int) {
                                const uint32_t redo = fit(laneTiles, laneBlocks);
                                for (int l = 0; l < LANES; ++l) {
                                    if ((redo >> l) & 1) CompressOpaqueColorBlock(laneTiles[l], laneBlocks[l]);
                                }
                            });
}

}  // namespace texload
