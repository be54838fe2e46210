// The whole-load targets: LoadTextureFromMemoryEx, and the cube and volume loaders, into a fresh
// software device, with the format, size, level count, usage, pool, filters, colour key, output
// pointers, device profile and (optionally) one failing allocation all chosen by the input's
// last bytes. After each load no device object may be left alive and no surface locked, and
// nothing may have been written into a locked surface's row padding.
#include <cstring>
#include <memory>

#include <texload/types.h>
#include "core/memory.h"
#include <texload/d3d8.h>
#include "decode/decoded_image.h"
#include "fuzz/fuzz_targets.h"
#include <texload/software_device.h>
#include <texload/texload.h>

namespace texload::fuzz {
namespace {

D3DFORMAT AsFormat(uint32_t code) {
    D3DFORMAT f;
    std::memcpy(&f, &code, sizeof f);
    return f;
}

// Wanted formats: "from the image", DEFAULT_VALUE, every format of the table, and two codes
// no conversion knows (a depth format and a made-up one).
constexpr uint32_t WANTED_FORMATS[] = {
    D3DFMT_UNKNOWN,  0xFFFFFFFFu,     D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4, D3DFMT_A8P8,     D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,
    D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_W11V11U10,
    D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,
    D3DFMT_DXT5,     D3DFMT_D16,      12345,
};
constexpr size_t WANTED_FORMAT_COUNT = sizeof(WANTED_FORMATS) / sizeof(WANTED_FORMATS[0]);
static_assert(WANTED_FORMAT_COUNT == 33, "two defaults, 29 table formats, two unknown codes");

// A size byte: 0, DEFAULT_VALUE, or 1 to 254 (larger textures only slow the search down).
UINT SizeFrom(uint8_t v) { return v == 255 ? DEFAULT_VALUE : v; }

// A filter byte: bits 0-2 the type (0 DEFAULT_VALUE, 1-5 the five types, 6 and 7 invalid
// types), bits 3-6 the mirror and dither flags, bit 7 a reserved bit that must be refused.
DWORD FilterFrom(uint8_t v) {
    const uint32_t type = v & 7;
    if (type == 0) return DEFAULT_VALUE;
    DWORD filter = type == 6 ? 0 : type == 7 ? 6 : type;
    if (v & 0x08) filter |= FILTER_MIRROR_U;
    if (v & 0x10) filter |= FILTER_MIRROR_V;
    if (v & 0x20) filter |= FILTER_MIRROR_W;
    if (v & 0x40) filter |= FILTER_DITHER;
    if (v & 0x80) filter |= 0x100000;
    return filter;
}

// Four devices: the default; a small square power-of-two one; one without mipmaps that takes
// only 32-bit and DXT textures; and one of unusual formats (palettes, signed, YUV, luminance).
SoftwareDeviceProfile MakeProfile(uint8_t choice) {
    SoftwareDeviceProfile p = DefaultSoftwareDeviceProfile();
    switch (choice % 4) {
        case 1:
            p.caps.MaxTextureWidth = p.caps.MaxTextureHeight = 64;
            p.caps.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
            break;
        case 2:
            p.caps.MaxTextureWidth = p.caps.MaxTextureHeight = 256;
            p.caps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_MIPMAP);
            p.caps.TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
            p.textureFormatCount = 0;
            p.Accept(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
            p.Accept(D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET);
            p.Accept(D3DFMT_DXT1);
            p.Accept(D3DFMT_DXT5);
            break;
        case 3: {
            p.caps.MaxTextureWidth = p.caps.MaxTextureHeight = 128;
            p.caps.MaxTextureAspectRatio = 2;
            p.displayMode.Format = D3DFMT_R5G6B5;
            p.textureFormatCount = 0;
            const D3DFORMAT formats[] = {D3DFMT_P8,       D3DFMT_A8P8,     D3DFMT_L8,       D3DFMT_A4L4,
                                         D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8,
                                         D3DFMT_V16U16,   D3DFMT_W11V11U10, D3DFMT_UYVY,    D3DFMT_YUY2,
                                         D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_DXT2,     D3DFMT_DXT3,
                                         D3DFMT_DXT4,     D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4};
            for (D3DFORMAT f : formats) p.Accept(f);
            p.Accept(D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET);
            break;
        }
        default: break;
    }
    return p;
}

// Textures of up to 2048 x 2048 at 4 bytes a pixel with their mip chains and a system-memory
// twin, and the conversion buffers, on top of what the decode may use.
constexpr uint64_t LOAD_HEAP_BASE = uint64_t(128) << 20;

// The load's arguments, read from the parameter block p (see the file comment and each byte's
// reader above).
struct LoadArguments {
    SoftwareDeviceProfile profile;
    D3DFORMAT format;
    UINT width, height, levels;
    DWORD filter, mipFilter;
    D3DCOLOR colorKey;
    D3DPOOL pool;
    DWORD usage;
    bool wantInfo, wantPalette;
    bool injected;         // one allocation fails, the failAfter-th of the load
    uint64_t failAfter;
};

LoadArguments ReadArguments(const uint8_t* p) {
    LoadArguments a;
    a.profile = MakeProfile(p[0]);
    a.format = AsFormat(WANTED_FORMATS[p[1] % WANTED_FORMAT_COUNT]);
    a.width = SizeFrom(p[2]);
    a.height = SizeFrom(p[3]);
    a.levels = (p[4] & 15) == 15 ? DEFAULT_VALUE : UINT(p[4] & 15);
    a.filter = FilterFrom(p[5]);
    a.mipFilter = FilterFrom(p[6]);
    a.colorKey = D3DCOLOR(p[7]) << 24 | D3DCOLOR(p[8]) << 16 | D3DCOLOR(p[9]) << 8 | p[10];
    const uint8_t flags = p[11];
    if (!(flags & 1)) a.colorKey = 0;
    const uint32_t poolCode = (flags >> 3) & 3;  // 3 is no pool at all
    std::memcpy(&a.pool, &poolCode, sizeof a.pool);
    const DWORD usages[] = {0, D3DUSAGE_RENDERTARGET, D3DUSAGE_DEPTHSTENCIL, D3DUSAGE_DYNAMIC};
    a.usage = usages[(flags >> 5) & 3];
    a.wantInfo = (flags & 2) != 0;
    a.wantPalette = (flags & 4) != 0;
    a.injected = (flags & 0x80) != 0;
    a.failAfter = uint64_t(p[12]) + 1;
    return a;
}

// One whole load of the file that precedes the input's last parameterBytes, by load (which
// gets the device, the file, its size, the arguments, the two optional outputs and the texture
// pointer to fill), with every promise checked after it.
template <class Texture, class Load>
void RunLoad(const uint8_t* data, size_t size, size_t parameterBytes, bool volumes, Load load) {
    if (size > UINT32_MAX) return;
    uint8_t p[LOAD_PARAMETER_BYTES + 1] = {};
    const size_t given = size < parameterBytes ? size : parameterBytes;
    const size_t fileSize = size - given;
    std::memcpy(p, data + fileSize, given);
    const LoadArguments a = ReadArguments(p);

    const long objectsBefore = SoftwareDeviceLiveObjects();
    const long paddingBefore = SoftwareDevicePaddingWrites();
    IDirect3DDevice8* device = nullptr;
    if (FAILED(CreateSoftwareDevice(a.profile, 8, 8, &device))) return;

    // The file in a heap block of exactly its size.
    std::unique_ptr<uint8_t[]> file(new uint8_t[fileSize]);
    if (fileSize) std::memcpy(file.get(), data, fileSize);
    ImageInfo info;
    PALETTEENTRY palette[256];
    Texture* texture = nullptr;

    // The load decodes with the default pixel budget, so an image over the targets' budget would
    // be held to the heap rule without its allowance: such files are left to the decode targets.
    {
        DecodedImage probe;
        DecodeOptions limits;
        limits.maxPixels = FUZZ_MAX_PIXELS;
        limits.volumes = volumes;
        if (DecodeImageFile(probe, file.get(), UINT(fileSize), nullptr, limits) == E_OUTOFMEMORY) {
            device->Release();
            return;
        }
    }

    // One failing allocation somewhere in the load, counted from its start.
    if (a.injected) FailAllocationAfter(a.failAfter);
    const HeapBudget budget(LOAD_HEAP_BASE, fileSize);
    const HRESULT hr = load(device, fileSize ? file.get() : nullptr, UINT(fileSize), p, a,
                            a.wantInfo ? &info : nullptr, a.wantPalette ? palette : nullptr, &texture);
    FailAllocationAfter(0);
    if (!a.injected) budget.Check();

    Require(hr <= 0, "a load reported a positive result");
    if (SUCCEEDED(hr)) {
        Require(texture != nullptr, "a load succeeded without a texture");
        Require(texture->Release() == 0, "the loaded texture holds more than the caller's reference");
    } else {
        Require(texture == nullptr, "a failed load wrote the texture argument");
    }
    Require(SoftwareDeviceHeldLocks() == 0, "a surface left locked");
    Require(SoftwareDevicePaddingWrites() == paddingBefore, "a write into a surface's row padding");
    device->Release();
    Require(SoftwareDeviceLiveObjects() == objectsBefore, "a device object left alive");
}

}  // namespace

void LoadTextureTarget(const uint8_t* data, size_t size) {
    RunLoad<IDirect3DTexture8>(
        data, size, LOAD_PARAMETER_BYTES, false,
        [](IDirect3DDevice8* device, const void* file, UINT fileSize, const uint8_t*, const LoadArguments& a,
           ImageInfo* info, PALETTEENTRY* palette, IDirect3DTexture8** texture) {
            return LoadTextureFromMemoryEx(device, file, fileSize, a.width, a.height, a.levels, a.usage, a.format,
                                           a.pool, a.filter, a.mipFilter, a.colorKey, info, palette, texture);
        });
}

// The extra parameter byte: bit 0 picks the cube (0) or the volume loader (1), bits 1-7 the
// volume's depth (0 to 126, or 127 for DEFAULT_VALUE); the cube takes the width byte as its edge.
void LoadCubeVolumeTarget(const uint8_t* data, size_t size) {
    const uint8_t kind = size >= CUBE_VOLUME_PARAMETER_BYTES ? data[size - 1] : 0;
    const auto cube = [](IDirect3DDevice8* device, const void* file, UINT fileSize, const uint8_t*,
                         const LoadArguments& a, ImageInfo* info, PALETTEENTRY* palette,
                         IDirect3DCubeTexture8** texture) {
        return LoadCubeTextureFromMemoryEx(device, file, fileSize, a.width, a.levels, a.usage, a.format, a.pool,
                                           a.filter, a.mipFilter, a.colorKey, info, palette, texture);
    };
    const auto volume = [](IDirect3DDevice8* device, const void* file, UINT fileSize, const uint8_t* p,
                           const LoadArguments& a, ImageInfo* info, PALETTEENTRY* palette,
                           IDirect3DVolumeTexture8** texture) {
        const UINT depth = (p[LOAD_PARAMETER_BYTES] >> 1) == 127 ? DEFAULT_VALUE : UINT(p[LOAD_PARAMETER_BYTES] >> 1);
        return LoadVolumeTextureFromMemoryEx(device, file, fileSize, a.width, a.height, depth, a.levels, a.usage,
                                             a.format, a.pool, a.filter, a.mipFilter, a.colorKey, info, palette,
                                             texture);
    };
    if (kind & 1) {
        RunLoad<IDirect3DVolumeTexture8>(data, size, CUBE_VOLUME_PARAMETER_BYTES, true, volume);
    } else {
        RunLoad<IDirect3DCubeTexture8>(data, size, CUBE_VOLUME_PARAMETER_BYTES, false, cube);
    }
}

}  // namespace texload::fuzz
