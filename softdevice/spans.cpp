// The row walks of a set-up triangle: the general one, pixel by pixel through the texture
// stages, and the fast one for the common state, a run of covered pixels per row sampled
// through the vector paths.
#include <cstring>

#include "fast_sampling.h"

namespace softdevice {

// Every state, pixel by pixel: each row's pixels are tested against the edge functions, and
// the covered runs are shaded, alpha-tested, blended and written a run at a time.
void Rasterizer::GeneralRows(const TriangleSetup& t, RowShare share, uint32_t* span) const {
    const Vertex* const* v = t.v;
    const int64_t *ex = t.ex, *ey = t.ey, *bias = t.bias;
    const int64_t x0 = t.x0, x1 = t.x1, y0 = t.y0, y1 = t.y1;
    const Plane* planes = t.planes;
    const UINT planeCount = t.planeCount, colorBase = t.colorBase, texBase = t.texBase;
    const UINT colorPlanes = t.colorPlanes, sets = layout.texSets;
    const Plane& q = t.q;
    const Plane* tu = t.tu;
    const Plane* tv = t.tv;
    const Vertex* fv = t.flatVertex;
    const int64_t one = int64_t(1) << SUBPIXEL_BITS;
    SoftSurface& target = *state.target;
    const size_t bpp = target.layout.bytesPerBlock;
    const DWORD alphaRef = state.renderStates[D3DRS_ALPHAREF] & 0xFF;
    const DWORD alphaFunc = state.renderStates[D3DRS_ALPHAFUNC];
    double value[1 + 8 + 2 * MAX_TEX_SETS];
    double u[MAX_TEX_SETS] = {}, vv[MAX_TEX_SETS] = {};
    double dudx[MAX_TEX_SETS] = {}, dvdx[MAX_TEX_SETS] = {};
    double dudy[MAX_TEX_SETS] = {}, dvdy[MAX_TEX_SETS] = {};

    for (int64_t py = y0; py <= y1; ++py) {
        if (!share.Has(py)) continue;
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
void Rasterizer::FastRows(const TriangleSetup& t, RowShare share, uint32_t* span) const {
    const Vertex* const* v = t.v;
    const int64_t *ex = t.ex, *ey = t.ey, *bias = t.bias;
    const int64_t x0 = t.x0, x1 = t.x1, y0 = t.y0, y1 = t.y1;
    const Plane* planes = t.planes;
    const UINT planeCount = t.planeCount, colorBase = t.colorBase;
    const UINT set = samplers[0].texSet;
    const UINT uvBase = t.texBase + 2 * set;
    const Plane& q = t.q;
    const Plane& tu = t.tu[set];
    const Plane& tv = t.tv[set];
    const int64_t one = int64_t(1) << SUBPIXEL_BITS;
    SoftSurface& target = *state.target;
    const size_t bpp = target.layout.bytesPerBlock;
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
    FastChoice choice;
    bool chosen = false;      // choice holds the levels of an affine row
    uint64_t chosenBits = 0;  // the bits of the inv they were chosen for
    for (int64_t py = y0; py <= y1; ++py) {
        if (!share.Has(py)) continue;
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
        if (affine) {
            // The levels depend on the row only through inv, which is the same on every row
            // of the triangle unless q's plane evaluates differently (a signed zero): they are
            // chosen again whenever its bits change.
            const double inv = 1.0 / qv;
            uint64_t bits;
            std::memcpy(&bits, &inv, sizeof bits);
            if (!chosen || bits != chosenBits) {
                choice = FastChoiceOf(
                    s, ChooseLevels(s, tu.dx * inv, tv.dx * inv, tu.dy * inv, tv.dy * inv));
                chosen = true;
                chosenBits = bits;
            }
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

}  // namespace softdevice
