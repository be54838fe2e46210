// Surface loading: the single door from the front end into the conversion engine, from caller
// memory or from another surface.
#include <texload/types.h>
#include <texload/d3d8.h>
#include "dxt/dxt_codec.h"
#include "pixel/blitter.h"
#include "texload/front_end.h"
#include <texload/texload.h>

namespace texload {
namespace {

BlitBox SurfaceBox(const RECT& r) noexcept { return BlitBox{r.left, r.top, r.right, r.bottom, 0, 1}; }

// Locks rect of surface with flags: the whole surface for block and pair formats (the
// rectangle keeps its coordinates), else the rectangle alone, which is then rebased to 0, 0 so
// that it counts from the locked address.
HRESULT LockForConversion(IDirect3DSurface8* surface, uint32_t format, RECT* rect, DWORD flags,
                          D3DLOCKED_RECT* locked) noexcept {
    if (LocksWholeSurface(format)) return surface->LockRect(locked, nullptr, flags);
    HRESULT hr = surface->LockRect(locked, rect, flags);
    if (FAILED(hr)) return hr;
    *rect = RECT{0, 0, rect->right - rect->left, rect->bottom - rect->top};
    return S_OK;
}

}  // namespace

HRESULT LoadSurfaceFromMemory(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                              const void* sourceMemory, D3DFORMAT sourceFormat, UINT sourcePitch,
                              const PALETTEENTRY* sourcePalette, const RECT* sourceRect, DWORD filter,
                              D3DCOLOR colorKey) noexcept {
    const uint32_t sourceCode = FormatCode(sourceFormat);
    return LoadSurfaceWithFilter(destSurface, destPalette, destRect, sourceMemory, sourceCode, sourcePitch,
                                 sourcePalette, sourceRect,
                                 ParseFilter(filter == DEFAULT_VALUE ? DefaultLoadFilter(sourceCode) : filter), colorKey);
}

HRESULT LoadSurfaceWithFilter(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                              const void* sourceMemory, uint32_t sourceCode, UINT sourcePitch,
                              const PALETTEENTRY* sourcePalette, const RECT* sourceRect, ConversionFilter filter,
                              D3DCOLOR colorKey) noexcept {
    if (!destSurface || !sourceMemory || !sourceRect) return D3DERR_INVALIDCALL;
    // Caller memory comes without a size, so the source rectangle can only be checked for
    // sense: an inverted one or one before the memory's start would make the converters
    // compute a wrapped width or an address before the memory.
    if (sourceRect->left < 0 || sourceRect->top < 0 || sourceRect->right < sourceRect->left ||
        sourceRect->bottom < sourceRect->top)
        return D3DERR_INVALIDCALL;

    D3DSURFACE_DESC desc{};
    HRESULT hr = destSurface->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    const uint32_t destCode = FormatCode(desc.Format);

    RECT rect{0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (destRect) {
        if (!RectInsideSurface(*destRect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
        rect = *destRect;
    }

    D3DLOCKED_RECT locked{};
    hr = LockForConversion(destSurface, destCode, &rect, 0, &locked);
    if (FAILED(hr)) return hr;

    ConversionJob job{};
    BlitDesc& dest = job.dest;
    dest.bits = static_cast<uint8_t*>(locked.pBits);
    dest.format = destCode;
    dest.rowPitch = uint32_t(locked.Pitch);
    dest.slicePitch = 0;
    dest.width = desc.Width;
    dest.height = desc.Height;
    dest.depth = 1;
    dest.box = SurfaceBox(rect);
    dest.colorKey = 0;
    dest.palette = destPalette;

    // Caller memory has no known full size; the codecs consult width and height only when
    // packing, which never happens on the source side.
    BlitDesc& source = job.source;
    source.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(sourceMemory));  // only read
    source.format = sourceCode;
    source.rowPitch = sourcePitch;
    source.slicePitch = 0;
    source.box = SurfaceBox(*sourceRect);
    source.colorKey = colorKey;
    source.palette = sourcePalette;

    job.filter = filter;
    job.codecs = DxtCodecs(filter.highQualityBlocks ? DXT_QUALITY_HIGH : DXT_QUALITY_DEFAULT);
    hr = Blit(job);
    destSurface->UnlockRect();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT LoadSurfaceFromSurface(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                               IDirect3DSurface8* sourceSurface, const PALETTEENTRY* sourcePalette,
                               const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey) noexcept {
    if (!destSurface || !sourceSurface) return D3DERR_INVALIDCALL;
    if (filter == DEFAULT_VALUE) {
        // The default follows the source surface's format, as for memory of that format.
        D3DSURFACE_DESC desc{};
        HRESULT hr = sourceSurface->GetDesc(&desc);
        if (FAILED(hr)) return hr;
        filter = DefaultLoadFilter(FormatCode(desc.Format));
    }
    return LoadSurfaceFromSurfaceWithFilter(destSurface, destPalette, destRect, sourceSurface, sourcePalette,
                                            sourceRect, ParseFilter(filter), colorKey);
}

HRESULT LoadSurfaceFromSurfaceWithFilter(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette,
                                         const RECT* destRect, IDirect3DSurface8* sourceSurface,
                                         const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                                         ConversionFilter filter, D3DCOLOR colorKey) noexcept {
    if (!destSurface || !sourceSurface) return D3DERR_INVALIDCALL;

    D3DSURFACE_DESC desc{};
    HRESULT hr = sourceSurface->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    const uint32_t sourceCode = FormatCode(desc.Format);

    RECT rect{0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (sourceRect) {
        if (!RectInsideSurface(*sourceRect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
        rect = *sourceRect;
    }

    D3DLOCKED_RECT locked{};
    hr = LockForConversion(sourceSurface, sourceCode, &rect, D3DLOCK_READONLY, &locked);
    if (FAILED(hr)) return hr;
    hr = LoadSurfaceWithFilter(destSurface, destPalette, destRect, locked.pBits, sourceCode, UINT(locked.Pitch),
                               sourcePalette, &rect, filter, colorKey);
    sourceSurface->UnlockRect();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace texload
