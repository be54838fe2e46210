// The device of the software Direct3D 8 implementation: creation of its back buffer, resource
// creation, the state it keeps for drawing, clearing, scenes and presenting.
#include <cstring>
#include <new>

#include <texload/formats.h>

#include "soft_raster.h"

namespace softdevice {
namespace {

// v & (v - 1) clears the lowest set bit, so nothing is left when there was just one: 8 & 7 is 0,
// while 6 & 5 is 4. Zero would pass that test too and is ruled out first.
bool IsPowerOfTwo(UINT v) { return v && !(v & (v - 1)); }

bool IsDxt(D3DFORMAT f) { return texload::IsBlockCompressed(f); }

// Usage a plain or cube texture may take: render target or depth stencil, and only in the
// default pool, since targets live on the device.
bool TextureUsageAllowed(DWORD usage, D3DPOOL pool) {
    // A bit other than these two refuses the request outright; usage 0 is then fine in whichever
    // pool the caller has let through.
    if (usage & ~DWORD(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return false;
    return !usage || pool == D3DPOOL_DEFAULT;
}

// A device without mip maps of a kind makes textures of that kind with one level: a request
// for more is refused, 0 (the full chain) becomes 1.
bool FitLevelsToCaps(bool mipmaps, UINT* levels) {
    // With mip maps the count stays as requested, 0 included; the texture's own Create takes it
    // from there.
    if (mipmaps) return true;
    if (*levels > 1) return false;
    *levels = 1;
    return true;
}

// Clearing first gives 0 to each state not named below. Just stage 0 starts active, multiplying
// texture and current colour and taking alpha from the texture; the later stages are disabled,
// which is where ValidateDevice ends its walk. Each stage reads the coordinate set of its own
// number.
void DefaultStageStates(UINT stage, DWORD* s) {
    std::memset(s, 0, sizeof(DWORD) * MAX_STAGE_STATE);
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    s[D3DTSS_MAXANISOTROPY] = 1;
    s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
}

// As with the stage states, what is not named below starts at 0, so alpha blending and alpha
// testing are off. The source and destination factors ONE and ZERO would in turn replace the
// target's colour.
void DefaultRenderStates(DWORD* r) {
    std::memset(r, 0, sizeof(DWORD) * MAX_RENDER_STATE);
    r[D3DRS_ZENABLE] = D3DZB_FALSE;  // no automatic depth buffer
    r[D3DRS_FILLMODE] = D3DFILL_SOLID;
    r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    r[D3DRS_ZWRITEENABLE] = TRUE;
    r[D3DRS_LASTPIXEL] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    r[D3DRS_CULLMODE] = D3DCULL_CCW;
    r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    r[D3DRS_CLIPPING] = TRUE;
    r[D3DRS_LIGHTING] = TRUE;
    r[D3DRS_COLORVERTEX] = TRUE;
    r[D3DRS_COLORWRITEENABLE] = 0xF;
    r[D3DRS_BLENDOP] = 1;  // add
}

// Turns an interface pointer handed in by the application into the class behind it. The result is
// null both for null input and for an object of another class, so callers that allow null must
// test the original pointer as well.
template <class T>
T* SoftCast(IUnknown* object) {
    return object ? dynamic_cast<T*>(object) : nullptr;
}

}  // namespace

// The one reference counted here belongs to the caller of Create. Every pointer starts null, so
// that a device given up halfway through Create can go through the destructor.
SoftDevice::SoftDevice() noexcept
    : d3d_(nullptr), refs_(1), internalRefs_(0), creation_{}, present_{}, window_(nullptr),
      backBuffer_(nullptr), renderTarget_(nullptr), inScene_(false), viewport_{},
      vertexShader_(0), stream_(nullptr), streamStride_(0), textures_{}, stageStates_{},
      renderStates_{}, presentBuffer_(nullptr), workers_(nullptr), workersTried_(false) {
    CountObject(1);
    CountReferences(1);
}

// Reached once both reference counts are 0, after ReleaseBindings has let go of textures, stream
// and foreign render target. The back buffer is destroyed directly, as the device owns it rather
// than holding a reference. The reference total is not touched here: Release has already lowered
// it.
SoftDevice::~SoftDevice() {
    delete workers_;
    if (backBuffer_) backBuffer_->Destroy();
    delete[] presentBuffer_;
    if (d3d_) d3d_->Release();
    CountObject(-1);
}

// Needs d3d_, which Create sets right after allocating the device and which stays set until the
// destructor.
const SoftwareDeviceProfile& SoftDevice::Profile() const noexcept { return d3d_->Profile(); }

// The parameters are checked before anything is allocated, so those refusals have nothing to undo.
// Later failures all leave through Release, and *out is written on success alone.
HRESULT SoftDevice::Create(SoftDirect3D* d3d, HWND window, D3DDEVTYPE type, DWORD behavior,
                           const D3DPRESENT_PARAMETERS& params, SoftDevice** out) noexcept {
    const SoftwareDeviceProfile& profile = d3d->Profile();
    if (params.SwapEffect < D3DSWAPEFFECT_DISCARD || params.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
        return D3DERR_INVALIDCALL;
    // A count of 0 is accepted and gets the one buffer as well; present_ keeps the number as
    // given.
    if (params.BackBufferCount > 1) return D3DERR_NOTAVAILABLE;  // one back buffer only
    if (!params.Windowed || params.MultiSampleType != D3DMULTISAMPLE_NONE ||
        params.EnableAutoDepthStencil)
        return D3DERR_NOTAVAILABLE;  // no full screen, multisampling or depth buffers
    if (params.BackBufferFormat != profile.displayMode.Format) return D3DERR_INVALIDCALL;
    if (!IsRenderTargetFormat(params.BackBufferFormat)) return D3DERR_NOTAVAILABLE;

    UINT width = params.BackBufferWidth, height = params.BackBufferHeight;
    if (window) {
        // A device with a window needs the hooks twice: here for the client size and later in
        // Present to show the pixels. Without a window neither is needed.
        const SoftwareWindowHooks* hooks = WindowHooks();
        if (!hooks) return D3DERR_NOTAVAILABLE;
        UINT cw = 0, ch = 0;
        // Asked even if the caller gave both sizes, so a window the hook refuses fails here. Each
        // dimension is filled in separately: a request of 0 x 480 on an 800 x 600 client area
        // gives 800 x 480.
        if (!hooks->clientSize(window, &cw, &ch)) return D3DERR_INVALIDCALL;
        // A windowed back buffer of size 0 takes the client area's size.
        if (width == 0) width = cw ? cw : 1;
        // A client area may have no extent, and the fallback to 1 keeps the back buffer from being
        // empty.
        if (height == 0) height = ch ? ch : 1;
    } else if (width == 0 || height == 0) {
        return D3DERR_INVALIDCALL;  // offscreen needs a size
    }

    SoftDevice* device = new (std::nothrow) SoftDevice();
    if (!device) return E_OUTOFMEMORY;
    // Balanced by the Release in the destructor. It is taken before the first step that can fail,
    // so the failure path below gives back exactly what was taken.
    d3d->AddRef();
    device->d3d_ = d3d;
    device->window_ = window;
    device->creation_ = D3DDEVICE_CREATION_PARAMETERS{profile.caps.AdapterOrdinal, type, window,
                                                      behavior};
    // The parameters are kept with the size that was settled on, not with the zeros the caller may
    // have passed.
    device->present_ = params;
    device->present_.BackBufferWidth = width;
    device->present_.BackBufferHeight = height;
    // Read below on success as well as on failure, so SoftSurface::Create has to set it in both
    // cases.
    HRESULT hr;
    const bool lockable = (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    // The device is passed as the surface's container too, where a standalone render target passes
    // null. That ties the back buffer's life to the device.
    device->backBuffer_ = SoftSurface::Create(device, device, params.BackBufferFormat, width,
                                              height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                              lockable, &hr);
    // The present hook is handed 32-bit pixels. The two formats named here can be shown straight
    // from the surface; others are decoded by Present into this buffer, allocated once so that no
    // frame needs an allocation. The cast makes the product a size_t instead of a 32-bit UINT.
    if (device->backBuffer_ && params.BackBufferFormat != D3DFMT_X8R8G8B8 &&
        params.BackBufferFormat != D3DFMT_A8R8G8B8) {
        device->presentBuffer_ = new (std::nothrow) uint32_t[size_t(width) * height];
        if (!device->presentBuffer_) hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        // Drops the sole reference. Nothing is bound yet, so ReleaseBindings has nothing to
        // release, and the destructor frees whichever of the two buffers was made.
        device->Release();
        return hr;
    }
    // Bound without a reference, as the back buffer is wherever it is the target; ReleaseBindings
    // and SetRenderTarget rely on this when they skip its Release.
    device->renderTarget_ = device->backBuffer_;
    device->viewport_ = D3DVIEWPORT8{0, 0, width, height, 0.0f, 1.0f};
    for (UINT s = 0; s < MAX_STAGES; ++s) DefaultStageStates(s, device->stageStates_[s]);
    DefaultRenderStates(device->renderStates_);
    *out = device;
    return D3D_OK;
}

// Called by Release when refs_ has reached 0. If a bound resource held the last internal count,
// its release would find both counts at 0 and delete the device in the middle of this loop.
void SoftDevice::ReleaseBindings() noexcept {
    // Released resources may drop their internal holds on this device: hold one meanwhile.
    ++internalRefs_;
    for (UINT s = 0; s < MAX_STAGES; ++s) {
        if (textures_[s]) textures_[s]->Release();
        textures_[s] = nullptr;
    }
    if (stream_) stream_->Release();
    stream_ = nullptr;
    // The back buffer was bound without a reference, so releasing it here would take one that was
    // never added.
    if (renderTarget_ && renderTarget_ != backBuffer_) renderTarget_->Release();
    renderTarget_ = backBuffer_;
    // A plain decrement instead of ReleaseInternal, which could delete the device here; the
    // decision is left to Release, which tests the count right afterwards.
    --internalRefs_;
}

// The returned pointer carries a reference of the application's kind, to be given back with
// Release, unlike the internal holds resources keep.
IDirect3DDevice8* AddDeviceReference(SoftDevice* device) noexcept {
    device->AddRef();
    return device;
}

void ReleaseDeviceInternal(SoftDevice* device) noexcept { device->ReleaseInternal(); }

// Internal holds keep the device's memory alive for its resources without showing in the
// application's count. If the application releases the device while a texture remains, refs_ is 0
// and internalRefs_ is 1; dropping that last hold brings both to 0 and frees the device here.
void SoftDevice::ReleaseInternal() noexcept {
    if (--internalRefs_ == 0 && refs_ == 0) delete this;
}

HRESULT SoftDevice::QueryInterface(REFIID riid, void** ppvObj) {
    // A null output pointer is refused before it is written. On an unknown interface the output is
    // set to null, and on success the pointer carries a new reference that the caller must
    // release.
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3DDevice8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3DDevice8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

ULONG SoftDevice::AddRef() {
    CountReferences(1);
    return ++refs_;
}

ULONG SoftDevice::Release() {
    if (refs_ == 0) return 0;  // an extra Release is a caller bug; never free twice
    CountReferences(-1);
    // Copied to a local because the object may be gone by the return, when its members can no
    // longer be read.
    const ULONG left = --refs_;
    if (left == 0) {
        // The application is done with the device: drop what it had bound, and free the
        // device once no resource of it remains.
        ReleaseBindings();
        if (internalRefs_ == 0) delete this;
    }
    return left;
}

// The device does not get lost, so this reports it as ready each time.
HRESULT SoftDevice::TestCooperativeLevel() { return D3D_OK; }
// A fixed figure, not a measurement: 256 shifted left by 20 is 268435456 bytes, or 256 MiB. It
// does not shrink as textures are created.
UINT SoftDevice::GetAvailableTextureMem() { return 256u << 20; }
HRESULT SoftDevice::ResourceManagerDiscardBytes(DWORD) { return D3D_OK; }

// The returned interface has its own reference, separate from the one the device holds until its
// destructor.
HRESULT SoftDevice::GetDirect3D(IDirect3D8** ppD3D8) {
    if (!ppD3D8) return D3DERR_INVALIDCALL;
    d3d_->AddRef();
    *ppD3D8 = d3d_;
    return D3D_OK;
}

HRESULT SoftDevice::GetDeviceCaps(D3DCAPS8* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    *pCaps = Profile().caps;
    return D3D_OK;
}

HRESULT SoftDevice::GetDisplayMode(D3DDISPLAYMODE* pMode) {
    if (!pMode) return D3DERR_INVALIDCALL;
    *pMode = Profile().displayMode;
    return D3D_OK;
}

// Returns what Create recorded: the adapter from the profile's caps and the device type, window
// and behaviour flags as the caller passed them.
HRESULT SoftDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    if (!pParameters) return D3DERR_INVALIDCALL;
    *pParameters = creation_;
    return D3D_OK;
}

// There is no device cursor. Moving it does nothing, and ShowCursor reports that it was hidden
// before.
HRESULT SoftDevice::SetCursorProperties(UINT, UINT, IDirect3DSurface8*) { return E_NOTIMPL; }
void SoftDevice::SetCursorPosition(UINT, UINT, DWORD) {}
BOOL SoftDevice::ShowCursor(BOOL) { return FALSE; }
HRESULT SoftDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain8**) {
    return E_NOTIMPL;
}
// Since nothing is rebuilt here, the back buffer and the decode buffer keep the size they got in
// Create for the device's whole life, which Present relies on.
HRESULT SoftDevice::Reset(D3DPRESENT_PARAMETERS*) { return E_NOTIMPL; }

// Must come after EndScene. The checks run in a fixed order: an offscreen device returns success
// before the hooks or a lock on the back buffer are looked at.
HRESULT SoftDevice::Present(CONST RECT* pSourceRect, CONST RECT* pDestRect,
                            HWND hDestWindowOverride, CONST RGNDATA* pDirtyRegion) {
    if (inScene_) return D3DERR_INVALIDCALL;
    // Partial presents need the copy swap effect; the whole back buffer is shown either way.
    if ((pSourceRect || pDestRect || pDirtyRegion) && present_.SwapEffect != D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // The override applies to this call alone and can also give an offscreen device a window to
    // show in.
    HWND window = hDestWindowOverride ? hDestWindowOverride : window_;
    if (!window) return D3D_OK;  // offscreen: the back buffer is the result
    const SoftwareWindowHooks* hooks = WindowHooks();
    // A locked back buffer is refused because the application may still be writing the pixels that
    // would be read here.
    if (!hooks || backBuffer_->locked) return D3DERR_INVALIDCALL;
    const SoftSurface& b = *backBuffer_;
    const void* pixels = b.memory;
    size_t pitch = b.pitch;
    // Decodes row by row into a buffer without padding, so the pitch becomes width times 4: 640
    // pixels give 2560 bytes. Without this buffer the hook reads the back buffer's own memory at
    // the surface's own pitch.
    if (presentBuffer_) {
        for (UINT y = 0; y < b.height; ++y)
            DecodeRowToArgb(b.format, b.memory, b.pitch, b.width, y,
                            presentBuffer_ + size_t(y) * b.width);
        pixels = presentBuffer_;
        pitch = size_t(b.width) * 4;
    }
    return hooks->present(window, pixels, UINT(pitch), b.width, b.height) ? D3D_OK
                                                                           : D3DERR_INVALIDCALL;
}

// There is a single back buffer, so index 0 is the sole valid one. The surface is returned with a
// reference for the caller to release.
HRESULT SoftDevice::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                                  IDirect3DSurface8** ppBackBuffer) {
    if (!ppBackBuffer || BackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_;
    return D3D_OK;
}

HRESULT SoftDevice::GetRasterStatus(D3DRASTER_STATUS*) { return E_NOTIMPL; }
// Gamma is not applied: a ramp that is set is dropped, and GetGammaRamp leaves the caller's
// structure as it was.
void SoftDevice::SetGammaRamp(DWORD, CONST D3DGAMMARAMP*) {}
void SoftDevice::GetGammaRamp(D3DGAMMARAMP*) {}

// Arguments, format and caps are checked before the texture is made, and *ppTexture is written
// only on success.
HRESULT SoftDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage,
                                  D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture8** ppTexture) {
    // The pool is compared by number: default, managed and system memory pass, and anything above
    // is refused.
    if (!ppTexture || Width == 0 || Height == 0 || Pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (!TextureUsageAllowed(Usage, Pool)) return D3DERR_INVALIDCALL;
    if (!d3d_->Accepts(Format, Usage)) return D3DERR_INVALIDCALL;
    const D3DCAPS8& caps = Profile().caps;
    if (Width > caps.MaxTextureWidth || Height > caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPowerOfTwo(Width) || !IsPowerOfTwo(Height)))
        return D3DERR_INVALIDCALL;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && Width != Height)
        return D3DERR_INVALIDCALL;
    // A ratio of 0 means no limit. The products are 64-bit so that ratio times a large side cannot
    // wrap. With a ratio of 8, a 1024 x 64 texture is refused, because 1024 exceeds 8 * 64 = 512.
    const uint64_t ratio = caps.MaxTextureAspectRatio;
    if (ratio && (Width > ratio * Height || Height > ratio * Width)) return D3DERR_INVALIDCALL;
    // May turn Levels from 0 into 1, so it has to run before Levels is passed on to Create.
    if (!FitLevelsToCaps(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP, &Levels))
        return D3DERR_INVALIDCALL;
    // Block formats store 4 x 4 texels together, so the top level must be whole blocks: 64 x 66 is
    // refused, as 66 leaves 2 over. Smaller levels of the chain are not held to this and may go
    // down to 1 x 1.
    if (IsDxt(Format) && (Width % 4 || Height % 4)) return D3DERR_INVALIDCALL;
    SoftTexture* texture = nullptr;
    HRESULT hr = SoftTexture::Create(this, Width, Height, Levels, Usage, Format, Pool, &texture);
    if (FAILED(hr)) return hr;
    *ppTexture = texture;
    return D3D_OK;
}

// Follows the order of CreateTexture, with the caps bits for volumes and one extent limit for all
// three dimensions.
HRESULT SoftDevice::CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels,
                                        DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DVolumeTexture8** ppVolumeTexture) {
    if (!ppVolumeTexture || Width == 0 || Height == 0 || Depth == 0 || Pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    const D3DCAPS8& caps = Profile().caps;
    // A missing capability answers D3DERR_NOTAVAILABLE, which lets the caller tell it from bad
    // arguments.
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP)) return D3DERR_NOTAVAILABLE;
    if (Usage != 0) return D3DERR_INVALIDCALL;  // a volume is never a target
    if (!d3d_->Accepts(Format, Usage)) return D3DERR_INVALIDCALL;
    if (Width > caps.MaxVolumeExtent || Height > caps.MaxVolumeExtent || Depth > caps.MaxVolumeExtent)
        return D3DERR_INVALIDCALL;
    // The depth has to be a power of two as well, although it is exempt from the block rule below.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP_POW2) &&
        (!IsPowerOfTwo(Width) || !IsPowerOfTwo(Height) || !IsPowerOfTwo(Depth)))
        return D3DERR_INVALIDCALL;
    if (!FitLevelsToCaps(caps.TextureCaps & D3DPTEXTURECAPS_MIPVOLUMEMAP, &Levels))
        return D3DERR_INVALIDCALL;
    // Blocks cover 4 x 4 texels of one slice; the depth is not blocked.
    if (IsDxt(Format) && (Width % 4 || Height % 4)) return D3DERR_INVALIDCALL;
    SoftVolumeTexture* texture = nullptr;
    HRESULT hr = SoftVolumeTexture::Create(this, Width, Height, Depth, Levels, Usage, Format, Pool,
                                           &texture);
    if (FAILED(hr)) return hr;
    *ppVolumeTexture = texture;
    return D3D_OK;
}

