// Internals of the software device, shared by its source files only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <texload/software_device.h>

namespace softdevice {

// Counters behind SoftwareDeviceLiveObjects and friends.
void CountObject(long delta) noexcept;
void CountReferences(long delta) noexcept;
void CountLock(long delta) noexcept;
void CountPaddingWrite() noexcept;

const SoftwareWindowHooks* WindowHooks() noexcept;

// How a format's pixels sit in memory. Block formats store 4x4 blocks of blockBytes; pair
// formats (YUY2, UYVY) store two pixels in four bytes; all others bytesPerPixel per pixel.
struct FormatLayout {
    uint32_t bytesPerPixel;  // 0 for block formats
    uint32_t blockBytes;     // 0 unless a block format
    bool pairs;
};
// False for a code the device does not know.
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

// Pixel memory of the device: zeroed, in large pages when big; freed with std::free.
uint8_t* AllocateZeroed(size_t bytes) noexcept;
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

class SoftDevice;
class SoftTexture;

// The device behind a resource: one reference for a caller of GetDevice, and the internal
// reference a resource drops when it dies (both defined beside SoftDevice).
IDirect3DDevice8* AddDeviceReference(SoftDevice* device) noexcept;
void ReleaseDeviceInternal(SoftDevice* device) noexcept;

// What every resource of the device answers alike: the device it belongs to, and private
// data, which the device does not keep.
template <class Interface>
class SoftResource : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        *ppDevice = AddDeviceReference(device_);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, CONST void*, DWORD, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return E_NOTIMPL; }

    SoftDevice* Device() const noexcept { return device_; }

protected:
    SoftDevice* device_ = nullptr;
};

// Reference counting of a resource that owns itself (textures, vertex buffers): the last
// Release destroys it and then drops its internal reference on the device, which may end the
// device too.
template <class Interface, class Derived>
class SoftOwnedResource : public SoftResource<Interface> {
public:
    ULONG STDMETHODCALLTYPE AddRef() override {
        CountReferences(1);
        return ++refs_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        if (refs_ == 0) return 0;  // an extra Release is a caller bug; never free twice
        CountReferences(-1);
        const ULONG left = --refs_;
        if (left == 0) {
            SoftDevice* device = this->device_;
            delete static_cast<Derived*>(this);
            ReleaseDeviceInternal(device);
        }
        return left;
    }

protected:
    ULONG refs_ = 1;
};

// What every texture kind answers alike: priority and level of detail (kept for the managed
// pool only, as the platform does) and the level count. Derived supplies Pool() and
// LevelCount().
template <class Interface, class Derived>
class SoftTextureResource : public SoftOwnedResource<Interface, Derived> {
public:
    DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) override {
        if (Self().Pool() != D3DPOOL_MANAGED) return 0;
        const DWORD old = priority_;
        priority_ = PriorityNew;
        return old;
    }
    DWORD STDMETHODCALLTYPE GetPriority() override {
        return Self().Pool() == D3DPOOL_MANAGED ? priority_ : 0;
    }
    void STDMETHODCALLTYPE PreLoad() override {}
    DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) override {
        if (Self().Pool() != D3DPOOL_MANAGED) return 0;
        const DWORD old = lod_;
        const UINT count = Self().LevelCount();
        lod_ = LODNew < count ? LODNew : count - 1;
        return old;
    }
    DWORD STDMETHODCALLTYPE GetLOD() override { return Self().Pool() == D3DPOOL_MANAGED ? lod_ : 0; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return Self().LevelCount(); }

private:
    Derived& Self() noexcept { return static_cast<Derived&>(*this); }
    DWORD lod_ = 0;
    DWORD priority_ = 0;
};

// Memory of one surface: rows pitch bytes apart, each followed by padding, and one guard row
// after the last, all padding filled with a canary so that writes beside the rows show.
class SoftSurface final : public SoftResource<IDirect3DSurface8> {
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

