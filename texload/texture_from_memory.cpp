// The texture pipeline: decode an in-memory image file, settle every open parameter, fit them
// to the device, create the texture and fill all of its levels.
#include <cstring>

#include <texload/types.h>
#include <texload/d3d8.h>
#include "decode/decoded_image.h"
#include "pixel/format_table.h"
#include "texload/front_end.h"
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {
namespace {

uint32_t CountLevels(const DecodedImage& image) noexcept {
    uint32_t n = 1;
    for (const DecodedImage* level = image.nextMip; level; level = level->nextMip) ++n;
    return n;
}

const char* PoolName(uint32_t pool) noexcept {
    switch (pool) {
    case D3DPOOL_DEFAULT: return "default";
    case D3DPOOL_MANAGED: return "managed";
    case D3DPOOL_SYSTEMMEM: return "system-memory";
    default: return "unknown";
    }
}

// What the load settles before it creates anything.
struct LoadPlan {
    uint32_t width, height, levels, format;
    // Settled (no DEFAULT_VALUE) and parsed once; the operations below take them as they are.
    ConversionFilter levelFilter, madeFilter;
    D3DCOLOR colorKey;
    uint32_t fileLevels;
    // The levels the file lacks are made from the texture's own levels when the mip filter
    // halves exactly, or when the file levels were copied unfiltered (nothing is gained by
    // going back to the image); otherwise each is resampled from the decoded image.
    bool mipsFromTexture;
    PALETTEENTRY workingPalette[256];
};

// Decodes the file; with a report, says which decoder read it or why none did.
HRESULT DecodeStep(DecodedImage& image, const void* data, UINT size, ImageInfo* imageInfo, LoadReport* report,
                   const DecodeOptions& limits) noexcept {
    if (!report) return DecodeImageFile(image, data, size, imageInfo, limits);
    DecodeOutcome outcome;
    const HRESULT hr = DecodeImageFileNoted(image, data, size, imageInfo, &outcome, limits);
    return ReportDecode(report, hr, outcome, data, size);
}

// Fills the caller's open parameters from the image: size, format and filters.
void SettleParameters(const DecodedImage& image, UINT width, UINT height, uint32_t format, DWORD filter,
                      DWORD mipFilter, LoadPlan* plan, LoadReport* report) noexcept {
    plan->fileLevels = CountLevels(image);
    plan->width = (width == 0 || width == DEFAULT_VALUE) ? UINT(image.rect.right) : width;
    plan->height = (height == 0 || height == DEFAULT_VALUE) ? UINT(image.rect.bottom) : height;

    plan->format = format;
    if (format == D3DFMT_UNKNOWN) {
        plan->format = FormatForImage(image.format, plan->colorKey != 0);
        const uint32_t unkeyed = FormatForImage(image.format, false);
        if (plan->format != unkeyed) {
            ReportChange(report, FitChangeKind::COLOR_KEY_ALPHA, FitCause::COLOR_KEY, unkeyed, plan->format);
        }
    }

    // The defaults follow the image's format class, not the texture's.
    plan->levelFilter = ParseFilter(filter == DEFAULT_VALUE ? DefaultLoadFilter(image.format) : filter);
    plan->madeFilter = ParseFilter(mipFilter == DEFAULT_VALUE ? DefaultMipFilter(image.format) : mipFilter);
    plan->mipsFromTexture = plan->levelFilter.type == FILTER_NONE || FiltersChained(plan->madeFilter);
}

// With a palette the key acts through it: keyed entries become transparent black and the
// pixels are not keyed again. A palette format cannot stay without a palette to hand back.
void PreparePalette(const DecodedImage& image, PALETTEENTRY* palette, LoadPlan* plan, LoadReport* report) noexcept {
    PALETTEENTRY* working = plan->workingPalette;
    if (image.palette) {
        const D3DCOLOR colorKey = plan->colorKey;
        const PALETTEENTRY key{BYTE(colorKey >> 16), BYTE(colorKey >> 8), BYTE(colorKey), BYTE(colorKey >> 24)};
        for (int i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = image.palette[i];
            const bool keyed = colorKey != 0 && e.peRed == key.peRed && e.peGreen == key.peGreen &&
                               e.peBlue == key.peBlue && e.peFlags == key.peFlags;
            working[i] = keyed ? PALETTEENTRY{0, 0, 0, 0} : e;
        }
        plan->colorKey = 0;
    } else {
        std::memset(working, 0xFF, sizeof plan->workingPalette);
    }

    const uint32_t before = plan->format;
    if (palette) {
        std::memcpy(palette, working, sizeof plan->workingPalette);
    } else if (plan->format == D3DFMT_A8P8) {
        plan->format = D3DFMT_A8R8G8B8;
    } else if (plan->format == D3DFMT_P8) {
        // Any entry that is not opaque, from the file or made transparent by the colour key,
        // needs an alpha channel.
        bool opaque = true;
        for (int i = 0; i < 256; ++i) opaque = opaque && working[i].peFlags == 0xFF;
        plan->format = opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    }
    if (plan->format != before) {
        ReportChange(report, FitChangeKind::PALETTE_WIDENED, FitCause::NO_PALETTE_OUT, before, plan->format);
    }
}

// The texture, and for the default pool its system-memory twin (a default-pool texture cannot
// be locked: the twin is loaded and transferred once).
HRESULT CreateTextures(IDirect3DDevice8* device, const LoadPlan& plan, DWORD usage, uint32_t pool,
                       ComRef<IDirect3DTexture8>* result, ComRef<IDirect3DTexture8>* staging,
                       LoadReport* report) noexcept {
    char name[12];
    // Both codes are valid here: the format is a table row and the pool passed the check.
    HRESULT hr = device->CreateTexture(plan.width, plan.height, plan.levels, usage, D3DFORMAT(plan.format),
                                       D3DPOOL(pool), result->Out());
    if (FAILED(hr)) {
        return ReportFailure(report, hr, "the device refused a %ux%u %s texture of %u levels in the %s pool",
                             plan.width, plan.height, FormatLabel(plan.format, name), plan.levels, PoolName(pool));
    }
    if (pool != D3DPOOL_DEFAULT) return S_OK;
    hr = device->CreateTexture(plan.width, plan.height, (*result)->GetLevelCount(), 0, D3DFORMAT(plan.format),
                               D3DPOOL_SYSTEMMEM, staging->Out());
    if (FAILED(hr)) {
        return ReportFailure(report, hr, "the device refused the system-memory copy of a %ux%u %s texture",
                             plan.width, plan.height, FormatLabel(plan.format, name));
    }
    return S_OK;
}

// Why a level could not be filled.
HRESULT ReportLevelFailure(LoadReport* report, HRESULT hr, uint32_t level, uint32_t from, uint32_t to) noexcept {
    char a[12], b[12];
    if (hr == E_FAIL && !ConversionExists(from, to)) {
        return ReportFailure(report, hr, "no conversion from %s to %s", FormatLabel(from, a), FormatLabel(to, b));
    }
    if (hr == E_FAIL) {
        return ReportFailure(report, hr, "the conversion from %s to %s of level %u failed, most likely for want of "
                             "memory", FormatLabel(from, a), FormatLabel(to, b), level);
    }
    if (hr == E_OUTOFMEMORY) return ReportFailure(report, hr, "out of memory while filling level %u", level);
    return ReportFailure(report, hr, "level %u could not be filled", level);
}

// Converts every file level the texture has room for, each with the load filter; returns the
// last one used through *lastFileLevel.
HRESULT LoadFileLevels(IDirect3DTexture8* target, const DecodedImage& image, PALETTEENTRY* palette,
                       const LoadPlan& plan, uint32_t levels, const DecodedImage** lastFileLevel,
                       LoadReport* report) noexcept {
    const DecodedImage* record = &image;
    *lastFileLevel = &image;
    for (uint32_t level = 0; level < plan.fileLevels && level < levels; ++level, record = record->nextMip) {
        ComRef<IDirect3DSurface8> surface;
        HRESULT hr = target->GetSurfaceLevel(level, surface.Out());
        if (FAILED(hr)) return hr;
        hr = LoadSurfaceWithFilter(surface.get(), palette, nullptr, record->bits, record->format, record->rowPitch,
                                   plan.workingPalette, &record->rect, plan.levelFilter, plan.colorKey);
        if (FAILED(hr)) return ReportLevelFailure(report, hr, level, record->format, plan.format);
        *lastFileLevel = record;
    }
    return S_OK;
}

// Makes the levels the file lacks, from the texture or resampled from the last file level.
HRESULT MakeRemainingLevels(IDirect3DTexture8* target, DecodedImage& image, const DecodedImage* lastFileLevel,
                            PALETTEENTRY* palette, const LoadPlan& plan, uint32_t levels,
                            LoadReport* report) noexcept {
    if (levels <= plan.fileLevels) return S_OK;
    if (plan.mipsFromTexture) {
        // The levels still to come are made from the texture alone: the decoded pixels are no
        // longer needed, and letting them go first keeps them and the whole texture from being
        // held at once.
        image.Empty();
        const HRESULT hr = FilterTextureWithFilter(target, plan.workingPalette, plan.fileLevels - 1, plan.madeFilter);
        if (FAILED(hr)) return ReportLevelFailure(report, hr, plan.fileLevels, plan.format, plan.format);
        return S_OK;
    }
    for (uint32_t level = plan.fileLevels; level < levels; ++level) {
        ComRef<IDirect3DSurface8> surface;
        HRESULT hr = target->GetSurfaceLevel(level, surface.Out());
        if (FAILED(hr)) return hr;
        hr = LoadSurfaceWithFilter(surface.get(), palette, nullptr, lastFileLevel->bits, lastFileLevel->format,
                                   lastFileLevel->rowPitch, plan.workingPalette, &lastFileLevel->rect, plan.madeFilter,
                                   plan.colorKey);
        if (FAILED(hr)) return ReportLevelFailure(report, hr, level, lastFileLevel->format, plan.format);
    }
    return S_OK;
}

HRESULT LoadTextureSteps(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                         UINT mipLevels, DWORD usage, uint32_t format, uint32_t pool, DWORD filter, DWORD mipFilter,
                         D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                         IDirect3DTexture8** texture, LoadReport* report, const LoadOptions& options) noexcept {
    if (!device || !data || !texture || size == 0) {
        return ReportFailure(report, D3DERR_INVALIDCALL,
                             size == 0 && data ? "the file is empty" : "a null device, data or texture pointer");
    }

    if (usage == DEFAULT_VALUE) usage = 0;  // the settled value, as the requirements read it

    // Owns whatever the decoder allocated; its pixels may also point into data.
    DecodedImage image;
    HRESULT hr = DecodeStep(image, data, size, imageInfo, report, LimitsOf(options));
    if (FAILED(hr)) return hr;

    LoadPlan plan;
    plan.colorKey = colorKey;
    SettleParameters(image, width, height, format, filter, mipFilter, &plan, report);
    plan.madeFilter.linearLight = options.gammaCorrectMips;
    plan.levelFilter.highQualityBlocks = plan.madeFilter.highQualityBlocks = options.highQualityDxt;
    PreparePalette(image, palette, &plan, report);

    plan.levels = mipLevels;
    hr = CheckRequirements(device, &plan.width, &plan.height, &plan.levels, usage, &plan.format, pool, report);
    if (FAILED(hr)) return ReportFailure(report, hr, "the usage or pool is not valid, or the device could not describe itself");

    ComRef<IDirect3DTexture8> result;
    ComRef<IDirect3DTexture8> staging;
    hr = CreateTextures(device, plan, usage, pool, &result, &staging, report);
    if (FAILED(hr)) return hr;
    const uint32_t levels = result->GetLevelCount();
    IDirect3DTexture8* target = staging ? staging.get() : result.get();

    // Every file level, not only the top one, is converted with the filter.
    const DecodedImage* lastFileLevel = nullptr;
    hr = LoadFileLevels(target, image, palette, plan, levels, &lastFileLevel, report);
    if (FAILED(hr)) return hr;
    hr = MakeRemainingLevels(target, image, lastFileLevel, palette, plan, levels, report);
    if (FAILED(hr)) return hr;

    if (staging) {
        hr = device->UpdateTexture(staging.get(), result.get());
        if (FAILED(hr)) return ReportFailure(report, hr, "the device could not take the loaded texture");
    }

    *texture = result.Detach();
    return S_OK;
}

}  // namespace

DecodeOptions LimitsOf(const LoadOptions& options) noexcept {
    DecodeOptions limits;
    if (options.maxPixels != 0) limits.maxPixels = options.maxPixels;
    limits.strict = options.strict;
    limits.ignoreFileGamma = options.ignoreFileGamma;
    return limits;
}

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

HRESULT LoadTextureFromMemoryWithOptions(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                         UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                         PALETTEENTRY* palette, IDirect3DTexture8** texture,
                                         const LoadOptions& options) noexcept {
    // The report also decides the decode's result (E_OUTOFMEMORY), so there is always one.
    LoadReport local;
    LoadReport* report = options.report ? options.report : &local;
    ResetReport(report);
    LoadOptions reported = options;
    reported.report = report;
    report->result = LoadTextureFromMemoryCodes(device, data, size, width, height, mipLevels, usage,
                                                FormatCode(format), PoolCode(pool), filter, mipFilter, colorKey,
                                                imageInfo, palette, texture, reported);
    return report->result;
}

HRESULT LoadTextureFromMemoryCodes(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                                   UINT mipLevels, DWORD usage, uint32_t format, uint32_t pool, DWORD filter,
                                   DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                   IDirect3DTexture8** texture, const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    const HRESULT hr = LoadTextureSteps(device, data, size, width, height, mipLevels, usage, format, pool, filter,
                                        mipFilter, colorKey, imageInfo, palette, texture, report, options);
    // Every failure has words, even one from a step that gave none.
    if (FAILED(hr) && report && report->reason[0] == '\0') {
        ResultText text;
        DescribeResult(hr, &text);
        ReportFailure(report, hr, "%s", text.sentence);
    }
    return hr;
}

}  // namespace texload