// Faces are square, so one edge stands for both dimensions: it must fit the width and the height
// limit, and no aspect check is needed.
HRESULT SoftDevice::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage,
                                      D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DCubeTexture8** ppCubeTexture) {
    if (!ppCubeTexture || EdgeLength == 0 || Pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    const D3DCAPS8& caps = Profile().caps;
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_NOTAVAILABLE;
    if (!TextureUsageAllowed(Usage, Pool)) return D3DERR_INVALIDCALL;
    if (!d3d_->Accepts(Format, Usage)) return D3DERR_INVALIDCALL;
    if (EdgeLength > caps.MaxTextureWidth || EdgeLength > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && !IsPowerOfTwo(EdgeLength))
        return D3DERR_INVALIDCALL;
    if (!FitLevelsToCaps(caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP, &Levels))
        return D3DERR_INVALIDCALL;
    if (IsDxt(Format) && EdgeLength % 4) return D3DERR_INVALIDCALL;
    SoftCubeTexture* texture = nullptr;
    HRESULT hr = SoftCubeTexture::Create(this, EdgeLength, Levels, Usage, Format, Pool, &texture);
    if (FAILED(hr)) return hr;
    *ppCubeTexture = texture;
    return D3D_OK;
}

// Just the output pointer is checked here; length, usage, format and pool are left to
// SoftVertexBuffer::Create, whose error is passed on.
HRESULT SoftDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       IDirect3DVertexBuffer8** ppVertexBuffer) {
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    SoftVertexBuffer* vb = nullptr;
    HRESULT hr = SoftVertexBuffer::Create(this, Length, Usage, FVF, Pool, &vb);
    if (FAILED(hr)) return hr;
    *ppVertexBuffer = vb;
    return D3D_OK;
}

