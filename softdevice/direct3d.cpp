// The Direct3D object of the software device: its profile, the adapter queries, the format
// check and device creation; and the entry points.
#include <cstring>
#include <new>

#include "soft_objects.h"

// Interface ids are compared by value through IidIs, so every digit must match what callers pass;
// a changed digit in one of the first two would make QueryInterface below answer E_NOINTERFACE.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDirect3D8 = {0x1dd9e8da, 0x1c77, 0x4d40, {0xb0, 0xcf, 0x98, 0xfe, 0xfd, 0xff, 0x95, 0x12}};
const IID IID_IDirect3DDevice8 = {0x7385e5df, 0x8fe8, 0x41d5, {0x86, 0xb6, 0xd7, 0xb4, 0x85, 0x47, 0xb6, 0xcf}};
const IID IID_IDirect3DResource8 = {0x1b36bb7b, 0x09b7, 0x410a, {0xb4, 0x45, 0x7d, 0x14, 0x30, 0xd7, 0xb3, 0x3f}};
const IID IID_IDirect3DBaseTexture8 = {0xb4211cfa, 0x51b9, 0x4a9f, {0xab, 0x78, 0xdb, 0x99, 0xb2, 0xbb, 0x67, 0x8e}};
const IID IID_IDirect3DTexture8 = {0xe4cdd575, 0x2866, 0x4f01, {0xb1, 0x2e, 0x7e, 0xec, 0xe1, 0xec, 0x93, 0x58}};
const IID IID_IDirect3DSurface8 = {0xb96eebca, 0xb326, 0x4ea5, {0x88, 0x2f, 0x2f, 0xf5, 0xba, 0xe0, 0x21, 0xdd}};
const IID IID_IDirect3DCubeTexture8 = {0x3ee5b968, 0x2aca, 0x4c34, {0x8b, 0xb5, 0x7e, 0x0c, 0x3d, 0x19, 0xb7, 0x50}};
const IID IID_IDirect3DVolumeTexture8 = {0x4b8aaafa, 0x140f, 0x42ba, {0x91, 0x31, 0x59, 0x7e, 0xaf, 0xaa, 0x2e, 0xad}};
const IID IID_IDirect3DVolume8 = {0xbd7349f5, 0x14f1, 0x42e4, {0x9c, 0x79, 0x97, 0x23, 0x80, 0xdb, 0x40, 0xc0}};
const IID IID_IDirect3DVertexBuffer8 = {0x8aeeeac7, 0x05f9, 0x44d4, {0xb5, 0x91, 0x00, 0x0b, 0x0d, 0xf1, 0xcb, 0x95}};

// Appends one entry and leaves the table untouched when it is full. Duplicates are not merged, and
// Accepts wants a single entry to cover all requested usage bits, so a format's usages belong
// together in one call.
bool SoftwareDeviceProfile::Accept(D3DFORMAT format, DWORD usage) noexcept {
    if (textureFormatCount >= SOFTWARE_MAX_FORMATS) return false;
    textureFormats[textureFormatCount++] = SoftwareFormatSupport{format, usage};
    return true;
}

// Clearing the CUBEMAP bit is what makes CheckDeviceFormat refuse D3DRTYPE_CUBETEXTURE; the other
// bits and the filter caps are cleared with it so that the reported caps stay consistent.
void SoftwareDeviceProfile::RemoveCubeTextures() noexcept {
    caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP |
                               D3DPTEXTURECAPS_CUBEMAP_POW2);
    caps.CubeTextureFilterCaps = 0;
}

// The VOLUMEMAP bit gates both D3DRTYPE_VOLUMETEXTURE and D3DRTYPE_VOLUME in CheckDeviceFormat.
// The format table is shared by all resource types and needs no change.
void SoftwareDeviceProfile::RemoveVolumeTextures() noexcept {
    caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP |
                               D3DPTEXTURECAPS_VOLUMEMAP_POW2);
    caps.VolumeTextureFilterCaps = 0;
    caps.VolumeTextureAddressCaps = 0;
    caps.MaxVolumeExtent = 0;
}

