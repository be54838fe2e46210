// Volume textures of the software device: a chain of volumes, each level halving width, height
// and depth down to 1.
#include <new>

#include "soft_objects.h"

namespace softdevice {

// The reference counted here is the creator's; Create gives it back itself if a level fails.
SoftVolumeTexture::SoftVolumeTexture() noexcept : levelCount_(0), levels_{} {
    CountObject(1);
    CountReferences(1);
}

SoftVolumeTexture::~SoftVolumeTexture() {
    // Levels are destroyed whatever their own reference counts say. A held level holds a reference
    // on this texture, so a normal final release finds none still held.
    for (UINT i = 0; i < levelCount_; ++i) levels_[i]->Destroy();
    CountObject(-1);
}

HRESULT SoftVolumeTexture::Create(SoftDevice* device, UINT width, UINT height, UINT depth,
                                  UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  SoftVolumeTexture** out) noexcept {
    // ChainLevels receives levels by address, and the loop below runs to the value it leaves
    // there.
    if (!ChainLevels(width, height, depth, &levels)) return D3DERR_INVALIDCALL;
    SoftVolumeTexture* t = new (std::nothrow) SoftVolumeTexture();
    if (!t) return E_OUTOFMEMORY;
    // Levels in the default pool are created as not lockable.
    const bool lockable = pool != D3DPOOL_DEFAULT;
    for (UINT i = 0; i < levels; ++i) {
        HRESULT hr;
        // Each level keeps the texture as a plain parent pointer without adding a reference, which
        // avoids a cycle. A 16 by 8 by 2 texture has a level 2 of 4 by 2 by 1.
        t->levels_[i] = SoftVolume::Create(device, t, format, LevelExtent(width, i),
                                           LevelExtent(height, i), LevelExtent(depth, i), usage,
                                           pool, lockable, &hr);
        if (!t->levels_[i]) {
            // The destructor frees just the levels counted so far: if level 2 fails, levelCount_
            // is 2 and levels 0 and 1 go.
            CountReferences(-1);
            delete t;
            return hr;
        }
        t->levelCount_ = i + 1;
    }
    t->device_ = device;
    device->HoldInternal();
    *out = t;
    return D3D_OK;
}

HRESULT SoftVolumeTexture::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3DResource8) ||
        IidIs(riid, IID_IDirect3DBaseTexture8) || IidIs(riid, IID_IDirect3DVolumeTexture8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3DVolumeTexture8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

HRESULT SoftVolumeTexture::GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) {
    if (!pDesc || Level >= levelCount_) return D3DERR_INVALIDCALL;
    return levels_[Level]->GetDesc(pDesc);
}

HRESULT SoftVolumeTexture::GetVolumeLevel(UINT Level, IDirect3DVolume8** ppVolumeLevel) {
    if (!ppVolumeLevel || Level >= levelCount_) return D3DERR_INVALIDCALL;
    // The first reference on a level also adds one to this texture, so the returned volume stays
    // valid after the caller releases the texture.
    levels_[Level]->AddRef();
    *ppVolumeLevel = levels_[Level];
    return D3D_OK;
}

HRESULT SoftVolumeTexture::LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume, CONST D3DBOX* pBox,
                                   DWORD Flags) {
    if (Level >= levelCount_) return D3DERR_INVALIDCALL;
    // The level itself checks the output pointer, box and flags, and keeps the lock state.
    return levels_[Level]->LockBox(pLockedVolume, pBox, Flags);
}

HRESULT SoftVolumeTexture::UnlockBox(UINT Level) {
    if (Level >= levelCount_) return D3DERR_INVALIDCALL;
    return levels_[Level]->UnlockBox();
}

// The device keeps no managed copies to bring up to date.
HRESULT SoftVolumeTexture::AddDirtyBox(CONST D3DBOX*) { return D3D_OK; }

}  // namespace softdevice
