#include "pixel/blitter.h"

#include "d3d8.h"

namespace texload {

HRESULT Blitter::LinearFilter2D() { return E_FAIL; }

HRESULT Blitter::LinearFilter3D() { return E_FAIL; }

}  // namespace texload
