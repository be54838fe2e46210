// Volumes, the levels of volume textures: slices of padded rows in ordinary memory, each slice
// followed by a guard row, locked by box with misuse reported rather than acted on, and the
// canary in every gap checked at unlock.
#include <cstdint>
#include <new>

#include "soft_objects.h"

namespace softdevice {

SoftVolume::SoftVolume() noexcept { CountObject(1); }

SoftVolume::~SoftVolume() { CountObject(-1); }

SoftVolume* SoftVolume::Create(SoftDevice* device, IUnknown* parent, D3DFORMAT format, UINT width,
                               UINT height, UINT depth, DWORD usage, D3DPOOL pool, bool lockable,
                               HRESULT* result) noexcept {
    RowPlan plan;
    if (depth == 0 || !PlanRows(format, width, height, &plan)) {
        *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    if (!Fits(plan, depth)) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    SoftVolume* v = new (std::nothrow) SoftVolume();
    if (!v) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (!v->Allocate(plan, depth)) {
        delete v;
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    v->format = format;
    v->width = width;
    v->height = height;
    v->depth = depth;
    v->usage = usage;
    v->pool = pool;
    v->lockable = lockable;
    v->device_ = device;
    v->parent_ = parent;
    *result = D3D_OK;
    return v;
}

void SoftVolume::Destroy() noexcept { delete this; }

HRESULT SoftVolume::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3DVolume8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3DVolume8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

ULONG SoftVolume::AddRef() {
    CountReferences(1);
    // A level keeps its texture alive while anyone holds it.
    if (refs_++ == 0) parent_->AddRef();
    return refs_;
}

ULONG SoftVolume::Release() {
    if (refs_ == 0) return 0;  // an extra Release is a caller bug; never free twice
    CountReferences(-1);
    const ULONG left = --refs_;
    if (left == 0) parent_->Release();  // may destroy this volume with its texture
    return left;
}

HRESULT SoftVolume::GetContainer(REFIID riid, void** ppContainer) {
    if (!ppContainer) return D3DERR_INVALIDCALL;
    return parent_->QueryInterface(riid, ppContainer);
}

HRESULT SoftVolume::GetDesc(D3DVOLUME_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    pDesc->Format = format;
    pDesc->Type = D3DRTYPE_VOLUME;
    pDesc->Usage = usage;
    pDesc->Pool = pool;
    pDesc->Size = UINT(DataSize());
    pDesc->Width = width;
    pDesc->Height = height;
    pDesc->Depth = depth;
    return D3D_OK;
}

HRESULT SoftVolume::LockBox(D3DLOCKED_BOX* pLockedVolume, CONST D3DBOX* pBox, DWORD Flags) {
    if (!pLockedVolume || !CanLock(Flags)) return D3DERR_INVALIDCALL;
    const D3DBOX box = pBox ? *pBox : D3DBOX{0, 0, width, height, 0, depth};
    if (box.Front > box.Back || box.Back > depth) return D3DERR_INVALIDCALL;
    // The rectangle's sides are checked as signed values: a UINT beyond INT_MAX turns negative
    // and fails there.
    const RECT r = {LONG(box.Left), LONG(box.Top), LONG(box.Right), LONG(box.Bottom)};
    if (box.Left > UINT(INT32_MAX) || box.Top > UINT(INT32_MAX) || box.Right > UINT(INT32_MAX) ||
        box.Bottom > UINT(INT32_MAX))
        return D3DERR_INVALIDCALL;
    size_t offset;
    if (!RectOffset(r, &offset)) return D3DERR_INVALIDCALL;
    pLockedVolume->pBits = memory + size_t(box.Front) * slicePitch + offset;
    pLockedVolume->RowPitch = INT(pitch);
    pLockedVolume->SlicePitch = INT(slicePitch);
    BeginLock(Flags);
    return D3D_OK;
}

HRESULT SoftVolume::UnlockBox() { return EndLock() ? D3D_OK : D3DERR_INVALIDCALL; }

}  // namespace softdevice