    D3DFORMAT format;
    UINT width;
    UINT height;
    DWORD usage;
    D3DPOOL pool;
    FormatLayout layout;
    size_t rowBytes;  // bytes of pixels in one storage row
    size_t pitch;     // bytes from one storage row to the next, always more than rowBytes
    size_t rows;      // storage rows: height, or rows of blocks
    uint8_t* memory;  // rows * pitch bytes, then one guard row
    bool lockable;
    bool locked;
    bool lockReadOnly;
    // The canary is written into the padding at the first lock rather than at creation, so
    // that a surface's memory is not touched (nor made resident) before it is used.
    bool paddingFilled;
    uint32_t version;  // bumped whenever the pixels may have changed

    void Touch() noexcept { ++version; }
    size_t DataSize() const noexcept { return rows * pitch; }
    void FillPadding() noexcept;

private:
    SoftSurface() noexcept;
    ~SoftSurface();
    bool CheckPadding() noexcept;

    // device_ (in the base) is held by an internal reference for stand-alone surfaces only.
    IUnknown* parent_;    // texture or device; AddRef'd while this surface has references
    ULONG refs_;
};

class SoftTexture final : public SoftTextureResource<IDirect3DTexture8, SoftTexture> {
public:
    static HRESULT Create(SoftDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, SoftTexture** out) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT Level,
                                              IDirect3DSurface8** ppSurfaceLevel) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                                       DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(CONST RECT* pDirtyRect) override;

    static constexpr UINT MAX_LEVELS = 32;

    SoftSurface* Level(UINT i) const noexcept { return levels_[i]; }
    UINT LevelCount() const noexcept { return levelCount_; }
    D3DFORMAT Format() const noexcept { return levels_[0]->format; }
    D3DPOOL Pool() const noexcept { return levels_[0]->pool; }

    // The levels as A8R8G8B8 texels, tightly packed, decoded again when a level changed.
    // Null when the format cannot be sampled or memory ran out.
    const uint32_t* SampledLevel(UINT i) noexcept;
    // The same texels with wrapping built in: width + 1 by height + 1, the last column and row
    // repeating the first, so that a bilinear footprint is always two adjacent pairs.
    const uint32_t* WrappedLevel(UINT i) noexcept;

private:
    friend class SoftOwnedResource<IDirect3DTexture8, SoftTexture>;  // destroys on the last Release

    SoftTexture() noexcept;
    ~SoftTexture();

    UINT levelCount_;
    SoftSurface* levels_[MAX_LEVELS];
    uint32_t* sampled_[MAX_LEVELS];
    uint32_t sampledVersion_[MAX_LEVELS];
    uint32_t* wrapped_[MAX_LEVELS];
    uint32_t wrappedVersion_[MAX_LEVELS];  // the sampled copy's version it was built from
};

// The number of levels of a full chain down to 1 x 1 (x 1) for these sizes.
UINT FullChainLength(UINT width, UINT height, UINT depth = 1) noexcept;

// A cube texture: six faces of levelCount square levels each, every one a SoftSurface whose
// parent is the cube.
class SoftCubeTexture final
    : public SoftTextureResource<IDirect3DCubeTexture8, SoftCubeTexture> {
public:
    static constexpr UINT FACES = 6;
    static HRESULT Create(SoftDevice* device, UINT edge, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, SoftCubeTexture** out) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                                IDirect3DSurface8** ppCubeMapSurface) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES FaceType, UINT Level,
                                       D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                                       DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES FaceType,
                                           CONST RECT* pDirtyRect) override;

    // Null for a face or level out of range.
    SoftSurface* Face(D3DCUBEMAP_FACES face, UINT level) const noexcept;
    UINT LevelCount() const noexcept { return levelCount_; }
    D3DFORMAT Format() const noexcept { return faces_[0][0]->format; }
    D3DPOOL Pool() const noexcept { return faces_[0][0]->pool; }

private:
    friend class SoftOwnedResource<IDirect3DCubeTexture8, SoftCubeTexture>;

    SoftCubeTexture() noexcept;
    ~SoftCubeTexture();

    UINT levelCount_;
    SoftSurface* faces_[FACES][SoftTexture::MAX_LEVELS];
};

