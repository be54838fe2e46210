// Weight tables of the tent filter: for each source index of one axis, the destination indices
// its tent covers and the share it gives each of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include <texload/windows.h>

namespace texload {

// Pairs whose weight is at or below this are dropped from the tables, and a destination row
// whose weight sum comes within it of 1 counts as complete. Bits 0x3727C5AC.
constexpr float TRIANGLE_WEIGHT_EPSILON = 0.00001f;

struct WeightPair {
    int32_t index;  // destination index, 0 <= index < destination size
    float weight;
};

// One axis. Built once and read for every row, so all pairs sit in one array, entry after
// entry, and entry j is pairs[offsets[j]] to pairs[offsets[j + 1] - 1].
struct TriangleWeights {
    uint32_t sourceSize = 0;
    uint32_t destSize = 0;
    Buffer<WeightPair> pairs;
    Buffer<size_t> offsets;  // sourceSize + 1 entries

    const WeightPair* Begin(uint32_t j) const noexcept { return pairs.get() + offsets[j]; }
    const WeightPair* End(uint32_t j) const noexcept { return pairs.get() + offsets[j + 1]; }
    size_t Count(uint32_t j) const noexcept { return offsets[j + 1] - offsets[j]; }
};

// Builds the table of an axis of sourceSize pixels resampled to destSize pixels. With wrap,
// the parts of a tent beyond either end land at the other end; without it the edge pixels'
// outer halves are held flat and cut off, which equals reflecting the image at its edge.
// E_FAIL when either size is 0 (or above INT32_MAX, which the indices cannot name),
// E_OUTOFMEMORY when the table cannot be allocated. The table is untouched on failure.
HRESULT BuildTriangleWeights(uint32_t sourceSize, uint32_t destSize, bool wrap,
                             TriangleWeights* table) noexcept;

}  // namespace texload