SoftwareDeviceProfile DefaultSoftwareDeviceProfile() noexcept {
    SoftwareDeviceProfile p;
    // A zero cap means "not offered", so whatever is not set below is reported as missing. Accept
    // also uses textureFormatCount as its next index, which must therefore start at 0.
    std::memset(&p, 0, sizeof p);
    D3DCAPS8& c = p.caps;
    // The checks below compare the requested type with this one for equality, so a request for a
    // REF or SW device gets D3DERR_NOTAVAILABLE.
    c.DeviceType = D3DDEVTYPE_HAL;
    c.AdapterOrdinal = 0;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
    c.RasterCaps = D3DPRASTERCAPS_MIPMAPLODBIAS;
    const DWORD blends = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                         D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA |
                         D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                         D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                         D3DPBLENDCAPS_INVDESTCOLOR;
    c.SrcBlendCaps = blends;
    c.DestBlendCaps = blends;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB;
    // Cube and volume textures are stored, locked and updated like plain ones, with full mip
    // chains and any size; the sampler reads plain textures only.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP |
                    D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.VolumeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                           D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                           D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c.VolumeTextureAddressCaps = c.TextureAddressCaps;
    c.MaxTextureWidth = 2048;
    c.MaxTextureHeight = 2048;
    c.MaxVolumeExtent = 256;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 0;
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1e10f;
    // The rasteriser works in fixed point over this range and skips triangles beyond it.
    c.GuardBandLeft = -1048576.0f;
    // The bound is 2^20 on each of the four sides; it has to stay within what the rasteriser's
    // fixed-point range can hold.
    c.GuardBandTop = -1048576.0f;
    c.GuardBandRight = 1048576.0f;
    c.GuardBandBottom = 1048576.0f;
    c.FVFCaps = 8;  // texture coordinate sets
    // Operation n of D3DTEXTUREOP has the bit 1 << (n - 1), so the sixteen low bits cover
    // operations 1 to 16; PREMODULATE, number 17, and those after it are not offered.
    c.TextureOpCaps = 0xFFFF;  // DISABLE through BLENDCURRENTALPHA
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    // A limit no greater than 0xFFFF tells Direct3D 8 applications that only 16-bit indices are
    // supported.
    c.MaxVertexIndex = 0xFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 255;

    // This is the single mode that EnumAdapterModes reports, and its format is the one
    // CheckDeviceType and CheckDeviceFormat demand as the display format.
    p.displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    // Draws run on the caller's thread unless a profile asks for more.
    p.rasterThreads = 1;

    // Exactly the formats the sampler reads. Render targets: the formats the rasteriser writes.
    const DWORD rt = D3DUSAGE_RENDERTARGET;
    // The results of Accept are ignored, so SOFTWARE_MAX_FORMATS must be at least 18, the number
    // of calls here, or the last formats would be missing without notice. The order of the entries
    // does not matter.
    p.Accept(D3DFMT_A8R8G8B8, rt);
    p.Accept(D3DFMT_X8R8G8B8, rt);
    p.Accept(D3DFMT_R5G6B5, rt);
    p.Accept(D3DFMT_X1R5G5B5, rt);
    p.Accept(D3DFMT_A1R5G5B5, rt);
    p.Accept(D3DFMT_A4R4G4B4);
    p.Accept(D3DFMT_R3G3B2);
    p.Accept(D3DFMT_A8);
    p.Accept(D3DFMT_A8R3G3B2);
    p.Accept(D3DFMT_X4R4G4B4);
    p.Accept(D3DFMT_L8);
    p.Accept(D3DFMT_A8L8);
    p.Accept(D3DFMT_A4L4);
    p.Accept(D3DFMT_DXT1);
    p.Accept(D3DFMT_DXT2);
    p.Accept(D3DFMT_DXT3);
    p.Accept(D3DFMT_DXT4);
    p.Accept(D3DFMT_DXT5);
    return p;
}

