// What every kind of texture (plain, cube, volume) shares when its wish is fitted to a device:
// the device's facts, the scored format search, side and level arithmetic with their report
// entries, and the working palette of a load.
#pragma once

#include <cstdint>

#include <texload/com_ref.h>
#include <texload/d3d8.h>
#include <texload/report.h>
#include "decode/decoded_image.h"
#include "pixel/format_table.h"
#include "texload/front_end.h"

namespace texload {

constexpr uint32_t DEFAULT_TEXTURE_SIZE = 256;

inline bool IsPowerOfTwo(uint32_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

// The smallest power of two not below v; sizes above 2^31 have none in 32 bits and stay at 2^31.
inline uint32_t RoundUpToPowerOfTwo(uint32_t v) noexcept {
    if (v > 0x80000000u) return 0x80000000u;
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Rounds up to a whole number of 4x4 blocks, staying inside 32 bits.
inline uint32_t RoundUpToBlocks(uint32_t v) noexcept { return v > 0xFFFFFFFCu ? 0xFFFFFFFCu : (v + 3) & ~3u; }

inline uint32_t Log2(uint32_t v) noexcept {
    uint32_t n = 0;
    while (v >>= 1) ++n;
    return n;
}

// What the fitting asks of the device before it changes anything. Without its Direct3D object,
// capabilities or display mode the device cannot be asked anything, so their failures end it.
struct DeviceFacts {
    ComRef<IDirect3D8> d3d;
    D3DCAPS8 caps;
    D3DDISPLAYMODE mode;
};
HRESULT ReadDeviceFacts(IDirect3DDevice8* device, DeviceFacts* facts) noexcept;

// The wanted format's row if the device takes it for the usage and resource type, else the
// closest substitute by the scored search over the table (an exact match wins at once; among
// equal scores the smaller pixel, then the earlier row); null when none can stand in.
const PixelFormatInfo* FindDeviceFormat(const DeviceFacts& facts, uint32_t usage, D3DRESOURCETYPE type,
                                        uint32_t wanted) noexcept;

// The wished width and height (either pointer may be null) with the defaults settled: both
// open (DEFAULT_VALUE) give DEFAULT_TEXTURE_SIZE, one open takes the other's value, and 0 is 1.
inline void SettleWishedSides(const uint32_t* width, const uint32_t* height, uint32_t* w, uint32_t* h) noexcept {
    *w = width ? *width : DEFAULT_VALUE;
    *h = height ? *height : DEFAULT_VALUE;
    if (*w == DEFAULT_VALUE && *h == DEFAULT_VALUE) {
        *w = *h = DEFAULT_TEXTURE_SIZE;
    } else if (*w == DEFAULT_VALUE) {
        *w = *h;
    } else if (*h == DEFAULT_VALUE) {
        *h = *w;
    }
    if (*w == 0) *w = 1;
    if (*h == 0) *h = 1;
}

// A side's change into the report (when it changes), then the new value.
inline void FitSide(LoadReport* report, uint32_t* side, uint32_t value, FitChangeKind kind, FitCause cause) noexcept {
    if (value != *side) ReportChange(report, kind, cause, *side, value);
    *side = value;
}

// The level count: 1 when the device cannot mipmap this kind or a side is not a power of two,
// else the wish clamped to the full chain of the largest side (0 or DEFAULT_VALUE: the full
// chain); each change into the report (0 there stands for the full chain).
uint32_t FitLevels(LoadReport* report, uint32_t wish, bool canMip, bool powerOfTwo, uint32_t largestSide) noexcept;

// The working palette of a load: with a palette the colour key acts through it (keyed entries
// become transparent black and *colorKey is cleared, so the pixels are not keyed again),
// without one it is opaque white. It is handed back through palette when given; otherwise a
// palette format, which cannot stay without a palette to hand back, becomes a colour format
// (with alpha when any entry is not opaque), and the report says so.
void PrepareWorkingPalette(const DecodedImage& image, PALETTEENTRY* palette, D3DCOLOR* colorKey, uint32_t* format,
                           PALETTEENTRY working[256], LoadReport* report) noexcept;

// The levels of a decoded record's chain (the record itself and its nextMip links).
uint32_t CountMipLevels(const DecodedImage& image) noexcept;

// What a load of any kind settles from the image before it asks the device.
struct LoadSettings {
    uint32_t format;  // wanted (before the device is asked), then chosen
    // Settled (no DEFAULT_VALUE) and parsed once; the loads take them as they are.
    ConversionFilter levelFilter, madeFilter;
    D3DCOLOR colorKey;    // 0 once a palette has taken it
    uint32_t fileLevels;  // per face
    // The levels the file lacks are made from the texture's own levels when the mip filter
    // halves exactly, or when the file levels were copied unfiltered (nothing is gained by
    // going back to the image); otherwise each is resampled from the file's last level.
    bool mipsFromTexture;
    PALETTEENTRY workingPalette[256];
};

// The file's level count, the colour key, the format (the image's when UNKNOWN, with alpha for
// a colour key, which the report says) and the two filters (DEFAULT_VALUE by the image's format
// class, not the texture's).
void SettleFormatAndFilters(const DecodedImage& image, uint32_t format, DWORD filter, DWORD mipFilter,
                            D3DCOLOR colorKey, LoadSettings* settings, LoadReport* report) noexcept;
// SettleFormatAndFilters, then the options' linear-light mips and quality blocks, then the
// working palette (PrepareWorkingPalette, handed back through palette when given).
void SettleLoad(const DecodedImage& image, uint32_t format, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                PALETTEENTRY* palette, const LoadOptions& options, LoadSettings* settings,
                LoadReport* report) noexcept;

}  // namespace texload
