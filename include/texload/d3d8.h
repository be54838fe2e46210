// Direct3D 8 as this project uses it, declared by us: the result codes, the value types and
// the COM interfaces of the device, its textures (plain, cube and volume), surfaces, volumes
// and vertex buffers.
#pragma once

#include "d3d8caps.h"
#include "d3d8types.h"

// The facility sits in bits 16 and up of a result code, so the macro below shifts this by 16 to
// get 0x08760000.
#define _FACD3D 0x876
// The top bit marks a failure and makes the HRESULT negative, which is what FAILED tests. The code
// must fit in 16 bits or it would spill into the facility: 2156 is 0x86C, giving 0x8876086C.
#define MAKE_D3DHRESULT(code) ((HRESULT)(0x80000000u | (_FACD3D << 16) | (code)))

// Plain zero, so a failure and a non-zero success code both differ from it; SUCCEEDED and FAILED
// look only at the sign.
#define D3D_OK S_OK
// The codes from here to 2086 are the reasons ValidateDevice gives for refusing the current
// texture stage setup. The numbering has gaps (2080 and 2083 to 2085), so a value can't be found
// by counting on from its neighbour.
#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_UNSUPPORTEDCOLOROPERATION MAKE_D3DHRESULT(2073)
#define D3DERR_UNSUPPORTEDCOLORARG MAKE_D3DHRESULT(2074)
#define D3DERR_UNSUPPORTEDALPHAOPERATION MAKE_D3DHRESULT(2075)
#define D3DERR_UNSUPPORTEDALPHAARG MAKE_D3DHRESULT(2076)
#define D3DERR_TOOMANYOPERATIONS MAKE_D3DHRESULT(2077)
#define D3DERR_CONFLICTINGTEXTUREFILTER MAKE_D3DHRESULT(2078)
#define D3DERR_UNSUPPORTEDFACTORVALUE MAKE_D3DHRESULT(2079)
#define D3DERR_CONFLICTINGRENDERSTATE MAKE_D3DHRESULT(2081)
#define D3DERR_UNSUPPORTEDTEXTUREFILTER MAKE_D3DHRESULT(2082)
#define D3DERR_CONFLICTINGTEXTUREPALETTE MAKE_D3DHRESULT(2086)
#define D3DERR_DRIVERINTERNALERROR MAKE_D3DHRESULT(2087)
// NOTFOUND and MOREDATA belong to the private data calls: the first means nothing is stored under
// that GUID, the second that the caller's buffer is too small.
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
// Two stages of the same loss: while DEVICELOST is reported the device can't be reset yet, and
// DEVICENOTRESET means that Reset may now be tried.
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
// The one code outside the 2000s: 380 is 0x17C, which gives 0x8876017C.
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_DRIVERINVALIDCALL MAKE_D3DHRESULT(2157)

// Pins the macro arithmetic to the platform's binary values at compile time. A wrong facility,
// shift or decimal code here would otherwise only show up as result codes that callers don't
// recognise.
static_assert(D3DERR_INVALIDCALL == (HRESULT)0x8876086C, "D3DERR_INVALIDCALL");
static_assert(D3DERR_NOTAVAILABLE == (HRESULT)0x8876086A, "D3DERR_NOTAVAILABLE");

// Handed to Direct3DCreate8, which compares it with what the runtime supports. It is part of the
// binary contract and not a number to raise freely.
#define D3D_SDK_VERSION 120

// The interfaces refer to each other through pointers, so all the names must exist before the
// first method list. IDirect3DSwapChain8 and IDirect3DIndexBuffer8 get no body in this header, so
// with it alone they can be passed around as pointers but not called, not even to Release.
struct IDirect3D8;
struct IDirect3DDevice8;
struct IDirect3DResource8;
struct IDirect3DBaseTexture8;
struct IDirect3DTexture8;
struct IDirect3DVolumeTexture8;
struct IDirect3DCubeTexture8;
struct IDirect3DSurface8;
struct IDirect3DVolume8;
struct IDirect3DSwapChain8;
struct IDirect3DVertexBuffer8;
struct IDirect3DIndexBuffer8;

