// Sampling of the general path: address modes, point and bilinear reads of one level, and the
// choice of level or pair of levels from the derivatives of the texture coordinates.
#include "raster_internal.h"

namespace softdevice {
namespace {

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

}  // namespace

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

}  // namespace softdevice
