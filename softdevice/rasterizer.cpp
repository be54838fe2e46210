// Rasterisation of pre-transformed triangles with the platform's conventions: pixel centres at
// integer coordinates, the top-left fill rule, attributes interpolated perspective-correctly
// with rhw, the fixed-function texture stages, and point, bilinear and trilinear sampling with
// the level of detail taken from the screen-space derivatives of the texture coordinates.
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SOFTDEVICE_FAST_SPANS 1
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SOFTDEVICE_AVX2_GROUPS 1  // compiled for AVX2, used after a check of the processor
#endif
#endif

#include "soft_internal.h"

namespace softdevice {
namespace {

// Vertex positions are snapped to 1/256 pixel; edge functions are then exact in 64 bits
// over the guard band of +-2^20 pixels.
constexpr int SUBPIXEL_BITS = 8;
constexpr double SUBPIXEL = 1 << SUBPIXEL_BITS;
constexpr double GUARD_BAND = 1048576.0;
constexpr UINT MAX_TEX_SETS = 8;
// Pixels the fast path prepares before it reads their texels.
constexpr UINT FAST_BATCH = 32;

struct Color {
    float r, g, b, a;
};

inline Color FromArgb(uint32_t c) {
    constexpr float k = 1.0f / 255.0f;
    return Color{float((c >> 16) & 255) * k, float((c >> 8) & 255) * k, float(c & 255) * k,
                 float(c >> 24) * k};
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline uint32_t ToByte(float v) { return uint32_t(Clamp01(v) * 255.0f + 0.5f); }
inline uint32_t ToArgb(const Color& c) {
    return (ToByte(c.a) << 24) | (ToByte(c.r) << 16) | (ToByte(c.g) << 8) | ToByte(c.b);
}

// Where each attribute sits in a vertex of the flexible vertex format.
struct VertexLayout {
    UINT diffuse;   // offset, or 0 when absent (position comes first, so 0 is never valid)
    UINT specular;  // offset or 0
    UINT texSets;
    UINT tex[MAX_TEX_SETS];  // offset of each set's first coordinate
    UINT texFloats[MAX_TEX_SETS];
};

bool LayoutOfFvf(DWORD fvf, VertexLayout* layout, UINT* size) {
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (fvf & D3DFVF_NORMAL) ||
        (fvf & D3DFVF_RESERVED0))
        return false;
    VertexLayout l{};
    UINT offset = 16;
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = offset;
        offset += 4;
    }
    l.texSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (l.texSets > MAX_TEX_SETS) return false;
    for (UINT i = 0; i < l.texSets; ++i) {
        static constexpr UINT floats[4] = {2, 3, 4, 1};  // by the set's two size bits
        l.tex[i] = offset;
        l.texFloats[i] = floats[(fvf >> (16 + 2 * i)) & 3];
        offset += 4 * l.texFloats[i];
    }
    *layout = l;
    *size = offset;
    return true;
}

float LoadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
uint32_t LoadDword(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One vertex as the rasteriser reads it.
struct Vertex {
    double x, y;  // snapped to the subpixel grid, in pixels
    int64_t fx, fy;
    float rhw;
    Color diffuse, specular;
    float u[MAX_TEX_SETS], v[MAX_TEX_SETS];
};

bool ReadVertex(const uint8_t* p, const VertexLayout& l, Vertex* out) {
    const float x = LoadFloat(p), y = LoadFloat(p + 4);
    if (!(std::fabs(x) <= GUARD_BAND) || !(std::fabs(y) <= GUARD_BAND)) return false;  // NaN too
    out->fx = std::llround(double(x) * SUBPIXEL);
    out->fy = std::llround(double(y) * SUBPIXEL);
    out->x = double(out->fx) / SUBPIXEL;
    out->y = double(out->fy) / SUBPIXEL;
    out->rhw = LoadFloat(p + 12);
    if (!std::isfinite(out->rhw)) return false;
    out->diffuse = FromArgb(l.diffuse ? LoadDword(p + l.diffuse) : 0xFFFFFFFFu);
    out->specular = FromArgb(l.specular ? LoadDword(p + l.specular) : 0);
    for (UINT i = 0; i < MAX_TEX_SETS; ++i) {
        out->u[i] = i < l.texSets ? LoadFloat(p + l.tex[i]) : 0.0f;
        out->v[i] = i < l.texSets && l.texFloats[i] > 1 ? LoadFloat(p + l.tex[i] + 4) : 0.0f;
    }
    return true;
}

// A value that varies linearly in screen space: f(x, y) = c + dx x + dy y.
struct Plane {
    double c, dx, dy;
    double At(double x, double y) const { return c + dx * x + dy * y; }
};

// --- Sampling --------------------------------------------------------------------------

struct StageSampler {
    SoftTexture* texture;
    const uint32_t* texels[SoftTexture::MAX_LEVELS];
    const uint32_t* wrapped[SoftTexture::MAX_LEVELS];  // WrappedLevel copies, fast state only
    UINT width[SoftTexture::MAX_LEVELS];
    UINT height[SoftTexture::MAX_LEVELS];
    UINT firstLevel;
    UINT lastLevel;
    DWORD magFilter, minFilter, mipFilter;
    DWORD addressU, addressV;
    Color border;
    float lodBias;
    UINT texSet;
};

// Texel index for coordinate i (in texels) along an axis of n texels; -1 means the border.
inline int Address(int i, int n, DWORD mode) {
    switch (mode) {
        case D3DTADDRESS_MIRROR: {
            int period = 2 * n;
            int m = i % period;
            if (m < 0) m += period;
            return m < n ? m : period - 1 - m;
        }
        case D3DTADDRESS_CLAMP:
            return i < 0 ? 0 : (i >= n ? n - 1 : i);
        case D3DTADDRESS_BORDER:
            return i < 0 || i >= n ? -1 : i;
        case D3DTADDRESS_MIRRORONCE: {
            int m = i < 0 ? -i - 1 : i;
            return m >= n ? n - 1 : m;
        }
        case D3DTADDRESS_WRAP:
        default: {
            int m = i % n;
            return m < 0 ? m + n : m;
        }
    }
}

// Brings a coordinate into a range where every address mode gives the same texels as for
// the original value, so that the conversion to int cannot overflow.
inline double ReduceCoordinate(double t, DWORD mode) {
    if (!std::isfinite(t)) return 0.0;
    switch (mode) {
        case D3DTADDRESS_MIRROR: return t - 2.0 * std::floor(t * 0.5);
        case D3DTADDRESS_CLAMP:
        case D3DTADDRESS_BORDER:
        case D3DTADDRESS_MIRRORONCE: return t < -2.0 ? -2.0 : (t > 2.0 ? 2.0 : t);
        case D3DTADDRESS_WRAP:
        default: return t - std::floor(t);
    }
}

// The texel indices for coordinate i and i + 1 along an axis of n texels (-1: the border).
// Wrapped coordinates were reduced to [0, 1), so i lies in [-1, n - 1] and needs no division.
inline void AddressPair(int i, int n, DWORD mode, int* a, int* b) {
    if (mode == D3DTADDRESS_WRAP || mode == 0 || mode > D3DTADDRESS_MIRRORONCE) {
        *a = i < 0 ? i + n : (i >= n ? i - n : i);
        const int j = i + 1;
        *b = j >= n ? j - n : (j < 0 ? j + n : j);
        return;
    }
    *a = Address(i, n, mode);
    *b = Address(i + 1, n, mode);
}

inline uint32_t TexelAt(const StageSampler& s, UINT level, int x, int y, int w) {
    return s.texels[level][size_t(y) * size_t(w) + size_t(x)];
}

Color SampleLevel(const StageSampler& s, UINT level, double u, double v, DWORD filter) {
    const int w = int(s.width[level]), h = int(s.height[level]);
    const double tu = ReduceCoordinate(u, s.addressU) * w;
    const double tv = ReduceCoordinate(v, s.addressV) * h;
    if (filter != D3DTEXF_LINEAR && filter != D3DTEXF_ANISOTROPIC) {
        int x, y, unused;
        AddressPair(int(std::floor(tu)), w, s.addressU, &x, &unused);
        AddressPair(int(std::floor(tv)), h, s.addressV, &y, &unused);
        if (x < 0 || y < 0) return s.border;
        return FromArgb(TexelAt(s, level, x, y, w));
    }
    // Texel centres sit at half-integer texel coordinates.
    const double fu = tu - 0.5, fv = tv - 0.5;
    const double iu = std::floor(fu), iv = std::floor(fv);
    const float au = float(fu - iu), av = float(fv - iv);
    int x0, x1, y0, y1;
    AddressPair(int(iu), w, s.addressU, &x0, &x1);
    AddressPair(int(iv), h, s.addressV, &y0, &y1);
    uint32_t c[4];
    const int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const uint32_t border = ToArgb(s.border);
    for (int i = 0; i < 4; ++i)
        c[i] = xs[i] < 0 || ys[i] < 0 ? border : TexelAt(s, level, xs[i], ys[i], w);
    // Weights of the four texels, then each channel as a weighted sum of its bytes.
    const float w00 = (1 - au) * (1 - av), w10 = au * (1 - av), w01 = (1 - au) * av, w11 = au * av;
    auto channel = [&](int shift) {
        return (float((c[0] >> shift) & 255) * w00 + float((c[1] >> shift) & 255) * w10 +
                float((c[2] >> shift) & 255) * w01 + float((c[3] >> shift) & 255) * w11) *
               (1.0f / 255.0f);
    };
    return Color{channel(16), channel(8), channel(0), channel(24)};
}

// The level or pair of levels a sample reads, from the derivatives of the coordinates along
// screen x and y: one level with its filter, or two adjacent levels blended by t.
struct LevelChoice {
    UINT level;   // the (first) level read
    bool blend;   // true: level and level + 1, weighted by t
    float t;
    DWORD filter;
};

LevelChoice ChooseLevels(const StageSampler& s, double dudx, double dvdx, double dudy,
                         double dvdy) {
    const UINT top = s.firstLevel;
    const double w = s.width[top], h = s.height[top];
    const double rx = (dudx * w) * (dudx * w) + (dvdx * h) * (dvdx * h);
    const double ry = (dudy * w) * (dudy * w) + (dvdy * h) * (dvdy * h);
    const double rho2 = rx > ry ? rx : ry;
    // log2 of rho, from its square.
    const double lod = (rho2 > 0.0 ? 0.5 * std::log2(rho2) : -1e30) + s.lodBias;
    if (lod <= 0.0) return LevelChoice{top, false, 0.0f, s.magFilter};
    const double maxLod = double(s.lastLevel - top);
    switch (s.mipFilter) {
        case D3DTEXF_POINT: {
            double nearest = std::floor(lod + 0.5);
            if (nearest > maxLod) nearest = maxLod;
            return LevelChoice{top + UINT(nearest), false, 0.0f, s.minFilter};
        }
        case D3DTEXF_LINEAR:
        case D3DTEXF_ANISOTROPIC: {
            if (lod >= maxLod) return LevelChoice{s.lastLevel, false, 0.0f, s.minFilter};
            const UINT l0 = UINT(std::floor(lod));
            return LevelChoice{top + l0, true, float(lod - std::floor(lod)), s.minFilter};
        }
        default:
            return LevelChoice{top, false, 0.0f, s.minFilter};
    }
}

// Samples at (u, v) given the derivatives of the coordinates along screen x and y.
Color Sample(const StageSampler& s, double u, double v, double dudx, double dvdx, double dudy,
             double dvdy) {
    const LevelChoice c = ChooseLevels(s, dudx, dvdx, dudy, dvdy);
    if (!c.blend) return SampleLevel(s, c.level, u, v, c.filter);
    const float t = c.t;
    const Color a = SampleLevel(s, c.level, u, v, c.filter);
    const Color b = SampleLevel(s, c.level + 1, u, v, c.filter);
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                 a.a + (b.a - a.a) * t};
}

#if SOFTDEVICE_FAST_SPANS
// --- Fast path: one stage, texture modulated by diffuse, bilinear/trilinear, wrap ---------
//
// The same arithmetic as SampleLevel, Sample and Shade for that state, with the four channels
// of a pixel in the lanes of one SSE register (lane order b, g, r, a): every operation is the
// same IEEE single or double operation in the same order, so the results are bit-identical.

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
    int w, h;
    __m128d size;  // (w, h)
    bool pow2;     // w and h powers of two: wrapping is a mask
};

