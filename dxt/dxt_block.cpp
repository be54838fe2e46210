#include "dxt/dxt_block.h"

#include <cmath>

#include "core/bytes.h"

namespace texload {
namespace {

// Channels are indexed in memory order: 0 blue, 1 green, 2 red.
constexpr const float* WEIGHT = DXT_FIT_WEIGHTS;
constexpr float INV_255 = 1.0f / 255.0f;

inline uint32_t Channel(uint32_t argb, int c) noexcept { return (argb >> (8 * c)) & 0xFF; }

inline uint16_t Pack565(uint32_t argb) noexcept {
    return uint16_t(((Channel(argb, 2) >> 3) << 11) | ((Channel(argb, 1) >> 2) << 5) |
                    (Channel(argb, 0) >> 3));
}

// 5:6:5 to opaque ARGB, widening each field by repeating its top bits.
inline uint32_t Unpack565(uint16_t c) noexcept {
    uint32_t r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    uint32_t r = r5 * 8 + r5 / 4, g = g6 * 4 + g6 / 16, b = b5 * 8 + b5 / 4;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline void ToWeighted(uint32_t argb, float out[3]) noexcept {
    for (int c = 0; c < 3; ++c) out[c] = float(Channel(argb, c)) * WEIGHT[c] * INV_255;
}

// Weighted point to 5:6:5. The point has been clipped to the weighted cube, so each channel is
// within [0, 255] up to rounding; the clamp only keeps a stray rounding from spilling into the
// neighbouring field.
inline uint16_t PackWeighted(const float p[3]) noexcept {
    uint32_t v[3];
    for (int c = 0; c < 3; ++c) {
        float x = p[c] / WEIGHT[c] * 255.0f;
        x = x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x);
        v[c] = uint32_t(x);
    }
    return uint16_t(((v[2] >> 3) << 11) | ((v[1] >> 2) << 5) | (v[0] >> 3));
}

inline void WriteColorBlock(uint8_t* block, uint16_t c0, uint16_t c1, uint32_t indices) noexcept {
    block[0] = uint8_t(c0);
    block[1] = uint8_t(c0 >> 8);
    block[2] = uint8_t(c1);
    block[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) block[4 + i] = uint8_t(indices >> (8 * i));
}

inline bool InKeyRange(uint32_t argb, uint32_t keyLow, uint32_t keyHigh) noexcept {
    for (int c = 0; c < 3; ++c) {
        uint32_t v = Channel(argb, c);
        if (v < Channel(keyLow, c) || v > Channel(keyHigh, c)) return false;
    }
    return true;
}

// Both colours equal: the whole tile takes one colour. With every pixel opaque that is pixel 0's
// own colour; otherwise the last opaque pixel's, and equal colours put the block in three-colour
// mode, where index 3 is transparent.
void WriteSingleColor(const uint32_t tile[16], const bool transparent[16], bool allOpaque,
                      int lastOpaque, uint8_t* block) noexcept {
    if (allOpaque) {
        uint16_t c = Pack565(tile[0]);
        WriteColorBlock(block, c, c, 0);
        return;
    }
    uint16_t c = Pack565(tile[lastOpaque]);
    uint32_t indices = 0;
    for (int i = 15; i >= 0; --i) indices = (indices << 2) | (transparent[i] ? 3u : 0u);
    WriteColorBlock(block, c, c, indices);
}

// Moves one end of the segment p0-p1 to the point at parameter f measured from p0.
inline void MoveEnd(float end[3], const float p0[3], const float p1[3], float f) noexcept {
    float moved[3];
    for (int c = 0; c < 3; ++c) moved[c] = p0[c] + f * (p1[c] - p0[c]);
    for (int c = 0; c < 3; ++c) end[c] = moved[c];
}

inline int FloorHalf(int f) noexcept { return f >= 0 ? f / 2 : -((1 - f) / 2); }

// ---------------------------------------------------------------------------------------------
// The steps of the colour fit, in the order CompressColorBlock takes them. Each works on the
// caller's fixed-size arrays and performs its arithmetic in the order the fit is defined in, so
// the blocks are fixed to the bit.

// Which pixels the key makes transparent; how many stay opaque, and the last of them.
struct OpaquePixels {
    bool transparent[16];
    int count;
    int last;  // -1 when none is opaque
};

inline OpaquePixels ClassifyPixels(const uint32_t tile[16], uint32_t keyLow, uint32_t keyHigh) noexcept {
    OpaquePixels o{{}, 0, -1};
    for (int i = 0; i < 16; ++i) {
        o.transparent[i] = InKeyRange(tile[i], keyLow, keyHigh);
        if (!o.transparent[i]) {
            ++o.count;
            o.last = i;
        }
    }
    return o;
}

// Every pixel has pixel 0's red, green and blue (alpha aside).
inline bool IsOneColor(const uint32_t tile[16]) noexcept {
    bool oneColor = true;
    for (int i = 1; i < 16; ++i) oneColor = oneColor && ((tile[i] ^ tile[0]) & 0xFFFFFFu) == 0;
    return oneColor;
}

// The pixels as weighted points less the mean of the opaque ones (transparent pixels are
// shifted too but never read again), and that mean.
inline void CenterPoints(const uint32_t tile[16], const OpaquePixels& o, float p[16][3], float mean[3]) noexcept {
    for (int i = 0; i < 16; ++i) ToWeighted(tile[i], p[i]);
    for (int c = 0; c < 3; ++c) mean[c] = 0.0f;
    for (int i = 0; i < 16; ++i) {
        if (o.transparent[i]) continue;
        for (int c = 0; c < 3; ++c) mean[c] += p[i][c];
    }
    const float invCount = 1.0f / float(o.count);
    for (int c = 0; c < 3; ++c) mean[c] *= invCount;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[i][c] -= mean[c];
}

// A symmetric 3 x 3 matrix by its upper triangle.
struct Symmetric3 {
    float c00, c01, c02, c11, c12, c22;
};

// Unnormalised covariance of the opaque pixels.
inline Symmetric3 Covariance(const float p[16][3], const OpaquePixels& o) noexcept {
    Symmetric3 m{0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        if (o.transparent[i]) continue;
        m.c00 += p[i][0] * p[i][0];
        m.c01 += p[i][0] * p[i][1];
        m.c02 += p[i][0] * p[i][2];
        m.c11 += p[i][1] * p[i][1];
        m.c12 += p[i][1] * p[i][2];
        m.c22 += p[i][2] * p[i][2];
    }
    return m;
}

// The principal axis of the covariance, unnormalised, and its squared length; false when the
// points have none (every power vanishes, or the chosen column is zero).
//
// Power iteration on the matrix itself: raising it to the 4^9-th power leaves (up to scale) the
// projection onto the principal axis. A fixed count keeps the cost per tile constant;
// rescaling to trace 3 after each round keeps the entries in range. The axis is then the
// column with the largest diagonal entry over the root of that entry.
inline bool PrincipalAxis(Symmetric3 m, float axis[3], float* axisSq) noexcept {
    float c00 = m.c00, c01 = m.c01, c02 = m.c02, c11 = m.c11, c12 = m.c12, c22 = m.c22;
    for (int iteration = 0; iteration < 9; ++iteration) {
        for (int squaring = 0; squaring < 2; ++squaring) {
            float n00 = c00 * c00 + c01 * c01 + c02 * c02;
            float n01 = (c11 + c00) * c01 + c12 * c02;
            float n02 = (c22 + c00) * c02 + c12 * c01;
            float n11 = c12 * c12 + c11 * c11 + c01 * c01;
            float n12 = (c22 + c11) * c12 + c02 * c01;
            float n22 = c22 * c22 + c12 * c12 + c02 * c02;
            c00 = n00;
            c01 = n01;
            c02 = n02;
            c11 = n11;
            c12 = n12;
            c22 = n22;
        }
        float trace = c00 + c11 + c22;
        if (trace == 0.0f) return false;
        float scale = 3.0f / trace;
        c00 *= scale;
        c01 *= scale;
        c02 *= scale;
        c11 *= scale;
        c12 *= scale;
        c22 *= scale;
    }

    const float matrix[3][3] = {{c00, c01, c02}, {c01, c11, c12}, {c02, c12, c22}};
    int column = 0;
    float best = 0.0f;
    for (int j = 0; j < 3; ++j) {
        if (matrix[j][j] > best) {
            best = matrix[j][j];
            column = j;
        }
    }
    const float root = std::sqrt(matrix[column][column]);
    for (int l = 0; l < 3; ++l) axis[l] = matrix[l][column] / root;
    *axisSq = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    return *axisSq != 0.0f;
}

// The ends of the opaque points' extent along the axis, as weighted colours.
inline void FitEnds(const float p[16][3], const OpaquePixels& o, const float mean[3], const float axis[3],
                    float axisSq, float p0[3], float p1[3]) noexcept {
    float tmin = 99999.0f, tmax = -99999.0f;
    for (int i = 0; i < 16; ++i) {
        if (o.transparent[i]) continue;
        float t = (axis[0] * p[i][0] + axis[1] * p[i][1] + axis[2] * p[i][2]) / axisSq;
        if (t < tmin) tmin = t;
        if (t > tmax) tmax = t;
    }
    for (int c = 0; c < 3; ++c) {
        p0[c] = mean[c] + tmin * axis[c];
        p1[c] = mean[c] + tmax * axis[c];
    }
}

// Clip to the weighted cube one channel at a time (blue, green, red): an end outside on one side
// slides along the segment onto the face. Ends outside on the same side stay.
inline void ClipToCube(float p0[3], float p1[3]) noexcept {
    for (int c = 0; c < 3; ++c) {
        bool below0 = p0[c] < 0.0f, below1 = p1[c] < 0.0f;
        if (below0 != below1) {
            float f = -p0[c] / (p1[c] - p0[c]);
            MoveEnd(below0 ? p0 : p1, p0, p1, f);
        }
        bool above0 = p0[c] > WEIGHT[c], above1 = p1[c] > WEIGHT[c];
        if (above0 != above1) {
            float f = (WEIGHT[c] - p0[c]) / (p1[c] - p0[c]);
            MoveEnd(above0 ? p0 : p1, p0, p1, f);
        }
    }
}

// The ends as 5:6:5 colours in the order that carries the mode: four-colour needs
// colour0 > colour1, three-colour (the only one with a transparent index) colour0 <= colour1.
inline void OrderEndColors(const float p0[3], const float p1[3], bool allOpaque, uint16_t* color0,
                           uint16_t* color1) noexcept {
    uint16_t c0 = PackWeighted(p0);
    uint16_t c1 = PackWeighted(p1);
    if (allOpaque ? c1 >= c0 : c1 < c0) {
        uint16_t t = c0;
        c0 = c1;
        c1 = t;
    }
    *color0 = c0;
    *color1 = c1;
}

// The 2-bit index of every pixel, pixel 0 in the low bits: each opaque point projected onto the
// segment from q0 along d (dd its squared length) and cut into four or three equal parts;
// transparent pixels take index 3.
inline uint32_t ChooseIndices(const float p[16][3], const float mean[3], const OpaquePixels& o, bool allOpaque,
                              const float q0[3], const float d[3], float dd) noexcept {
    static constexpr uint32_t FOUR_COLOR_INDEX[4] = {0, 2, 3, 1};
    static constexpr uint32_t THREE_COLOR_INDEX[3] = {0, 2, 1};
    uint32_t indices = 0;
    for (int i = 15; i >= 0; --i) {
        uint32_t index;
        if (o.transparent[i]) {
            index = 3;
        } else if (dd == 0.0f) {
            index = 0;
        } else {
            float rel[3];
            for (int c = 0; c < 3; ++c) rel[c] = (p[i][c] + mean[c]) - q0[c];
            float f = (d[0] * rel[0] + d[1] * rel[1] + d[2] * rel[2]) / dd;
            if (allOpaque) {
                float k = 4.0f * f;
                if (k < 0.0f) k = 0.0f;
                if (k >= 4.0f) k = 3.0f;
                index = FOUR_COLOR_INDEX[int(k)];
            } else {
                float k = 3.0f * f;
                if (k < 0.0f) k = 0.0f;
                if (k >= 3.0f) k = 2.0f;
                index = THREE_COLOR_INDEX[int(k)];
            }
        }
        indices = (indices << 2) | index;
    }
    return indices;
}

}  // namespace

void CompressColorBlock(const uint32_t tile[16], uint8_t block[8], uint32_t keyLow,
                        uint32_t keyHigh) noexcept {
    const OpaquePixels opaque = ClassifyPixels(tile, keyLow, keyHigh);
    if (opaque.count == 0) {
        WriteColorBlock(block, 0x0000, 0xFFFF, 0xFFFFFFFFu);
        return;
    }
    const bool allOpaque = opaque.count == 16;
    // A tile without a line to fit takes one colour.
    auto single = [&] { WriteSingleColor(tile, opaque.transparent, allOpaque, opaque.last, block); };
    if (IsOneColor(tile)) return single();

    float p[16][3], mean[3];
    CenterPoints(tile, opaque, p, mean);
    float axis[3], axisSq;
    if (!PrincipalAxis(Covariance(p, opaque), axis, &axisSq)) return single();

    float p0[3], p1[3];
    FitEnds(p, opaque, mean, axis, axisSq, p0, p1);
    ClipToCube(p0, p1);
    uint16_t color0, color1;
    OrderEndColors(p0, p1, allOpaque, &color0, &color1);

    // Indices are chosen against the colours the block will really decode to.
    float q0[3], q1[3];
    ToWeighted(Unpack565(color0), q0);
    ToWeighted(Unpack565(color1), q1);
    float d[3];
    for (int c = 0; c < 3; ++c) d[c] = q1[c] - q0[c];
    const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (dd == 0.0f && allOpaque) return single();

    WriteColorBlock(block, color0, color1, ChooseIndices(p, mean, opaque, allOpaque, q0, d, dd));
}

void CompressOpaqueColorBlock(const uint32_t tile[16], uint8_t block[8]) noexcept {
    // An empty range: low bytes 255, high bytes 0.
    CompressColorBlock(tile, block, 0x00FFFFFFu, 0x00000000u);
}

void CompressColorBlockWithAlpha(uint32_t tile[16], uint8_t block[8]) noexcept {
    bool opaque[16];
    bool allOpaque = true;
    for (int i = 0; i < 16; ++i) {
        opaque[i] = (tile[i] >> 24) >= 128;
        allOpaque = allOpaque && opaque[i];
    }
    if (allOpaque) {
        CompressOpaqueColorBlock(tile, block);
        return;
    }
    // The smallest colour no opaque pixel has becomes the key; at most 15 are taken, so the
    // search ends by 15.
    uint32_t key = 0;
    for (bool taken = true; taken; ) {
        taken = false;
        for (int i = 0; i < 16; ++i) {
            if (opaque[i] && (tile[i] & 0xFFFFFFu) == key) {
                taken = true;
                ++key;
                break;
            }
        }
    }
    for (int i = 0; i < 16; ++i)
        if (!opaque[i]) tile[i] = key;
    CompressColorBlock(tile, block, key, key);
}

void DecompressColorBlock(const uint8_t* block, uint32_t tile[16]) noexcept {
    if (!block) {
        for (int i = 0; i < 16; ++i) tile[i] = 0;
        return;
    }
    const uint16_t color0 = LoadLE16(block);
    const uint16_t color1 = LoadLE16(block + 2);
    const uint32_t indices = LoadLE32(block + 4);
    uint32_t colors[4];
    colors[0] = Unpack565(color0);
    colors[1] = Unpack565(color1);
    if (color0 > color1) {
        colors[2] = colors[3] = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            uint32_t a = Channel(colors[0], c), b = Channel(colors[1], c);
            colors[2] |= ((2 * a + b + 1) / 3) << (8 * c);
            colors[3] |= ((a + 2 * b + 1) / 3) << (8 * c);
        }
    } else {
        colors[2] = 0xFF000000u;
        for (int c = 0; c < 3; ++c)
            colors[2] |= ((Channel(colors[0], c) + Channel(colors[1], c)) / 2) << (8 * c);
        colors[3] = 0;
    }
    for (int i = 0; i < 16; ++i) tile[i] = colors[(indices >> (2 * i)) & 3];
}

