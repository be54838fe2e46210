#include "pixel/blitter.h"

#include <iterator>

#include "core/memory.h"
#include <texload/d3d8.h>

namespace texload {

namespace {

// The conversion routines in the order they are offered a conversion: raw copies before
// conversions, the same-size conversion before any filter, the exact two-to-one reductions
// before the general tent filter, which accepts every filter type and comes last.
constexpr HRESULT (Blitter::*const CHAIN[])() = {
    &Blitter::CopySameFormat, &Blitter::ConvertSameSize, &Blitter::ConvertUnfiltered,
    &Blitter::ConvertPoint,   &Blitter::BoxFilter2D,     &Blitter::BoxFilter3D,
    &Blitter::LinearFilter2D, &Blitter::LinearFilter3D,  &Blitter::TriangleFilter2D,
    &Blitter::TriangleFilter3D,
};
static_assert(std::size(CHAIN) == 10, "ten conversion routines");

// Destination first: the YUV and DXT codecs flush pending rows or blocks when destroyed.
void DestroyCodecs(Blitter& b) noexcept {
    Delete(b.destCodec);
    b.destCodec = nullptr;
    Delete(b.sourceCodec);
    b.sourceCodec = nullptr;
}

}  // namespace

Blitter::~Blitter() { DestroyCodecs(*this); }

HRESULT Blitter::Blit(BlitDesc& dest, const BlitDesc& source, uint32_t filterValue) {
    DestroyCodecs(*this);
    filter = filterValue;
    if (!IsValidFilter(filter)) return D3DERR_INVALIDCALL;

    // Only the destination ever packs, so only its descriptor carries the dither choice.
    dest.dither = filter & FILTER_DITHER;

    HRESULT result = E_FAIL;
    destCodec = CreatePixelCodec(dest);
    if (destCodec) sourceCodec = CreatePixelCodec(source);
    // Signed (bump-map) formats convert only among themselves.
    if (destCodec && sourceCodec && destCodec->channelKind == sourceCodec->channelKind) {
        for (HRESULT (Blitter::*routine)() : CHAIN) {
            // A failure of any kind only means that this routine declined.
            if (SUCCEEDED((this->*routine)())) {
                result = S_OK;
                break;
            }
        }
    }
    DestroyCodecs(*this);
    return result;
}

}  // namespace texload