// Without index buffers, SetIndices and the indexed draw calls answer the same way.
HRESULT SoftDevice::CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8**) {
    return E_NOTIMPL;
}

HRESULT SoftDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                       D3DMULTISAMPLE_TYPE MultiSample, BOOL Lockable,
                                       IDirect3DSurface8** ppSurface) {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    if (MultiSample != D3DMULTISAMPLE_NONE || !IsRenderTargetFormat(Format))
        return D3DERR_NOTAVAILABLE;
    HRESULT hr;
    // The null container marks a surface that stands alone and belongs to no texture or device
    // chain. Its usage is what SetRenderTarget later asks for.
    SoftSurface* s = SoftSurface::Create(this, nullptr, Format, Width, Height,
                                         D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, Lockable != 0, &hr);
    if (!s) return hr;
    *ppSurface = s;
    return D3D_OK;
}

HRESULT SoftDevice::CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE,
                                              IDirect3DSurface8**) {
    return D3DERR_NOTAVAILABLE;  // no depth buffers
}

// Makes a lockable surface in system memory. Its usage is 0, so SetRenderTarget will not take it
// as a target.
HRESULT SoftDevice::CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                       IDirect3DSurface8** ppSurface) {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    HRESULT hr;
    SoftSurface* s = SoftSurface::Create(this, nullptr, Format, Width, Height, 0,
                                         D3DPOOL_SYSTEMMEM, true, &hr);
    if (!s) return hr;
    *ppSurface = s;
    return D3D_OK;
}