// These aliases are raw pointers: copying one does not call AddRef, and letting one go out of
// scope does not call Release.
typedef IDirect3D8* LPDIRECT3D8;
typedef IDirect3DDevice8* LPDIRECT3DDEVICE8;
typedef IDirect3DTexture8* LPDIRECT3DTEXTURE8;
typedef IDirect3DSurface8* LPDIRECT3DSURFACE8;
typedef IDirect3DCubeTexture8* LPDIRECT3DCUBETEXTURE8;
typedef IDirect3DVolumeTexture8* LPDIRECT3DVOLUMETEXTURE8;
typedef IDirect3DVolume8* LPDIRECT3DVOLUME8;
typedef IDirect3DVertexBuffer8* LPDIRECT3DVERTEXBUFFER8;

// The interfaces below list their methods in the platform's order, so that an object made by
// one side can be called by the other through the same table layout.

struct IDirect3D8 : IUnknown {
    // IUnknown fills table slots 0 to 2, so this method is slot 3 and CreateDevice, twelve further
    // on, is slot 15. Adding, removing or reordering a virtual, a virtual destructor included,
    // would shift the later slots and send calls to the wrong function. Objects therefore end
    // through Release and not through delete.
    virtual HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) = 0;
    virtual UINT STDMETHODCALLTYPE GetAdapterCount() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                                           D3DADAPTER_IDENTIFIER8* pIdentifier) = 0;
    // Gives the exclusive upper bound for the Mode argument of EnumAdapterModes: with a count of
    // 20, modes 0 to 19 are valid.
    virtual UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, UINT Mode,
                                                       D3DDISPLAYMODE* pMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType,
                                                      D3DFORMAT DisplayFormat,
                                                      D3DFORMAT BackBufferFormat, BOOL Windowed) = 0;
    // Answers for one combination of display format, usage, resource type and format, so a format
    // that works for a plain texture must be asked about again for a cube, a volume or a render
    // target. It says nothing about size; those limits are in D3DCAPS8.
    virtual HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType,
                                                        D3DFORMAT AdapterFormat, DWORD Usage,
                                                        D3DRESOURCETYPE RType,
                                                        D3DFORMAT CheckFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(
        UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
        D3DMULTISAMPLE_TYPE MultiSampleType) = 0;
    // Looks only at whether the two formats work together; whether each one is usable at all is a
    // question for CheckDeviceFormat first.
    virtual HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType,
                                                             D3DFORMAT AdapterFormat,
                                                             D3DFORMAT RenderTargetFormat,
                                                             D3DFORMAT DepthStencilFormat) = 0;
    // Reads the limits before a device exists; the method of the same name on the device needs no
    // adapter or type because both are fixed by then.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType,
                                                    D3DCAPS8* pCaps) = 0;
    virtual HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) = 0;
    // The presentation parameters go both ways: the runtime may write back values it settled on,
    // such as the back buffer count, so the structure must be writable. The device comes back with
    // one reference that the caller must release.
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType,
                                                   HWND hFocusWindow, DWORD BehaviorFlags,
                                                   D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                   IDirect3DDevice8** ppReturnedDeviceInterface) = 0;
};

