// The rasteriser as the device calls it: one draw's state and the vertex queries.
#pragma once

#include "raster_workers.h"
#include "soft_objects.h"

namespace softdevice {

// One draw's view of the device state, given to the rasteriser.
struct DrawState {
    SoftSurface* target;
    RECT clip;  // viewport within the target
    DWORD fvf;
    const DWORD* renderStates;
    const DWORD (*stageStates)[MAX_STAGE_STATE];
    SoftTexture* const* textures;
    RasterWorkers* workers;  // null: every row on the caller's thread
};

// Rasterises primitiveCount primitives of type from vertices (stride bytes apart). The caller
// has checked that every vertex read lies inside the buffer.
HRESULT DrawVertices(const DrawState& state, D3DPRIMITIVETYPE type, const uint8_t* vertices,
                     UINT stride, UINT primitiveCount) noexcept;
// Bytes of one vertex of fvf, or 0 when the rasteriser cannot draw it.
UINT VertexSizeOfFvf(DWORD fvf) noexcept;
// The number of vertices primitiveCount primitives of type use; 0 for unknown types.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount) noexcept;

}  // namespace softdevice
