#include "pixel/blitter.h"

#include "d3d8.h"

namespace texload {

HRESULT Blitter::BoxFilter2D() { return E_FAIL; }

HRESULT Blitter::BoxFilter3D() { return E_FAIL; }

}  // namespace texload
