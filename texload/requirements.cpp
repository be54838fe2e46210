// Fitting a wished texture (size, level count, format) to what a device can create.
#include <cstring>

#include <texload/types.h>
#include <texload/d3d8.h>
#include "pixel/format_table.h"
#include "texload/fitting.h"
#include "texload/front_end.h"
#include <texload/texload.h>

namespace texload {
namespace {

// At most ratio x other, computed without wrapping.
uint32_t ClampToRatio(uint32_t v, uint32_t ratio, uint32_t other) noexcept {
    const uint64_t limit = uint64_t(ratio) * other;
    // The narrowing cast loses nothing, since limit is below v there. With ratio 8 and other 16
    // the limit is 128, so 256 becomes 128 and 100 stays.
    return uint64_t(v) > limit ? uint32_t(limit) : v;
}

}  // namespace

// Fits sides first, then the level count, then the format, because each step builds on the sides
// left by the one before. Width, height, mipLevels and format are both wish and answer, and each
// may be null. They are written only at the end, so a failing call leaves them as they were,
// though changes already noted stay in the report.
HRESULT CheckRequirements(IDirect3DDevice8* device, uint32_t* width, uint32_t* height, uint32_t* mipLevels,
                          uint32_t usage, uint32_t* format, uint32_t pool, LoadReport* report) noexcept {
    if (!device) return D3DERR_INVALIDCALL;
    if (usage == DEFAULT_VALUE) usage = 0;
    if (usage & ~uint32_t(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;

    DeviceFacts facts;
    HRESULT hr = ReadDeviceFacts(device, &facts);
    if (FAILED(hr)) return hr;
    const D3DCAPS8& caps = facts.caps;

    uint32_t w = 0, h = 0;
    SettleWishedSides(width, height, &w, &h);

    // Each step's change of a side goes to the report with its cause.
    if (w > caps.MaxTextureWidth) FitSide(report, &w, caps.MaxTextureWidth, FitChangeKind::WIDTH, FitCause::MAXIMUM_SIZE);
    if (h > caps.MaxTextureHeight) FitSide(report, &h, caps.MaxTextureHeight, FitChangeKind::HEIGHT, FitCause::MAXIMUM_SIZE);

    const bool square = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    // A square-only device is treated as ratio 1: 256 x 64 has its width cut to 64, and the height
    // then already fits.
    const uint32_t ratio = square ? 1 : caps.MaxTextureAspectRatio;
    // A ratio of 0 in the caps means no limit; used as a factor it would clamp both sides to 0.
    if (ratio != 0) {
        const FitCause cause = square ? FitCause::SQUARE : FitCause::ASPECT_RATIO;
        FitSide(report, &w, ClampToRatio(w, ratio, h), FitChangeKind::WIDTH, cause);
        // Uses the width just clamped. At most one of the two calls shortens a side: 1024 x 16 at
        // ratio 8 becomes 128 x 16, and 16 is well within 8 x 128.
        FitSide(report, &h, ClampToRatio(h, ratio, w), FitChangeKind::HEIGHT, cause);
    }

    // Rounding up comes after the clamping; where the maximum is itself a power of two, a side
    // within it cannot be rounded past it.
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
        FitSide(report, &w, RoundUpToPowerOfTwo(w), FitChangeKind::WIDTH, FitCause::POWER_OF_TWO);
        FitSide(report, &h, RoundUpToPowerOfTwo(h), FitChangeKind::HEIGHT, FitCause::POWER_OF_TWO);
    }

    // The wanted format decides, before any choice: a DXT texture is made of whole blocks.
    const uint32_t wanted = format ? *format : uint32_t(D3DFMT_UNKNOWN);
    if (format && IsDxtFormat(wanted)) {
        // Rounding to fours keeps powers of two intact: 1 and 2 become 4, and larger powers are
        // multiples of four already.
        FitSide(report, &w, RoundUpToBlocks(w), FitChangeKind::WIDTH, FitCause::MULTIPLE_OF_FOUR);
        FitSide(report, &h, RoundUpToBlocks(h), FitChangeKind::HEIGHT, FitCause::MULTIPLE_OF_FOUR);
    }

    // Needs the final sides, as both the power-of-two test and the chain length depend on them. A
    // null mipLevels counts as a wish for the full chain.
    const uint32_t levels = FitLevels(report, mipLevels ? *mipLevels : DEFAULT_VALUE,
                                      (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0,
                                      IsPowerOfTwo(w) && IsPowerOfTwo(h), w > h ? w : h);

    const PixelFormatInfo* best = FindDeviceFormat(facts, usage, D3DRTYPE_TEXTURE, wanted);
    // The interface is not needed after the format search; best points into the format table, not
    // into facts, and stays usable.
    facts.d3d.Reset();

    char name[12];
    if (!best) {
        return ReportFailure(report, D3DERR_NOTAVAILABLE, "the device offers no format that can stand in for %s",
                             FormatLabel(wanted, name));
    }
    // An unknown format expresses no wish, so choosing one for it is not recorded as a change.
    if (format && best->format != wanted && wanted != D3DFMT_UNKNOWN) {
        ReportChange(report, FitChangeKind::FORMAT, FitCause::DEVICE_LACKS_FORMAT, wanted, best->format);
    }
    if (width) *width = w;
    if (height) *height = h;
    if (mipLevels) *mipLevels = levels;
    if (format) *format = best->format;
    return S_OK;
}

// Fetches the Direct3D interface, caps and display mode that FindDeviceFormat needs for its
// queries. It stops at the first failure, so facts is complete only when the result is a success.
HRESULT ReadDeviceFacts(IDirect3DDevice8* device, DeviceFacts* facts) noexcept {
    HRESULT hr = device->GetDirect3D(facts->d3d.Out());
    if (FAILED(hr)) return hr;
    if (!facts->d3d) return D3DERR_INVALIDCALL;
    // Cleared first, so a field that the device leaves unwritten reads as zero.
    std::memset(&facts->caps, 0, sizeof facts->caps);
    hr = device->GetDeviceCaps(&facts->caps);
    if (FAILED(hr)) return hr;
    std::memset(&facts->mode, 0, sizeof facts->mode);
    return device->GetDisplayMode(&facts->mode);
}

// Asks the device about each candidate row until an exact match turns up, and otherwise keeps the
// acceptable substitute with the lowest score. Returns null when the device accepts no usable row.
const PixelFormatInfo* FindDeviceFormat(const DeviceFacts& facts, uint32_t usage, D3DRESOURCETYPE type,
                                        uint32_t wanted) noexcept {
    // Table order matters: an exact match wins at once, and among equal scores and sizes the
    // earlier row stays.
    const PixelFormatInfo& wantedInfo = FindFormatInfo(wanted);
    const PixelFormatInfo* table = FormatTable();
    const PixelFormatInfo* best = nullptr;
    uint32_t bestScore = 0;
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        const PixelFormatInfo& row = table[i];
        if (!row.isCandidate) continue;
        if (FAILED(facts.d3d->CheckDeviceFormat(facts.caps.AdapterOrdinal, facts.caps.DeviceType, facts.mode.Format,
                                                usage, type, D3DFORMAT(row.format))))
            continue;
        // Stands before the canSubstitute test, so a format that may not replace others can still
        // be had by asking for it by name.
        if (row.format == wanted) return &row;
        if (!row.canSubstitute) continue;
        const uint32_t score = ScoreFormatMatch(wantedInfo, row);
        if (score == SCORE_UNACCEPTABLE) continue;
        // A lower score wins, then fewer bits per pixel: at equal scores a 16-bit row displaces a
        // 32-bit one, but a second 16-bit row does not displace the first.
        if (!best || score < bestScore || (score == bestScore && row.bitsPerPixel < best->bitsPerPixel)) {
            best = &row;
            bestScore = score;
        }
    }
    return best;
}

// Both 0 and DEFAULT_VALUE ask for the full chain, and the report records either as 0. Without mip
// support or power-of-two sides the answer is one level, which counts as a change unless exactly
// one was asked for.
uint32_t FitLevels(LoadReport* report, uint32_t wish, bool canMip, bool powerOfTwo, uint32_t largestSide) noexcept {
    const uint32_t asked = wish == DEFAULT_VALUE ? 0 : wish;
    if (!canMip || !powerOfTwo) {
        if (asked != 1) {
            ReportChange(report, FitChangeKind::LEVELS, canMip ? FitCause::SIDE_NOT_POWER_OF_TWO : FitCause::NO_MIPMAPS,
                         asked, 1);
        }
        return 1;
    }
    // A largest side of 256 gives 1 + 8 = 9 levels: a wish for 12 is cut to 9 and reported, 4 is
    // kept, and 0 becomes 9 without a report.
    const uint32_t fullChain = 1 + Log2(largestSide);
    if (asked > fullChain) ReportChange(report, FitChangeKind::LEVELS, FitCause::CHAIN_LENGTH, asked, fullChain);
    return asked == 0 || asked > fullChain ? fullChain : asked;
}

// Builds the 256 working entries, applies the colour key to them, and settles whether a palette
// format can stay. With a caller's palette to fill, the format is kept; without one, A8P8 and P8
// are widened to 32-bit formats that carry the colours themselves.
void PrepareWorkingPalette(const DecodedImage& image, PALETTEENTRY* palette, D3DCOLOR* colorKey, uint32_t* format,
                           PALETTEENTRY working[256], LoadReport* report) noexcept {
    if (image.palette) {
        const D3DCOLOR key = *colorKey;
        // The key is laid out as ARGB and peFlags holds alpha, so 0xFF00FF00 matches only an entry
        // with red 0, green 255, blue 0 and flags 255. A key of 0 switches keying off.
        const PALETTEENTRY keyed{BYTE(key >> 16), BYTE(key >> 8), BYTE(key), BYTE(key >> 24)};
        for (int i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = image.palette[i];
            const bool match = key != 0 && e.peRed == keyed.peRed && e.peGreen == keyed.peGreen &&
                               e.peBlue == keyed.peBlue && e.peFlags == keyed.peFlags;
            working[i] = match ? PALETTEENTRY{0, 0, 0, 0} : e;
        }
        *colorKey = 0;
    } else {
        // An image without a palette gets opaque white entries, so a P8 wish without a palette to
        // fill ends as X8R8G8B8.
        std::memset(working, 0xFF, 256 * sizeof(PALETTEENTRY));
    }

    const uint32_t before = *format;
    if (palette) {
        // Copied after keying, so the caller's palette already has the keyed entries made
        // transparent.
        std::memcpy(palette, working, 256 * sizeof(PALETTEENTRY));
    } else if (*format == D3DFMT_A8P8) {
        *format = D3DFMT_A8R8G8B8;
    } else if (*format == D3DFMT_P8) {
        // Any entry that is not opaque, from the file or made transparent by the colour key,
        // needs an alpha channel.
        bool opaque = true;
        for (int i = 0; i < 256; ++i) opaque = opaque && working[i].peFlags == 0xFF;
        *format = opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    }
    if (*format != before) {
        ReportChange(report, FitChangeKind::PALETTE_WIDENED, FitCause::NO_PALETTE_OUT, before, *format);
    }
}

uint32_t CountMipLevels(const DecodedImage& image) noexcept {
    // Starts at 1 for the image itself, which heads its own chain.
    uint32_t n = 1;
    for (const DecodedImage* level = image.nextMip; level; level = level->nextMip) ++n;
    return n;
}

void SettleFormatAndFilters(const DecodedImage& image, uint32_t format, DWORD filter, DWORD mipFilter,
                            D3DCOLOR colorKey, LoadSettings* settings, LoadReport* report) noexcept {
    settings->fileLevels = CountMipLevels(image);
    settings->colorKey = colorKey;
    settings->format = format;
    if (format == D3DFMT_UNKNOWN) {
        settings->format = FormatForImage(image.format, colorKey != 0);
        // Asks again without the key, so that the report names a change only when the key altered
        // the choice.
        const uint32_t unkeyed = FormatForImage(image.format, false);
        if (settings->format != unkeyed) {
            ReportChange(report, FitChangeKind::COLOR_KEY_ALPHA, FitCause::COLOR_KEY, unkeyed, settings->format);
        }
    }
    settings->levelFilter = ParseFilter(filter == DEFAULT_VALUE ? DefaultLoadFilter(image.format) : filter);
    settings->madeFilter = ParseFilter(mipFilter == DEFAULT_VALUE ? DefaultMipFilter(image.format) : mipFilter);
    settings->mipsFromTexture = settings->levelFilter.type == FILTER_NONE || FiltersChained(settings->madeFilter);
}

// Turns the caller's wishes into complete settings. The palette step comes last because it edits
// the format and colour key that SettleFormatAndFilters stores, clearing the key once it has been
// applied to a palette.
void SettleLoad(const DecodedImage& image, uint32_t format, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                PALETTEENTRY* palette, const LoadOptions& options, LoadSettings* settings,
                LoadReport* report) noexcept {
    SettleFormatAndFilters(image, format, filter, mipFilter, colorKey, settings, report);
    // These flags must follow the call above, which assigns both filters whole and would overwrite
    // them.
    settings->madeFilter.linearLight = options.gammaCorrectMips;
    settings->levelFilter.highQualityBlocks = settings->madeFilter.highQualityBlocks = options.highQualityDxt;
    PrepareWorkingPalette(image, palette, &settings->colorKey, &settings->format, settings->workingPalette, report);
}

HRESULT CheckTextureRequirementsWithOptions(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mipLevels,
                                            DWORD usage, D3DFORMAT* format, D3DPOOL pool,
                                            const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    ResetReport(report);
    // Works on a copy of the code, so the caller's format changes only on success.
    uint32_t code = format ? FormatCode(*format) : 0;
    HRESULT hr =
        CheckRequirements(device, width, height, mipLevels, usage, format ? &code : nullptr, PoolCode(pool), report);
    if (SUCCEEDED(hr) && format) *format = D3DFORMAT(code);
    // Fills in a reason only if CheckRequirements left none; its message about a missing format is
    // kept.
    if (FAILED(hr)) ReportFailure(report, hr, "the device, usage or pool is not valid");
    if (report) report->result = hr;
    return hr;
}

HRESULT CheckTextureRequirements(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mipLevels, DWORD usage,
                                 D3DFORMAT* format, D3DPOOL pool) noexcept {
    uint32_t code = format ? FormatCode(*format) : 0;
    HRESULT hr = CheckRequirements(device, width, height, mipLevels, usage, format ? &code : nullptr, PoolCode(pool));
    if (SUCCEEDED(hr) && format) *format = D3DFORMAT(code);
    return hr;
}

}  // namespace texload
