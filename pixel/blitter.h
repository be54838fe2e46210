// The conversion dispatcher: validates the filter, makes a codec for each side and offers the
// conversion to a fixed chain of routines, the first to succeed doing the whole work.
#pragma once

#include <cstdint>

#include <texload/types.h>
#include "pixel/blit_desc.h"
#include "pixel/pixel_codec.h"

namespace texload {

class Blitter {
public:
    Blitter() = default;
    ~Blitter();
    Blitter(const Blitter&) = delete;
    Blitter& operator=(const Blitter&) = delete;

    // S_OK, E_FAIL or D3DERR_INVALIDCALL. Sets dest.dither from FILTER_DITHER.
    HRESULT Blit(BlitDesc& dest, const BlitDesc& source, uint32_t filter);

    // The chain, in order. Each declines with E_FAIL without touching the destination when its
    // acceptance test fails; they may also fail for want of memory.
    HRESULT CopySameFormat();
    HRESULT ConvertSameSize();
    HRESULT ConvertUnfiltered();
    HRESULT ConvertPoint();
    HRESULT BoxFilter2D();
    HRESULT BoxFilter3D();
    HRESULT LinearFilter2D();
    HRESULT LinearFilter3D();
    HRESULT TriangleFilter2D();
    HRESULT TriangleFilter3D();

    // Block copy for DXT, reached only through CopySameFormat.
    HRESULT CopyBlocks();

    // Owning; destroyed destination first, then source.
    PixelCodec* sourceCodec = nullptr;
    PixelCodec* destCodec = nullptr;
    uint32_t filter = 0;
};

// The low 16 bits of a filter word.
inline uint32_t FilterType(uint32_t filter) noexcept { return filter & 0xFFFF; }
// Type 1 to 5 and bits 20 to 31 clear.
inline bool IsValidFilter(uint32_t filter) noexcept {
    uint32_t type = FilterType(filter);
    return type >= FILTER_NONE && type <= FILTER_BOX && (filter & 0xFFF00000u) == 0;
}

}  // namespace texload
