// Surfaces of the software device: pixels in ordinary memory with padded rows, locking with
// misuse reported rather than acted on, and a canary in the padding that shows writes beside
// the rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <texload/formats.h>

#include "soft_objects.h"

namespace softdevice {
namespace {

// Extra bytes after each row's pixels (beyond rounding the row up to 16 bytes), so that code
// which takes width times bytes per pixel for the pitch reads and writes the wrong bytes.
constexpr size_t ROW_PADDING = 16;

}  // namespace

// calloc takes fresh pages from the system already zero instead of clearing them again, and
// surfaces of texture size are faulted in 2 MiB pages, which is most of the cost of a fresh
// texture.
uint8_t* AllocateZeroed(size_t bytes) noexcept {
    void* p = std::calloc(bytes, 1);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
    if (p && bytes >= 2 * LARGE_PAGE) {
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(LARGE_PAGE - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    return static_cast<uint8_t*>(p);
}

// Compared a block at a time.
bool HoldsCanary(const uint8_t* p, size_t n) noexcept {
    static constexpr struct Block {
        uint8_t bytes[64];
        constexpr Block() : bytes() {
            for (uint8_t& b : bytes) b = CANARY;
        }
    } CANARY_BLOCK{};
    for (; n >= sizeof CANARY_BLOCK.bytes; n -= sizeof CANARY_BLOCK.bytes, p += sizeof CANARY_BLOCK.bytes)
        if (std::memcmp(p, CANARY_BLOCK.bytes, sizeof CANARY_BLOCK.bytes) != 0) return false;
    return std::memcmp(p, CANARY_BLOCK.bytes, n) == 0;
}

bool PlanRows(D3DFORMAT format, UINT width, UINT height, RowPlan* plan) noexcept {
    FormatLayout layout;
    if (width == 0 || height == 0 || !GetFormatLayout(format, &layout)) return false;
    // Sizes of the library's formats come from its table; the depth formats are 1 x 1 units.
    const bool known = texload::FindFormat(format) != nullptr;
    const size_t rowBytes = known ? size_t(texload::FormatRowBytes(format, width))
                                  : size_t(width) * layout.bytesPerBlock;
    const size_t rows = known ? size_t(texload::FormatRowCount(format, height)) : height;
    *plan = RowPlan{layout, rowBytes, rows, ((rowBytes + 15) & ~size_t(15)) + ROW_PADDING};
    return true;
}

bool LockOffset(const RowPlan& plan, UINT width, UINT height, const RECT& r,
                size_t* offset) noexcept {
    if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom || UINT(r.right) > width ||
        UINT(r.bottom) > height)
        return false;
    // Block formats lock whole blocks and pair formats whole pairs: a rectangle that splits
    // one has no address of its own. An edge at the image's end may end a partial unit.
    const LONG bw = LONG(plan.layout.blockWidth), bh = LONG(plan.layout.blockHeight);
    if (r.left % bw || (r.right % bw && UINT(r.right) != width) || r.top % bh ||
        (r.bottom % bh && UINT(r.bottom) != height))
        return false;
    *offset = size_t(r.top / bh) * plan.pitch + size_t(r.left / bw) * plan.layout.bytesPerBlock;
    return true;
}

SoftSurface::SoftSurface() noexcept
    : format(D3DFMT_UNKNOWN), width(0), height(0), usage(0), pool(D3DPOOL_DEFAULT),
      layout{0, 0, 0}, rowBytes(0), pitch(0), rows(0), memory(nullptr), lockable(false),
      locked(false), lockReadOnly(false), paddingFilled(false), version(0), parent_(nullptr), refs_(0) {
    CountObject(1);
}

SoftSurface::~SoftSurface() {
    if (locked) CountLock(-1);
    std::free(memory);
    CountObject(-1);
}

SoftSurface* SoftSurface::Create(SoftDevice* device, IUnknown* parent, D3DFORMAT format,
                                 UINT width, UINT height, DWORD usage, D3DPOOL pool,
                                 bool lockable, HRESULT* result) noexcept {
    RowPlan plan;
    if (!PlanRows(format, width, height, &plan)) {
        *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    const size_t pitch = plan.pitch, rows = plan.rows;
    // The pitch is reported as an INT and the size as a UINT: refuse what they cannot hold.
    const size_t limit = std::numeric_limits<int32_t>::max();
    if (pitch > limit || rows + 1 > limit / pitch) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    SoftSurface* s = new (std::nothrow) SoftSurface();
    if (!s) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    s->memory = AllocateZeroed((rows + 1) * pitch);
    if (!s->memory) {
        delete s;
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    s->format = format;
    s->width = width;
    s->height = height;
    s->usage = usage;
    s->pool = pool;
    s->layout = plan.layout;
    s->rowBytes = plan.rowBytes;
    s->pitch = pitch;
    s->rows = rows;
    s->lockable = lockable;
    s->device_ = device;
    s->parent_ = parent;
    if (!parent) {
        // Stand-alone: the caller gets the first reference, and the device stays alive.
        s->refs_ = 1;
        CountReferences(1);
        device->HoldInternal();
    }
    *result = D3D_OK;
    return s;
}

void SoftSurface::Destroy() noexcept { delete this; }

void SoftSurface::FillPadding() noexcept {
    for (size_t r = 0; r < rows; ++r)
        std::memset(memory + r * pitch + rowBytes, CANARY, pitch - rowBytes);
    std::memset(memory + rows * pitch, CANARY, pitch);
}

bool SoftSurface::CheckPadding() noexcept {
    bool clean = true;
    for (size_t r = 0; r <= rows && clean; ++r) {
        const size_t start = r < rows ? rowBytes : 0;
        clean = HoldsCanary(memory + r * pitch + start, pitch - start);
    }
    if (!clean) FillPadding();
    return clean;
}

HRESULT SoftSurface::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3DSurface8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3DSurface8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

ULONG SoftSurface::AddRef() {
    CountReferences(1);
    // A level or back buffer keeps its owner alive while anyone holds it.
    if (refs_++ == 0 && parent_) parent_->AddRef();
    return refs_;
}

ULONG SoftSurface::Release() {
    if (refs_ == 0) return 0;  // an extra Release is a caller bug; never free twice
    CountReferences(-1);
    const ULONG left = --refs_;
    if (left == 0) {
        IUnknown* parent = parent_;
        SoftDevice* device = device_;
        if (parent) {
            parent->Release();  // may destroy this surface with its owner
        } else {
            delete this;
            device->ReleaseInternal();
        }
    }
    return left;
}

HRESULT SoftSurface::GetContainer(REFIID riid, void** ppContainer) {
    if (!ppContainer) return D3DERR_INVALIDCALL;
    IUnknown* container = parent_ ? parent_ : static_cast<IUnknown*>(device_);
    return container->QueryInterface(riid, ppContainer);
}

HRESULT SoftSurface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    pDesc->Format = format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage;
    pDesc->Pool = pool;
    pDesc->Size = UINT(DataSize());
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = width;
    pDesc->Height = height;
    return D3D_OK;
}

HRESULT SoftSurface::LockRect(D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect, DWORD Flags) {
    if (!pLockedRect || locked || !lockable) return D3DERR_INVALIDCALL;
    if (Flags & ~DWORD(D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE))
        return D3DERR_INVALIDCALL;
    const RECT r = pRect ? *pRect : RECT{0, 0, LONG(width), LONG(height)};
    size_t offset;
    if (!LockOffset(RowPlan{layout, rowBytes, rows, pitch}, width, height, r, &offset))
        return D3DERR_INVALIDCALL;
    pLockedRect->pBits = memory + offset;
    pLockedRect->Pitch = INT(pitch);
    if (!paddingFilled) {
        FillPadding();
        paddingFilled = true;
    }
    locked = true;
    lockReadOnly = (Flags & D3DLOCK_READONLY) != 0;
    CountLock(1);
    return D3D_OK;
}

HRESULT SoftSurface::UnlockRect() {
    if (!locked) return D3DERR_INVALIDCALL;
    if (!CheckPadding()) CountPaddingWrite();
    if (!lockReadOnly) Touch();
    locked = false;
    lockReadOnly = false;
    CountLock(-1);
    return D3D_OK;
}

}  // namespace softdevice
