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

constexpr size_t LARGE_PAGE = size_t(2) << 20;
constexpr size_t MAPPED_FROM = 2 * LARGE_PAGE;

size_t MappedBytes(size_t bytes) noexcept { return (bytes + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1); }

}  // namespace

// Pixel memory of texture size is mapped straight from the system, 2 MiB aligned and in 2 MiB
// pages where granted: its pages are zero when first touched, and the system clears a fresh
// page faster than a memset clears memory already in use. Heap memory, which calloc hands out
// once the heap has grown to such sizes, is recycled and must be cleared in full at the
// allocation. Smaller memory comes from calloc.
uint8_t* AllocateZeroed(size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= MAPPED_FROM && bytes <= SIZE_MAX - 2 * LARGE_PAGE) {
        // Over-map by one large page and trim both ends, so that the pages are aligned.
        const size_t mapped = MappedBytes(bytes);
        void* p = mmap(nullptr, mapped + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(p);
        const uintptr_t begin = (start + LARGE_PAGE - 1) & ~uintptr_t(LARGE_PAGE - 1);
        if (begin > start) munmap(p, begin - start);
        if (begin + mapped < start + mapped + LARGE_PAGE)
            munmap(reinterpret_cast<void*>(begin + mapped), start + LARGE_PAGE - begin);
        madvise(reinterpret_cast<void*>(begin), mapped, MADV_HUGEPAGE);
        return reinterpret_cast<uint8_t*>(begin);
    }
#endif
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

void FreeZeroed(uint8_t* p, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p && bytes >= MAPPED_FROM && bytes <= SIZE_MAX - 2 * LARGE_PAGE) {
        munmap(p, MappedBytes(bytes));
        return;
    }
#endif
    std::free(p);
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

PaddedLevel::~PaddedLevel() {
    if (locked) CountLock(-1);
    FreeZeroed(memory, size_t(slices) * slicePitch);
}

bool PaddedLevel::Fits(const RowPlan& plan, UINT slices) noexcept {
    const size_t limit = std::numeric_limits<int32_t>::max();
    return plan.pitch <= limit && plan.rows + 1 <= limit / plan.pitch &&
           slices <= limit / ((plan.rows + 1) * plan.pitch);
}

bool PaddedLevel::Allocate(const RowPlan& plan, UINT count) noexcept {
    slicePitch = (plan.rows + 1) * plan.pitch;
    memory = AllocateZeroed(size_t(count) * slicePitch);
    if (!memory) return false;
    layout = plan.layout;
    rowBytes = plan.rowBytes;
    pitch = plan.pitch;
    rows = plan.rows;
    slices = count;
    return true;
}

void PaddedLevel::FillPadding() noexcept {
    for (UINT z = 0; z < slices; ++z) {
        uint8_t* slice = memory + size_t(z) * slicePitch;
        for (size_t r = 0; r < rows; ++r)
            std::memset(slice + r * pitch + rowBytes, CANARY, pitch - rowBytes);
        std::memset(slice + rows * pitch, CANARY, pitch);
    }
}

bool PaddedLevel::CheckPadding() noexcept {
    bool clean = true;
    for (UINT z = 0; z < slices && clean; ++z) {
        const uint8_t* slice = memory + size_t(z) * slicePitch;
        for (size_t r = 0; r <= rows && clean; ++r) {
            const size_t start = r < rows ? rowBytes : 0;
            clean = HoldsCanary(slice + r * pitch + start, pitch - start);
        }
    }
    if (!clean) FillPadding();
    return clean;
}

bool PaddedLevel::CanLock(DWORD flags) const noexcept {
    return lockable && !locked &&
           !(flags & ~DWORD(D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE));
}

bool PaddedLevel::RectOffset(const RECT& rect, size_t* offset) const noexcept {
    return LockOffset(RowPlan{layout, rowBytes, rows, pitch}, width, height, rect, offset);
}

void PaddedLevel::BeginLock(DWORD flags) noexcept {
    if (!paddingFilled) {
        FillPadding();
        paddingFilled = true;
    }
    locked = true;
    lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    CountLock(1);
}

bool PaddedLevel::EndLock() noexcept {
    if (!locked) return false;
    if (!CheckPadding()) CountPaddingWrite();
    locked = false;
    lockReadOnly = false;
    CountLock(-1);
    return true;
}

SoftSurface::SoftSurface() noexcept { CountObject(1); }

SoftSurface::~SoftSurface() { CountObject(-1); }

SoftSurface* SoftSurface::Create(SoftDevice* device, IUnknown* parent, D3DFORMAT format,
                                 UINT width, UINT height, DWORD usage, D3DPOOL pool,
                                 bool lockable, HRESULT* result) noexcept {
    RowPlan plan;
    if (!PlanRows(format, width, height, &plan)) {
        *result = D3DERR_INVALIDCALL;
        return nullptr;
    }
    if (!Fits(plan, 1)) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    SoftSurface* s = new (std::nothrow) SoftSurface();
    if (!s) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (!s->Allocate(plan, 1)) {
        delete s;
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    s->format = format;
    s->width = width;
    s->height = height;
    s->usage = usage;
    s->pool = pool;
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
    if (!pLockedRect || !CanLock(Flags)) return D3DERR_INVALIDCALL;
    const RECT r = pRect ? *pRect : RECT{0, 0, LONG(width), LONG(height)};
    size_t offset;
    if (!RectOffset(r, &offset)) return D3DERR_INVALIDCALL;
    pLockedRect->pBits = memory + offset;
    pLockedRect->Pitch = INT(pitch);
    BeginLock(Flags);
    return D3D_OK;
}

HRESULT SoftSurface::UnlockRect() {
    const bool written = locked && !lockReadOnly;
    if (!EndLock()) return D3DERR_INVALIDCALL;
    if (written) Touch();
    return D3D_OK;
}

}  // namespace softdevice
