// The texture pipeline: decode an in-memory image file, settle every open parameter, fit them
// to the device, create the texture and fill all of its levels.
#include <cstring>

#include <texload/types.h>
#include <texload/d3d8.h>
#include "decode/decoded_image.h"
#include "pixel/format_table.h"
#include "texload/front_end.h"
#include <texload/texload.h>

namespace texload {
namespace {

uint32_t CountLevels(const DecodedImage& image) noexcept {
    uint32_t n = 1;
    for (const DecodedImage* level = image.nextMip; level; level = level->nextMip) ++n;
    return n;
}

}  // namespace

uint32_t FormatForImage(uint32_t imageFormat, bool colorKeyed) noexcept {
    switch (imageFormat) {
    case D3DFMT_R8G8B8:
        return colorKeyed ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
        return colorKeyed ? uint32_t(D3DFMT_A8R8G8B8) : imageFormat;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R3G3B2:
    case D3DFMT_X4R4G4B4:
        return colorKeyed ? uint32_t(D3DFMT_A1R5G5B5) : imageFormat;
    case D3DFMT_L8:
        return colorKeyed ? uint32_t(D3DFMT_A8L8) : imageFormat;
    default:
        return imageFormat;
    }
}

HRESULT LoadTextureFromMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                IDirect3DTexture8** texture) noexcept {
    return LoadTextureFromMemoryCodes(device, data, size, width, height, mipLevels, usage, FormatCode(format),
                                      PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture);
}

HRESULT LoadTextureFromMemoryCodes(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                                   UINT mipLevels, DWORD usage, uint32_t format, uint32_t pool, DWORD filter,
                                   DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                   IDirect3DTexture8** texture) noexcept {
    if (!device || !data || !texture || size == 0) return D3DERR_INVALIDCALL;

    // Owns whatever the decoder allocated; its pixels may also point into data.
    DecodedImage image;
    HRESULT hr = DecodeImageFile(image, data, size, imageInfo);
    if (FAILED(hr)) return hr;

    const uint32_t fileLevels = CountLevels(image);
    if (width == 0 || width == DEFAULT_VALUE) width = UINT(image.rect.right);
    if (height == 0 || height == DEFAULT_VALUE) height = UINT(image.rect.bottom);

    uint32_t textureFormat = format;
    if (textureFormat == D3DFMT_UNKNOWN) textureFormat = FormatForImage(image.format, colorKey != 0);

    // The defaults follow the image's format class, not the texture's; settled here once, the
    // operations below take them as they are.
    const ConversionFilter levelFilter = ParseFilter(filter == DEFAULT_VALUE ? DefaultLoadFilter(image.format) : filter);
    const ConversionFilter madeFilter =
        ParseFilter(mipFilter == DEFAULT_VALUE ? DefaultMipFilter(image.format) : mipFilter);

    // The levels the file lacks are made from the texture's own levels when the mip filter
    // halves exactly, or when the file levels were copied unfiltered (nothing is gained by
    // going back to the image); otherwise each is resampled from the decoded image.
    const bool mipsFromTexture = levelFilter.type == FILTER_NONE || FiltersChained(madeFilter);

    // With a palette the key acts through it: keyed entries become transparent black and the
    // pixels are not keyed again.
    PALETTEENTRY workingPalette[256];
    if (image.palette) {
        const PALETTEENTRY key{BYTE(colorKey >> 16), BYTE(colorKey >> 8), BYTE(colorKey), BYTE(colorKey >> 24)};
        for (int i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = image.palette[i];
            const bool keyed = colorKey != 0 && e.peRed == key.peRed && e.peGreen == key.peGreen &&
                               e.peBlue == key.peBlue && e.peFlags == key.peFlags;
            workingPalette[i] = keyed ? PALETTEENTRY{0, 0, 0, 0} : e;
        }
        colorKey = 0;
    } else {
        std::memset(workingPalette, 0xFF, sizeof workingPalette);
    }

    if (palette) {
        std::memcpy(palette, workingPalette, sizeof workingPalette);
    } else if (textureFormat == D3DFMT_A8P8) {
        textureFormat = D3DFMT_A8R8G8B8;
    } else if (textureFormat == D3DFMT_P8) {
        // A palette format cannot stay without a palette to hand back. Any entry that is not
        // opaque, from the file or made transparent by the colour key, needs an alpha channel.
        bool opaque = true;
        for (const PALETTEENTRY& e : workingPalette) opaque = opaque && e.peFlags == 0xFF;
        textureFormat = opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    }

    uint32_t levels = mipLevels;
    if (usage == DEFAULT_VALUE) usage = 0;  // the settled value, as the requirements read it
    hr = CheckRequirements(device, &width, &height, &levels, usage, &textureFormat, pool);
    if (FAILED(hr)) return hr;

    ComRef<IDirect3DTexture8> result;
    // Both codes are now valid: the format is a table row and the pool passed the check.
    hr = device->CreateTexture(width, height, levels, usage, D3DFORMAT(textureFormat), D3DPOOL(pool), result.Out());
    if (FAILED(hr)) return hr;
    levels = result->GetLevelCount();

    // A default-pool texture cannot be locked: load a system-memory twin and transfer it once.
    ComRef<IDirect3DTexture8> staging;
    if (pool == D3DPOOL_DEFAULT) {
        hr = device->CreateTexture(width, height, levels, 0, D3DFORMAT(textureFormat), D3DPOOL_SYSTEMMEM,
                                   staging.Out());
        if (FAILED(hr)) return hr;
    }
    IDirect3DTexture8* target = staging ? staging.get() : result.get();

    // Every file level, not only the top one, is converted with the filter.
    const DecodedImage* record = &image;
    const DecodedImage* lastFileLevel = &image;
    uint32_t level = 0;
    for (; level < fileLevels && level < levels; ++level, record = record->nextMip) {
        ComRef<IDirect3DSurface8> surface;
        hr = target->GetSurfaceLevel(level, surface.Out());
        if (FAILED(hr)) return hr;
        hr = LoadSurfaceWithFilter(surface.get(), palette, nullptr, record->bits, record->format, record->rowPitch,
                                   workingPalette, &record->rect, levelFilter, colorKey);
        if (FAILED(hr)) return hr;
        lastFileLevel = record;
    }

    if (levels > fileLevels) {
        if (mipsFromTexture) {
            // The levels still to come are made from the texture alone: the decoded pixels
            // are no longer needed, and letting them go first keeps them and the whole
            // texture from being held at once.
            image.Empty();
            hr = FilterTextureWithFilter(target, workingPalette, fileLevels - 1, madeFilter);
            if (FAILED(hr)) return hr;
        } else {
            for (level = fileLevels; level < levels; ++level) {
                ComRef<IDirect3DSurface8> surface;
                hr = target->GetSurfaceLevel(level, surface.Out());
                if (FAILED(hr)) return hr;
                hr = LoadSurfaceWithFilter(surface.get(), palette, nullptr, lastFileLevel->bits, lastFileLevel->format,
                                           lastFileLevel->rowPitch, workingPalette, &lastFileLevel->rect, madeFilter,
                                           colorKey);
                if (FAILED(hr)) return hr;
            }
        }
    }

    if (staging) {
        hr = device->UpdateTexture(staging.get(), result.get());
        if (FAILED(hr)) return hr;
    }

    *texture = result.Detach();
    return S_OK;
}

}  // namespace texload