// The device creates the resources, holds the drawing state and issues the draws. Every method is
// pure virtual, so a class that implements the device must define all of them, including those its
// callers never use. The order is binding here too: CreateTexture has 17 methods before it plus
// IUnknown's three, which makes it slot 20.
struct IDirect3DDevice8 : IUnknown {
    // Drives recovery from a lost device: on D3DERR_DEVICELOST wait and ask again, on
    // D3DERR_DEVICENOTRESET call Reset, on D3D_OK carry on drawing.
    virtual HRESULT STDMETHODCALLTYPE TestCooperativeLevel() = 0;
    // A rounded estimate that can change with driver and texture use, so it suits coarse choices
    // and not exact accounting.
    virtual UINT STDMETHODCALLTYPE GetAvailableTextureMem() = 0;
    // Zero is a special value that asks for all managed textures to be evicted, not for none.
    virtual HRESULT STDMETHODCALLTYPE ResourceManagerDiscardBytes(DWORD Bytes) = 0;
    // Adds a reference to the parent object, which the caller must release; the same holds for the
    // other getters that return an interface through a double pointer.
    virtual HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** ppD3D8) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* pCaps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* pMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCreationParameters(
        D3DDEVICE_CREATION_PARAMETERS* pParameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                          IDirect3DSurface8* pCursorBitmap) = 0;
    virtual void STDMETHODCALLTYPE SetCursorPosition(UINT XScreenSpace, UINT YScreenSpace,
                                                     DWORD Flags) = 0;
    // Returns whether the cursor was shown before the call, not whether the call worked.
    virtual BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(
        D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain8** pSwapChain) = 0;
    // Fails while resources from the default pool are still alive, so these must be released first
    // and made again afterwards. Managed and system memory resources survive. Render states and
    // bindings return to their defaults and have to be set again.
    virtual HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE Present(CONST RECT* pSourceRect, CONST RECT* pDestRect,
                                              HWND hDestWindowOverride,
                                              CONST RGNDATA* pDirtyRegion) = 0;
    // The surface returned holds a reference; keeping it past a Reset makes that Reset fail.
    virtual HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                                                    IDirect3DSurface8** ppBackBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) = 0;
    // Returns nothing, so a display without gamma support can't be detected from this call.
    virtual void STDMETHODCALLTYPE SetGammaRamp(DWORD Flags, CONST D3DGAMMARAMP* pRamp) = 0;
    virtual void STDMETHODCALLTYPE GetGammaRamp(D3DGAMMARAMP* pRamp) = 0;
    // Levels of 0 asks for the full chain down to 1x1: a 256x64 texture gets 9 levels, since the
    // longer side decides and the shorter one stays at 1 once it gets there. The level count
    // actually made is read back with GetLevelCount. The caller owns the one reference returned.
    virtual HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels,
                                                    DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                    IDirect3DTexture8** ppTexture) = 0;
    // Depth halves along with width and height, each stopping at 1: 8x8x4 with Levels of 0 gives
    // 8x8x4, 4x4x2, 2x2x1 and 1x1x1, four levels.
    virtual HRESULT STDMETHODCALLTYPE CreateVolumeTexture(
        UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format,
        D3DPOOL Pool, IDirect3DVolumeTexture8** ppVolumeTexture) = 0;
    // One edge length serves both sides because the faces are square, and each of the six faces
    // has its own chain: an edge of 64 with a full chain is 7 levels per face, 42 surfaces in all.
    virtual HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage,
                                                        D3DFORMAT Format, D3DPOOL Pool,
                                                        IDirect3DCubeTexture8** ppCubeTexture) = 0;
    // Length is in bytes, not vertices. FVF is 0 when the layout comes from a vertex shader
    // declaration instead.
    virtual HRESULT STDMETHODCALLTYPE CreateVertexBuffer(
        UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
        IDirect3DVertexBuffer8** ppVertexBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage,
                                                        D3DFORMAT Format, D3DPOOL Pool,
                                                        IDirect3DIndexBuffer8** ppIndexBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                                         D3DMULTISAMPLE_TYPE MultiSample,
                                                         BOOL Lockable,
                                                         IDirect3DSurface8** ppSurface) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(
        UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
        IDirect3DSurface8** ppSurface) = 0;
    // Makes a stand-alone surface in system memory, which can be locked and used with CopyRects
    // but does not belong to a texture.
    virtual HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                         IDirect3DSurface8** ppSurface) = 0;
    // A plain copy with no stretching and no format conversion, so both surfaces must have the
    // same format. A null rectangle array copies the whole surface and cRects is ignored; a null
    // point array puts each rectangle at its source position.
    virtual HRESULT STDMETHODCALLTYPE CopyRects(IDirect3DSurface8* pSourceSurface,
                                                CONST RECT* pSourceRectsArray, UINT cRects,
                                                IDirect3DSurface8* pDestinationSurface,
                                                CONST POINT* pDestPointsArray) = 0;
    // Moves the changed parts of a system memory texture into one of the default pool, with the
    // same type and format on both sides. What counts as changed comes from the locks and the
    // AddDirty calls on the source, so a write that bypassed dirty tracking may not arrive.
    virtual HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture8* pSourceTexture,
                                                    IDirect3DBaseTexture8* pDestinationTexture) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrontBuffer(IDirect3DSurface8* pDestSurface) = 0;
    // Sets colour and depth together: a null pRenderTarget keeps the current colour target, but a
    // null pNewZStencil takes the depth buffer away. To change only the colour, pass the current
    // depth surface again. The viewport is reset to the whole new target, so SetViewport has to
    // come after this.
    virtual HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirect3DSurface8* pRenderTarget,
                                                      IDirect3DSurface8* pNewZStencil) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirect3DSurface8** ppRenderTarget) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) = 0;
    // Drawing belongs between this and EndScene; the pairs can't be nested.
    virtual HRESULT STDMETHODCALLTYPE BeginScene() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndScene() = 0;
    // A Count of 0 goes with null pRects and clears the whole viewport, not nothing; the viewport
    // also clips any rectangles given.
    virtual HRESULT STDMETHODCALLTYPE Clear(DWORD Count, CONST D3DRECT* pRects, DWORD Flags,
                                            D3DCOLOR Color, float Z, DWORD Stencil) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State,
                                                   CONST D3DMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State,
                                                   D3DMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE State,
                                                        CONST D3DMATRIX* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetViewport(CONST D3DVIEWPORT8* pViewport) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* pViewport) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaterial(CONST D3DMATERIAL8* pMaterial) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8* pMaterial) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, CONST D3DLIGHT8* pLight) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT8* pLight) = 0;
    virtual HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD Index, CONST float* pPlane) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) = 0;
    // Until EndStateBlock, state calls are recorded into the block instead of taking effect on the
    // device. The token that comes back stays allocated until DeleteStateBlock.
    virtual HRESULT STDMETHODCALLTYPE BeginStateBlock() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* pToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD Token) = 0;
    // Refreshes the values of the states the block already contains from the device; it doesn't
    // add states to it.
    virtual HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD Token) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD Token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, DWORD* pToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClipStatus(CONST D3DCLIPSTATUS8* pClipStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS8* pClipStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) = 0;
    // The device keeps a reference to a bound texture, so releasing one's own reference doesn't
    // free it while it is still set. Passing null unbinds the stage and drops that reference.
    virtual HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage,
                                                           D3DTEXTURESTAGESTATETYPE Type,
                                                           DWORD* pValue) = 0;
    // Filtering, addressing and mipmap settings go through here as well, because this version has
    // no separate sampler states.
    virtual HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage,
                                                           D3DTEXTURESTAGESTATETYPE Type,
                                                           DWORD Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD DevInfoID, void* pDevInfoStruct,
                                              DWORD DevInfoStructSize) = 0;
    // Takes a full table of 256 entries. Palettes belong to the device and not to the texture, so
    // the same indexed texture changes its colours with SetCurrentTexturePalette. The peFlags byte
    // serves as alpha where the device supports palettes with alpha.
    virtual HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT PaletteNumber,
                                                        CONST PALETTEENTRY* pEntries) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber,
                                                        PALETTEENTRY* pEntries) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) = 0;
    // Counts primitives and not vertices: 12 triangles read 36 vertices as a list but only 14 as a
    // strip.
    virtual HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType,
                                                    UINT StartVertex, UINT PrimitiveCount) = 0;
    // There is no base vertex argument because SetIndices holds it. minIndex and NumVertices
    // describe the range of vertices the indices may touch, counted from that base.
    virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType,
                                                           UINT minIndex, UINT NumVertices,
                                                           UINT startIndex, UINT primCount) = 0;
    // Reads the vertices straight from the caller's memory and leaves stream 0 unset afterwards,
    // so SetStreamSource is needed before the next draw from a buffer. The indexed form below
    // unsets the index buffer too.
    virtual HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType,
                                                      UINT PrimitiveCount,
                                                      CONST void* pVertexStreamZeroData,
                                                      UINT VertexStreamZeroStride) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(
        D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertexIndices,
        UINT PrimitiveCount, CONST void* pIndexData, D3DFORMAT IndexDataFormat,
        CONST void* pVertexStreamZeroData, UINT VertexStreamZeroStride) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex,
                                                      UINT VertexCount,
                                                      IDirect3DVertexBuffer8* pDestBuffer,
                                                      DWORD Flags) = 0;
    // A null pFunction makes a handle for the fixed pipeline with just the given vertex layout.
    virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(CONST DWORD* pDeclaration,
                                                         CONST DWORD* pFunction, DWORD* pHandle,
                                                         DWORD Usage) = 0;
    // Takes either a handle from CreateVertexShader or a vertex format code, so this call also
    // selects the layout for fixed function drawing.
    virtual HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD Handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* pHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD Handle) = 0;
    // Registers and counts are in units of four floats: a 4x4 matrix is a ConstantCount of 4 and
    // reads 64 bytes.
    virtual HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD Register,
                                                              CONST void* pConstantData,
                                                              DWORD ConstantCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShaderConstant(DWORD Register, void* pConstantData,
                                                              DWORD ConstantCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShaderDeclaration(DWORD Handle, void* pData,
                                                                 DWORD* pSizeOfData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexShaderFunction(DWORD Handle, void* pData,
                                                              DWORD* pSizeOfData) = 0;
    // The device holds a reference to the bound buffer, as it does for textures. Stride is the
    // distance in bytes from one vertex to the next.
    virtual HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber,
                                                      IDirect3DVertexBuffer8* pStreamData,
                                                      UINT Stride) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber,
                                                      IDirect3DVertexBuffer8** ppStreamData,
                                                      UINT* pStride) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8* pIndexData,
                                                 UINT BaseVertexIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer8** ppIndexData,
                                                 UINT* pBaseVertexIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(CONST DWORD* pFunction, DWORD* pHandle) = 0;
    // A handle of 0 switches back to the fixed texture stages, which is needed before deleting the
    // shader in use.
    virtual HRESULT STDMETHODCALLTYPE SetPixelShader(DWORD Handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelShader(DWORD* pHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeletePixelShader(DWORD Handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPixelShaderConstant(DWORD Register,
                                                             CONST void* pConstantData,
                                                             DWORD ConstantCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelShaderConstant(DWORD Register, void* pConstantData,
                                                             DWORD ConstantCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelShaderFunction(DWORD Handle, void* pData,
                                                             DWORD* pSizeOfData) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT Handle, CONST float* pNumSegs,
                                                    CONST D3DRECTPATCH_INFO* pRectPatchInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT Handle, CONST float* pNumSegs,
                                                   CONST D3DTRIPATCH_INFO* pTriPatchInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) = 0;
};

// The shared base of textures and vertex buffers. Its eight methods take slots 3 to 10, so an
// interface derived from it starts its own at slot 11. Surfaces and volumes don't derive from it
// and must not be cast to it.
struct IDirect3DResource8 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) = 0;
    // Copies the bytes, unless the flags say the data is an interface pointer; then the object
    // keeps a reference until the data is replaced or freed.
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID refguid, CONST void* pData,
                                                     DWORD SizeOfData, DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID refguid, void* pData,
                                                     DWORD* pSizeOfData) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID refguid) = 0;
    // Returns the previous priority and not a result code; it matters only for managed resources.
    virtual DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) = 0;
    virtual DWORD STDMETHODCALLTYPE GetPriority() = 0;
    virtual void STDMETHODCALLTYPE PreLoad() = 0;
    // Tells which kind of texture stands behind a base pointer, for instance one from GetTexture.
    // Check it before casting down: the kinds share the same slots with different arguments.
    virtual D3DRESOURCETYPE STDMETHODCALLTYPE GetType() = 0;
};

