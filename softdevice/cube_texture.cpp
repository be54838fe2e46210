// Cube textures of the software device: six faces, each a chain of square level surfaces, level
// i being max(1, edge >> i) on a side. Faces lock, count and guard their padding like the
// levels of a plain texture, because they are the same surfaces.
#include <new>

#include "soft_objects.h"

namespace softdevice {

SoftCubeTexture::SoftCubeTexture() noexcept : levelCount_(0), faces_{} {
    CountObject(1);
    CountReferences(1);
}

SoftCubeTexture::~SoftCubeTexture() {
    for (UINT f = 0; f < FACES; ++f)
        for (UINT i = 0; i < levelCount_; ++i)
            if (faces_[f][i]) faces_[f][i]->Destroy();
    CountObject(-1);
}

HRESULT SoftCubeTexture::Create(SoftDevice* device, UINT edge, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, SoftCubeTexture** out) noexcept {
    if (!ChainLevels(edge, edge, 1, &levels)) return D3DERR_INVALIDCALL;
    SoftCubeTexture* t = new (std::nothrow) SoftCubeTexture();
    if (!t) return E_OUTOFMEMORY;
    const bool lockable = pool != D3DPOOL_DEFAULT;
    // levelCount_ covers every level slot that may hold a surface, so that the destructor
    // frees a partly built cube; the slots not reached yet are null.
    t->levelCount_ = levels;
    for (UINT f = 0; f < FACES; ++f) {
        for (UINT i = 0; i < levels; ++i) {
            HRESULT hr;
            const UINT e = LevelExtent(edge, i);
            t->faces_[f][i] = SoftSurface::Create(device, t, format, e, e, usage, pool, lockable, &hr);
            if (!t->faces_[f][i]) {
                CountReferences(-1);
                delete t;
                return hr;
            }
        }
    }
    t->device_ = device;
    device->HoldInternal();
    *out = t;
    return D3D_OK;
}

SoftSurface* SoftCubeTexture::Face(D3DCUBEMAP_FACES face, UINT level) const noexcept {
    if (UINT(face) >= FACES || level >= levelCount_) return nullptr;
    return faces_[face][level];
}

HRESULT SoftCubeTexture::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3DResource8) ||
        IidIs(riid, IID_IDirect3DBaseTexture8) || IidIs(riid, IID_IDirect3DCubeTexture8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3DCubeTexture8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

HRESULT SoftCubeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (!pDesc || Level >= levelCount_) return D3DERR_INVALIDCALL;
    return faces_[0][Level]->GetDesc(pDesc);
}

HRESULT SoftCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                           IDirect3DSurface8** ppCubeMapSurface) {
    SoftSurface* s = Face(FaceType, Level);
    if (!ppCubeMapSurface || !s) return D3DERR_INVALIDCALL;
    s->AddRef();
    *ppCubeMapSurface = s;
    return D3D_OK;
}

HRESULT SoftCubeTexture::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level,
                                  D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect, DWORD Flags) {
    SoftSurface* s = Face(FaceType, Level);
    return s ? s->LockRect(pLockedRect, pRect, Flags) : D3DERR_INVALIDCALL;
}

HRESULT SoftCubeTexture::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) {
    SoftSurface* s = Face(FaceType, Level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// The device keeps no managed copies to bring up to date.
HRESULT SoftCubeTexture::AddDirtyRect(D3DCUBEMAP_FACES FaceType, CONST RECT*) {
    return UINT(FaceType) < FACES ? D3D_OK : D3DERR_INVALIDCALL;
}

}  // namespace softdevice
