// Volumes, the levels of volume textures: slices of padded rows in ordinary memory, each slice
// followed by a guard row, locked by box with misuse reported rather than acted on, and the
// canary in every gap checked at unlock.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "soft_objects.h"

namespace softdevice {

SoftVolume::SoftVolume() noexcept
    : format(D3DFMT_UNKNOWN), width(0), height(0), depth(0), usage(0), pool(D3DPOOL_DEFAULT),
      layout{0, 0, 0}, rowBytes(0), pitch(0), rows(0), slicePitch(0), memory(nullptr),
      lockable(false), locked(false), lockReadOnly(false), paddingFilled(false), parent_(nullptr),
      refs_(0) {
    CountObject(1);
}

SoftVolume::~SoftVolume() {
    if (locked) CountLock(-1);
    std::free(memory);
    CountObject(-1);
}

SoftVolume* SoftVolume::Create(SoftDevice* device, IUnknown* parent, D3DFORMAT format, UINT width,
                               UINT height, UINT depth, DWORD usage, D3DPOOL pool, bool lockable,
                               HRESULT* result) noexcept {
    RowPlan plan;
    if (depth == 0 || !PlanRows(format, width, height, &plan)) {
        *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    // Both pitches are reported as INTs and the size as a UINT: refuse what they cannot hold.
    const size_t limit = std::numeric_limits<int32_t>::max();
    if (plan.pitch > limit || plan.rows + 1 > limit / plan.pitch ||
        depth > limit / ((plan.rows + 1) * plan.pitch)) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    SoftVolume* v = new (std::nothrow) SoftVolume();
    if (!v) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    v->slicePitch = (plan.rows + 1) * plan.pitch;
    v->memory = AllocateZeroed(size_t(depth) * v->slicePitch);
    if (!v->memory) {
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
    v->layout = plan.layout;
    v->rowBytes = plan.rowBytes;
    v->pitch = plan.pitch;
    v->rows = plan.rows;
    v->lockable = lockable;
    v->device_ = device;
    v->parent_ = parent;
    *result = D3D_OK;
    return v;
}

void SoftVolume::Destroy() noexcept { delete this; }

void SoftVolume::FillPadding() noexcept {
    for (UINT z = 0; z < depth; ++z) {
        uint8_t* slice = memory + size_t(z) * slicePitch;
        for (size_t r = 0; r < rows; ++r)
            std::memset(slice + r * pitch + rowBytes, CANARY, pitch - rowBytes);
        std::memset(slice + rows * pitch, CANARY, pitch);
    }
}

bool SoftVolume::CheckPadding() noexcept {
    bool clean = true;
    for (UINT z = 0; z < depth && clean; ++z) {
        const uint8_t* slice = memory + size_t(z) * slicePitch;
        for (size_t r = 0; r <= rows && clean; ++r) {
            const size_t start = r < rows ? rowBytes : 0;
            clean = HoldsCanary(slice + r * pitch + start, pitch - start);
        }
    }
    if (!clean) FillPadding();
    return clean;
}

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
    if (!pLockedVolume || locked || !lockable) return D3DERR_INVALIDCALL;
    if (Flags & ~DWORD(D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE))
        return D3DERR_INVALIDCALL;
    const D3DBOX box = pBox ? *pBox : D3DBOX{0, 0, width, height, 0, depth};
    if (box.Front > box.Back || box.Back > depth) return D3DERR_INVALIDCALL;
    // The rectangle's sides are checked as signed values: a UINT beyond INT_MAX turns negative
    // and fails there.
    const RECT r = {LONG(box.Left), LONG(box.Top), LONG(box.Right), LONG(box.Bottom)};
    if (box.Left > UINT(INT32_MAX) || box.Top > UINT(INT32_MAX) || box.Right > UINT(INT32_MAX) ||
        box.Bottom > UINT(INT32_MAX))
        return D3DERR_INVALIDCALL;
    size_t offset;
    if (!LockOffset(RowPlan{layout, rowBytes, rows, pitch}, width, height, r, &offset))
        return D3DERR_INVALIDCALL;
    pLockedVolume->pBits = memory + size_t(box.Front) * slicePitch + offset;
    pLockedVolume->RowPitch = INT(pitch);
    pLockedVolume->SlicePitch = INT(slicePitch);
    if (!paddingFilled) {
        FillPadding();
        paddingFilled = true;
    }
    locked = true;
    lockReadOnly = (Flags & D3DLOCK_READONLY) != 0;
    CountLock(1);
    return D3D_OK;
}

HRESULT SoftVolume::UnlockBox() {
    if (!locked) return D3DERR_INVALIDCALL;
    if (!CheckPadding()) CountPaddingWrite();
    locked = false;
    lockReadOnly = false;
    CountLock(-1);
    return D3D_OK;
}

}  // namespace softdevice
