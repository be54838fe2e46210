// Internals of the software device's memory: how each format's pixels are laid out, the padded
// rows with their canaries, the texel readers and target writers, and the two kinds of locked
// memory, surfaces and volumes. Included by the storage code and what is built on it.
#pragma once

#include "soft_resource.h"

namespace softdevice {

// How a format's pixels sit in memory: units of blockWidth x blockHeight pixels, bytesPerBlock
// bytes each, side by side along a storage row. Plain formats have 1 x 1 units; the pair
// formats (YUY2, UYVY) 2 x 1, two pixels in four bytes; DXT 4 x 4 blocks.
struct FormatLayout {
    uint32_t blockWidth;
    uint32_t blockHeight;
    uint32_t bytesPerBlock;
};
// The library's formats take their layout from its format table; the depth formats, which
// only the device stores, are described here. False for a code the device does not know.
bool GetFormatLayout(D3DFORMAT format, FormatLayout* layout) noexcept;

// The storage of one width x height image of format: pixel bytes per storage row, storage
// rows, and a padded pitch (rounded to 16 bytes plus padding, so never just the row's bytes).
struct RowPlan {
    FormatLayout layout;
    size_t rowBytes;
    size_t rows;
    size_t pitch;
};
// False (with D3DERR_INVALIDCALL) for an empty size or an unknown format.
bool PlanRows(D3DFORMAT format, UINT width, UINT height, RowPlan* plan) noexcept;
// Checks rect against a width x height image of layout (block formats lock whole blocks, pair
// formats whole pairs) and gives the byte offset of its top-left corner; false when misplaced.
bool LockOffset(const RowPlan& plan, UINT width, UINT height, const RECT& rect,
                size_t* offset) noexcept;

// Pixel memory of the device: zeroed, in large pages when big; null when out of memory.
// FreeZeroed takes it back, with the size it was allocated with.
uint8_t* AllocateZeroed(size_t bytes) noexcept;
void FreeZeroed(uint8_t* p, size_t bytes) noexcept;
// The canary written into padding, and whether n bytes at p all still hold it.
constexpr uint8_t CANARY = 0xCD;
bool HoldsCanary(const uint8_t* p, size_t n) noexcept;

// Decodes row y of a surface into A8R8G8B8 values (width of them). Block formats decode the
// row of blocks containing y. False for formats the sampler cannot read.
bool DecodeRowToArgb(D3DFORMAT format, const uint8_t* rowBase, size_t pitch, UINT width, UINT y,
                     uint32_t* out) noexcept;
// Packs A8R8G8B8 into a render-target format; false for formats that cannot be targets.
bool IsRenderTargetFormat(D3DFORMAT format) noexcept;
void PackArgbRow(D3DFORMAT format, const uint32_t* in, UINT count, uint8_t* out) noexcept;
uint32_t ReadTargetPixel(D3DFORMAT format, const uint8_t* p) noexcept;
// The memory and lock state that surfaces and volumes share: slices of padded rows (a surface
// is one slice), each slice followed by one guard row, so that a write beside the rows or
// between slices shows in the padding. The canary is written into the padding at the first
// lock rather than at creation, so that the memory is not touched (nor made resident) before
// it is used.
struct PaddedLevel {
    PaddedLevel() noexcept = default;
    ~PaddedLevel();
    PaddedLevel(const PaddedLevel&) = delete;
    PaddedLevel& operator=(const PaddedLevel&) = delete;

    // Whether slices of plan fit what is reported of them: pitches as INTs, the size as a UINT.
    static bool Fits(const RowPlan& plan, UINT slices) noexcept;
    // Takes the sizes of plan and allocates slices of zeroed memory; false when out of memory.
    bool Allocate(const RowPlan& plan, UINT slices) noexcept;
    void FillPadding() noexcept;
    // Whether all padding still holds the canary; refills it when it does not.
    bool CheckPadding() noexcept;

    // Whether a lock with flags may start: the memory is lockable, not locked, and the flags
    // are ones a lock takes.
    bool CanLock(DWORD flags) const noexcept;
    // The byte offset of rect within a slice (see LockOffset); false when misplaced.
    bool RectOffset(const RECT& rect, size_t* offset) const noexcept;
    // Starts a lock that CanLock allowed: fills the padding at the first lock.
    void BeginLock(DWORD flags) noexcept;
    // Ends the lock, counting a write into the padding; false when nothing was locked.
    bool EndLock() noexcept;

    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    FormatLayout layout{0, 0, 0};
    size_t rowBytes = 0;    // bytes of pixels in one storage row
    size_t pitch = 0;       // bytes from one storage row to the next, always more than rowBytes
    size_t rows = 0;        // storage rows of one slice: height, or rows of blocks
    size_t slicePitch = 0;  // bytes from one slice to the next: rows + 1 rows
    UINT slices = 0;
    uint8_t* memory = nullptr;  // slices * slicePitch bytes
    bool lockable = false;
    bool locked = false;
    bool lockReadOnly = false;
    bool paddingFilled = false;
};

// Memory of one surface: rows pitch bytes apart, each followed by padding, and one guard row
// after the last, all padding filled with a canary so that writes beside the rows show.
class SoftSurface final : public SoftResource<IDirect3DSurface8>, public PaddedLevel {
public:
    // A level of a texture, the back buffer of a device (parent holds it; no reference of
    // its own until obtained), or a stand-alone image surface (parent null, one reference).
    static SoftSurface* Create(SoftDevice* device, IUnknown* parent, D3DFORMAT format, UINT width,
                               UINT height, DWORD usage, D3DPOOL pool, bool lockable,
                               HRESULT* result) noexcept;
    void Destroy() noexcept;  // by the parent only

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                                       DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    uint32_t version = 0;  // bumped whenever the pixels may have changed

    void Touch() noexcept { ++version; }
    size_t DataSize() const noexcept { return rows * pitch; }

private:
    SoftSurface() noexcept;
    ~SoftSurface();

    // device_ (in the base) is held by an internal reference for stand-alone surfaces only.
    IUnknown* parent_ = nullptr;  // texture or device; AddRef'd while this surface has references
    ULONG refs_ = 0;
};

// One level of a volume texture: depth slices of padded rows, each slice followed by a guard
// row, so that slicePitch is never rows times pitch and a write between slices shows. DXT
// volumes hold 4x4 blocks per slice; the slices themselves are not blocked.
class SoftVolume final : public SoftResource<IDirect3DVolume8>, public PaddedLevel {
public:
    static SoftVolume* Create(SoftDevice* device, IUnknown* parent, D3DFORMAT format, UINT width,
                              UINT height, UINT depth, DWORD usage, D3DPOOL pool, bool lockable,
                              HRESULT* result) noexcept;
    void Destroy() noexcept;  // by the parent only

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVOLUME_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE LockBox(D3DLOCKED_BOX* pLockedVolume, CONST D3DBOX* pBox,
                                      DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox() override;

    UINT depth = 0;  // the slices

    size_t DataSize() const noexcept { return size_t(depth) * slicePitch; }

private:
    SoftVolume() noexcept;
    ~SoftVolume();

    IUnknown* parent_ = nullptr;  // the volume texture; AddRef'd while this volume has references
    ULONG refs_ = 0;
};

}  // namespace softdevice