HRESULT SoftDevice::CopyRects(IDirect3DSurface8*, CONST RECT*, UINT, IDirect3DSurface8*,
                              CONST POINT*) {
    return E_NOTIMPL;
}

namespace {

// The level of src whose size matches dst's top level: a source with more levels than the
// destination is used from there. Sets *first and says whether enough levels follow it.
template <class Texture, class Same>
bool FindFirstLevel(const Texture& src, const Texture& dst, Same same, UINT* first) {
    // Example: for a 256 x 256 source with 9 levels and a 64 x 64 destination with 7, level 2
    // matches, and 9 - 2 = 7 levels are enough. With no match i ends at LevelCount() and the first
    // test fails, before the subtraction matters.
    UINT i = 0;
    while (i < src.LevelCount() && !same(i)) ++i;
    *first = i;
    return i < src.LevelCount() && src.LevelCount() - i >= dst.LevelCount();
}

// Copies a level's storage, guard rows and padding included, and marks it changed.
void CopyLevel(const SoftSurface& s, SoftSurface& d) {
    // The byte count comes from the source alone, so both levels must have the same format and
    // extents. CanUpdate ensures the format and FindFirstLevel the matching size; from there both
    // chains shrink in step.
    std::memcpy(d.memory, s.memory, s.DataSize());
    d.paddingFilled = false;  // the source's padding came along: the next lock fills it anew
    d.Touch();
}
// The same copy for a volume: one memcpy moves all slices of the level, and the same equality of
// format and extents is required.
void CopyLevel(const SoftVolume& s, SoftVolume& d) {
    std::memcpy(d.memory, s.memory, s.DataSize());
    d.paddingFilled = false;
}

// Source level first + i feeds destination level i, whole levels at a time.
HRESULT UpdatePlain(SoftTexture& src, SoftTexture& dst) {
    UINT first;
    const SoftSurface& top = *dst.Level(0);
    if (!FindFirstLevel(src, dst, [&](UINT i) {
            return src.Level(i)->width == top.width && src.Level(i)->height == top.height;
        }, &first))
        return D3DERR_INVALIDCALL;
    // All locks are checked before the first copy, so a refusal leaves the destination unchanged.
    // Source levels above the first one used are not looked at and may be locked.
    for (UINT i = 0; i < dst.LevelCount(); ++i)
        if (src.Level(first + i)->locked || dst.Level(i)->locked) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < dst.LevelCount(); ++i) CopyLevel(*src.Level(first + i), *dst.Level(i));
    return D3D_OK;
}

