// The texture pipeline: decode an in-memory image file, settle every open parameter, fit them
// to the device, create the texture and fill all of its levels.
#include <cstring>

#include <texload/types.h>
#include <texload/d3d8.h>
#include "decode/decoded_image.h"
#include "decode/jpeg_rows.h"
#include "pixel/box_reducers.h"
#include "pixel/format_table.h"
#include "texload/fitting.h"
#include "texload/front_end.h"
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {
namespace {

const char* PoolName(uint32_t pool) noexcept {
    switch (pool) {
    case D3DPOOL_DEFAULT: return "default";
    case D3DPOOL_MANAGED: return "managed";
    case D3DPOOL_SYSTEMMEM: return "system-memory";
    default: return "unknown";
    }
}

// What the load settles before it creates anything.
struct LoadPlan : LoadSettings {
    uint32_t width, height, levels;
};

// The caller's open size from the image (0 or DEFAULT_VALUE: the image's).
void SettleSize(const DecodedImage& image, UINT width, UINT height, LoadPlan* plan) noexcept {
    plan->width = (width == 0 || width == DEFAULT_VALUE) ? UINT(image.rect.right) : width;
    plan->height = (height == 0 || height == DEFAULT_VALUE) ? UINT(image.rect.bottom) : height;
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

// Whether level 0 of the planned texture can take a JPEG decoder's rows as they come, giving
// the bytes the conversion of the decoded image would: the same size (nothing resampled), no
// colour key, a filter the engine accepts (every valid filter copies a same-size level of the
// same layout, and X8R8G8B8 into A8R8G8B8 only sets alpha to 255), a format the decoder writes,
// and no level resampled from the image, which this way is never made.
bool TakesJpegRows(const JpegFrame& frame, const LoadPlan& plan) noexcept {
    if (plan.width != frame.width || plan.height != frame.height || plan.colorKey != 0) return false;
    if (!plan.levelFilter.valid || (plan.levels != 1 && (!plan.mipsFromTexture || !plan.madeFilter.valid)))
        return false;
    if (frame.format == D3DFMT_L8) return plan.format == D3DFMT_L8;
    return plan.format == D3DFMT_X8R8G8B8 || plan.format == D3DFMT_A8R8G8B8;
}

// Level 1 made from level 0 as the decoder finishes its rows, while they are still in cache:
// each pair of finished rows reduced into one row by the integer box reducer, the routine the
// box mip filter uses for these formats.
struct HalfLevel {
    BoxReduceRowFn reduce;
    const uint8_t* top;
    uint32_t topPitch;
    uint8_t* bits;
    uint32_t pitch, width, height;
    uint32_t made;  // rows of level 1 so far
};

void ReduceFinishedRows(void* context, uint32_t done) noexcept {
    HalfLevel* half = static_cast<HalfLevel*>(context);
    for (; half->made < half->height && 2 * half->made + 1 < done; ++half->made) {
        const uint8_t* upper = half->top + size_t(2 * half->made) * half->topPitch;
        half->reduce(upper, upper + half->topPitch, half->bits + size_t(half->made) * half->pitch, half->width);
    }
}

// Whether level 1 can follow the decode (see HalfLevel): the box mip filter takes the integer
// reducer from level 0 exactly when it has no dither and both sides are at least two pixels.
BoxReduceRowFn HalfLevelReducer(const LoadPlan& plan, uint32_t levels) noexcept {
    const ConversionFilter& f = plan.madeFilter;
    if (levels < 2 || f.type != FILTER_BOX || f.dither || f.linearLight || plan.width < 2 || plan.height < 2)
        return nullptr;
    return FindBoxReducer(plan.format);
}

// A level of target locked whole, unlocked when it goes.
class LockedLevel {
public:
    LockedLevel() = default;
    LockedLevel(const LockedLevel&) = delete;
    LockedLevel& operator=(const LockedLevel&) = delete;
    ~LockedLevel() {
        if (locked_) surface_->UnlockRect();
    }
    // Locks level of target, which must have width x height pixels of format.
    HRESULT Lock(IDirect3DTexture8* target, uint32_t level, uint32_t width, uint32_t height, uint32_t format) noexcept {
        HRESULT hr = target->GetSurfaceLevel(level, surface_.Out());
        if (FAILED(hr)) return hr;
        D3DSURFACE_DESC desc{};
        hr = surface_->GetDesc(&desc);
        if (FAILED(hr)) return hr;
        if (desc.Width != width || desc.Height != height || FormatCode(desc.Format) != format) return E_FAIL;
        D3DLOCKED_RECT locked{};
        hr = surface_->LockRect(&locked, nullptr, 0);
        if (FAILED(hr)) return hr;
        locked_ = true;
        bits_ = static_cast<uint8_t*>(locked.pBits);
        pitch_ = locked.Pitch > 0 ? uint32_t(locked.Pitch) : 0;
        return pitch_ != 0 ? S_OK : E_FAIL;
    }
    uint8_t* bits() const noexcept { return bits_; }
    uint32_t pitch() const noexcept { return pitch_; }

private:
    ComRef<IDirect3DSurface8> surface_;
    bool locked_ = false;
    uint8_t* bits_ = nullptr;
    uint32_t pitch_ = 0;
};

// Lets the decoder write its rows into level 0 of target, and with a reducer makes level 1
// alongside; *levelsMade says how many levels are done.
HRESULT DecodeIntoTopLevels(IDirect3DTexture8* target, JpegRowDecoder& decoder, const LoadPlan& plan,
                            BoxReduceRowFn reducer, uint32_t* levelsMade) noexcept {
    LockedLevel top, next;
    HRESULT hr = top.Lock(target, 0, plan.width, plan.height, plan.format);
    if (FAILED(hr)) return hr;
    if (!reducer) {
        *levelsMade = 1;
        return decoder.DecodeRows(top.bits(), top.pitch(), plan.format);
    }
    HalfLevel half{reducer, top.bits(), top.pitch(), nullptr, 0, plan.width / 2, plan.height / 2, 0};
    hr = next.Lock(target, 1, half.width, half.height, plan.format);
    if (FAILED(hr)) return hr;
    half.bits = next.bits();
    half.pitch = next.pitch();
    const JpegRowsDone progress{&half, &ReduceFinishedRows};
    hr = decoder.DecodeRows(top.bits(), top.pitch(), plan.format, &progress);
    if (FAILED(hr)) return hr;
    if (half.made != half.height) return E_FAIL;
    *levelsMade = 2;
    return S_OK;
}

// What the load of the decoded image's way would leave after a device failure once the file
// has decoded: the description and palette handed out, the decoder's part of the report.
void HandOutAfterDecode(const JpegFrame& frame, const PALETTEENTRY* handedBack, const DecodeOutcome& outcome,
                        const void* data, UINT size, ImageInfo* imageInfo, PALETTEENTRY* palette,
                        LoadReport* report) noexcept {
    if (imageInfo) *imageInfo = ImageInfo{frame.width, frame.height, 1, 1, frame.format};
    if (palette) std::memcpy(palette, handedBack, sizeof(PALETTEENTRY) * 256);
    ReportDecode(report, S_OK, outcome, data, size);
}

// The load of a JPEG file whose top level the decoder can write itself (see TakesJpegRows):
// the header settles the plan, the texture is created, the rows are decoded into its level 0
// and the remaining levels made from it. No image memory, no conversion, no copy. S_OK with
// the same texture, description, palette and report the decoded image would give. A failure
// with *final set is the load's result, with the description, palette and report the other
// way gives for it; otherwise it is a decline that has touched nothing the caller sees but
// the report (which the caller restores), and the caller loads the file as any other.
HRESULT LoadJpegRows(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height, UINT mipLevels,
                     DWORD usage, uint32_t format, uint32_t pool, DWORD filter, DWORD mipFilter,
                     ImageInfo* imageInfo, PALETTEENTRY* palette, IDirect3DTexture8** texture, LoadReport* report,
                     const DecodeOptions& limits, const LoadReport& before, bool* final) noexcept {
    *final = false;
    JpegRowDecoder decoder;
    DecodeOutcome outcome;
    JpegFrame frame;
    HRESULT hr = decoder.ReadHeader(data, size, limits, &outcome.notes, &frame);
    if (FAILED(hr)) return hr;

    // The header stands in for the decoded image: its size and format, no palette, one level.
    DecodedImage header;
    header.format = frame.format;
    header.rect = RECT{0, 0, LONG(frame.width), LONG(frame.height)};
    LoadPlan plan;
    SettleSize(header, width, height, &plan);
    SettleFormatAndFilters(header, format, filter, mipFilter, 0, &plan, report);
    PALETTEENTRY handedBack[256];
    PrepareWorkingPalette(header, palette ? handedBack : nullptr, &plan.colorKey, &plan.format, plan.workingPalette,
                          report);
    plan.levels = mipLevels;
    hr = CheckRequirements(device, &plan.width, &plan.height, &plan.levels, usage, &plan.format, pool, report);
    if (FAILED(hr)) return hr;
    if (!TakesJpegRows(frame, plan)) return E_FAIL;

    ComRef<IDirect3DTexture8> result;
    ComRef<IDirect3DTexture8> staging;
    hr = CreateTextures(device, plan, usage, pool, &result, &staging, report);
    if (FAILED(hr)) {
        // The other way decodes first: a file that does not decode fails as such, one that
        // does fails here, after the changes and with the reason just given. The device is
        // not asked again.
        LoadReport refused;
        if (report) {
            refused = *report;
            *report = before;
        }
        DecodedImage image;
        const HRESULT decoded = DecodeForLoad(image, data, size, imageInfo, report, limits);
        *final = true;
        if (FAILED(decoded)) return decoded;
        if (palette) std::memcpy(palette, handedBack, sizeof handedBack);
        if (report) {
            std::memcpy(report->changes, refused.changes, sizeof report->changes);
            report->changeCount = refused.changeCount;
            std::memcpy(report->reason, refused.reason, sizeof report->reason);
        }
        return hr;
    }
    const uint32_t levels = result->GetLevelCount();
    if (levels != 1 && !plan.mipsFromTexture) return E_FAIL;
    IDirect3DTexture8* target = staging ? staging.get() : result.get();
    uint32_t made = 0;
    hr = DecodeIntoTopLevels(target, decoder, plan, HalfLevelReducer(plan, levels), &made);
    if (FAILED(hr)) return hr;

    // The file has decoded: from here on a failure is the load's.
    *final = true;
    outcome.decoder = "JPEG";
    HandOutAfterDecode(frame, handedBack, outcome, data, size, imageInfo, palette, report);
    if (made < levels) {
        hr = FilterTextureWithFilter(target, plan.workingPalette, made - 1, plan.madeFilter);
        if (FAILED(hr)) return ReportLevelFailure(report, hr, plan.fileLevels, plan.format, plan.format);
    }
    if (staging) {
        hr = device->UpdateTexture(staging.get(), result.get());
        if (FAILED(hr)) return ReportFailure(report, hr, "the device could not take the loaded texture");
    }
    *texture = result.Detach();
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

    // A JPEG file whose top level needs no conversion is decoded straight into the texture.
    // The file alone cannot tell: the attempt reads its header, and declines for anything else.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Linear-light mips are made by the general path only.
    if (colorKey == 0 && !options.gammaCorrectMips && size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        LoadReport before;
        if (report) before = *report;
        bool final = false;
        const HRESULT direct = LoadJpegRows(device, data, size, width, height, mipLevels, usage, format, pool,
                                            filter, mipFilter, imageInfo, palette, texture, report, LimitsOf(options), before,
                                            &final);
        if (SUCCEEDED(direct) || final) return direct;
        if (report) *report = before;
    }

    // Owns whatever the decoder allocated; its pixels may also point into data.
    DecodedImage image;
    HRESULT hr = DecodeForLoad(image, data, size, imageInfo, report, LimitsOf(options));
    if (FAILED(hr)) return hr;

    LoadPlan plan;
    SettleSize(image, width, height, &plan);
    SettleLoad(image, format, filter, mipFilter, colorKey, palette, options, &plan, report);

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
    return RunWithReport(options, [&](LoadReport* report) {
        LoadOptions reported = options;
        reported.report = report;
        return LoadTextureFromMemoryCodes(device, data, size, width, height, mipLevels, usage, FormatCode(format),
                                          PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture,
                                          reported);
    });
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
