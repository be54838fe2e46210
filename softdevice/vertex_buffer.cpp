// Vertex buffers of the software device: bytes in ordinary memory, locked by range.
#include <cstring>
#include <new>

#include "soft_objects.h"

namespace softdevice {
namespace {

// Bytes of one vertex of any flexible vertex format (0 for an invalid one).
UINT FvfSize(DWORD fvf) {
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case 0: break;
        case D3DFVF_XYZ: size = 12; break;
        case D3DFVF_XYZRHW: size = 16; break;
        default: size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2); break;
    }
    // Each flagged field adds its own bytes: position, normal and one two-float texture set make
    // 12 + 12 + 8 = 32.
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field is four bits wide and can hold up to 15, but a format has at most 8 sets.
    // The 0 returned here makes Create refuse the format.
    if (sets > 8) return 0;
    for (UINT i = 0; i < sets; ++i) {
        static constexpr UINT floats[4] = {2, 3, 4, 1};  // by the set's two size bits
        // Set i keeps its size code in bits 16 + 2i and 17 + 2i. Code 0 means two floats, so a
        // format that leaves these bits clear gets 8 bytes per set.
        size += 4 * floats[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}

}  // namespace

SoftVertexBuffer::SoftVertexBuffer() noexcept
    : priority_(0), data_(nullptr), length_(0), usage_(0), fvf_(0),
      pool_(D3DPOOL_DEFAULT), locked_(false) {
    CountObject(1);
    CountReferences(1);
}

SoftVertexBuffer::~SoftVertexBuffer() {
    // A buffer destroyed while still locked takes its lock back out of the device-wide count, as
    // no Unlock can follow.
    if (locked_) CountLock(-1);
    delete[] data_;
    CountObject(-1);
}

HRESULT SoftVertexBuffer::Create(SoftDevice* device, UINT length, DWORD usage, DWORD fvf,
                                 D3DPOOL pool, SoftVertexBuffer** out) noexcept {
    const DWORD usages = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                         D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES |
                         D3DUSAGE_DYNAMIC;
    if (length == 0 || (usage & ~usages) || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // An fvf of 0 skips the size check. Otherwise the buffer must hold at least one whole vertex:
    // a 28-byte format needs a length of 28 or more.
    if (fvf) {
        const UINT vertex = FvfSize(fvf);
        if (vertex == 0 || length < vertex) return D3DERR_INVALIDCALL;
    }
    SoftVertexBuffer* vb = new (std::nothrow) SoftVertexBuffer();
    if (!vb) return E_OUTOFMEMORY;
    vb->data_ = new (std::nothrow) uint8_t[length];
    if (!vb->data_) {
        // The constructor counted a reference that the destructor does not take back, so it is
        // returned here before the delete.
        CountReferences(-1);
        delete vb;
        return E_OUTOFMEMORY;
    }
    // new[] leaves the bytes uninitialised; clearing them gives a fresh buffer defined contents.
    std::memset(vb->data_, 0, length);
    vb->length_ = length;
    vb->usage_ = usage;
    vb->fvf_ = fvf;
    vb->pool_ = pool;
    vb->device_ = device;
    // The device is held only after both allocations have succeeded, so a failed Create has no
    // hold to undo.
    device->HoldInternal();
    *out = vb;
    return D3D_OK;
}

HRESULT SoftVertexBuffer::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3DResource8) ||
        IidIs(riid, IID_IDirect3DVertexBuffer8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3DVertexBuffer8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

DWORD SoftVertexBuffer::SetPriority(DWORD PriorityNew) {
    DWORD old = priority_;
    priority_ = PriorityNew;
    return old;
}
DWORD SoftVertexBuffer::GetPriority() { return priority_; }
void SoftVertexBuffer::PreLoad() {}
D3DRESOURCETYPE SoftVertexBuffer::GetType() { return D3DRTYPE_VERTEXBUFFER; }

// Only one lock can be open at a time. The offset is tested before the subtraction, so length_ -
// OffsetToLock cannot wrap: with 100 bytes and offset 40, size 60 passes and 61 fails. Flags are
// validated but change nothing else; even a discarding lock returns the same storage with its old
// bytes.
HRESULT SoftVertexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) {
    if (!ppbData || locked_) return D3DERR_INVALIDCALL;
    if (Flags & ~DWORD(D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE |
                       D3DLOCK_NOSYSLOCK))
        return D3DERR_INVALIDCALL;
    // A size of 0 locks from the offset to the end.
    if (OffsetToLock > length_ || SizeToLock > length_ - OffsetToLock) return D3DERR_INVALIDCALL;
    *ppbData = data_ + OffsetToLock;
    locked_ = true;
    CountLock(1);
    return D3D_OK;
}

HRESULT SoftVertexBuffer::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    CountLock(-1);
    return D3D_OK;
}

HRESULT SoftVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    pDesc->Format = D3DFMT_VERTEXDATA;
    pDesc->Type = D3DRTYPE_VERTEXBUFFER;
    pDesc->Usage = usage_;
    pDesc->Pool = pool_;
    pDesc->Size = length_;
    pDesc->FVF = fvf_;
    return D3D_OK;
}

}  // namespace softdevice