HRESULT UpdateCube(SoftCubeTexture& src, SoftCubeTexture& dst) {
    // One face is enough to find the level, since all six have the same edge and are square.
    constexpr D3DCUBEMAP_FACES FIRST_FACE = D3DCUBEMAP_FACE_POSITIVE_X;
    const UINT edge = dst.Face(FIRST_FACE, 0)->width;
    UINT first;
    if (!FindFirstLevel(src, dst, [&](UINT i) { return src.Face(FIRST_FACE, i)->width == edge; },
                        &first))
        return D3DERR_INVALIDCALL;
    // Every level of every face that takes part is checked before any is copied; otherwise a lock
    // on the last face would leave a cube with old and new faces mixed.
    for (UINT f = 0; f < SoftCubeTexture::FACES; ++f)
        for (UINT i = 0; i < dst.LevelCount(); ++i)
            if (src.Face(D3DCUBEMAP_FACES(f), first + i)->locked ||
                dst.Face(D3DCUBEMAP_FACES(f), i)->locked)
                return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < SoftCubeTexture::FACES; ++f)
        for (UINT i = 0; i < dst.LevelCount(); ++i)
            CopyLevel(*src.Face(D3DCUBEMAP_FACES(f), first + i), *dst.Face(D3DCUBEMAP_FACES(f), i));
    return D3D_OK;
}

HRESULT UpdateVolume(SoftVolumeTexture& src, SoftVolumeTexture& dst) {
    const SoftVolume& top = *dst.Level(0);
    UINT first;
    // All three extents must agree: a 32 x 32 x 8 level does not feed a 32 x 32 x 4 one, though
    // their slices are the same size.
    if (!FindFirstLevel(src, dst, [&](UINT i) {
            const SoftVolume& v = *src.Level(i);
            return v.width == top.width && v.height == top.height && v.depth == top.depth;
        }, &first))
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < dst.LevelCount(); ++i)
        if (src.Level(first + i)->locked || dst.Level(i)->locked) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < dst.LevelCount(); ++i) CopyLevel(*src.Level(first + i), *dst.Level(i));
    return D3D_OK;
}

// Whether src may feed dst: two different textures of this device, system memory to the
// default pool, of one format.
template <class Texture>
bool CanUpdate(const Texture* src, const Texture* dst, const SoftDevice* device) {
    // The null tests also catch textures of different kinds, since casting the destination to the
    // source's class then gives null. Copying a texture onto itself is refused.
    return src && dst && src != dst && src->Device() == device && dst->Device() == device &&
           src->Pool() == D3DPOOL_SYSTEMMEM && dst->Pool() == D3DPOOL_DEFAULT &&
           src->Format() == dst->Format();
}

}  // namespace

