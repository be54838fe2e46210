// Internals of the rasteriser, shared by its stages: triangle setup (triangle_setup.cpp, which
// also hands batches of set-up triangles to the threads of raster_workers.h), the row walks
// (spans.cpp), sampling (sampling.cpp, with the vector paths of fast_sampling.h and
// fast_groups_avx2.cpp) and shading (shading.cpp).
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SOFTDEVICE_FAST_SPANS 1
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SOFTDEVICE_AVX2_GROUPS 1  // compiled for AVX2, used after a check of the processor
#endif
#endif

#include "soft_raster.h"

namespace softdevice {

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

// --- Vertices --------------------------------------------------------------------------

// Where each attribute sits in a vertex of the flexible vertex format.
struct VertexLayout {
    UINT diffuse;   // offset, or 0 when absent (position comes first, so 0 is never valid)
    UINT specular;  // offset or 0
    UINT texSets;
    UINT tex[MAX_TEX_SETS];  // offset of each set's first coordinate
    UINT texFloats[MAX_TEX_SETS];
};

bool LayoutOfFvf(DWORD fvf, VertexLayout* layout, UINT* size);

// One vertex as the rasteriser reads it.
struct Vertex {
    double x, y;  // snapped to the subpixel grid, in pixels
    int64_t fx, fy;
    float rhw;
    Color diffuse, specular;
    float u[MAX_TEX_SETS], v[MAX_TEX_SETS];
};

// False for a vertex outside the guard band or with a non-finite rhw.
bool ReadVertex(const uint8_t* p, const VertexLayout& l, Vertex* out);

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
    const float* floats[SoftTexture::MAX_LEVELS];      // FloatLevel copies (or null), likewise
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

// The level or pair of levels a sample reads, from the derivatives of the coordinates along
// screen x and y: one level with its filter, or two adjacent levels blended by t.
struct LevelChoice {
    UINT level;   // the (first) level read
    bool blend;   // true: level and level + 1, weighted by t
    float t;
    DWORD filter;
};

// The levels a sample reads, from the derivatives of the coordinates along screen x and y.
LevelChoice ChooseLevels(const StageSampler& s, double dudx, double dvdx, double dudy,
                         double dvdy);
// Samples at (u, v) given the derivatives of the coordinates along screen x and y.
Color Sample(const StageSampler& s, double u, double v, double dudx, double dvdx, double dudy,
             double dvdy);

// --- Texture stages and output merging -------------------------------------------------

// Whether a stage's arguments or operations read its texture.
bool UsesTexture(const DWORD* stageStates);
Color Blend(const DrawState& state, const Color& src, const Color& dst);
bool AlphaTestPasses(DWORD func, uint32_t alpha, uint32_t ref);

// --- Triangles -------------------------------------------------------------------------

// One triangle after setup: its vertices in clockwise order, the edge functions with their
// fill-rule bias, the pixel rectangle it may cover, and the planes of every interpolated
// value, in the order the row walks step them.
struct TriangleSetup {
    const Vertex* v[3];
    const Vertex* flatVertex;
    // Edge i runs from v[i+1] to v[i+2], opposite v[i]; inside means E > 0, or E = 0 on a
    // top or left edge (bias 0 there, -1 elsewhere).
    int64_t ex[3], ey[3], bias[3];
    int64_t x0, x1, y0, y1;  // the covered box, clipped, inclusive
    Plane q;                 // rhw
    Plane tu[MAX_TEX_SETS], tv[MAX_TEX_SETS];  // u rhw, v rhw
    // Every stepped plane: q, then colorPlanes colour planes (diffuse r, g, b, a, then
    // specular when the vertices carry it), then u and v of each set.
    Plane planes[1 + 8 + 2 * MAX_TEX_SETS];
    UINT planeCount;
    UINT colorBase;
    UINT colorPlanes;
    UINT texBase;
};

// The rows one thread draws: those in bands of BAND_ROWS rows whose band number is index
// modulo count. Interleaved bands share every triangle's rows out evenly.
struct RowShare {
    static constexpr int64_t BAND_ROWS = 4;
    UINT index;
    UINT count;
    bool Has(int64_t y) const { return count == 1 || UINT((y / BAND_ROWS) % count) == index; }
};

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

    explicit Rasterizer(const DrawState& s) : state(s) {}

    // Reads the draw's state once: the stages, their samplers and whether the fast path
    // applies (triangle_setup.cpp).
    HRESULT Prepare();
    bool ChooseFastState() const;

    // One triangle's setup in named steps; false when it covers no pixel (triangle_setup.cpp).
    bool SetUp(const Vertex* a, const Vertex* b, const Vertex* c, const Vertex* flatVertex,
               TriangleSetup* t) const;
    // Draws the rows of share, through the fast walk where it applies; span is one target
    // row of scratch for this share alone.
    void DrawRows(const TriangleSetup& t, RowShare share, uint32_t* span) const;
    bool OrientAndCull(const Vertex* a, const Vertex* b, const Vertex* c, TriangleSetup* t) const;
    void SetUpEdges(TriangleSetup* t) const;
    bool FindCoveredBox(TriangleSetup* t) const;
    void SetUpPlanes(TriangleSetup* t) const;
    bool FitsFastRows(const TriangleSetup& t) const;

    // The row walks (spans.cpp): every state, pixel by pixel; and the fast state, a run of
    // covered pixels per row.
    void GeneralRows(const TriangleSetup& t, RowShare share, uint32_t* span) const;
    void FastRows(const TriangleSetup& t, RowShare share, uint32_t* span) const;

    // The texture stages and specular addition for one pixel (shading.cpp).
    Color Shade(const Color& diffuse, const Color& specular, const double* u, const double* v,
                const double* dudx, const double* dvdx, const double* dudy,
                const double* dvdy) const;
};

}  // namespace softdevice