inline FastLevel FastLevelOf(const StageSampler& s, UINT level) {
    const int w = int(s.width[level]), h = int(s.height[level]);
    const bool pow2 = !(w & (w - 1)) && !(h & (h - 1));
    return FastLevel{s.texels[level], s.wrapped[level], w, h, _mm_set_pd(double(h), double(w)),
                     pow2};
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
// Eight pixels at a time with AVX2, one pixel per lane and one register per channel, for
// spans whose levels are the same at every pixel (no perspective). The operations are those
// of SampleLevel, Sample and Shade, lane by lane, so the pixels are bit-identical too.
#define SOFTDEVICE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// u * inv - floor(u * inv) for eight coordinates.
SOFTDEVICE_AVX2 void Reduce8(const double* src, __m256d inv, __m256d out[2]) {
    for (int h = 0; h < 2; ++h) {
        const __m256d x = _mm256_mul_pd(_mm256_loadu_pd(src + 4 * h), inv);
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
SOFTDEVICE_AVX2 void Pairs8(const long long* base, __m256i off, __m256i* left, __m256i* right) {
    const __m256 lo =
        _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(off), 4));
    const __m256 hi =
        _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(off, 1), 4));
    // Pixels come out as 0, 1, 4, 5 | 2, 3, 6, 7; the permutation puts them in order.
    *left = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
        _MM_SHUFFLE(3, 1, 2, 0));
    *right = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))),
        _MM_SHUFFLE(3, 1, 2, 0));
}

