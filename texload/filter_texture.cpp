// Mip chain regeneration: every level below a source level, made either as a chain (each
// level from the one just made) or each directly from the source level.
#include <texload/types.h>
#include <texload/d3d8.h>
#include "texload/front_end.h"
#include <texload/texload.h>

namespace texload {

HRESULT FilterTexture(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel,
                      DWORD filter) noexcept {
    return FilterTextureEx(texture, palette, sourceLevel, filter, FilterOptions());
}

HRESULT FilterTextureEx(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel, DWORD filter,
                        const FilterOptions& options) noexcept {
    if (!texture) return D3DERR_INVALIDCALL;

    if (filter == DEFAULT_VALUE) {
        D3DSURFACE_DESC desc{};
        HRESULT hr = texture->GetLevelDesc(0, &desc);
        if (FAILED(hr)) return hr;
        filter = DefaultMipFilter(FormatCode(desc.Format));
    }
    if (sourceLevel == DEFAULT_VALUE) sourceLevel = 0;
    ConversionFilter parsed = ParseFilter(filter);
    parsed.linearLight = options.gammaCorrect;
    return FilterTextureWithFilter(texture, palette, sourceLevel, parsed);
}

HRESULT FilterTextureWithFilter(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel,
                                ConversionFilter filter) noexcept {
    if (!texture) return D3DERR_INVALIDCALL;

    const uint32_t levelCount = texture->GetLevelCount();
    if (sourceLevel >= levelCount) return D3DERR_INVALIDCALL;

    // Point and box halve exactly, so each level from its predecessor loses nothing and reads
    // a quarter as much; the other filters resample from the source level every time.
    const bool chained = FiltersChained(filter);

    ComRef<IDirect3DSurface8> current;
    HRESULT hr = texture->GetSurfaceLevel(sourceLevel, current.Out());
    if (FAILED(hr)) return hr;

    for (uint32_t level = sourceLevel + 1; level < levelCount; ++level) {
        ComRef<IDirect3DSurface8> target;
        hr = texture->GetSurfaceLevel(level, target.Out());
        if (FAILED(hr)) return hr;
        hr = LoadSurfaceFromSurfaceWithFilter(target.get(), palette, nullptr, current.get(), palette, nullptr, filter,
                                              0);
        if (FAILED(hr)) return hr;
        if (chained) {
            *current.Out() = target.Detach();
        }
    }
    return S_OK;
}

}  // namespace texload