// One level of a volume texture: depth slices of padded rows, each slice followed by a guard
// row, so that slicePitch is never rows times pitch and a write between slices shows. DXT
// volumes hold 4x4 blocks per slice; the slices themselves are not blocked.
class SoftVolume final : public SoftResource<IDirect3DVolume8> {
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

    D3DFORMAT format;
    UINT width;
    UINT height;
    UINT depth;
    DWORD usage;
    D3DPOOL pool;
    FormatLayout layout;
    size_t rowBytes;    // bytes of pixels in one storage row
    size_t pitch;       // bytes from one storage row to the next, always more than rowBytes
    size_t rows;        // storage rows of one slice: height, or rows of blocks
    size_t slicePitch;  // bytes from one slice to the next: rows + 1 rows
    uint8_t* memory;    // depth * slicePitch bytes
    bool lockable;
    bool locked;
    bool lockReadOnly;
    bool paddingFilled;  // as for surfaces: the canary goes in at the first lock

    size_t DataSize() const noexcept { return size_t(depth) * slicePitch; }
    void FillPadding() noexcept;

private:
    SoftVolume() noexcept;
    ~SoftVolume();
    bool CheckPadding() noexcept;

    IUnknown* parent_;  // the volume texture; AddRef'd while this volume has references
    ULONG refs_;
};

