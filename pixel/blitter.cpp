#include "pixel/blitter.h"

#include "d3d8.h"

namespace texload {

Blitter::~Blitter() = default;

HRESULT Blitter::Blit(BlitDesc&, const BlitDesc&, uint32_t) { return E_FAIL; }

}  // namespace texload
