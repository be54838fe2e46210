// Triangle setup: the vertex format and how vertices are read, the draw's state read once per
// draw, and each triangle's orientation, culling, edge functions, covered box and
// interpolation planes, before a row walk draws it.
#include <cstring>
#include <new>

#include "raster_internal.h"

namespace softdevice {
namespace {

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

}  // namespace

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

HRESULT Rasterizer::Prepare() {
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
            s.floats[l] = s.texture->FloatLevel(l);
        }
    }
#endif
    return D3D_OK;
}

// The common state: one stage, texture x diffuse in colour, the texture's alpha, linear
// magnification and minification with wrapping, Gouraud shading, no specular, alpha test
// or blending. Chosen once per draw.
bool Rasterizer::ChooseFastState() const {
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

bool Rasterizer::SetUp(const Vertex* a, const Vertex* b, const Vertex* c,
                       const Vertex* flatVertex, TriangleSetup* t) const {
    t->flatVertex = flatVertex;
    if (!OrientAndCull(a, b, c, t)) return false;
    SetUpEdges(t);
    if (!FindCoveredBox(t)) return false;
    SetUpPlanes(t);
    return true;
}

void Rasterizer::DrawRows(const TriangleSetup& t, RowShare share, uint32_t* span) const {
#if SOFTDEVICE_FAST_SPANS
    if (fastState && FitsFastRows(t)) {
        FastRows(t, share, span);
        return;
    }
#endif
    GeneralRows(t, share, span);
}

// Drops degenerate and culled triangles, and orders the rest clockwise as seen on the screen
// (y grows downwards), which is positive area.
bool Rasterizer::OrientAndCull(const Vertex* a, const Vertex* b, const Vertex* c,
                               TriangleSetup* t) const {
    const int64_t area = (b->fx - a->fx) * (c->fy - a->fy) - (b->fy - a->fy) * (c->fx - a->fx);
    if (area == 0) return false;
    const DWORD cull = state.renderStates[D3DRS_CULLMODE];
    if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return false;
    t->v[0] = a;
    t->v[1] = area < 0 ? c : b;
    t->v[2] = area < 0 ? b : c;
    return true;
}

// A pixel centre on an edge belongs to the triangle only for a top edge (horizontal, interior
// below) or a left edge (interior to the right).
void Rasterizer::SetUpEdges(TriangleSetup* t) const {
    for (int i = 0; i < 3; ++i) {
        const Vertex* p = t->v[(i + 1) % 3];
        const Vertex* q = t->v[(i + 2) % 3];
        t->ex[i] = q->fx - p->fx;
        t->ey[i] = q->fy - p->fy;
        const bool topLeft = t->ey[i] < 0 || (t->ey[i] == 0 && t->ex[i] > 0);
        t->bias[i] = topLeft ? 0 : -1;
    }
}

// The pixel centres inside the vertices' bounding box and the viewport; false when none.
bool Rasterizer::FindCoveredBox(TriangleSetup* t) const {
    const Vertex* const* v = t->v;
    int64_t minX = v[0]->fx, maxX = v[0]->fx, minY = v[0]->fy, maxY = v[0]->fy;
    for (int i = 1; i < 3; ++i) {
        const Vertex* p = v[i];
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
    t->x0 = x0, t->x1 = x1, t->y0 = y0, t->y1 = y1;
    return x0 <= x1 && y0 <= y1;
}

// Planes of every interpolated value, perspective-correct: q = rhw and a * q are linear in
// screen space; a = (a q) / q. The row walks step them along each row instead of evaluating
// them at each pixel.
void Rasterizer::SetUpPlanes(TriangleSetup* t) const {
    const Vertex *a = t->v[0], *b = t->v[1], *c = t->v[2];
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
    t->q = plane(q0, q1, q2);
    auto perspective = [&](float f0, float f1, float f2) {
        return plane(f0 * q0, f1 * q1, f2 * q2);
    };
    UINT n = 0;
    t->planes[n++] = t->q;
    t->colorBase = n;
    // Without specular colours in the vertices only the diffuse planes vary.
    t->colorPlanes = flat ? 0 : (layout.specular ? 8 : 4);
    if (t->colorPlanes) {
        t->planes[n++] = perspective(a->diffuse.r, b->diffuse.r, c->diffuse.r);
        t->planes[n++] = perspective(a->diffuse.g, b->diffuse.g, c->diffuse.g);
        t->planes[n++] = perspective(a->diffuse.b, b->diffuse.b, c->diffuse.b);
        t->planes[n++] = perspective(a->diffuse.a, b->diffuse.a, c->diffuse.a);
    }
    if (t->colorPlanes == 8) {
        t->planes[n++] = perspective(a->specular.r, b->specular.r, c->specular.r);
        t->planes[n++] = perspective(a->specular.g, b->specular.g, c->specular.g);
        t->planes[n++] = perspective(a->specular.b, b->specular.b, c->specular.b);
        t->planes[n++] = perspective(a->specular.a, b->specular.a, c->specular.a);
    }
    t->texBase = n;
    for (UINT i = 0; i < layout.texSets; ++i) {
        t->tu[i] = perspective(a->u[i], b->u[i], c->u[i]);
        t->tv[i] = perspective(a->v[i], b->v[i], c->v[i]);
        t->planes[n++] = t->tu[i];
        t->planes[n++] = t->tv[i];
    }
    t->planeCount = n;
}

// With every rhw positive the interpolated coordinates stay within the vertices' range, which
// keeps them inside what the fast floor handles.
bool Rasterizer::FitsFastRows(const TriangleSetup& t) const {
    const UINT set = samplers[0].texSet;
    for (const Vertex* p : t.v)
        if (!(p->rhw > 0.0f && std::fabs(p->u[set]) < 1048576.0f && std::fabs(p->v[set]) < 1048576.0f))
            return false;
    return true;
}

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

namespace {

// Triangles set up ahead of drawing, a batch at a time, so that one wake-up of the threads
// draws many of them. Every thread walks the batch in order, which keeps the draw's order at
// every pixel.
constexpr UINT BATCH_TRIANGLES = 64;

struct Batch {
    const Rasterizer* rasterizer;
    const TriangleSetup* triangles;
    UINT count;
    UINT shares;
    uint32_t* spans;  // one scratch row per share
    size_t spanLength;
};

void DrawBatch(void* context, UINT share) {
    const Batch& b = *static_cast<const Batch*>(context);
    uint32_t* span = b.spans + size_t(share) * b.spanLength;
    for (UINT i = 0; i < b.count; ++i)
        b.rasterizer->DrawRows(b.triangles[i], RowShare{share, b.shares}, span);
}

// The vertex indices of primitive p of a list, strip or fan, and the one flat shading uses.
void PrimitiveIndices(D3DPRIMITIVETYPE type, UINT p, UINT index[3], UINT* flatIndex) {
    switch (type) {
        case D3DPT_TRIANGLELIST:
            index[0] = 3 * p, index[1] = 3 * p + 1, index[2] = 3 * p + 2, *flatIndex = 0;
            break;
        case D3DPT_TRIANGLESTRIP:
            // Every second triangle of a strip is wound the other way round.
            index[0] = p, *flatIndex = 0;
            if (p % 2 == 0)
                index[1] = p + 1, index[2] = p + 2;
            else
                index[1] = p + 2, index[2] = p + 1;
            break;
        default:  // fan: flat shading takes the first vertex after the centre
            index[0] = 0, index[1] = p + 1, index[2] = p + 2, *flatIndex = 1;
            break;
    }
}

}  // namespace

HRESULT DrawVertices(const DrawState& state, D3DPRIMITIVETYPE type, const uint8_t* vertices,
                     UINT stride, UINT primitiveCount) noexcept {
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return E_NOTIMPL;  // points and lines are not drawn
    Rasterizer r(state);
    HRESULT hr = r.Prepare();
    if (FAILED(hr)) return hr;
    const UINT shares = state.workers ? state.workers->Shares() : 1;
    const size_t spanLength = size_t(state.clip.right - state.clip.left) + 1;
    // Owners of the scratch memory: freed on every path.
    struct Memory {
        uint32_t* spans = nullptr;
        Vertex* vertices = nullptr;
        TriangleSetup* triangles = nullptr;
        ~Memory() {
            delete[] spans;
            delete[] vertices;
            delete[] triangles;
        }
    } memory;
    memory.spans = new (std::nothrow) uint32_t[spanLength * shares];
    memory.vertices = new (std::nothrow) Vertex[3 * BATCH_TRIANGLES];
    memory.triangles = new (std::nothrow) TriangleSetup[BATCH_TRIANGLES];
    if (!memory.spans || !memory.vertices || !memory.triangles) return E_OUTOFMEMORY;
    Batch batch{&r, memory.triangles, 0, shares, memory.spans, spanLength};
    auto flush = [&]() {
        if (batch.count == 0) return;
        if (shares > 1)
            state.workers->Run(DrawBatch, &batch);
        else
            DrawBatch(&batch, 0);
        batch.count = 0;
    };
    for (UINT p = 0; p < primitiveCount; ++p) {
        UINT index[3], flatIndex;
        PrimitiveIndices(type, p, index, &flatIndex);
        // A triangle with a vertex outside the guard band or a non-finite rhw is skipped.
        Vertex* v = memory.vertices + 3 * batch.count;
        bool read = true;
        for (int k = 0; k < 3 && read; ++k)
            read = ReadVertex(vertices + size_t(index[k]) * stride, r.layout, &v[k]);
        if (!read || !r.SetUp(&v[0], &v[1], &v[2], &v[flatIndex], &memory.triangles[batch.count]))
            continue;
        if (++batch.count == BATCH_TRIANGLES) flush();
    }
    flush();
    state.target->Touch();
    return D3D_OK;
}

}  // namespace softdevice