// A volume texture: levelCount levels, level i being max(1, width >> i) by max(1, height >> i)
// by max(1, depth >> i).
class SoftVolumeTexture final
    : public SoftTextureResource<IDirect3DVolumeTexture8, SoftVolumeTexture> {
public:
    static HRESULT Create(SoftDevice* device, UINT width, UINT height, UINT depth, UINT levels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          SoftVolumeTexture** out) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetVolumeLevel(UINT Level, IDirect3DVolume8** ppVolumeLevel) override;
    HRESULT STDMETHODCALLTYPE LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume, CONST D3DBOX* pBox,
                                      DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox(UINT Level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyBox(CONST D3DBOX* pDirtyBox) override;

    SoftVolume* Level(UINT i) const noexcept { return levels_[i]; }
    UINT LevelCount() const noexcept { return levelCount_; }
    D3DFORMAT Format() const noexcept { return levels_[0]->format; }
    D3DPOOL Pool() const noexcept { return levels_[0]->pool; }

private:
    friend class SoftOwnedResource<IDirect3DVolumeTexture8, SoftVolumeTexture>;

    SoftVolumeTexture() noexcept;
    ~SoftVolumeTexture();

    UINT levelCount_;
    SoftVolume* levels_[SoftTexture::MAX_LEVELS];
};

class SoftVertexBuffer final : public SoftOwnedResource<IDirect3DVertexBuffer8, SoftVertexBuffer> {
public:
    static HRESULT Create(SoftDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                          SoftVertexBuffer** out) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    void STDMETHODCALLTYPE PreLoad() override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override;
    HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData,
                                   DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

    const uint8_t* Data() const noexcept { return data_; }
    UINT Length() const noexcept { return length_; }
    bool Locked() const noexcept { return locked_; }

private:
    friend class SoftOwnedResource<IDirect3DVertexBuffer8, SoftVertexBuffer>;  // destroys on the last Release

    SoftVertexBuffer() noexcept;
    ~SoftVertexBuffer();

    DWORD priority_;
    uint8_t* data_;
    UINT length_;
    DWORD usage_;
    DWORD fvf_;
    D3DPOOL pool_;
    bool locked_;
};

class SoftDirect3D;

constexpr UINT MAX_STAGES = 8;
constexpr UINT MAX_STAGE_STATE = 29;
constexpr UINT MAX_RENDER_STATE = 256;

// One draw's view of the device state, given to the rasteriser.
struct DrawState {
    SoftSurface* target;
    RECT clip;  // viewport within the target
    DWORD fvf;
    const DWORD* renderStates;
    const DWORD (*stageStates)[MAX_STAGE_STATE];
    SoftTexture* const* textures;
};

// Rasterises primitiveCount primitives of type from vertices (stride bytes apart). The caller
// has checked that every vertex read lies inside the buffer.
HRESULT DrawVertices(const DrawState& state, D3DPRIMITIVETYPE type, const uint8_t* vertices,
                     UINT stride, UINT primitiveCount) noexcept;
// Bytes of one vertex of fvf, or 0 when the rasteriser cannot draw it.
UINT VertexSizeOfFvf(DWORD fvf) noexcept;
// The number of vertices primitiveCount primitives of type use; 0 for unknown types.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount) noexcept;

class SoftDevice final : public IDirect3DDevice8 {
public:
    static HRESULT Create(SoftDirect3D* d3d, HWND window, D3DDEVTYPE type, DWORD behavior,
                          const D3DPRESENT_PARAMETERS& params, SoftDevice** out) noexcept;

    // Resources keep the device's memory alive without holding a reference the application
    // could see, so a device released before its resources leaves no reference cycle.
    void HoldInternal() noexcept { ++internalRefs_; }
    void ReleaseInternal() noexcept;
    const SoftwareDeviceProfile& Profile() const noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE ResourceManagerDiscardBytes(DWORD Bytes) override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** ppD3D8) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* pCaps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(
        D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT, UINT, IDirect3DSurface8*) override;
    void STDMETHODCALLTYPE SetCursorPosition(UINT, UINT, DWORD) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*,
                                                        IDirect3DSwapChain8**) override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT STDMETHODCALLTYPE Present(CONST RECT* pSourceRect, CONST RECT* pDestRect,
                                      HWND hDestWindowOverride,
                                      CONST RGNDATA* pDirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                                            IDirect3DSurface8** ppBackBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
    void STDMETHODCALLTYPE SetGammaRamp(DWORD Flags, CONST D3DGAMMARAMP* pRamp) override;
    void STDMETHODCALLTYPE GetGammaRamp(D3DGAMMARAMP* pRamp) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DTexture8** ppTexture) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                                  D3DPOOL, IDirect3DVolumeTexture8**) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DCubeTexture8**) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF,
                                                 D3DPOOL Pool,
                                                 IDirect3DVertexBuffer8** ppVertexBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                IDirect3DIndexBuffer8**) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, BOOL,
                                                 IDirect3DSurface8**) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT, UINT, D3DFORMAT,
                                                        D3DMULTISAMPLE_TYPE,
                                                        IDirect3DSurface8**) override;
    HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                 IDirect3DSurface8** ppSurface) override;
    HRESULT STDMETHODCALLTYPE CopyRects(IDirect3DSurface8*, CONST RECT*, UINT, IDirect3DSurface8*,
                                        CONST POINT*) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture8* pSourceTexture,
                                            IDirect3DBaseTexture8* pDestinationTexture) override;
    HRESULT STDMETHODCALLTYPE GetFrontBuffer(IDirect3DSurface8* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirect3DSurface8* pRenderTarget,
                                              IDirect3DSurface8* pNewZStencil) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD Count, CONST D3DRECT* pRects, DWORD Flags,
                                    D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE, CONST D3DMATRIX*) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE, CONST D3DMATRIX*) override;
    HRESULT STDMETHODCALLTYPE SetViewport(CONST D3DVIEWPORT8* pViewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* pViewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(CONST D3DMATERIAL8*) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8*) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD, CONST D3DLIGHT8*) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD, D3DLIGHT8*) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD, BOOL*) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD, CONST float*) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD, float*) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD*) override;
    HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD) override;
    HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD) override;
    HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(CONST D3DCLIPSTATUS8*) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS8*) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                   DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                   DWORD Value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
    HRESULT STDMETHODCALLTYPE GetInfo(DWORD, void*, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT, CONST PALETTEENTRY*) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT, PALETTEENTRY*) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT*) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                            UINT PrimitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT,
                                                   UINT) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                              CONST void* pVertexStreamZeroData,
                                              UINT VertexStreamZeroStride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT,
                                                     CONST void*, D3DFORMAT, CONST void*,
                                                     UINT) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*,
                                              DWORD) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(CONST DWORD*, CONST DWORD*, DWORD*,
                                                 DWORD) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD Handle) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* pHandle) override;
    HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD, CONST void*, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstant(DWORD, void*, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderDeclaration(DWORD, void*, DWORD*) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderFunction(DWORD, void*, DWORD*) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber,
                                              IDirect3DVertexBuffer8* pStreamData,
                                              UINT Stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber,
                                              IDirect3DVertexBuffer8** ppStreamData,
                                              UINT* pStride) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8*, UINT) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer8**, UINT*) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(CONST DWORD*, DWORD*) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(DWORD Handle) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(DWORD* pHandle) override;
    HRESULT STDMETHODCALLTYPE DeletePixelShader(DWORD) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstant(DWORD, CONST void*, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstant(DWORD, void*, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderFunction(DWORD, void*, DWORD*) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT, CONST float*, CONST D3DRECTPATCH_INFO*) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT, CONST float*, CONST D3DTRIPATCH_INFO*) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT) override;

