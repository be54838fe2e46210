// The linear filter: bilinear (one slice on both sides) or trilinear interpolation between the
// two nearest source indices of each axis. A strong reduction therefore skips source pixels;
// averaging reductions are the box and tent filters' work.
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"
#include "pixel/float_color_ops.h"
#include "pixel/linear_weights.h"

namespace texload {
namespace {

constexpr uint32_t MAX_AXIS = 0x7FFFFFFFu;  // indices are 32-bit signed
constexpr int64_t NO_ROW = -1;

// One cached source row and the index it holds.
struct CachedRow {
    Buffer<FloatColor> colors;
    int64_t row = NO_ROW;
};

void SwapRows(CachedRow& a, CachedRow& b) noexcept {
    std::swap(a.colors, b.colors);
    std::swap(a.row, b.row);
}

// H(row) at every destination column: the horizontal interpolation of one source row.
inline auto Horizontal(const FloatColor* row, const LinearTap& tap) noexcept {
    return Mix(LoadColor(row[tap.index0]), tap.weight0, LoadColor(row[tap.index1]), tap.weight1);
}

}  // namespace

HRESULT BuildLinearWeights(uint32_t destSize, uint32_t sourceSize, bool wrap,
                           Buffer<LinearTap>* taps) noexcept {
    if (sourceSize == 0 || sourceSize > MAX_AXIS || destSize > MAX_AXIS) return E_FAIL;
    Buffer<LinearTap> built;
    if (!built.Allocate(destSize)) return E_OUTOFMEMORY;

    const float scale = float(sourceSize) / float(destSize);
    const int64_t s = int64_t(sourceSize);
    for (uint32_t i = 0; i < destSize; ++i) {
        const float x = float(i) * scale - 0.5f;
        const float floorX = std::floor(x);
        const int64_t n = int64_t(floorX);
        int64_t index0 = n;
        int64_t index1 = n + 1;
        if (n < 0) index0 = wrap ? s - 1 : 0;
        // x stays below sourceSize - 0.5 in exact arithmetic; for axes beyond 2^23 pixels the
        // single-precision product can round past the last pixel, and the index must still
        // name one.
        if (index0 >= s) index0 = s - 1;
        if (index1 >= s) index1 = wrap ? 0 : s - 1;
        const float weight0 = 1.0f - (x - floorX);
        built[i] = LinearTap{int32_t(index0), weight0, int32_t(index1), 1.0f - weight0};
    }
    *taps = std::move(built);
    return S_OK;
}

HRESULT LinearFilter2D(const Conversion& c) noexcept {
    PixelCodec* src = &c.source;
    PixelCodec* dst = &c.dest;
    if (c.filter.type != FILTER_LINEAR || src->channelKind != CHANNELS_UNSIGNED ||
        dst->channelKind != CHANNELS_UNSIGNED || src->boxDepth != 1 || dst->boxDepth != 1) {
        return E_FAIL;
    }

    Buffer<LinearTap> tx, ty;
    HRESULT hr = BuildLinearWeights(dst->boxWidth, src->boxWidth, !c.filter.MirrorU(), &tx);
    if (SUCCEEDED(hr)) {
        hr = BuildLinearWeights(dst->boxHeight, src->boxHeight, !c.filter.MirrorV(), &ty);
    }
    if (FAILED(hr)) return hr;

    Buffer<FloatColor> out;
    CachedRow nearRow, farRow;
    if (!out.Allocate(dst->boxWidth) || !nearRow.colors.Allocate(src->boxWidth) ||
        !farRow.colors.Allocate(src->boxWidth)) {
        return E_OUTOFMEMORY;
    }

    const uint32_t destWidth = dst->boxWidth;
    for (uint32_t y = 0; y < dst->boxHeight; ++y) {
        const LinearTap& tapY = ty[y];
        // Moving down by one source row turns the far row into the near one without decoding
        // it again.
        if (nearRow.row != tapY.index0) {
            if (farRow.row == tapY.index0) {
                SwapRows(nearRow, farRow);
                farRow.row = NO_ROW;
            } else {
                src->UnpackRow(uint32_t(tapY.index0), 0, nearRow.colors.get());
                nearRow.row = tapY.index0;
            }
        }
        if (farRow.row != tapY.index1) {
            src->UnpackRow(uint32_t(tapY.index1), 0, farRow.colors.get());
            farRow.row = tapY.index1;
        }

        const FloatColor* nearColors = nearRow.colors.get();
        const FloatColor* farColors = farRow.colors.get();
        for (uint32_t x = 0; x < destWidth; ++x) {
            const LinearTap& tapX = tx[x];
            StoreColor(out[x], Mix(Horizontal(nearColors, tapX), tapY.weight0,
                                   Horizontal(farColors, tapX), tapY.weight1));
        }
        dst->PackRow(y, 0, out.get());
    }
    return S_OK;
}

HRESULT LinearFilter3D(const Conversion& c) noexcept {
    PixelCodec* src = &c.source;
    PixelCodec* dst = &c.dest;
    if (c.filter.type != FILTER_LINEAR || src->channelKind != CHANNELS_UNSIGNED ||
        dst->channelKind != CHANNELS_UNSIGNED) {
        return E_FAIL;
    }

    Buffer<LinearTap> tx, ty, tz;
    HRESULT hr = BuildLinearWeights(dst->boxWidth, src->boxWidth, !c.filter.MirrorU(), &tx);
    if (SUCCEEDED(hr)) {
        hr = BuildLinearWeights(dst->boxHeight, src->boxHeight, !c.filter.MirrorV(), &ty);
    }
    if (SUCCEEDED(hr)) {
        hr = BuildLinearWeights(dst->boxDepth, src->boxDepth, !c.filter.MirrorW(), &tz);
    }
    if (FAILED(hr)) return hr;

    // Near and far rows of the front slice (z0) and of the back slice (z1). A pair moves
    // together, so the front row's index stands for both.
    Buffer<FloatColor> out;
    CachedRow nearFront, farFront, nearBack, farBack;
    const uint32_t sourceWidth = src->boxWidth;
    if (!out.Allocate(dst->boxWidth) || !nearFront.colors.Allocate(sourceWidth) ||
        !farFront.colors.Allocate(sourceWidth) || !nearBack.colors.Allocate(sourceWidth) ||
        !farBack.colors.Allocate(sourceWidth)) {
        return E_OUTOFMEMORY;
    }

    const uint32_t destWidth = dst->boxWidth;
    for (uint32_t z = 0; z < dst->boxDepth; ++z) {
        const LinearTap& tapZ = tz[z];
        const uint32_t z0 = uint32_t(tapZ.index0);
        const uint32_t z1 = uint32_t(tapZ.index1);
        // The cache holds rows of two particular slices, so it lives for one destination slice.
        nearFront.row = NO_ROW;
        farFront.row = NO_ROW;

        for (uint32_t y = 0; y < dst->boxHeight; ++y) {
            const LinearTap& tapY = ty[y];
            if (nearFront.row != tapY.index0) {
                if (farFront.row == tapY.index0) {
                    SwapRows(nearFront, farFront);
                    SwapRows(nearBack, farBack);
                    farFront.row = NO_ROW;
                } else {
                    src->UnpackRow(uint32_t(tapY.index0), z0, nearFront.colors.get());
                    src->UnpackRow(uint32_t(tapY.index0), z1, nearBack.colors.get());
                    nearFront.row = tapY.index0;
                }
            }
            if (farFront.row != tapY.index1) {
                src->UnpackRow(uint32_t(tapY.index1), z0, farFront.colors.get());
                src->UnpackRow(uint32_t(tapY.index1), z1, farBack.colors.get());
                farFront.row = tapY.index1;
            }

            const FloatColor* nf = nearFront.colors.get();
            const FloatColor* ff = farFront.colors.get();
            const FloatColor* nb = nearBack.colors.get();
            const FloatColor* fb = farBack.colors.get();
            for (uint32_t x = 0; x < destWidth; ++x) {
                const LinearTap& tapX = tx[x];
                const auto front = Mix(Horizontal(nf, tapX), tapY.weight0, Horizontal(ff, tapX),
                                       tapY.weight1);
                const auto back = Mix(Horizontal(nb, tapX), tapY.weight0, Horizontal(fb, tapX),
                                      tapY.weight1);
                StoreColor(out[x], Mix(front, tapZ.weight0, back, tapZ.weight1));
            }
            dst->PackRow(y, z, out.get());
        }
    }
    return S_OK;
}

}  // namespace texload