struct IDirect3DBaseTexture8 : IDirect3DResource8 {
    // Sets the finest level that may be used, for managed textures, and returns the former value.
    // Level 0 is the largest, so a higher number means less detail.
    virtual DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) = 0;
    virtual DWORD STDMETHODCALLTYPE GetLOD() = 0;
    virtual DWORD STDMETHODCALLTYPE GetLevelCount() = 0;
};

struct IDirect3DTexture8 : IDirect3DBaseTexture8 {
    virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) = 0;
    // Adds a reference that must be released, in contrast to LockRect, which reaches the same
    // pixels without handing out an object.
    virtual HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT Level,
                                                      IDirect3DSurface8** ppSurfaceLevel) = 0;
    // A null pRect locks the whole level. Step from row to row by the returned pitch, which may be
    // wider than the pixels. For DXT formats one step is a row of 4x4 blocks, so a 16 pixel high
    // level has 4 rows. Each lock needs its UnlockRect.
    virtual HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect,
                                               CONST RECT* pRect, DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) = 0;
    // Marks an area of level 0 as changed, for writes made under a lock that asked for no dirty
    // update; null marks it all.
    virtual HRESULT STDMETHODCALLTYPE AddDirtyRect(CONST RECT* pDirtyRect) = 0;
};