private:
    SoftDevice() noexcept;
    ~SoftDevice();
    void ReleaseBindings() noexcept;
    HRESULT Draw(D3DPRIMITIVETYPE type, const uint8_t* vertices, size_t available, UINT stride,
                 UINT primitiveCount) noexcept;

    SoftDirect3D* d3d_;  // one reference
    ULONG refs_;
    ULONG internalRefs_;
    D3DDEVICE_CREATION_PARAMETERS creation_;
    D3DPRESENT_PARAMETERS present_;
    HWND window_;  // null for an offscreen device
    SoftSurface* backBuffer_;    // owned; references to it hold the device
    SoftSurface* renderTarget_;  // the back buffer, or a surface held with one reference
    bool inScene_;
    D3DVIEWPORT8 viewport_;
    DWORD vertexShader_;
    SoftVertexBuffer* stream_;  // one reference while bound
    UINT streamStride_;
    SoftTexture* textures_[MAX_STAGES];  // one reference each while bound
    DWORD stageStates_[MAX_STAGES][MAX_STAGE_STATE];
    DWORD renderStates_[MAX_RENDER_STATE];
    uint32_t* presentBuffer_;  // X8R8G8B8 copy for presenting 16-bit back buffers
};

class SoftDirect3D final : public IDirect3D8 {
public:
    static SoftDirect3D* Create(const SoftwareDeviceProfile& profile) noexcept;
    const SoftwareDeviceProfile& Profile() const noexcept { return profile_; }
    // Whether the profile accepts format for usage (plain textures when usage is 0).
    bool Accepts(D3DFORMAT format, DWORD usage) const noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER8*) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, UINT Mode,
                                               D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType,
                                              D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat,
                                              BOOL Windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType,
                                                D3DFORMAT AdapterFormat, DWORD Usage,
                                                D3DRESOURCETYPE RType,
                                                D3DFORMAT CheckFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                         D3DFORMAT SurfaceFormat, BOOL Windowed,
                                                         D3DMULTISAMPLE_TYPE type) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                                     D3DFORMAT) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType,
                                            D3DCAPS8* pCaps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                           DWORD BehaviorFlags,
                                           D3DPRESENT_PARAMETERS* pPresentationParameters,
                                           IDirect3DDevice8** ppReturnedDeviceInterface) override;

private:
    explicit SoftDirect3D(const SoftwareDeviceProfile& profile) noexcept;
    ~SoftDirect3D();
    bool ValidAdapter(UINT adapter, D3DDEVTYPE type) const noexcept;

    SoftwareDeviceProfile profile_;
    ULONG refs_;
};

bool IidIs(REFIID riid, const IID& iid) noexcept;

}  // namespace softdevice