// Bilinear samples of one level for eight pixels: out[0..3] = b, g, r, a divided by 255.
SOFTDEVICE_AVX2 void Bilinear8(const FastLevel& l, const __m256d ru[2], const __m256d rv[2],
                               __m256 out[4]) {
    __m256 au, av;
    __m256i iu, iv, x0, x1, y0, y1;
    Axis8(ru, l.w, &au, &iu);
    Axis8(rv, l.h, &av, &iv);
    Wrap8(iu, l.w, l.pow2, &x0, &x1);
    Wrap8(iv, l.h, l.pow2, &y0, &y1);
    // In the wrapped copy x1 = x0 + 1 and y1 = y0 + 1 hold for every x0 and y0, so each row
    // of the footprint is one 64-bit pair.
    (void)x1;
    (void)y1;
    const __m256i stride = _mm256_set1_epi32(l.w + 1);
    const __m256i off0 = _mm256_add_epi32(_mm256_mullo_epi32(y0, stride), x0);
    const __m256i off1 = _mm256_add_epi32(off0, stride);
    const long long* base = reinterpret_cast<const long long*>(l.wrapped);
    __m256i t00, t10, t01, t11;
    Pairs8(base, off0, &t00, &t10);
    Pairs8(base, off1, &t01, &t11);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 omu = _mm256_sub_ps(one, au), omv = _mm256_sub_ps(one, av);
    const __m256 w00 = _mm256_mul_ps(omu, omv), w10 = _mm256_mul_ps(au, omv);
    const __m256 w01 = _mm256_mul_ps(omu, av), w11 = _mm256_mul_ps(au, av);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        __m256 sum = _mm256_mul_ps(Channel8(t00, c), w00);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel8(t10, c), w10));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel8(t01, c), w01));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel8(t11, c), w11));
        out[c] = _mm256_mul_ps(sum, _mm256_set1_ps(1.0f / 255.0f));
    }
}

SOFTDEVICE_AVX2 __m256 ToFloat8(const double* src, __m256d inv) {
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(src), inv));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(src + 4), inv));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// Draws the span's pixels in groups of eight, stepping the coordinates and colours exactly as
// the per-pixel loop does; a last, partial group computes lanes past the span's end (their
// values stay finite and their texel offsets wrapped) and stores only the lanes inside it.
// Returns how many pixels it drew: all of them.
__attribute__((target("avx2"))) UINT FastGroupsAvx2(const FastChoice& c, double inv, UINT count,
                                                    double* uuIo, double* vvIo, __m128d* bgIo,
                                                    __m128d* raIo, double uStep, double vStep,
                                                    __m128d bgStep, __m128d raStep,
                                                    uint32_t alphaOr, uint32_t* out) {
    // Local copies keep the stepped values in registers (out may alias nothing, but the
    // compiler cannot tell).
    double uuValue = *uuIo, vvValue = *vvIo;
    __m128d bgValue = *bgIo, raValue = *raIo;
    double* uu = &uuValue;
    double* vv = &vvValue;
    __m128d* bg = &bgValue;
    __m128d* ra = &raValue;
    double us[8], vs[8], cb[8], cg[8], cr[8], ca[8];
    const __m256d inv4 = _mm256_set1_pd(inv);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    UINT k = 0;
    for (; k < count; k += 8) {
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            us[j] = *uu;
            vs[j] = *vv;
            _mm_storel_pd(&cb[j], *bg);
            _mm_storeh_pd(&cg[j], *bg);
            _mm_storel_pd(&cr[j], *ra);
            _mm_storeh_pd(&ca[j], *ra);
            *uu += uStep;
            *vv += vStep;
            *bg = _mm_add_pd(*bg, bgStep);
            *ra = _mm_add_pd(*ra, raStep);
        }
        __m256d ru[2], rv[2];
        Reduce8(us, inv4, ru);
        Reduce8(vs, inv4, rv);
        __m256 tex[4];
        Bilinear8(c.a, ru, rv, tex);
        if (c.blend) {
            __m256 next[4];
            Bilinear8(c.b, ru, rv, next);
            const __m256 t = _mm256_set1_ps(c.t);
            for (int i = 0; i < 4; ++i)
                tex[i] = _mm256_add_ps(tex[i], _mm256_mul_ps(_mm256_sub_ps(next[i], tex[i]), t));
        }
        const __m256 diffuse[3] = {ToFloat8(cb, inv4), ToFloat8(cg, inv4), ToFloat8(cr, inv4)};
        __m256i px = _mm256_set1_epi32(int(alphaOr));
        for (int i = 0; i < 4; ++i) {
            __m256 v = i < 3 ? _mm256_mul_ps(tex[i], diffuse[i]) : tex[3];
            v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
            const __m256i b = _mm256_cvttps_epi32(
                _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
            px = _mm256_or_si256(px, _mm256_slli_epi32(b, 8 * i));
        }
        if (count - k >= 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), px);
        } else {
            const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(int(count - k)), lane);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out + k), inside, px);
        }
    }
    (void)ca;  // the alpha of the diffuse colour does not reach the output in this state
    *uuIo = uuValue;
    *vvIo = vvValue;
    *bgIo = bgValue;
    *raIo = raValue;
    return count;
}
#undef SOFTDEVICE_AVX2
#endif  // SOFTDEVICE_AVX2_GROUPS
#endif  // SOFTDEVICE_FAST_SPANS