struct IDirect3DVolumeTexture8 : IDirect3DBaseTexture8 {
    virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DVOLUME_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolumeLevel(UINT Level,
                                                     IDirect3DVolume8** ppVolumeLevel) = 0;
    // A box has two strides: the texel row y of slice z begins at z times the slice pitch plus y
    // times the row pitch. Either may include padding, so neither should be computed from the
    // size.
    virtual HRESULT STDMETHODCALLTYPE LockBox(UINT Level, D3DLOCKED_BOX* pLockedVolume,
                                              CONST D3DBOX* pBox, DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockBox(UINT Level) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddDirtyBox(CONST D3DBOX* pDirtyBox) = 0;
};

struct IDirect3DCubeTexture8 : IDirect3DBaseTexture8 {
    virtual HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) = 0;
    // A surface is named by face and level together, and its reference is the caller's to release.
    virtual HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level,
                                                        IDirect3DSurface8** ppCubeMapSurface) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES FaceType, UINT Level,
                                               D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                                               DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) = 0;
    // Dirty areas are kept per face, so changing all six takes six calls.
    virtual HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES FaceType,
                                                   CONST RECT* pDirtyRect) = 0;
};

// Derives straight from IUnknown and repeats the private data calls itself, so it has no priority,
// PreLoad or GetType, and GetContainer lands on slot 7 where a resource has SetPriority.
struct IDirect3DSurface8 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID refguid, CONST void* pData,
                                                     DWORD SizeOfData, DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID refguid, void* pData,
                                                     DWORD* pSizeOfData) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID refguid) = 0;
    // Asks the owner, such as a texture, for the interface named by riid; on success the pointer
    // carries a reference to release.
    virtual HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) = 0;
    // For a texture's surface this locks the same memory as the texture's own LockRect on that
    // level, so the two must not be held at once.
    virtual HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, CONST RECT* pRect,
                                               DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRect() = 0;
};