namespace softdevice {

bool IidIs(REFIID riid, const IID& iid) noexcept { return riid == iid; }

// The object starts with one reference, which belongs to whoever called Create. The global counts
// must balance: the object count goes up here and down in the destructor, the reference count goes
// up here and in AddRef and down in Release.
SoftDirect3D::SoftDirect3D(const SoftwareDeviceProfile& profile) noexcept
    : profile_(profile), refs_(1) {
    CountObject(1);
    CountReferences(1);
}

SoftDirect3D::~SoftDirect3D() { CountObject(-1); }

// The format count is checked before anything is allocated because Accepts trusts it as the bound
// of its loop over a fixed-size array. Null stands for both a bad count and a failed allocation.
SoftDirect3D* SoftDirect3D::Create(const SoftwareDeviceProfile& profile) noexcept {
    if (profile.textureFormatCount > SOFTWARE_MAX_FORMATS) return nullptr;
    return new (std::nothrow) SoftDirect3D(profile);
}

// An entry matches when no requested usage bit is missing from it. With an entry for X8R8G8B8 that
// allows RENDERTARGET (1), usage 0 or 1 passes, while DEPTHSTENCIL gives 2 & ~1 = 2 and fails.
bool SoftDirect3D::Accepts(D3DFORMAT format, DWORD usage) const noexcept {
    for (size_t i = 0; i < profile_.textureFormatCount; ++i) {
        const SoftwareFormatSupport& f = profile_.textureFormats[i];
        if (f.format == format && (usage & ~f.usage) == 0) return true;
    }
    return false;
}

// The device type is ignored here so that callers can tell the two errors apart: a wrong adapter
// is D3DERR_INVALIDCALL, a wrong type is D3DERR_NOTAVAILABLE from their own test.
bool SoftDirect3D::ValidAdapter(UINT adapter, D3DDEVTYPE) const noexcept {
    return adapter == profile_.caps.AdapterOrdinal;
}

// On success the caller receives a new reference and must release it; for an unknown id the output
// is set to null, as COM requires.
HRESULT SoftDirect3D::QueryInterface(REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_POINTER;
    if (IidIs(riid, IID_IUnknown) || IidIs(riid, IID_IDirect3D8)) {
        AddRef();
        *ppvObj = static_cast<IDirect3D8*>(this);
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

ULONG SoftDirect3D::AddRef() {
    CountReferences(1);
    return ++refs_;
}

ULONG SoftDirect3D::Release() {
    if (refs_ == 0) return 0;  // an extra Release is a caller bug; never free twice
    CountReferences(-1);
    // The count is kept in a local because the members no longer exist after delete this.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT SoftDirect3D::RegisterSoftwareDevice(void*) { return E_NOTIMPL; }

// The count reaches just far enough to make the profile's ordinal a valid index: ordinal 0 gives 1
// adapter, ordinal 2 would give 3, of which the other methods accept only number 2.
UINT SoftDirect3D::GetAdapterCount() { return profile_.caps.AdapterOrdinal + 1; }

HRESULT SoftDirect3D::GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER8*) {
    return E_NOTIMPL;
}

UINT SoftDirect3D::GetAdapterModeCount(UINT Adapter) {
    return Adapter == profile_.caps.AdapterOrdinal ? 1 : 0;
}

HRESULT SoftDirect3D::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) {
    if (!pMode || Adapter != profile_.caps.AdapterOrdinal || Mode != 0) return D3DERR_INVALIDCALL;
    *pMode = profile_.displayMode;
    return D3D_OK;
}

HRESULT SoftDirect3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (!pMode || Adapter != profile_.caps.AdapterOrdinal) return D3DERR_INVALIDCALL;
    *pMode = profile_.displayMode;
    return D3D_OK;
}

// The back buffer format is judged by IsRenderTargetFormat, not by the profile's table, so editing
// the table does not change this answer. A windowed back buffer must also equal the display
// format: with an X8R8G8B8 display, R5G6B5 is refused in a window.
HRESULT SoftDirect3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                      D3DFORMAT BackBufferFormat, BOOL Windowed) {
    if (!ValidAdapter(Adapter, CheckType)) return D3DERR_INVALIDCALL;
    if (CheckType != profile_.caps.DeviceType || DisplayFormat != profile_.displayMode.Format)
        return D3DERR_NOTAVAILABLE;
    if (!IsRenderTargetFormat(BackBufferFormat)) return D3DERR_NOTAVAILABLE;
    if (Windowed && BackBufferFormat != DisplayFormat) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT SoftDirect3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType,
                                        D3DFORMAT AdapterFormat, DWORD Usage,
                                        D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    if (!ValidAdapter(Adapter, DeviceType)) return D3DERR_INVALIDCALL;
    // A depth-stencil query is well formed and passes this line, but no entry of the default
    // profile allows that usage, so it ends as D3DERR_NOTAVAILABLE in Accepts.
    if (Usage & ~DWORD(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if (DeviceType != profile_.caps.DeviceType || AdapterFormat != profile_.displayMode.Format)
        return D3DERR_NOTAVAILABLE;
    switch (RType) {
        case D3DRTYPE_TEXTURE:
        case D3DRTYPE_SURFACE:
            break;
        case D3DRTYPE_CUBETEXTURE:
            if (!(profile_.caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_NOTAVAILABLE;
            break;
        case D3DRTYPE_VOLUMETEXTURE:
        case D3DRTYPE_VOLUME:
            // Volumes are never targets.
            if (!(profile_.caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) || Usage)
                return D3DERR_NOTAVAILABLE;
            break;
        default:
            return D3DERR_NOTAVAILABLE;
    }
    // The switch decides only whether the resource type exists; the same format table then serves
    // all the types that pass it.
    return Accepts(CheckFormat, Usage) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT SoftDirect3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT,
                                                 BOOL, D3DMULTISAMPLE_TYPE type) {
    if (!ValidAdapter(Adapter, DeviceType)) return D3DERR_INVALIDCALL;
    return type == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT SoftDirect3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT,
                                             D3DFORMAT, D3DFORMAT) {
    if (!ValidAdapter(Adapter, DeviceType)) return D3DERR_INVALIDCALL;
    return D3DERR_NOTAVAILABLE;  // the device has no depth buffers
}

HRESULT SoftDirect3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) {
    if (!pCaps || !ValidAdapter(Adapter, DeviceType)) return D3DERR_INVALIDCALL;
    if (DeviceType != profile_.caps.DeviceType) return D3DERR_NOTAVAILABLE;
    *pCaps = profile_.caps;
    return D3D_OK;
}

HMONITOR SoftDirect3D::GetAdapterMonitor(UINT) { return nullptr; }

// Validates the request, creates the device and writes the chosen back buffer values into the
// caller's parameters. The device's first reference passes to the caller. On failure this method
// does not write the returned interface pointer.
HRESULT SoftDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                   DWORD BehaviorFlags,
                                   D3DPRESENT_PARAMETERS* pPresentationParameters,
                                   IDirect3DDevice8** ppReturnedDeviceInterface) {
    if (!pPresentationParameters || !ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
    if (!ValidAdapter(Adapter, DeviceType)) return D3DERR_INVALIDCALL;
    if (DeviceType != profile_.caps.DeviceType) return D3DERR_NOTAVAILABLE;
    const DWORD processing = BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                              D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one processing bit must be set. None gives 0, and SOFTWARE with HARDWARE gives a
    // combined value equal to neither, so both are refused. Other behaviour flags are masked out
    // of this test and reach SoftDevice::Create unchanged.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // The window may still be null here, as it is when CreateSoftwareDevice makes the call.
    HWND window = pPresentationParameters->hDeviceWindow ? pPresentationParameters->hDeviceWindow
                                                         : hFocusWindow;
    SoftDevice* device = nullptr;
    HRESULT hr = SoftDevice::Create(this, window, DeviceType, BehaviorFlags,
                                    *pPresentationParameters, &device);
    if (FAILED(hr)) return hr;
    D3DSURFACE_DESC desc;
    IDirect3DSurface8* back = nullptr;
    // GetBackBuffer hands out a reference, which is released once the description has been read.
    // If it fails, the device is still returned and the caller's parameters are not updated here.
    if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        back->GetDesc(&desc);
        back->Release();
        // The platform reports the sizes it chose for a windowed back buffer of size 0.
        pPresentationParameters->BackBufferWidth = desc.Width;
        pPresentationParameters->BackBufferHeight = desc.Height;
        if (pPresentationParameters->BackBufferCount == 0)
            pPresentationParameters->BackBufferCount = 1;
    }
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}

}  // namespace softdevice

// The caller owns the returned object and must release it; null means that Create refused the
// profile or ran out of memory.
IDirect3D8* CreateSoftwareDirect3D(const SoftwareDeviceProfile& profile) noexcept {
    return softdevice::SoftDirect3D::Create(profile);
}

IDirect3D8* WINAPI Direct3DCreate8(UINT SDKVersion) {
    // The version must match exactly; an application built against a different SDK header gets
    // null instead of an object.
    if (SDKVersion != D3D_SDK_VERSION) return nullptr;
    return CreateSoftwareDirect3D(DefaultSoftwareDeviceProfile());
}

// Goes straight from a profile to a windowed device without a window. Sizes of 0 are refused
// because they ask for the window's size, and there is no window to take it from.
HRESULT CreateSoftwareDevice(const SoftwareDeviceProfile& profile, UINT width, UINT height,
                             IDirect3DDevice8** device) noexcept {
    if (!device || width == 0 || height == 0) return D3DERR_INVALIDCALL;
    IDirect3D8* d3d = CreateSoftwareDirect3D(profile);
    if (!d3d) return E_OUTOFMEMORY;
    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof pp);
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    // Using the display's own format meets the rule for windowed back buffers in CheckDeviceType.
    pp.BackBufferFormat = profile.displayMode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    // Without this flag Direct3D does not let the caller lock the back buffer to reach its pixels.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    HRESULT hr = d3d->CreateDevice(profile.caps.AdapterOrdinal, profile.caps.DeviceType, nullptr,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device);
    d3d->Release();  // the device holds its own reference
    return hr;
}
