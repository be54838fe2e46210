#include "pixel/blitter.h"

#include "d3d8.h"

namespace texload {

HRESULT Blitter::CopySameFormat() { return E_FAIL; }

HRESULT Blitter::CopyBlocks() { return E_FAIL; }

HRESULT Blitter::ConvertSameSize() { return E_FAIL; }

HRESULT Blitter::ConvertUnfiltered() { return E_FAIL; }

HRESULT Blitter::ConvertPoint() { return E_FAIL; }

}  // namespace texload