// --- Texture stages --------------------------------------------------------------------

struct StageInputs {
    Color diffuse, specular, current, temp, texture, factor;
};

Color Argument(DWORD arg, const StageInputs& in) {
    Color c;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: c = in.diffuse; break;
        case D3DTA_CURRENT: c = in.current; break;
        case D3DTA_TEXTURE: c = in.texture; break;
        case D3DTA_TFACTOR: c = in.factor; break;
        case D3DTA_SPECULAR: c = in.specular; break;
        case D3DTA_TEMP: c = in.temp; break;
        default: c = Color{0, 0, 0, 0}; break;
    }
    if (arg & D3DTA_COMPLEMENT) c = Color{1 - c.r, 1 - c.g, 1 - c.b, 1 - c.a};
    if (arg & D3DTA_ALPHAREPLICATE) c = Color{c.a, c.a, c.a, c.a};
    return c;
}

// One channel of a texture operation; alphas are the blend factors some operations use.
inline float Operate(DWORD op, float a1, float a2, const StageInputs& in, float current) {
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 * a2;
        case D3DTOP_MODULATE2X: return 2 * a1 * a2;
        case D3DTOP_MODULATE4X: return 4 * a1 * a2;
        case D3DTOP_ADD: return a1 + a2;
        case D3DTOP_ADDSIGNED: return a1 + a2 - 0.5f;
        case D3DTOP_ADDSIGNED2X: return 2 * (a1 + a2 - 0.5f);
        case D3DTOP_SUBTRACT: return a1 - a2;
        case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
        case D3DTOP_BLENDDIFFUSEALPHA: return a1 * in.diffuse.a + a2 * (1 - in.diffuse.a);
        case D3DTOP_BLENDTEXTUREALPHA: return a1 * in.texture.a + a2 * (1 - in.texture.a);
        case D3DTOP_BLENDFACTORALPHA: return a1 * in.factor.a + a2 * (1 - in.factor.a);
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1 - in.texture.a);
        case D3DTOP_BLENDCURRENTALPHA: return a1 * in.current.a + a2 * (1 - in.current.a);
        default: return current;
    }
}

bool UsesTexture(const DWORD* st) {
    const DWORD args[] = {st[D3DTSS_COLORARG1], st[D3DTSS_COLORARG2], st[D3DTSS_ALPHAARG1],
                          st[D3DTSS_ALPHAARG2]};
    for (DWORD a : args)
        if ((a & D3DTA_SELECTMASK) == D3DTA_TEXTURE) return true;
    if (st[D3DTSS_COLOROP] == D3DTOP_BLENDTEXTUREALPHA ||
        st[D3DTSS_COLOROP] == D3DTOP_BLENDTEXTUREALPHAPM ||
        st[D3DTSS_ALPHAOP] == D3DTOP_BLENDTEXTUREALPHA ||
        st[D3DTSS_ALPHAOP] == D3DTOP_BLENDTEXTUREALPHAPM)
        return true;
    return false;
}

// --- Output merging --------------------------------------------------------------------

float BlendFactor(DWORD factor, const Color& src, const Color& dst, int channel) {
    auto pick = [channel](const Color& c) {
        return channel == 0 ? c.r : channel == 1 ? c.g : channel == 2 ? c.b : c.a;
    };
    switch (factor) {
        case D3DBLEND_ZERO: return 0.0f;
        case D3DBLEND_ONE: return 1.0f;
        case D3DBLEND_SRCCOLOR: return pick(src);
        case D3DBLEND_INVSRCCOLOR: return 1 - pick(src);
        case D3DBLEND_SRCALPHA: return src.a;
        case D3DBLEND_INVSRCALPHA: return 1 - src.a;
        case D3DBLEND_DESTALPHA: return dst.a;
        case D3DBLEND_INVDESTALPHA: return 1 - dst.a;
        case D3DBLEND_DESTCOLOR: return pick(dst);
        case D3DBLEND_INVDESTCOLOR: return 1 - pick(dst);
        case D3DBLEND_SRCALPHASAT: {
            const float f = src.a < 1 - dst.a ? src.a : 1 - dst.a;
            return channel == 3 ? 1.0f : f;
        }
        default: return 0.0f;
    }
}

Color Blend(const DrawState& state, const Color& src, const Color& dst) {
    const DWORD* rs = state.renderStates;
    const float s[4] = {src.r, src.g, src.b, src.a}, d[4] = {dst.r, dst.g, dst.b, dst.a};
    float out[4];
    for (int c = 0; c < 4; ++c) {
        const float fs = BlendFactor(rs[D3DRS_SRCBLEND], src, dst, c);
        const float fd = BlendFactor(rs[D3DRS_DESTBLEND], src, dst, c);
        switch (rs[D3DRS_BLENDOP]) {
            case 2: out[c] = s[c] * fs - d[c] * fd; break;              // subtract
            case 3: out[c] = d[c] * fd - s[c] * fs; break;              // reverse subtract
            case 4: out[c] = s[c] < d[c] ? s[c] : d[c]; break;          // min
            case 5: out[c] = s[c] > d[c] ? s[c] : d[c]; break;          // max
            default: out[c] = s[c] * fs + d[c] * fd; break;             // add
        }
    }
    return Color{out[0], out[1], out[2], out[3]};
}

bool AlphaTestPasses(DWORD func, uint32_t alpha, uint32_t ref) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return alpha < ref;
        case D3DCMP_EQUAL: return alpha == ref;
        case D3DCMP_LESSEQUAL: return alpha <= ref;
        case D3DCMP_GREATER: return alpha > ref;
        case D3DCMP_NOTEQUAL: return alpha != ref;
        case D3DCMP_GREATEREQUAL: return alpha >= ref;
        default: return true;
    }
}