void CompressExplicitAlpha(const uint32_t tile[16], uint8_t alpha[8]) noexcept {
    for (int r = 0; r < 4; ++r) {
        uint32_t row = 0;
        for (int c = 0; c < 4; ++c) row |= (tile[4 * r + c] >> 28) << (4 * c);
        alpha[2 * r] = uint8_t(row);
        alpha[2 * r + 1] = uint8_t(row >> 8);
    }
}

void CompressExplicitAlphaBlock(const uint32_t tile[16], uint8_t block[16]) noexcept {
    CompressExplicitAlpha(tile, block);
    CompressOpaqueColorBlock(tile, block + 8);
}

void DecompressExplicitAlphaBlock(const uint8_t block[16], uint32_t tile[16]) noexcept {
    DecompressColorBlock(block + 8, tile);
    for (int r = 0; r < 4; ++r) {
        uint32_t row = LoadLE16(block + 2 * r);
        for (int c = 0; c < 4; ++c) {
            uint32_t alpha = ((row >> (4 * c)) & 0xF) * 17;
            uint32_t& px = tile[4 * r + c];
            px = (px & 0xFFFFFFu) | (alpha << 24);
        }
    }
}

void CompressInterpolatedAlphaBlock(const uint32_t tile[16], uint8_t block[16]) noexcept {
    CompressInterpolatedAlpha(tile, block);
    CompressOpaqueColorBlock(tile, block + 8);
}