// The source's class picks the branch, and the destination must be of the same class. Dirty
// regions play no part: the matching levels are copied whole. A null source matches no branch and
// ends at the last line.
HRESULT SoftDevice::UpdateTexture(IDirect3DBaseTexture8* pSourceTexture,
                                  IDirect3DBaseTexture8* pDestinationTexture) {
    if (SoftTexture* src = SoftCast<SoftTexture>(pSourceTexture)) {
        SoftTexture* dst = SoftCast<SoftTexture>(pDestinationTexture);
        return CanUpdate(src, dst, this) ? UpdatePlain(*src, *dst) : D3DERR_INVALIDCALL;
    }
    if (SoftCubeTexture* src = SoftCast<SoftCubeTexture>(pSourceTexture)) {
        SoftCubeTexture* dst = SoftCast<SoftCubeTexture>(pDestinationTexture);
        return CanUpdate(src, dst, this) ? UpdateCube(*src, *dst) : D3DERR_INVALIDCALL;
    }
    if (SoftVolumeTexture* src = SoftCast<SoftVolumeTexture>(pSourceTexture)) {
        SoftVolumeTexture* dst = SoftCast<SoftVolumeTexture>(pDestinationTexture);
        return CanUpdate(src, dst, this) ? UpdateVolume(*src, *dst) : D3DERR_INVALIDCALL;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT SoftDevice::GetFrontBuffer(IDirect3DSurface8*) { return E_NOTIMPL; }

HRESULT SoftDevice::SetRenderTarget(IDirect3DSurface8* pRenderTarget,
                                    IDirect3DSurface8* pNewZStencil) {
    if (pNewZStencil) return D3DERR_INVALIDCALL;  // no depth buffers
    if (!pRenderTarget) return D3D_OK;            // keep the current target
    SoftSurface* target = SoftCast<SoftSurface>(pRenderTarget);
    // The usage flag shows the surface was made as a target; the format is checked too, because
    // drawing and clearing write pixels in it.
    if (!target || !(target->usage & D3DUSAGE_RENDERTARGET) ||
        !IsRenderTargetFormat(target->format))
        return D3DERR_INVALIDCALL;
    // The back buffer belongs to this device; holding it would keep the device alive forever.
    if (target != backBuffer_) target->AddRef();
    // Comes after the AddRef above, so that setting the current target again cannot drop its last
    // reference in between.
    if (renderTarget_ != backBuffer_) renderTarget_->Release();
    renderTarget_ = target;
    // The old viewport may reach beyond a smaller new target. Resetting it keeps the rule that the
    // viewport lies inside the target, on which Clear and Draw depend; an application that wants a
    // smaller one sets it again afterwards.
    viewport_ = D3DVIEWPORT8{0, 0, target->width, target->height, 0.0f, 1.0f};
    return D3D_OK;
}

// Adds a reference for the caller even if the target is the back buffer, which the device itself
// holds without one.
HRESULT SoftDevice::GetRenderTarget(IDirect3DSurface8** ppRenderTarget) {
    if (!ppRenderTarget) return D3DERR_INVALIDCALL;
    renderTarget_->AddRef();
    *ppRenderTarget = renderTarget_;
    return D3D_OK;
}

HRESULT SoftDevice::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) {
    // There is no depth surface to return, so the output is cleared and the result says not found.
    if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
    *ppZStencilSurface = nullptr;
    return D3DERR_NOTFOUND;
}

// Scenes do not nest. The flag is what Draw requires and what Present refuses.
HRESULT SoftDevice::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT SoftDevice::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// Fills the viewport, or the parts of it inside the given rectangles, with one colour. The depth
// and stencil values go unnamed because those flags are refused.
HRESULT SoftDevice::Clear(DWORD Count, CONST D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float,
                          DWORD) {
    if ((Count && !pRects) || (Flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;  // none here
    SoftSurface& t = *renderTarget_;
    if (t.locked) return D3DERR_INVALIDCALL;
    if (!(Flags & D3DCLEAR_TARGET)) return D3D_OK;
    // SetViewport and SetRenderTarget keep the viewport inside the target, so these edges need no
    // further test against the surface's size. Right and bottom are exclusive.
    const LONG vx0 = LONG(viewport_.X), vy0 = LONG(viewport_.Y);
    const LONG vx1 = LONG(viewport_.X + viewport_.Width), vy1 = LONG(viewport_.Y + viewport_.Height);
    // With no rectangles the loop still runs once, for the whole viewport.
    const DWORD n = Count ? Count : 1;
    for (DWORD i = 0; i < n; ++i) {
        LONG x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
        if (Count) {
            // Each edge is moved inwards to the viewport. With a viewport from 0 to 640, a
            // rectangle from -10 to 50 becomes 0 to 50, so no negative offset reaches the address
            // computation below.
            if (pRects[i].x1 > x0) x0 = pRects[i].x1;
            if (pRects[i].y1 > y0) y0 = pRects[i].y1;
            if (pRects[i].x2 < x1) x1 = pRects[i].x2;
            if (pRects[i].y2 < y1) y1 = pRects[i].y2;
        }
        // A rectangle outside the viewport, or one with swapped edges, leaves nothing to fill and
        // must be skipped before its first pixel is written.
        if (x0 >= x1 || y0 >= y1) continue;
        const size_t bpp = t.layout.bytesPerBlock;
        uint8_t* first = t.memory + size_t(y0) * t.pitch + size_t(x0) * bpp;
        // The colour is converted to the target's format once, into the first pixel. The rest of
        // the rectangle is made of byte copies of it, whatever the pixel size.
        PackArgbRow(t.format, &Color, 1, first);
        if (bpp == 4) {
            // One packed 32-bit value repeated along the row.
            uint32_t packed;
            std::memcpy(&packed, first, 4);
            for (LONG x = x0 + 1; x < x1; ++x) std::memcpy(first + size_t(x - x0) * 4, &packed, 4);
        } else {
            for (LONG x = x0 + 1; x < x1; ++x) std::memcpy(first + size_t(x - x0) * bpp, first, bpp);
        }
        // The finished first row is copied to the rows below. Just the cleared span is copied, 20
        // bytes for 10 pixels of 2 bytes, so pixels beside the rectangle and the padding at the
        // row's end stay as they are.
        const size_t bytes = size_t(x1 - x0) * bpp;
        for (LONG y = y0 + 1; y < y1; ++y)
            std::memcpy(t.memory + size_t(y) * t.pitch + size_t(x0) * bpp, first, bytes);
        t.Touch();
    }
    return D3D_OK;
}

HRESULT SoftDevice::SetTransform(D3DTRANSFORMSTATETYPE, CONST D3DMATRIX*) { return E_NOTIMPL; }
HRESULT SoftDevice::GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) { return E_NOTIMPL; }
HRESULT SoftDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE, CONST D3DMATRIX*) { return E_NOTIMPL; }

HRESULT SoftDevice::SetViewport(CONST D3DVIEWPORT8* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    // Summed in 64 bits: X = 0xFFFFFFFF with Width = 2 would wrap to 1 in 32 bits and pass the
    // test. An empty viewport is refused, and one that reaches past the current target too.
    const uint64_t right = uint64_t(pViewport->X) + pViewport->Width;
    const uint64_t bottom = uint64_t(pViewport->Y) + pViewport->Height;
    if (pViewport->Width == 0 || pViewport->Height == 0 || right > renderTarget_->width ||
        bottom > renderTarget_->height)
        return D3DERR_INVALIDCALL;
    viewport_ = *pViewport;
    return D3D_OK;
}

HRESULT SoftDevice::GetViewport(D3DVIEWPORT8* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = viewport_;
    return D3D_OK;
}

// Lighting, clip planes and state blocks act on untransformed vertices, which this device
// does not process.
HRESULT SoftDevice::SetMaterial(CONST D3DMATERIAL8*) { return E_NOTIMPL; }
HRESULT SoftDevice::GetMaterial(D3DMATERIAL8*) { return E_NOTIMPL; }
HRESULT SoftDevice::SetLight(DWORD, CONST D3DLIGHT8*) { return E_NOTIMPL; }
HRESULT SoftDevice::GetLight(DWORD, D3DLIGHT8*) { return E_NOTIMPL; }
HRESULT SoftDevice::LightEnable(DWORD, BOOL) { return E_NOTIMPL; }
HRESULT SoftDevice::GetLightEnable(DWORD, BOOL*) { return E_NOTIMPL; }
HRESULT SoftDevice::SetClipPlane(DWORD, CONST float*) { return E_NOTIMPL; }
HRESULT SoftDevice::GetClipPlane(DWORD, float*) { return E_NOTIMPL; }

// The index is checked, the value is not: it is stored as given and can be read back unchanged.
HRESULT SoftDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    if (DWORD(State) >= MAX_RENDER_STATE) return D3DERR_INVALIDCALL;
    renderStates_[State] = Value;
    return D3D_OK;
}

HRESULT SoftDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || DWORD(State) >= MAX_RENDER_STATE) return D3DERR_INVALIDCALL;
    *pValue = renderStates_[State];
    return D3D_OK;
}