// --- Triangles -------------------------------------------------------------------------

struct Rasterizer {
    const DrawState& state;
    VertexLayout layout;
    StageSampler samplers[MAX_STAGES];
    bool stageTextured[MAX_STAGES];
    UINT stageCount;
    Color factor;
    bool flat;
    bool blend;
    bool alphaTest;
    bool specularAdd;
    bool fastState;     // the state FastRows draws: see ChooseFastState
    bool wrappedReady;  // AVX2 present and every level's wrapped copy at hand
    uint32_t* span;  // one row of packed output, reused across spans

    explicit Rasterizer(const DrawState& s) : state(s) {}

    HRESULT Prepare(uint32_t* spanRow) {
        span = spanRow;
        UINT size;
        if (!LayoutOfFvf(state.fvf, &layout, &size)) return E_NOTIMPL;
        const DWORD* rs = state.renderStates;
        factor = FromArgb(rs[D3DRS_TEXTUREFACTOR]);
        flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
        blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
        alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
        specularAdd = rs[D3DRS_SPECULARENABLE] != 0;
        stageCount = 0;
        for (UINT i = 0; i < MAX_STAGES; ++i) {
            const DWORD* st = state.stageStates[i];
            if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
            if (st[D3DTSS_COLOROP] > D3DTOP_BLENDCURRENTALPHA) return D3DERR_UNSUPPORTEDCOLOROPERATION;
            if (st[D3DTSS_ALPHAOP] > D3DTOP_BLENDCURRENTALPHA) return D3DERR_UNSUPPORTEDALPHAOPERATION;
            ++stageCount;
            SoftTexture* t = state.textures[i];
            stageTextured[i] = t && UsesTexture(st);
            if (!stageTextured[i]) continue;
            StageSampler& s = samplers[i];
            s.texture = t;
            for (UINT l = 0; l < t->LevelCount(); ++l) {
                s.texels[l] = t->SampledLevel(l);
                if (!s.texels[l]) return E_OUTOFMEMORY;
                s.width[l] = t->Level(l)->width;
                s.height[l] = t->Level(l)->height;
            }
            s.lastLevel = t->LevelCount() - 1;
            const DWORD maxMip = st[D3DTSS_MAXMIPLEVEL] > t->GetLOD() ? st[D3DTSS_MAXMIPLEVEL]
                                                                      : t->GetLOD();
            s.firstLevel = maxMip < s.lastLevel ? UINT(maxMip) : s.lastLevel;
            s.magFilter = st[D3DTSS_MAGFILTER];
            s.minFilter = st[D3DTSS_MINFILTER];
            s.mipFilter = st[D3DTSS_MIPFILTER];
            s.addressU = st[D3DTSS_ADDRESSU];
            s.addressV = st[D3DTSS_ADDRESSV];
            s.border = FromArgb(st[D3DTSS_BORDERCOLOR]);
            std::memcpy(&s.lodBias, &st[D3DTSS_MIPMAPLODBIAS], 4);
            if (!std::isfinite(s.lodBias)) s.lodBias = 0.0f;
            s.texSet = st[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
            if (st[D3DTSS_TEXCOORDINDEX] >> 16) return E_NOTIMPL;  // generated coordinates
        }
        fastState = ChooseFastState();
        wrappedReady = false;
#if SOFTDEVICE_AVX2_GROUPS
        if (fastState && __builtin_cpu_supports("avx2")) {
            StageSampler& s = samplers[0];
            wrappedReady = true;
            for (UINT l = 0; l <= s.lastLevel; ++l) {
                s.wrapped[l] = s.texture->WrappedLevel(l);
                wrappedReady = wrappedReady && s.wrapped[l];
            }
        }
#endif
        return D3D_OK;
    }

    // The common state: one stage, texture x diffuse in colour, the texture's alpha, linear
    // magnification and minification with wrapping, Gouraud shading, no specular, alpha test
    // or blending. Chosen once per draw.
    bool ChooseFastState() const {
#if SOFTDEVICE_FAST_SPANS
        if (stageCount != 1 || !stageTextured[0] || flat || blend || alphaTest || specularAdd)
            return false;
        const DWORD* st = state.stageStates[0];
        const StageSampler& s = samplers[0];
        return st[D3DTSS_COLOROP] == D3DTOP_MODULATE && st[D3DTSS_COLORARG1] == D3DTA_TEXTURE &&
               (st[D3DTSS_COLORARG2] == D3DTA_DIFFUSE || st[D3DTSS_COLORARG2] == D3DTA_CURRENT) &&
               st[D3DTSS_ALPHAOP] == D3DTOP_SELECTARG1 && st[D3DTSS_ALPHAARG1] == D3DTA_TEXTURE &&
               (st[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) != D3DTA_TEMP &&
               s.magFilter == D3DTEXF_LINEAR && s.minFilter == D3DTEXF_LINEAR &&
               s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP &&
               s.texSet < layout.texSets &&
               // 32-bit texel offsets, in the wrapped copies too
               (uint64_t(s.width[s.firstLevel]) + 1) * (s.height[s.firstLevel] + 1) <= 0x7FFFFFFFu;
#else
        return false;
#endif
    }

    Color Shade(const Color& diffuse, const Color& specular, const double* u, const double* v,
                const double* dudx, const double* dvdx, const double* dudy,
                const double* dvdy) const {
        StageInputs in;
        in.diffuse = diffuse;
        in.specular = specular;
        in.current = diffuse;
        in.temp = Color{0, 0, 0, 0};
        in.factor = factor;
        // With no texture bound a stage reads opaque white, so vertex colours show through.
        in.texture = Color{1, 1, 1, 1};
        for (UINT i = 0; i < stageCount; ++i) {
            const DWORD* st = state.stageStates[i];
            if (stageTextured[i]) {
                const StageSampler& s = samplers[i];
                const UINT set = s.texSet < MAX_TEX_SETS ? s.texSet : 0;
                in.texture = Sample(s, u[set], v[set], dudx[set], dvdx[set], dudy[set], dvdy[set]);
            } else {
                in.texture = Color{1, 1, 1, 1};
            }
            const Color c1 = Argument(st[D3DTSS_COLORARG1], in);
            const Color c2 = Argument(st[D3DTSS_COLORARG2], in);
            Color out;
            const DWORD cop = st[D3DTSS_COLOROP];
            out.r = Clamp01(Operate(cop, c1.r, c2.r, in, in.current.r));
            out.g = Clamp01(Operate(cop, c1.g, c2.g, in, in.current.g));
            out.b = Clamp01(Operate(cop, c1.b, c2.b, in, in.current.b));
            const DWORD aop = st[D3DTSS_ALPHAOP];
            if (aop == D3DTOP_DISABLE) {
                out.a = in.current.a;
            } else {
                const float a1 = Argument(st[D3DTSS_ALPHAARG1], in).a;
                const float a2 = Argument(st[D3DTSS_ALPHAARG2], in).a;
                out.a = Clamp01(Operate(aop, a1, a2, in, in.current.a));
            }
            if ((st[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP)
                in.temp = out;
            else
                in.current = out;
        }
        Color result = in.current;
        if (specularAdd) {
            result.r = Clamp01(result.r + specular.r);
            result.g = Clamp01(result.g + specular.g);
            result.b = Clamp01(result.b + specular.b);
        }
        return result;
    }

    void Triangle(const Vertex* a, const Vertex* b, const Vertex* c, const Vertex* flatVertex) {
        int64_t area = (b->fx - a->fx) * (c->fy - a->fy) - (b->fy - a->fy) * (c->fx - a->fx);
        if (area == 0) return;
        // Positive area: clockwise as seen on the screen (y grows downwards).
        const DWORD cull = state.renderStates[D3DRS_CULLMODE];
        if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return;
        if (area < 0) {
            const Vertex* t = b;
            b = c;
            c = t;
            area = -area;
        }
        const Vertex* v[3] = {a, b, c};

        // Edge i runs from v[i+1] to v[i+2], opposite v[i]; inside means E > 0. A pixel centre
        // on an edge belongs to the triangle only for a top edge (horizontal, interior below)
        // or a left edge (interior to the right).
        int64_t ex[3], ey[3], bias[3];
        for (int i = 0; i < 3; ++i) {
            const Vertex* p = v[(i + 1) % 3];
            const Vertex* q = v[(i + 2) % 3];
            ex[i] = q->fx - p->fx;
            ey[i] = q->fy - p->fy;
            const bool topLeft = ey[i] < 0 || (ey[i] == 0 && ex[i] > 0);
            bias[i] = topLeft ? 0 : -1;
        }

        int64_t minX = a->fx, maxX = a->fx, minY = a->fy, maxY = a->fy;
        for (const Vertex* p : v) {
            if (p->fx < minX) minX = p->fx;
            if (p->fx > maxX) maxX = p->fx;
            if (p->fy < minY) minY = p->fy;
            if (p->fy > maxY) maxY = p->fy;
        }
        const int64_t one = int64_t(1) << SUBPIXEL_BITS;
        auto ceilDiv = [](int64_t f) { return f >= 0 ? (f + one - 1) / one : -((-f) / one); };
        auto floorDiv = [](int64_t f) { return f >= 0 ? f / one : -((-f + one - 1) / one); };
        int64_t x0 = ceilDiv(minX), x1 = floorDiv(maxX), y0 = ceilDiv(minY), y1 = floorDiv(maxY);
        const RECT& clip = state.clip;
        if (x0 < clip.left) x0 = clip.left;
        if (y0 < clip.top) y0 = clip.top;
        if (x1 > clip.right - 1) x1 = clip.right - 1;
        if (y1 > clip.bottom - 1) y1 = clip.bottom - 1;
        if (x0 > x1 || y0 > y1) return;

        // Planes of every interpolated value, perspective-correct: q = rhw and a * q are
        // linear in screen space; a = (a q) / q.
        const double e1x = b->x - a->x, e1y = b->y - a->y, e2x = c->x - a->x, e2y = c->y - a->y;
        const double det = e1x * e2y - e1y * e2x;
        auto plane = [&](double f0, double f1, double f2) {
            Plane p;
            p.dx = ((f1 - f0) * e2y - (f2 - f0) * e1y) / det;
            p.dy = ((f2 - f0) * e1x - (f1 - f0) * e2x) / det;
            p.c = f0 - p.dx * a->x - p.dy * a->y;
            return p;
        };
        const double q0 = a->rhw, q1 = b->rhw, q2 = c->rhw;
        const Plane q = plane(q0, q1, q2);
        auto perspective = [&](float f0, float f1, float f2) {
            return plane(f0 * q0, f1 * q1, f2 * q2);
        };
        Plane color[8];
        const Vertex* fv = flatVertex;
        if (!flat) {
            color[0] = perspective(a->diffuse.r, b->diffuse.r, c->diffuse.r);
            color[1] = perspective(a->diffuse.g, b->diffuse.g, c->diffuse.g);
            color[2] = perspective(a->diffuse.b, b->diffuse.b, c->diffuse.b);
            color[3] = perspective(a->diffuse.a, b->diffuse.a, c->diffuse.a);
            color[4] = perspective(a->specular.r, b->specular.r, c->specular.r);
            color[5] = perspective(a->specular.g, b->specular.g, c->specular.g);
            color[6] = perspective(a->specular.b, b->specular.b, c->specular.b);
            color[7] = perspective(a->specular.a, b->specular.a, c->specular.a);
        }
        Plane tu[MAX_TEX_SETS], tv[MAX_TEX_SETS];
        const UINT sets = layout.texSets;
        for (UINT i = 0; i < sets; ++i) {
            tu[i] = perspective(a->u[i], b->u[i], c->u[i]);
            tv[i] = perspective(a->v[i], b->v[i], c->v[i]);
        }

        SoftSurface& target = *state.target;
        const size_t bpp = target.layout.bytesPerPixel;
        const DWORD alphaRef = state.renderStates[D3DRS_ALPHAREF] & 0xFF;
        const DWORD alphaFunc = state.renderStates[D3DRS_ALPHAFUNC];

        // Every plane is stepped along the row instead of being evaluated at each pixel.
        Plane planes[1 + 8 + 2 * MAX_TEX_SETS];
        UINT planeCount = 0;
        planes[planeCount++] = q;
        const UINT colorBase = planeCount;
        // Without specular colours in the vertices only the diffuse planes vary.
        const UINT colorPlanes = flat ? 0 : (layout.specular ? 8 : 4);
        for (UINT i = 0; i < colorPlanes; ++i) planes[planeCount++] = color[i];
        const UINT texBase = planeCount;
        for (UINT i = 0; i < sets; ++i) {
            planes[planeCount++] = tu[i];
            planes[planeCount++] = tv[i];
        }
        double value[1 + 8 + 2 * MAX_TEX_SETS];
#if SOFTDEVICE_FAST_SPANS
        if (fastState) {
            // With every rhw positive the interpolated coordinates stay within the vertices'
            // range, which keeps them inside what the fast floor handles.
            const UINT set = samplers[0].texSet;
            bool fits = true;
            for (const Vertex* p : v)
                fits = fits && p->rhw > 0.0f && std::fabs(p->u[set]) < 1048576.0f &&
                       std::fabs(p->v[set]) < 1048576.0f;
            if (fits) {
                FastRows(v, ex, ey, bias, x0, x1, y0, y1, planes, planeCount, colorBase,
                         texBase + 2 * set, q, tu[set], tv[set]);
                return;
            }
        }
#endif
        double u[MAX_TEX_SETS] = {}, vv[MAX_TEX_SETS] = {};
        double dudx[MAX_TEX_SETS] = {}, dvdx[MAX_TEX_SETS] = {};
        double dudy[MAX_TEX_SETS] = {}, dvdy[MAX_TEX_SETS] = {};

        for (int64_t py = y0; py <= y1; ++py) {
            const int64_t fy = py * one;
            int64_t e[3];
            for (int i = 0; i < 3; ++i) {
                const Vertex* p = v[(i + 1) % 3];
                e[i] = ex[i] * (fy - p->fy) - ey[i] * (x0 * one - p->fx) + bias[i];
            }
            bool stepping = false;  // value[] holds the planes at px
            uint8_t* row = target.memory + size_t(py) * target.pitch;
            int64_t spanStart = -1;
            UINT spanCount = 0;
            auto flush = [&]() {
                if (spanCount) {
                    PackArgbRow(target.format, span, spanCount, row + size_t(spanStart) * bpp);
                    spanCount = 0;
                }
                spanStart = -1;
            };
            for (int64_t px = x0; px <= x1; ++px) {
                const bool inside = e[0] >= 0 && e[1] >= 0 && e[2] >= 0;
                for (int i = 0; i < 3; ++i) e[i] -= ey[i] * one;
                if (!inside) {
                    flush();
                    stepping = false;
                    continue;
                }
                if (!stepping) {
                    for (UINT i = 0; i < planeCount; ++i) value[i] = planes[i].At(double(px), double(py));
                    stepping = true;
                }
                const double inv = 1.0 / value[0];
                Color diffuse, specular;
                if (flat) {
                    diffuse = fv->diffuse;
                    specular = fv->specular;
                } else {
                    const double* c = value + colorBase;
                    diffuse = Color{float(c[0] * inv), float(c[1] * inv), float(c[2] * inv), float(c[3] * inv)};
                    specular = colorPlanes == 8 ? Color{float(c[4] * inv), float(c[5] * inv),
                                                        float(c[6] * inv), float(c[7] * inv)}
                                                : Color{0, 0, 0, 0};
                }
                for (UINT i = 0; i < sets; ++i) {
                    u[i] = value[texBase + 2 * i] * inv;
                    vv[i] = value[texBase + 2 * i + 1] * inv;
                    // d(U/Q) = (dU - u dQ) / Q
                    dudx[i] = (tu[i].dx - u[i] * q.dx) * inv;
                    dudy[i] = (tu[i].dy - u[i] * q.dy) * inv;
                    dvdx[i] = (tv[i].dx - vv[i] * q.dx) * inv;
                    dvdy[i] = (tv[i].dy - vv[i] * q.dy) * inv;
                }
                for (UINT i = 0; i < planeCount; ++i) value[i] += planes[i].dx;
                Color out = Shade(diffuse, specular, u, vv, dudx, dvdx, dudy, dvdy);
                if (alphaTest && !AlphaTestPasses(alphaFunc, ToByte(out.a), alphaRef)) {
                    flush();
                    continue;
                }
                if (blend) {
                    const Color dst =
                        FromArgb(ReadTargetPixel(target.format, row + size_t(px) * bpp));
                    out = Blend(state, out, dst);
                }
                if (spanStart < 0) spanStart = px;
                span[spanCount++] = ToArgb(out);
            }
            flush();
        }
    }

#if SOFTDEVICE_FAST_SPANS
    // The rows of a triangle in the fast state. Each row's covered pixels are one run, found
    // from the edge functions directly (the same exact integer test as the per-pixel walk);
    // the planes are evaluated at the run's first pixel and stepped, as in Triangle.
    void FastRows(const Vertex* const* v, const int64_t* ex, const int64_t* ey,
                  const int64_t* bias, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                  const Plane* planes, UINT planeCount, UINT colorBase, UINT uvBase,
                  const Plane& q, const Plane& tu, const Plane& tv) {
        const int64_t one = int64_t(1) << SUBPIXEL_BITS;
        SoftSurface& target = *state.target;
        const size_t bpp = target.layout.bytesPerPixel;
        const StageSampler& s = samplers[0];
        // Without perspective (q constant) the derivatives, and so the levels read, are the
        // same at every pixel.
        const bool affine = q.dx == 0.0 && q.dy == 0.0;
        const bool direct = (target.format == D3DFMT_A8R8G8B8 || target.format == D3DFMT_X8R8G8B8) &&
                            reinterpret_cast<uintptr_t>(target.memory) % 4 == 0 && target.pitch % 4 == 0;
        const uint32_t alphaOr = target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
#if SOFTDEVICE_AVX2_GROUPS
        const bool avx2 = wrappedReady;
#endif
        double value[1 + 8 + 2 * MAX_TEX_SETS];
        FastPixel batch[FAST_BATCH];
        for (int64_t py = y0; py <= y1; ++py) {
            const int64_t fy = py * one;
            int64_t kmin = 0, kmax = x1 - x0;
            for (int i = 0; i < 3; ++i) {
                const Vertex* p = v[(i + 1) % 3];
                // e(x0 + k) = e0 - step k must be >= 0
                const int64_t e0 = ex[i] * (fy - p->fy) - ey[i] * (x0 * one - p->fx) + bias[i];
                const int64_t step = ey[i] * one;
                if (step == 0) {
                    if (e0 < 0) kmax = -1;
                } else if (step > 0) {
                    const int64_t k = e0 >= 0 ? e0 / step : -((-e0 + step - 1) / step);
                    if (k < kmax) kmax = k;
                } else {
                    const int64_t k = e0 <= 0 ? (-e0 - step - 1) / -step : -(e0 / -step);
                    if (k > kmin) kmin = k;
                }
            }
            if (kmin > kmax) continue;
            const int64_t xa = x0 + kmin;
            const UINT count = UINT(kmax - kmin + 1);
            uint8_t* dst = target.memory + size_t(py) * target.pitch + size_t(xa) * bpp;
            // 32-bit targets take the pixels directly (as PackArgbRow stores them); others
            // through the span.
            uint32_t* out = direct ? reinterpret_cast<uint32_t*>(dst) : span;
            for (UINT i = 0; i < planeCount; ++i) value[i] = planes[i].At(double(xa), double(py));
            // Only the planes the output depends on are stepped.
            double qv = value[0], uu = value[uvBase], vv = value[uvBase + 1];
            __m128d bg = _mm_set_pd(value[colorBase + 1], value[colorBase + 2]);
            __m128d ra = _mm_set_pd(value[colorBase + 3], value[colorBase]);
            const __m128d bgStep = _mm_set_pd(planes[colorBase + 1].dx, planes[colorBase + 2].dx);
            const __m128d raStep = _mm_set_pd(planes[colorBase + 3].dx, planes[colorBase].dx);
            const double qStep = q.dx, uStep = tu.dx, vStep = tv.dx;
            FastChoice choice;
            if (affine) {
                const double inv = 1.0 / qv;
                choice = FastChoiceOf(
                    s, ChooseLevels(s, tu.dx * inv, tv.dx * inv, tu.dy * inv, tv.dy * inv));
            }
            UINT done = 0;
#if SOFTDEVICE_AVX2_GROUPS
            if (affine && avx2)
                done = FastGroupsAvx2(choice, 1.0 / qv, count, &uu, &vv, &bg, &ra, uStep, vStep,
                                      bgStep, raStep, alphaOr, out);
#endif
            for (UINT first = done; first < count; first += FAST_BATCH) {
                const UINT n = count - first < FAST_BATCH ? count - first : FAST_BATCH;
                for (UINT k = 0; k < n; ++k) {
                    const double inv = 1.0 / qv;
                    const double u = uu * inv, v = vv * inv;
                    if (!affine)
                        choice = FastChoiceOf(s, ChooseLevels(s, (tu.dx - u * q.dx) * inv,
                                                              (tv.dx - v * q.dx) * inv,
                                                              (tu.dy - u * q.dy) * inv,
                                                              (tv.dy - v * q.dy) * inv));
                    PreparePixel(choice, u, v, &batch[k]);
                    const __m128d i2 = _mm_set1_pd(inv);
                    batch[k].diffuse = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(bg, i2)),
                                                     _mm_cvtpd_ps(_mm_mul_pd(ra, i2)));
                    qv += qStep;
                    uu += uStep;
                    vv += vStep;
                    bg = _mm_add_pd(bg, bgStep);
                    ra = _mm_add_pd(ra, raStep);
                }
                for (UINT k = 0; k < n; ++k)
                    out[first + k] = ModulateToArgb(TextureOf(batch[k]), batch[k].diffuse) | alphaOr;
            }
            if (!direct) PackArgbRow(target.format, span, count, dst);
        }
    }
#endif
};

}  // namespace

UINT VertexSizeOfFvf(DWORD fvf) noexcept {
    VertexLayout layout;
    UINT size;
    return LayoutOfFvf(fvf, &layout, &size) ? size : 0;
}

UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT n) noexcept {
    if (n == 0) return 0;
    switch (type) {
        case D3DPT_POINTLIST: return n;
        case D3DPT_LINELIST: return n <= 0x7FFFFFFFu ? 2 * n : 0;
        case D3DPT_LINESTRIP: return n < 0xFFFFFFFFu ? n + 1 : 0;
        case D3DPT_TRIANGLELIST: return n <= 0x55555555u ? 3 * n : 0;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return n < 0xFFFFFFFEu ? n + 2 : 0;
        default: return 0;
    }
}

