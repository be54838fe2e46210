// The software Direct3D 8 device: our own implementation of the interfaces in d3d8.h, with
// surfaces in ordinary memory, a capability profile chosen by the caller, a rasteriser for
// pre-transformed triangles, and counters that let tests see leaked objects and held locks.
#pragma once

#include <cstddef>

#include "d3d8.h"

// One texture format the device accepts, with the usages it also accepts it for.
struct SoftwareFormatSupport {
    D3DFORMAT format;
    DWORD usage;  // 0, or D3DUSAGE_RENDERTARGET and/or D3DUSAGE_DEPTHSTENCIL
};

constexpr size_t SOFTWARE_MAX_FORMATS = 64;

// What a device reports and accepts. The capability record is returned as it stands by
// GetDeviceCaps; CreateTexture enforces its texture limits and bits.
struct SoftwareDeviceProfile {
    D3DCAPS8 caps;
    D3DDISPLAYMODE displayMode;  // the adapter's mode; its format is the adapter format
    SoftwareFormatSupport textureFormats[SOFTWARE_MAX_FORMATS];
    size_t textureFormatCount;
    // Threads a large draw may use, the caller's included: 1 draws on the caller's thread
    // only; 0 uses one per processor the process may run on, up to 4. Each thread draws its
    // own rows, so the pixels are the same for every setting.
    UINT rasterThreads;

    // Appends a format (false when the list is full); usage as in SoftwareFormatSupport.
    // Cube and volume textures take the same formats as plain ones (volumes without usage),
    // when the caps offer them.
    bool Accept(D3DFORMAT format, DWORD usage = 0) noexcept;
    // Takes cube textures, or volume textures, out of the caps: creating one then fails with
    // D3DERR_NOTAVAILABLE and the format check refuses every format for that resource type.
    void RemoveCubeTextures() noexcept;
    void RemoveVolumeTextures() noexcept;
};

// The profile Direct3DCreate8 uses: a HAL device on adapter 0, textures up to 2048 by 2048
// without power-of-two or square restrictions, mipmaps, cube textures and volume textures (up
// to 256 on each side) with mipmaps, an X8R8G8B8 desktop, and exactly the texture formats the
// device's sampler reads, drawing on the caller's thread only.
SoftwareDeviceProfile DefaultSoftwareDeviceProfile() noexcept;

// A Direct3D object answering from profile (copied), with one reference; null when out of
// memory.
IDirect3D8* CreateSoftwareDirect3D(const SoftwareDeviceProfile& profile) noexcept;

// An offscreen device (no window) of profile with a lockable width x height back buffer in the
// display format. The device holds the Direct3D object it was made from.
HRESULT CreateSoftwareDevice(const SoftwareDeviceProfile& profile, UINT width, UINT height,
                             IDirect3DDevice8** device) noexcept;

// Process-wide counters over every device object (Direct3D objects, devices, textures and their
// levels, surfaces, vertex buffers): objects alive, the sum of their reference counts, locks
// currently held, and writes found in the padding beside a locked surface's rows.
long SoftwareDeviceLiveObjects() noexcept;
long SoftwareDeviceLiveReferences() noexcept;
long SoftwareDeviceHeldLocks() noexcept;
long SoftwareDevicePaddingWrites() noexcept;

// Whether the device's sampler can read textures of format (so that draws with it succeed).
bool SoftwareDeviceCanSample(D3DFORMAT format) noexcept;

// How a windowed device reaches its window: the window layer installs these before it creates
// windows. Without them a device can only be offscreen.
struct SoftwareWindowHooks {
    // The client area size of window; false when it is not a live window.
    bool (*clientSize)(HWND window, UINT* width, UINT* height);
    // Shows width x height X8R8G8B8 pixels (rows pitch bytes apart) in window's client area.
    bool (*present)(HWND window, const void* pixels, UINT pitch, UINT width, UINT height);
};
void SetSoftwareWindowHooks(const SoftwareWindowHooks* hooks) noexcept;