HRESULT SoftDevice::BeginStateBlock() { return E_NOTIMPL; }
HRESULT SoftDevice::EndStateBlock(DWORD*) { return E_NOTIMPL; }
HRESULT SoftDevice::ApplyStateBlock(DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::CaptureStateBlock(DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::DeleteStateBlock(DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) { return E_NOTIMPL; }
HRESULT SoftDevice::SetClipStatus(CONST D3DCLIPSTATUS8*) { return E_NOTIMPL; }
HRESULT SoftDevice::GetClipStatus(D3DCLIPSTATUS8*) { return E_NOTIMPL; }

HRESULT SoftDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) {
    if (!ppTexture || Stage >= MAX_STAGES) return D3DERR_INVALIDCALL;
    // An empty stage is no error: the caller gets null and D3D_OK. A bound texture comes with a
    // reference to release.
    if (textures_[Stage]) textures_[Stage]->AddRef();
    *ppTexture = textures_[Stage];
    return D3D_OK;
}

HRESULT SoftDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) {
    if (Stage >= MAX_STAGES) return D3DERR_INVALIDCALL;
    // Cube and volume textures cast to null here and are refused like textures of another device;
    // plain textures alone can be bound. A null pTexture passes and empties the stage.
    SoftTexture* texture = SoftCast<SoftTexture>(pTexture);
    if (pTexture && (!texture || texture->Device() != this)) return D3DERR_INVALIDCALL;
    // System memory is out of the device's reach: such textures only feed UpdateTexture.
    if (texture && texture->Pool() == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // Added before the old texture is released, so that binding the same texture again cannot free
    // it in between.
    if (texture) texture->AddRef();
    if (textures_[Stage]) textures_[Stage]->Release();
    textures_[Stage] = texture;
    return D3D_OK;
}

HRESULT SoftDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                         DWORD* pValue) {
    // Stage state numbers start at 1, so 0 is refused although the array has a slot for it.
    if (!pValue || Stage >= MAX_STAGES || Type == 0 || DWORD(Type) >= MAX_STAGE_STATE)
        return D3DERR_INVALIDCALL;
    *pValue = stageStates_[Stage][Type];
    return D3D_OK;
}

HRESULT SoftDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                         DWORD Value) {
    if (Stage >= MAX_STAGES || Type == 0 || DWORD(Type) >= MAX_STAGE_STATE)
        return D3DERR_INVALIDCALL;
    stageStates_[Stage][Type] = Value;
    return D3D_OK;
}

// Looks at the stages in order up to the first with its colour operation disabled; what is set
// beyond that does not count. Operations are compared by number, so those up to
// D3DTOP_BLENDCURRENTALPHA pass. An accepted setup takes one pass.
HRESULT SoftDevice::ValidateDevice(DWORD* pNumPasses) {
    if (!pNumPasses) return D3DERR_INVALIDCALL;
    for (UINT s = 0; s < MAX_STAGES; ++s) {
        if (stageStates_[s][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        if (stageStates_[s][D3DTSS_COLOROP] > D3DTOP_BLENDCURRENTALPHA)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        if (stageStates_[s][D3DTSS_ALPHAOP] > D3DTOP_BLENDCURRENTALPHA)
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        if (textures_[s] && !SoftwareDeviceCanSample(textures_[s]->Format()))
            return D3DERR_WRONGTEXTUREFORMAT;
    }
    *pNumPasses = 1;
    return D3D_OK;
}

HRESULT SoftDevice::GetInfo(DWORD, void*, DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::SetPaletteEntries(UINT, CONST PALETTEENTRY*) { return E_NOTIMPL; }
HRESULT SoftDevice::GetPaletteEntries(UINT, PALETTEENTRY*) { return E_NOTIMPL; }
HRESULT SoftDevice::SetCurrentTexturePalette(UINT) { return E_NOTIMPL; }
HRESULT SoftDevice::GetCurrentTexturePalette(UINT*) { return E_NOTIMPL; }

// The common path of DrawPrimitive and DrawPrimitiveUP. It checks everything against the device's
// state, then hands a DrawState to DrawVertices. The available argument is the number of bytes
// readable from vertices on.
HRESULT SoftDevice::Draw(D3DPRIMITIVETYPE type, const uint8_t* vertices, size_t available,
                         UINT stride, UINT primitiveCount) noexcept {
    if (!inScene_) return D3DERR_INVALIDCALL;
    const UINT count = VertexCountOf(type, primitiveCount);
    // Tested before count, so that drawing nothing succeeds. A count of 0 after this line means
    // the primitives cannot be turned into a number of vertices.
    if (primitiveCount == 0) return D3D_OK;
    if (count == 0) return D3DERR_INVALIDCALL;
    const UINT vertexSize = VertexSizeOfFvf(vertexShader_);
    if (vertexSize == 0) return E_NOTIMPL;  // only pre-transformed vertices are drawn
    if (stride < vertexSize) return D3DERR_INVALIDCALL;
    // The last vertex needs only its own bytes, not a full stride: 3 vertices of 28 bytes at a
    // stride of 32 need 2 * 32 + 28 = 92 bytes. The count is at least 1 here, so count - 1 does
    // not wrap.
    if (uint64_t(count - 1) * stride + vertexSize > available) return D3DERR_INVALIDCALL;
    if (renderTarget_->locked) return D3DERR_INVALIDCALL;
    // Every bound texture is checked, including those on stages that are disabled, and one locked
    // level of any is enough to refuse the draw.
    for (UINT s = 0; s < MAX_STAGES; ++s) {
        SoftTexture* t = textures_[s];
        if (!t) continue;
        for (UINT i = 0; i < t->LevelCount(); ++i)
            if (t->Level(i)->locked) return D3DERR_INVALIDCALL;
        if (!SoftwareDeviceCanSample(t->Format())) return D3DERR_WRONGTEXTUREFORMAT;
    }
    // Borrows the device's own state arrays and target instead of copying them, so it is valid for
    // this call, while the device does not change.
    DrawState state;
    state.target = renderTarget_;
    state.clip = RECT{LONG(viewport_.X), LONG(viewport_.Y), LONG(viewport_.X + viewport_.Width),
                      LONG(viewport_.Y + viewport_.Height)};
    state.fvf = vertexShader_;
    state.renderStates = renderStates_;
    state.stageStates = stageStates_;
    state.textures = textures_;
    // Threads pay off on targets of some size only; small draws (and devices) never start
    // them. Without them every row is drawn here, with the same result.
    constexpr UINT THREADED_ROWS = 64;
    // The flag is set before the attempt, so if no workers can be made, later draws do not try
    // again. Once made, the workers are kept until the destructor.
    if (!workersTried_ && viewport_.Height >= THREADED_ROWS) {
        workersTried_ = true;
        workers_ = RasterWorkers::Create(RasterShares(Profile().rasterThreads));
    }
    // Decided for each draw: a viewport of 63 rows is drawn without the workers even if an
    // earlier, taller one started them.
    state.workers = viewport_.Height >= THREADED_ROWS ? workers_ : nullptr;
    return DrawVertices(state, type, vertices, stride, primitiveCount);
}

HRESULT SoftDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                  UINT PrimitiveCount) {
    if (!stream_ || stream_->Locked()) return D3DERR_INVALIDCALL;
    // The product is 64-bit, so a large StartVertex cannot wrap back into the buffer. Vertex 3 at
    // a stride of 24 starts at byte 72.
    const uint64_t offset = uint64_t(StartVertex) * streamStride_;
    // An offset equal to the length passes and leaves 0 bytes, which Draw refuses unless no
    // primitives are asked for. Beyond it, the subtraction below would wrap.
    if (offset > stream_->Length()) return D3DERR_INVALIDCALL;
    return Draw(PrimitiveType, stream_->Data() + offset, size_t(stream_->Length() - offset),
                streamStride_, PrimitiveCount);
}

HRESULT SoftDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) {
    return E_NOTIMPL;
}

HRESULT SoftDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                    CONST void* pVertexStreamZeroData,
                                    UINT VertexStreamZeroStride) {
    if (!pVertexStreamZeroData) return D3DERR_INVALIDCALL;
    // Caller memory has no known size: it must hold the vertices the primitives use.
    const UINT count = VertexCountOf(PrimitiveType, PrimitiveCount);
    // The same sum as in Draw's size test, which it therefore meets. A count of 0 is handled
    // apart, since count - 1 would wrap.
    const size_t available = count ? size_t(count - 1) * VertexStreamZeroStride +
                                         VertexSizeOfFvf(vertexShader_)
                                   : 0;
    // The result is kept while the stream is unbound, because that happens whether the draw
    // succeeded or not. A null data pointer has returned earlier and leaves the stream bound.
    HRESULT hr = Draw(PrimitiveType, static_cast<const uint8_t*>(pVertexStreamZeroData),
                      available, VertexStreamZeroStride, PrimitiveCount);
    // As on the platform, drawing from user memory unbinds stream 0.
    if (stream_) stream_->Release();
    stream_ = nullptr;
    streamStride_ = 0;
    return hr;
}

