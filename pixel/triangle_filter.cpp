// The tent filter: the conversion that accepts any sizes. Each source row is unpacked once, in
// order, and splatted into every destination row its tent covers; a destination row is packed
// as soon as its weights add up to 1, and only rows that have started but not finished are
// held in memory.
#include <cmath>
#include <cstdint>

#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"
#include "pixel/float_color_ops.h"
#include "pixel/triangle_weights.h"

namespace texload {
namespace {

constexpr uint32_t MAX_AXIS = 0x7FFFFFFFu;  // indices are 32-bit signed

// Walks the table of one axis in order, handing each finished pair to emit(index, weight) and
// calling endEntry(j) after source index j. Run once to count and once to fill, so the pairs
// can live in one exactly sized array; both runs compute the same values. False when a cell
// falls outside the axis, which the arithmetic below never produces for 32-bit sizes but the
// filter's memory safety rests on.
template <class Emit, class EndEntry>
bool WalkTriangleWeights(uint32_t sourceSize, uint32_t destSize, bool wrap, Emit&& emit,
                         EndEntry&& endEntry) {
    const float scale = float(destSize) / float(sourceSize);
    const float halfScaleInv = 0.5f / scale;
    const float sourceExtent = float(sourceSize);
    const float destExtent = float(destSize);
    const int64_t d = int64_t(destSize);

    // The current destination index carries over from one source index to the next, so a
    // destination cell shared by the end of one tent and the start of the next is not split
    // into a zero pair.
    float running = 0.0f;
    int64_t current = 0;
    for (uint32_t j = 0; j < sourceSize; ++j) {
        for (int k = 0; k < 2; ++k) {
            // f: the source coordinate where this half of the tent begins.
            const float f = float(int64_t(j) + k) - 0.5f;
            float start = f * scale;
            float end = start + scale;
            if (!wrap) {
                if (start < 0.0f) start = 0.0f;
                if (end > destExtent) end = destExtent;
            }
            for (int64_t t = int64_t(std::floor(start)); double(t) < double(end); ++t) {
                const int64_t u = t < 0 ? t + d : (t >= d ? t - d : t);
                if (u < 0 || u >= d) return false;
                if (u != current) {
                    if (running > TRIANGLE_WEIGHT_EPSILON) emit(int32_t(current), running);
                    running = 0.0f;
                    current = u;
                }
                const float cellLo = float(t);
                const float cellHi = float(t + 1);
                const float lo = cellLo > start ? cellLo : start;
                const float hi = cellHi < end ? cellHi : end;
                // A: how far up this half of the tent the middle of [lo, hi] lies, 0 to 1.
                // Without wrap the outer halves of the edge pixels are flat.
                float ramp;
                if (!wrap && f < 0.0f) {
                    ramp = 1.0f;
                } else if (!wrap && f + 1.0f >= sourceExtent) {
                    ramp = 0.0f;
                } else {
                    ramp = (lo + hi) * halfScaleInv - f;
                }
                running += (k == 0 ? ramp : 1.0f - ramp) * (hi - lo);
            }
        }
        if (running > TRIANGLE_WEIGHT_EPSILON) emit(int32_t(current), running);
        running = 0.0f;
        endEntry(j);
    }
    return true;
}

// One open destination row (2D) or slice (3D).
struct FilterAccumulator {
    Buffer<FloatColor> colors;
    float weightSum = 0.0f;
    FilterAccumulator* next = nullptr;
};

// The slots of the open accumulators, one per destination row or slice, and the free list of
// released ones for reuse. Owns every accumulator it has made, open or free.
//
// A slot that has been packed is marked finished and is never opened again. Rounding in the
// tables can bring a row's weight sum within TRIANGLE_WEIGHT_EPSILON of 1 while a pair that
// names it is still to come (enlargements such as 19 to 261); reopening it would start a zeroed
// accumulator that the final sweep packs over the finished row as near-black. Such a late pair
// carries no more than the rounding excess, so skipping it is what the completion rule means.
class AccumulatorPool {
public:
    AccumulatorPool() = default;
    AccumulatorPool(const AccumulatorPool&) = delete;
    AccumulatorPool& operator=(const AccumulatorPool&) = delete;
    ~AccumulatorPool() {
        for (size_t q = 0; q < slots_.size(); ++q) Delete(slots_[q].open);
        while (free_) {
            FilterAccumulator* next = free_->next;
            Delete(free_);
            free_ = next;
        }
    }

    bool Init(uint32_t slotCount, size_t colorCount) noexcept {
        if (!slots_.Allocate(slotCount)) return false;
        for (uint32_t q = 0; q < slotCount; ++q) slots_[q] = Slot{nullptr, false};
        colorCount_ = colorCount;
        return true;
    }

    // The open accumulator of slot q, or null when q is not open (not yet, or finished).
    FilterAccumulator* At(int32_t q) const noexcept { return slots_[size_t(q)].open; }
    size_t OpenCount() const noexcept { return open_; }
    size_t SlotCount() const noexcept { return slots_.size(); }

