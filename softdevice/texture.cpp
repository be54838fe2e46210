// Textures of the software device: a chain of level surfaces, level i being
// max(1, width >> i) by max(1, height >> i), and the decoded copies the sampler reads.
#include <cstring>
#include <new>

#include "soft_objects.h"

namespace softdevice {

// Builds a texture as a chain of level surfaces and caches up to three converted copies of each
// level. Create settles the level count, makes the surfaces with the texture as their parent, and
// holds the device once they all exist. Locks and descriptions pass to the surface of the level,
// which owns the pixels. SampledLevel, WrappedLevel and FloatLevel each build on the one before
// and refill their buffer when the version number beneath has moved on. Rasterizer::Prepare calls
// them before a draw is shared among workers.
UINT FullChainLength(UINT width, UINT height, UINT depth) noexcept {
    UINT full = 1;
    for (; width > 1 || height > 1 || depth > 1; width >>= 1, height >>= 1, depth >>= 1) ++full;
    return full;
}

// A count of 0 asks for the full chain and is replaced by its length: 256 x 64 gives 9 levels, 256
// down to 1. A longer chain than that is refused, not shortened.
bool ChainLevels(UINT width, UINT height, UINT depth, UINT* levels) noexcept {
    if (width == 0 || height == 0 || depth == 0) return false;
    const UINT full = FullChainLength(width, height, depth);
    if (*levels > full) return false;
    if (*levels == 0) *levels = full;
    return true;
}

SoftTexture::SoftTexture() noexcept
    : levelCount_(0), levels_{}, sampled_{}, sampledVersion_{},
      wrapped_{}, wrappedVersion_{}, floats_{}, floatsVersion_{} {
    CountObject(1);
    CountReferences(1);
}

SoftTexture::~SoftTexture() {
    for (UINT i = 0; i < levelCount_; ++i) {
        levels_[i]->Destroy();
        delete[] sampled_[i];
        delete[] wrapped_[i];
        delete[] floats_[i];
    }
    CountObject(-1);
}

HRESULT SoftTexture::Create(SoftDevice* device, UINT width, UINT height, UINT levels,
                            DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            SoftTexture** out) noexcept {
    if (!ChainLevels(width, height, 1, &levels)) return D3DERR_INVALIDCALL;
    SoftTexture* t = new (std::nothrow) SoftTexture();
    if (!t) return E_OUTOFMEMORY;
    // The default pool lives where only the device reaches it: no locks there.
    const bool lockable = pool != D3DPOOL_DEFAULT;
    for (UINT i = 0; i < levels; ++i) {
        HRESULT hr;
        t->levels_[i] = SoftSurface::Create(device, t, format, LevelExtent(width, i),
                                            LevelExtent(height, i), usage, pool, lockable, &hr);
        if (!t->levels_[i]) {
            // The destructor walks levelCount_ entries, so it must cover just the levels already
            // made. The constructor's reference is uncounted by hand because this path bypasses
            // Release, and the device is not yet held.
            t->levelCount_ = i;
            CountReferences(-1);
            delete t;
            return hr;
        }
        t->sampledVersion_[i] = ~uint32_t(0);
        t->levelCount_ = i + 1;
    }
    t->device_ = device;
    device->HoldInternal();
    *out = t;
    return D3D_OK;
}

HRESULT SoftTexture::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3DResource8) ||
        IidIs(riid, IID_IDirect3DBaseTexture8) || IidIs(riid, IID_IDirect3DTexture8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3DTexture8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

HRESULT SoftTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (!pDesc || Level >= levelCount_) return D3DERR_INVALIDCALL;
    return levels_[Level]->GetDesc(pDesc);
}

HRESULT SoftTexture::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) {
    if (!ppSurfaceLevel || Level >= levelCount_) return D3DERR_INVALIDCALL;
    // The first reference on a level also takes one on this texture, its parent, so the texture
    // outlives the caller's surface pointer.
    levels_[Level]->AddRef();
    *ppSurfaceLevel = levels_[Level];
    return D3D_OK;
}

HRESULT SoftTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                              DWORD Flags) {
    if (Level >= levelCount_) return D3DERR_INVALIDCALL;
    return levels_[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT SoftTexture::UnlockRect(UINT Level) {
    if (Level >= levelCount_) return D3DERR_INVALIDCALL;
    return levels_[Level]->UnlockRect();
}

HRESULT SoftTexture::AddDirtyRect(CONST RECT*) { return D3D_OK; }

// The buffer is allocated once and refilled in place. The version is recorded only after every row
// has decoded, so a failed decode is not taken for a current copy.
const uint32_t* SoftTexture::SampledLevel(UINT i) noexcept {
    SoftSurface* level = levels_[i];
    if (sampled_[i] && sampledVersion_[i] == level->version) return sampled_[i];
    if (!sampled_[i]) {
        sampled_[i] = new (std::nothrow) uint32_t[size_t(level->width) * level->height];
        if (!sampled_[i]) return nullptr;
    }
    for (UINT y = 0; y < level->height; ++y) {
        if (!DecodeRowToArgb(level->format, level->memory, level->pitch, level->width, y,
                             sampled_[i] + size_t(y) * level->width))
            return nullptr;
    }
    sampledVersion_[i] = level->version;
    return sampled_[i];
}

const uint32_t* SoftTexture::WrappedLevel(UINT i) noexcept {
    const uint32_t* src = SampledLevel(i);
    if (!src) return nullptr;
    if (wrapped_[i] && wrappedVersion_[i] == sampledVersion_[i]) return wrapped_[i];
    const size_t w = levels_[i]->width, h = levels_[i]->height;
    if (!wrapped_[i]) {
        wrapped_[i] = new (std::nothrow) uint32_t[(w + 1) * (h + 1)];
        if (!wrapped_[i]) return nullptr;
    }
    // One extra column and row repeat the first ones, so the texel after an edge lies next in
    // memory: a 4 x 4 level becomes 5 x 5. Row h copies row 0, which makes the far corner texel
    // (0, 0).
    for (size_t y = 0; y <= h; ++y) {
        const uint32_t* row = src + (y < h ? y : 0) * w;
        uint32_t* out = wrapped_[i] + y * (w + 1);
        std::memcpy(out, row, w * sizeof(uint32_t));
        out[w] = row[0];
    }
    wrappedVersion_[i] = sampledVersion_[i];
    return wrapped_[i];
}

// Null can also mean the level exceeds FLOAT_LEVEL_TEXELS, so callers must treat this copy as
// optional, as Prepare does.
const float* SoftTexture::FloatLevel(UINT i) noexcept {
    const size_t w = levels_[i]->width, h = levels_[i]->height;
    if (w * h > FLOAT_LEVEL_TEXELS) return nullptr;
    const uint32_t* src = WrappedLevel(i);
    if (!src) return nullptr;
    if (floats_[i] && floatsVersion_[i] == wrappedVersion_[i]) return floats_[i];
    const size_t count = (w + 1) * (h + 1);
    if (!floats_[i]) {
        floats_[i] = new (std::nothrow) float[4 * count];
        if (!floats_[i]) return nullptr;
    }
    for (size_t k = 0; k < count; ++k) {
        // Channels go lowest byte first, unscaled: 0xFF804020 becomes 32, 64, 128, 255.
        for (int c = 0; c < 4; ++c) floats_[i][4 * k + c] = float((src[k] >> (8 * c)) & 255);
    }
    floatsVersion_[i] = wrappedVersion_[i];
    return floats_[i];
}

}  // namespace softdevice