HRESULT SoftDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, CONST void*,
                                           D3DFORMAT, CONST void*, UINT) {
    return E_NOTIMPL;
}

HRESULT SoftDevice::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*, DWORD) {
    return E_NOTIMPL;
}

// Programmable shaders are not offered (the caps report version 0); a vertex shader handle
// is always a flexible vertex format.
HRESULT SoftDevice::CreateVertexShader(CONST DWORD*, CONST DWORD*, DWORD*, DWORD) {
    return D3DERR_NOTAVAILABLE;
}

// Any handle is stored. Whether its vertices can be drawn is decided in Draw, which returns
// E_NOTIMPL when VertexSizeOfFvf gives 0.
HRESULT SoftDevice::SetVertexShader(DWORD Handle) {
    vertexShader_ = Handle;
    return D3D_OK;
}

HRESULT SoftDevice::GetVertexShader(DWORD* pHandle) {
    if (!pHandle) return D3DERR_INVALIDCALL;
    *pHandle = vertexShader_;
    return D3D_OK;
}

// CreateVertexShader makes no shaders, so no handle can be a valid one to delete.
HRESULT SoftDevice::DeleteVertexShader(DWORD) { return D3DERR_INVALIDCALL; }
HRESULT SoftDevice::SetVertexShaderConstant(DWORD, CONST void*, DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::GetVertexShaderConstant(DWORD, void*, DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::GetVertexShaderDeclaration(DWORD, void*, DWORD*) { return E_NOTIMPL; }
HRESULT SoftDevice::GetVertexShaderFunction(DWORD, void*, DWORD*) { return E_NOTIMPL; }

// Replaces the bound buffer together with its stride, which DrawPrimitive uses to find vertices. A
// null buffer unbinds, and the stride is stored even then.
HRESULT SoftDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData,
                                    UINT Stride) {
    if (StreamNumber >= Profile().caps.MaxStreams || Stride > Profile().caps.MaxStreamStride)
        return D3DERR_INVALIDCALL;
    SoftVertexBuffer* vb = SoftCast<SoftVertexBuffer>(pStreamData);
    if (pStreamData && (!vb || vb->Device() != this)) return D3DERR_INVALIDCALL;
    // As in SetTexture, the new reference comes before the old release, in case both are the same
    // buffer.
    if (vb) vb->AddRef();
    if (stream_) stream_->Release();
    stream_ = vb;
    streamStride_ = Stride;
    return D3D_OK;
}

HRESULT SoftDevice::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData,
                                    UINT* pStride) {
    if (!ppStreamData || !pStride || StreamNumber >= Profile().caps.MaxStreams)
        return D3DERR_INVALIDCALL;
    // With no buffer bound the caller gets null and D3D_OK; otherwise the buffer carries a
    // reference to release.
    if (stream_) stream_->AddRef();
    *ppStreamData = stream_;
    *pStride = streamStride_;
    return D3D_OK;
}

HRESULT SoftDevice::SetIndices(IDirect3DIndexBuffer8*, UINT) { return E_NOTIMPL; }
HRESULT SoftDevice::GetIndices(IDirect3DIndexBuffer8**, UINT*) { return E_NOTIMPL; }
HRESULT SoftDevice::CreatePixelShader(CONST DWORD*, DWORD*) { return D3DERR_NOTAVAILABLE; }

HRESULT SoftDevice::SetPixelShader(DWORD Handle) {
    return Handle == 0 ? D3D_OK : D3DERR_INVALIDCALL;  // 0 selects the texture stages
}

// Zero is the one handle SetPixelShader accepts, so nothing needs to be stored to answer this.
HRESULT SoftDevice::GetPixelShader(DWORD* pHandle) {
    if (!pHandle) return D3DERR_INVALIDCALL;
    *pHandle = 0;
    return D3D_OK;
}

// As with vertex shaders, none can have been created, so each handle is refused.
HRESULT SoftDevice::DeletePixelShader(DWORD) { return D3DERR_INVALIDCALL; }
HRESULT SoftDevice::SetPixelShaderConstant(DWORD, CONST void*, DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::GetPixelShaderConstant(DWORD, void*, DWORD) { return E_NOTIMPL; }
HRESULT SoftDevice::GetPixelShaderFunction(DWORD, void*, DWORD*) { return E_NOTIMPL; }
HRESULT SoftDevice::DrawRectPatch(UINT, CONST float*, CONST D3DRECTPATCH_INFO*) { return E_NOTIMPL; }
HRESULT SoftDevice::DrawTriPatch(UINT, CONST float*, CONST D3DTRIPATCH_INFO*) { return E_NOTIMPL; }
HRESULT SoftDevice::DeletePatch(UINT) { return E_NOTIMPL; }

}  // namespace softdevice