    // Makes slot q hold a zeroed accumulator unless it is open or finished already.
    HRESULT Open(int32_t q) noexcept {
        Slot& slot = slots_[size_t(q)];
        if (slot.open || slot.finished) return S_OK;
        FilterAccumulator* acc = free_;
        if (acc) {
            free_ = acc->next;
        } else {
            acc = New<FilterAccumulator>();
            if (!acc) return E_OUTOFMEMORY;
            if (!acc->colors.Allocate(colorCount_)) {
                Delete(acc);
                return E_OUTOFMEMORY;
            }
        }
        const FloatColor zero(0.0f, 0.0f, 0.0f, 0.0f);
        for (size_t i = 0; i < colorCount_; ++i) acc->colors[i] = zero;
        acc->weightSum = 0.0f;
        acc->next = nullptr;
        slot.open = acc;
        ++open_;
        return S_OK;
    }

    // Slot q has been packed: its accumulator goes to the free list.
    void Finish(int32_t q) noexcept {
        Slot& slot = slots_[size_t(q)];
        FilterAccumulator* acc = slot.open;
        slot.open = nullptr;
        slot.finished = true;
        acc->next = free_;
        free_ = acc;
        --open_;
    }

private:
    struct Slot {
        FilterAccumulator* open;
        bool finished;
    };
    Buffer<Slot> slots_;
    FilterAccumulator* free_ = nullptr;
    size_t open_ = 0;
    size_t colorCount_ = 0;
};

HRESULT OpenEntry(AccumulatorPool& pool, const WeightPair* begin, const WeightPair* end) {
    for (const WeightPair* p = begin; p != end; ++p) {
        HRESULT hr = pool.Open(p->index);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT BuildTriangleWeights(uint32_t sourceSize, uint32_t destSize, bool wrap,
                             TriangleWeights* table) noexcept {
    if (sourceSize == 0 || destSize == 0 || sourceSize > MAX_AXIS || destSize > MAX_AXIS) {
        return E_FAIL;
    }
    size_t total = 0;
    if (!WalkTriangleWeights(
            sourceSize, destSize, wrap, [&](int32_t, float) { ++total; }, [](uint32_t) {})) {
        return E_FAIL;
    }

    TriangleWeights built;
    if (!built.pairs.Allocate(total) || !built.offsets.Allocate(size_t(sourceSize) + 1)) {
        return E_OUTOFMEMORY;
    }
    size_t filled = 0;
    built.offsets[0] = 0;
    WalkTriangleWeights(
        sourceSize, destSize, wrap,
        [&](int32_t index, float weight) { built.pairs[filled++] = WeightPair{index, weight}; },
        [&](uint32_t j) { built.offsets[size_t(j) + 1] = filled; });
    built.sourceSize = sourceSize;
    built.destSize = destSize;
    *table = std::move(built);
    return S_OK;
}

HRESULT TriangleFilter2D(const Conversion& c) noexcept {
    PixelCodec* src = &c.source;
    PixelCodec* dst = &c.dest;
    if (src->channelKind != CHANNELS_UNSIGNED || dst->channelKind != CHANNELS_UNSIGNED ||
        src->boxDepth != 1 || dst->boxDepth != 1) {
        return E_FAIL;
    }

    TriangleWeights wx, wy;
    if (FAILED(BuildTriangleWeights(src->boxWidth, dst->boxWidth, !c.filter.MirrorU(),
                                    &wx)) ||
        FAILED(BuildTriangleWeights(src->boxHeight, dst->boxHeight,
                                    !c.filter.MirrorV(), &wy))) {
        return E_FAIL;
    }

    AccumulatorPool pool;
    Buffer<FloatColor> row;
    if (!pool.Init(dst->boxHeight, dst->boxWidth) || !row.Allocate(src->boxWidth)) {
        return E_OUTOFMEMORY;
    }

    const uint32_t sourceWidth = src->boxWidth;
    for (uint32_t i = 0; i < src->boxHeight; ++i) {
        const WeightPair* yBegin = wy.Begin(i);
        const WeightPair* yEnd = wy.End(i);
        HRESULT hr = OpenEntry(pool, yBegin, yEnd);
        if (FAILED(hr)) return hr;

        src->UnpackRow(i, 0, row.get());

        for (uint32_t c = 0; c < sourceWidth; ++c) {
            const FloatColor& pixel = row[c];
            const WeightPair* xBegin = wx.Begin(c);
            const WeightPair* xEnd = wx.End(c);
            for (const WeightPair* py = yBegin; py != yEnd; ++py) {
                FilterAccumulator* open = pool.At(py->index);
                if (!open) continue;  // finished before this pair arrived
                FloatColor* acc = open->colors.get();
                const float weightY = py->weight;
                for (const WeightPair* px = xBegin; px != xEnd; ++px) {
                    AddWeighted(acc[px->index], pixel, px->weight * weightY);
                }
            }
        }

        // A repeated index (wrapping with a tiny source) may already have completed its row in
        // this pass, and a late pair may name a row finished earlier; both are skipped.
        for (const WeightPair* py = yBegin; py != yEnd; ++py) {
            FilterAccumulator* acc = pool.At(py->index);
            if (!acc) continue;
            acc->weightSum += py->weight;
            if (acc->weightSum + TRIANGLE_WEIGHT_EPSILON >= 1.0f) {
                dst->PackRow(uint32_t(py->index), 0, acc->colors.get());
                pool.Finish(py->index);
            }
        }
    }

    // Rows whose weights fell short of 1 only by rounding and dropped pairs: packed as they
    // stand, without rescaling.
    for (uint32_t q = 0; q < pool.SlotCount() && pool.OpenCount() > 0; ++q) {
        FilterAccumulator* acc = pool.At(int32_t(q));
        if (!acc) continue;
        dst->PackRow(q, 0, acc->colors.get());
        pool.Finish(int32_t(q));
    }
    return S_OK;
}

HRESULT TriangleFilter3D(const Conversion& c) noexcept {
    PixelCodec* src = &c.source;
    PixelCodec* dst = &c.dest;
    if (src->channelKind != CHANNELS_UNSIGNED || dst->channelKind != CHANNELS_UNSIGNED) {
        return E_FAIL;
    }

    TriangleWeights wx, wy, wz;
    if (FAILED(BuildTriangleWeights(src->boxWidth, dst->boxWidth, !c.filter.MirrorU(),
                                    &wx)) ||
        FAILED(BuildTriangleWeights(src->boxHeight, dst->boxHeight,
                                    !c.filter.MirrorV(), &wy)) ||
        FAILED(BuildTriangleWeights(src->boxDepth, dst->boxDepth, !c.filter.MirrorW(),
                                    &wz))) {
        return E_FAIL;
    }

    const size_t destWidth = dst->boxWidth;
    AccumulatorPool pool;
    Buffer<FloatColor> row;
    if (!pool.Init(dst->boxDepth, destWidth * dst->boxHeight) || !row.Allocate(src->boxWidth)) {
        return E_OUTOFMEMORY;
    }

    const uint32_t sourceWidth = src->boxWidth;
    for (uint32_t s = 0; s < src->boxDepth; ++s) {
        const WeightPair* zBegin = wz.Begin(s);
        const WeightPair* zEnd = wz.End(s);
        HRESULT hr = OpenEntry(pool, zBegin, zEnd);
        if (FAILED(hr)) return hr;

        for (uint32_t r = 0; r < src->boxHeight; ++r) {
            src->UnpackRow(r, s, row.get());
            const WeightPair* yBegin = wy.Begin(r);
            const WeightPair* yEnd = wy.End(r);
            for (uint32_t c = 0; c < sourceWidth; ++c) {
                const FloatColor& pixel = row[c];
                const WeightPair* xBegin = wx.Begin(c);
                const WeightPair* xEnd = wx.End(c);
                for (const WeightPair* pz = zBegin; pz != zEnd; ++pz) {
                    FilterAccumulator* open = pool.At(pz->index);
                    if (!open) continue;  // finished before this pair arrived
                    FloatColor* slice = open->colors.get();
                    const float weightZ = pz->weight;
                    for (const WeightPair* py = yBegin; py != yEnd; ++py) {
                        FloatColor* acc = slice + size_t(py->index) * destWidth;
                        const float weightY = py->weight;
                        for (const WeightPair* px = xBegin; px != xEnd; ++px) {
                            // (wx x wz) x wy, in this order: the product is not associative
                            // in single precision.
                            AddWeighted(acc[px->index], pixel, px->weight * weightZ * weightY);
                        }
                    }
                }
            }
        }

        for (const WeightPair* pz = zBegin; pz != zEnd; ++pz) {
            FilterAccumulator* acc = pool.At(pz->index);
            if (!acc) continue;
            acc->weightSum += pz->weight;
            if (acc->weightSum + TRIANGLE_WEIGHT_EPSILON >= 1.0f) {
                for (uint32_t y = 0; y < dst->boxHeight; ++y) {
                    dst->PackRow(y, uint32_t(pz->index), acc->colors.get() + size_t(y) * destWidth);
                }
                pool.Finish(pz->index);
            }
        }
    }

    for (uint32_t q = 0; q < pool.SlotCount() && pool.OpenCount() > 0; ++q) {
        FilterAccumulator* acc = pool.At(int32_t(q));
        if (!acc) continue;
        for (uint32_t y = 0; y < dst->boxHeight; ++y) {
            dst->PackRow(y, q, acc->colors.get() + size_t(y) * destWidth);
        }
        pool.Finish(int32_t(q));
    }
    return S_OK;
}

}  // namespace texload
