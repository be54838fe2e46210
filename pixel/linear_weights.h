// Tap tables of the linear filter: for each destination index of one axis, the two source
// indices it interpolates between and their weights.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include <texload/windows.h>

namespace texload {

struct LinearTap {
    int32_t index0;  // the lower source index
    float weight0;
    int32_t index1;  // the upper source index (wrapped or clamped at the edge)
    float weight1;   // 1 - weight0
};

// destSize taps over a source axis of sourceSize pixels. Destination index i samples source
// position i x (sourceSize / destSize) - 0.5: the left edge of its footprint, not its centre.
// With wrap, indices beyond an edge come from the other end; without, they clamp to the edge.
// A destSize of 0 gives an empty table. E_FAIL when sourceSize is 0 (there is no pixel to
// interpolate) or either size exceeds INT32_MAX; E_OUTOFMEMORY when the table cannot be
// allocated. The table is untouched on failure.
HRESULT BuildLinearWeights(uint32_t destSize, uint32_t sourceSize, bool wrap,
                           Buffer<LinearTap>* taps) noexcept;

}  // namespace texload