void CompressInterpolatedAlpha(const uint32_t tile[16], uint8_t block[8]) noexcept {
    int amax = 0, amin = 255;
    for (int i = 0; i < 16; ++i) {
        int a = int(tile[i] >> 24);
        if (a > amax) amax = a;
        if (a < amin) amin = a;
    }
    // Six-value mode (alpha0 < alpha1) stores 0 and 255 exactly and spends its four steps
    // between the other alphas; it pays off only for tiles holding both extremes.
    bool sixValues = false;
    int alpha0 = amax, alpha1 = amin;
    if (amax == 255 && amin == 0) {
        int lo = 255, hi = 0;
        for (int i = 0; i < 16; ++i) {
            int a = int(tile[i] >> 24);
            if (a != 0 && a < lo) lo = a;
            if (a != 255 && a > hi) hi = a;
        }
        if (lo < hi) {
            sixValues = true;
            alpha0 = lo;
            alpha1 = hi;
        } else {
            alpha0 = 255;
            alpha1 = 0;
        }
    }

    uint64_t indices = 0;
    if (alpha0 != alpha1) {
        const int f = alpha0 - alpha1;  // negative in six-value mode
        const int n = sixValues ? 5 : 7;
        const int half = FloorHalf(f);
        for (int i = 0; i < 16; ++i) {
            int x = int(tile[i] >> 24);
            uint64_t index;
            if (sixValues && x == 0) {
                index = 6;
            } else if (sixValues && x == 255) {
                index = 7;
            } else {
                int b = ((alpha0 - x) * n + half) / f;
                index = b >= n ? 1 : (b >= 1 ? uint64_t(b + 1) : 0);
            }
            indices |= index << (3 * i);
        }
    }
    block[0] = uint8_t(alpha0);
    block[1] = uint8_t(alpha1);
    for (int j = 0; j < 6; ++j) block[2 + j] = uint8_t(indices >> (8 * j));
}

void DecompressInterpolatedAlphaBlock(const uint8_t block[16], uint32_t tile[16]) noexcept {
    DecompressColorBlock(block + 8, tile);
    const uint32_t alpha0 = block[0], alpha1 = block[1];
    uint32_t table[8];
    table[0] = alpha0;
    table[1] = alpha1;
    if (alpha0 > alpha1) {
        for (uint32_t k = 1; k <= 6; ++k) table[k + 1] = ((7 - k) * alpha0 + k * alpha1) / 7;
    } else {
        for (uint32_t k = 1; k <= 4; ++k) table[k + 1] = ((5 - k) * alpha0 + k * alpha1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    uint64_t indices = 0;
    for (int j = 0; j < 6; ++j) indices |= uint64_t(block[2 + j]) << (8 * j);
    for (int i = 0; i < 16; ++i) {
        uint32_t alpha = table[(indices >> (3 * i)) & 7];
        tile[i] = (tile[i] & 0xFFFFFFu) | (alpha << 24);
    }
}

}  // namespace texload