HRESULT DrawVertices(const DrawState& state, D3DPRIMITIVETYPE type, const uint8_t* vertices,
                     UINT stride, UINT primitiveCount) noexcept {
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return E_NOTIMPL;  // points and lines are not drawn
    const UINT spanLength = UINT(state.clip.right - state.clip.left);
    uint32_t* span = new (std::nothrow) uint32_t[spanLength ? spanLength : 1];
    if (!span) return E_OUTOFMEMORY;
    Rasterizer r(state);
    HRESULT hr = r.Prepare(span);
    if (SUCCEEDED(hr)) {
        // Read three vertices at a time; a triangle with a vertex outside the guard band or
        // a non-finite rhw is skipped.
        auto vertexAt = [&](UINT i, Vertex* out) {
            return ReadVertex(vertices + size_t(i) * stride, r.layout, out);
        };
        Vertex v[3];
        for (UINT p = 0; p < primitiveCount; ++p) {
            UINT i0, i1, i2, flatIndex;
            switch (type) {
                case D3DPT_TRIANGLELIST:
                    i0 = 3 * p, i1 = 3 * p + 1, i2 = 3 * p + 2, flatIndex = 0;
                    break;
                case D3DPT_TRIANGLESTRIP:
                    // Every second triangle of a strip is wound the other way round.
                    i0 = p, flatIndex = 0;
                    if (p % 2 == 0)
                        i1 = p + 1, i2 = p + 2;
                    else
                        i1 = p + 2, i2 = p + 1;
                    break;
                default:  // fan: flat shading takes the first vertex after the centre
                    i0 = 0, i1 = p + 1, i2 = p + 2, flatIndex = 1;
                    break;
            }
            if (!vertexAt(i0, &v[0]) || !vertexAt(i1, &v[1]) || !vertexAt(i2, &v[2])) continue;
            r.Triangle(&v[0], &v[1], &v[2], &v[flatIndex]);
        }
        state.target->Touch();
    }
    delete[] span;
    return hr;
}

}  // namespace softdevice