// One level of a volume texture, built like a surface: same slots, but with a box and two pitches
// in place of a rectangle and one.
struct IDirect3DVolume8 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID refguid, CONST void* pData,
                                                     DWORD SizeOfData, DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID refguid, void* pData,
                                                     DWORD* pSizeOfData) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID refguid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** ppContainer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DVOLUME_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockBox(D3DLOCKED_BOX* pLockedVolume, CONST D3DBOX* pBox,
                                              DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockBox() = 0;
};

struct IDirect3DVertexBuffer8 : IDirect3DResource8 {
    // Offset and size are in bytes, and 0 for both locks the whole buffer. The pointer is valid
    // only until Unlock, which must come before drawing from the buffer.
    virtual HRESULT STDMETHODCALLTYPE Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData,
                                           DWORD Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* pDesc) = 0;
};

// The interface identifiers QueryInterface answers to.
extern const IID IID_IUnknown;
// Declarations only: each identifier needs exactly one definition in the linked program, and its
// value must equal the platform's for the other side to recognise it.
extern const IID IID_IDirect3D8;
extern const IID IID_IDirect3DDevice8;
// The interfaces use single inheritance, so a texture can answer for this, for the base texture
// and for IUnknown with one and the same pointer; each successful answer adds a reference.
extern const IID IID_IDirect3DResource8;
extern const IID IID_IDirect3DBaseTexture8;
extern const IID IID_IDirect3DTexture8;
extern const IID IID_IDirect3DSurface8;
extern const IID IID_IDirect3DCubeTexture8;
extern const IID IID_IDirect3DVolumeTexture8;
extern const IID IID_IDirect3DVolume8;
extern const IID IID_IDirect3DVertexBuffer8;

// The entry point: a Direct3D object for the given SDK version (D3D_SDK_VERSION), or null.
IDirect3D8* WINAPI Direct3DCreate8(UINT SDKVersion);
