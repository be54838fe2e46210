#include "pixel/blitter.h"

#include "d3d8.h"

namespace texload {

HRESULT Blitter::TriangleFilter2D() { return E_FAIL; }

HRESULT Blitter::TriangleFilter3D() { return E_FAIL; }

}  // namespace texload
