// Mip chain regeneration: every level below a source level, made either as a chain (each
// level from the one just made) or each directly from the source level.
#include <texload/types.h>
#include <texload/d3d8.h>
#include "pixel/box_reducers.h"
#include "texload/front_end.h"
#include <texload/texload.h>

namespace texload {
namespace {

// Levels of a texture held locked for the integer box chain. Every level of a chain of 2 x 2
// and more fits: a level's extents halve each time, so no texture has more than 32 such.
constexpr size_t MAX_CHAIN_LEVELS = 33;

class LockedChain {
public:
    LockedChain() = default;
    LockedChain(const LockedChain&) = delete;
    LockedChain& operator=(const LockedChain&) = delete;
    // Unlocks every level, the last locked first, then releases them.
    ~LockedChain() {
        for (size_t i = count_; i-- > 0;) surfaces_[i]->UnlockRect();
    }

    size_t Count() const noexcept { return count_; }
    const BoxChainLevel* Levels() const noexcept { return levels_; }
    const BoxChainLevel& Last() const noexcept { return levels_[count_ - 1]; }
    IDirect3DSurface8* LastSurface() const noexcept { return surfaces_[count_ - 1].get(); }

    // Locks the whole of surface (taking over the reference) as the next level; false, with
    // the reference released and nothing locked, when the chain is full or the lock fails.
    bool Add(IDirect3DSurface8* surface, const D3DSURFACE_DESC& desc, DWORD flags) noexcept {
        ComRef<IDirect3DSurface8> held(surface);
        if (count_ == MAX_CHAIN_LEVELS) return false;
        D3DLOCKED_RECT locked{};
        if (FAILED(held->LockRect(&locked, nullptr, flags))) return false;
        levels_[count_] = BoxChainLevel{static_cast<uint8_t*>(locked.pBits), uint32_t(locked.Pitch), desc.Width,
                                        desc.Height};
        *surfaces_[count_].Out() = held.Detach();
        ++count_;
        return true;
    }

private:
    // Released after the destructor's unlocks, as members outlive the destructor's body.
    ComRef<IDirect3DSurface8> surfaces_[MAX_CHAIN_LEVELS];
    BoxChainLevel levels_[MAX_CHAIN_LEVELS]{};
    size_t count_ = 0;
};

// True when every level of a chain from a level of format would be made by the integer box
// reducer: the box filter without dither and in stored values, and a format with a reducer
// (a palette then plays no part, and the chain never keys colour).
bool ChainsByIntegerReducer(const ConversionFilter& filter, uint32_t format) noexcept {
    return filter.valid && filter.type == FILTER_BOX && !filter.dither && !filter.linearLight &&
           FindBoxReducer(format) != nullptr;
}

// Makes the levels after sourceLevel that the integer box reducer makes, all in one pass with
// every one of them locked at once, so that each level is made from rows of the one above
// while those are still in cache: the levels down to the first whose predecessor is 1 pixel
// wide or high (those the float path makes), and only as far as every level can be taken,
// described and locked. On return *lastMade is the last level made (sourceLevel when none)
// and *lastSurface holds its surface. Nothing here fails: where a level cannot be taken or
// locked the pass stops before it, and the per-level loop that follows meets the same
// failure and returns it, with the levels before it made as they would have been.
void MakeIntegerBoxLevels(IDirect3DTexture8* texture, uint32_t levelCount, uint32_t sourceLevel,
                          const ConversionFilter& filter, ComRef<IDirect3DSurface8>* lastSurface,
                          uint32_t* lastMade) noexcept {
    *lastMade = sourceLevel;
    D3DSURFACE_DESC desc{};
    if (FAILED((*lastSurface)->GetDesc(&desc))) return;
    const uint32_t format = FormatCode(desc.Format);
    if (!ChainsByIntegerReducer(filter, format) || sourceLevel + 1 >= levelCount) return;

    LockedChain chain;
    (*lastSurface)->AddRef();
    if (!chain.Add(lastSurface->get(), desc, D3DLOCK_READONLY)) return;
    for (uint32_t level = sourceLevel + 1; level < levelCount; ++level) {
        const BoxChainLevel& above = chain.Last();
        if (above.width < 2 || above.height < 2) break;
        ComRef<IDirect3DSurface8> surface;
        if (FAILED(texture->GetSurfaceLevel(level, surface.Out()))) break;
        D3DSURFACE_DESC levelDesc{};
        if (FAILED(surface->GetDesc(&levelDesc))) break;
        if (FormatCode(levelDesc.Format) != format || levelDesc.Width != above.width / 2 ||
            levelDesc.Height != above.height / 2)
            break;
        if (!chain.Add(surface.Detach(), levelDesc, 0)) break;
    }
    if (chain.Count() < 2 || FAILED(BoxReduceChain(format, chain.Levels(), chain.Count()))) return;
    *lastMade = sourceLevel + uint32_t(chain.Count() - 1);
    IDirect3DSurface8* last = chain.LastSurface();
    last->AddRef();
    *lastSurface->Out() = last;
}

}  // namespace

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

    // The levels that the integer box reducer makes are made together; the per-level loop
    // makes the rest (and meets again whatever stopped the pass early).
    uint32_t made = sourceLevel;
    if (chained) MakeIntegerBoxLevels(texture, levelCount, sourceLevel, filter, &current, &made);

    for (uint32_t level = made + 1; level < levelCount; ++level) {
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
