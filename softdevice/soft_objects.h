// Internals of the software device's objects: the texture kinds, vertex buffers, the device
// and the Direct3D object.
#pragma once

#include "soft_surfaces.h"

namespace softdevice {

class RasterWorkers;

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
    // The wrapped copy with each texel as four floats (b, g, r, a), the bytes' exact values,
    // so that the vector sampler multiplies texels without converting them. Four times the
    // wrapped copy's memory, so only for levels of at most FLOAT_LEVEL_TEXELS texels; null
    // for larger ones or when memory ran out.
    const float* FloatLevel(UINT i) noexcept;
    static constexpr size_t FLOAT_LEVEL_TEXELS = 512 * 512;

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
    float* floats_[MAX_LEVELS];
    uint32_t floatsVersion_[MAX_LEVELS];  // the sampled copy's version they were built from
};

// The number of levels of a full chain down to 1 x 1 (x 1) for these sizes.
UINT FullChainLength(UINT width, UINT height, UINT depth = 1) noexcept;
// The level count of a texture with these sizes: the full chain for 0; false (nothing set)
// for an empty size or more levels than the full chain has.
bool ChainLevels(UINT width, UINT height, UINT depth, UINT* levels) noexcept;
// The extent of level i of a chain whose top level has extent: halved per level, down to 1.
inline UINT LevelExtent(UINT extent, UINT i) noexcept { return extent >> i ? extent >> i : 1; }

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
    RasterWorkers* workers_;  // owned; started by the first large draw, if the profile asks
    bool workersTried_;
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

}  // namespace softdevice
