// Volume textures from volume DDS files: decode (with volumes asked for), settle the open
// parameters, fit them to the device's volume rules, create the volume texture and fill every
// level; the levels the file lacks are made by filtering in all three directions.
#include <texload/d3d8.h>
#include <texload/report.h>
#include <texload/texload.h>
#include "texload/cube_volume.h"
#include "texload/mapped_file.h"

namespace texload {
namespace {

// Loads volume textures in one pass through LoadVolumeSteps, which every public entry point
// reaches by way of LoadVolumeCodes. Data runs from the decoded image, a chain of one record per
// file level, through SourceOf into the levels of a target texture; FilterVolume or a resample of
// the last file level supplies the rest. The target is the result itself, or a system-memory twin
// when the result is in the default pool. Size, format and level count must be settled and checked
// before creation, and the twin is transferred only after all its levels are filled.
VolumeSource SourceOf(const DecodedImage& record) noexcept {
    return VolumeSource{record.bits,
                        record.format,
                        record.rowPitch,
                        record.slicePitch,
                        uint32_t(record.rect.right),
                        uint32_t(record.rect.bottom),
                        record.depth};
}

// The levels below sourceLevel from the texture's own levels: each from the one just made for
// the point and box filters (the 3D box halves every side exactly), each from sourceLevel
// otherwise.
HRESULT FilterVolume(IDirect3DVolumeTexture8* texture, uint32_t sourceLevel, uint32_t levels,
                     const PALETTEENTRY* palette, ConversionFilter filter) noexcept {
    // Chained filters read the level just made, others go back to sourceLevel each time. From
    // sourceLevel 0 with 4 levels, chaining makes 1 from 0, 2 from 1 and 3 from 2; otherwise 1, 2
    // and 3 are all made from 0.
    const bool chained = FiltersChained(filter);
    ComRef<IDirect3DVolume8> current;
    HRESULT hr = texture->GetVolumeLevel(sourceLevel, current.Out());
    if (FAILED(hr)) return hr;
    for (uint32_t level = sourceLevel + 1; level < levels; ++level) {
        ComRef<IDirect3DVolume8> target;
        hr = texture->GetVolumeLevel(level, target.Out());
        if (FAILED(hr)) return hr;
        // Source and target are levels of the same texture, so one palette serves both sides.
        hr = LoadVolumeFromVolumeWithFilter(target.get(), palette, current.get(), palette, filter);
        if (FAILED(hr)) return hr;
        // Detach hands the reference over to current, so target going out of scope does not
        // release the level that the next round reads.
        if (chained) *current.Out() = target.Detach();
    }
    return S_OK;
}

HRESULT LoadVolumeSteps(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height, UINT depth,
                        UINT mipLevels, DWORD usage, uint32_t format, uint32_t pool, DWORD filter, DWORD mipFilter,
                        D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                        IDirect3DVolumeTexture8** texture, LoadReport* report, const LoadOptions& options) noexcept {
    // The size is tested along with the pointers but worded apart: non-null data of size 0 is
    // reported as an empty file, even if the device or texture pointer is null too.
    if (!device || !data || !texture || size == 0) {
        return ReportFailure(report, D3DERR_INVALIDCALL,
                             size == 0 && data ? "the file is empty" : "a null device, data or texture pointer");
    }
    if (usage == DEFAULT_VALUE) usage = 0;

    DecodedImage image;
    DecodeOptions limits = LimitsOf(options);
    // LimitsOf does not set this flag, so the volume path has to turn it on itself before
    // decoding.
    limits.volumes = true;
    HRESULT hr = DecodeForLoad(image, data, size, imageInfo, report, limits);
    if (FAILED(hr)) return hr;
    // A successful decode does not prove the file is a volume, since 2D images and cube maps can
    // get this far. The test comes after DecodeForLoad has been given imageInfo, so a caller must
    // not take a filled description as a sign of success.
    if (!(image.decodeFlags & DECODE_NOTE_VOLUME)) {
        // The decoder's name is known only through a report; without one the neutral word stands
        // in, so the format string never receives a null.
        const char* decoder = report && report->decoder ? report->decoder : "image";
        return ReportFailure(report, D3DERR_INVALIDCALL,
                             "the %s file is not a volume texture (%s); a volume texture needs a volume DDS file",
                             decoder, CountFaces(image) == 6 ? "it is a cube map" : "it is a 2D image");
    }

    LoadSettings plan;
    SettleLoad(image, format, filter, mipFilter, colorKey, palette, options, &plan, report);
    // Each side is settled by itself. A 64x32x8 file asked for with width 0, height 16 and depth
    // DEFAULT_VALUE gives 64x16x8.
    uint32_t w = (width == 0 || width == DEFAULT_VALUE) ? uint32_t(image.rect.right) : width;
    uint32_t h = (height == 0 || height == DEFAULT_VALUE) ? uint32_t(image.rect.bottom) : height;
    uint32_t d = (depth == 0 || depth == DEFAULT_VALUE) ? image.depth : depth;
    uint32_t levels = mipLevels;
    // Sizes, level count and format go in by pointer because the check may change them to suit the
    // device. Everything below must use these values, not the caller's parameters.
    hr = CheckVolumeRequirements(device, &w, &h, &d, &levels, usage, &plan.format, pool, report);
    if (FAILED(hr)) return hr;

    char name[12];
    ComRef<IDirect3DVolumeTexture8> result, staging;
    hr = device->CreateVolumeTexture(w, h, d, levels, 0, D3DFORMAT(plan.format), D3DPOOL(pool), result.Out());
    if (FAILED(hr)) {
        return ReportFailure(report, hr, "the device refused a %ux%ux%u %s volume texture of %u levels", w, h, d,
                             FormatLabel(plan.format, name), levels);
    }
    // A default-pool volume texture cannot be locked for filling, so a system-memory twin takes
    // the pixels. Its level count is read from the created result, because a requested count of 0
    // means a full chain and the two textures must match for the transfer.
    if (pool == D3DPOOL_DEFAULT) {
        hr = device->CreateVolumeTexture(w, h, d, result->GetLevelCount(), 0, D3DFORMAT(plan.format),
                                         D3DPOOL_SYSTEMMEM, staging.Out());
        if (FAILED(hr)) {
            return ReportFailure(report, hr, "the device refused the system-memory copy of a %ux%ux%u volume texture",
                                 w, h, d);
        }
    }
    IDirect3DVolumeTexture8* target = staging ? staging.get() : result.get();
    // The real count comes from the texture for the same reason: levels may still be 0 here.
    const uint32_t made = target->GetLevelCount();

    const DecodedImage* record = &image;
    const DecodedImage* last = &image;
    // Record and level advance together, so file level N fills texture level N. The loop stops at
    // the shorter chain: a file with 4 levels loaded into a texture of 3 leaves its last level
    // unused. Afterwards last is the smallest file level that was used.
    for (uint32_t level = 0; level < plan.fileLevels && level < made; ++level, record = record->nextMip) {
        ComRef<IDirect3DVolume8> volume;
        hr = target->GetVolumeLevel(level, volume.Out());
        if (FAILED(hr)) return hr;
        hr = LoadVolumeWithFilter(volume.get(), palette, SourceOf(*record), plan.workingPalette, plan.levelFilter,
                                  plan.colorKey);
        if (FAILED(hr)) return ReportLevelFailure(report, hr, level, record->format, plan.format);
        last = record;
    }
    // With 1 file level and an 8x8x8 texture of 4 levels, levels 1 to 3 are made here. A file that
    // already covers the texture skips this block.
    if (made > plan.fileLevels) {
        if (plan.mipsFromTexture) {
            image.Empty();  // the remaining levels come from the texture alone
            // The source is the last level the file filled: with fileLevels 2, level 1 is read and
            // levels from 2 up are made. This relies on fileLevels being at least 1, as the
            // unsigned subtraction would wrap at 0. The image has been emptied, so record and last
            // must not be read from here on.
            hr = FilterVolume(target, plan.fileLevels - 1, made, plan.workingPalette, plan.madeFilter);
            // FilterVolume returns only a code, so the report names the first level it was to
            // make.
            if (FAILED(hr)) return ReportLevelFailure(report, hr, plan.fileLevels, plan.format, plan.format);
        } else {
            // Here each level is resampled straight from the last file level, never from the level
            // before it. These are still the file's own pixels, so they need the file palette and
            // the colour key just as the file levels did.
            for (uint32_t level = plan.fileLevels; level < made; ++level) {
                ComRef<IDirect3DVolume8> volume;
                hr = target->GetVolumeLevel(level, volume.Out());
                if (FAILED(hr)) return hr;
                hr = LoadVolumeWithFilter(volume.get(), palette, SourceOf(*last), plan.workingPalette,
                                          plan.madeFilter, plan.colorKey);
                if (FAILED(hr)) return ReportLevelFailure(report, hr, level, last->format, plan.format);
            }
        }
    }
    // The transfer has to wait until every level of the twin is filled, since the result receives
    // its pixels from this call alone.
    if (staging) {
        hr = device->UpdateTexture(staging.get(), result.get());
        if (FAILED(hr)) return ReportFailure(report, hr, "the device could not take the loaded volume texture");
    }
    *texture = result.Detach();
    // The caller's pointer is written only once every step has succeeded. An earlier return leaves
    // it untouched, and the local references release whatever was created.
    return S_OK;
}

HRESULT LoadVolumeCodes(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height, UINT depth,
                        UINT mipLevels, DWORD usage, uint32_t format, uint32_t pool, DWORD filter, DWORD mipFilter,
                        D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                        IDirect3DVolumeTexture8** texture, LoadReport* report, const LoadOptions& options) noexcept {
    // Some steps return a bare code, such as a failed GetVolumeLevel, so the result passes through
    // ExplainFailure with the same report on its way out.
    return ExplainFailure(report, LoadVolumeSteps(device, data, size, width, height, depth, mipLevels, usage, format,
                                                  pool, filter, mipFilter, colorKey, imageInfo, palette, texture,
                                                  report, options));
}

}  // namespace

HRESULT LoadVolumeTextureFromMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                      UINT height, UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                      ImageInfo* imageInfo, PALETTEENTRY* palette,
                                      IDirect3DVolumeTexture8** texture) noexcept {
    // No report is kept for this form, so the default options go with a null report and the
    // HRESULT is all that tells of a failure.
    return LoadVolumeCodes(device, data, size, width, height, depth, mipLevels, usage, FormatCode(format),
                           PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture, nullptr,
                           LoadOptions());
}

HRESULT LoadVolumeTextureFromMemoryWithOptions(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                               UINT height, UINT depth, UINT mipLevels, DWORD usage,
                                               D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                               D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                               IDirect3DVolumeTexture8** texture,
                                               const LoadOptions& options) noexcept {
    return RunWithReport(options, [&](LoadReport* report) {
        // The report travels as an argument of its own, so the options can be passed on without
        // the copy that the 2D loaders make.
        return LoadVolumeCodes(device, data, size, width, height, depth, mipLevels, usage, FormatCode(format),
                               PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture, report,
                               options);
    });
}

HRESULT LoadVolumeTextureFromFileWithOptions(IDirect3DDevice8* device, const char* fileName, UINT width,
                                             UINT height, UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                             ImageInfo* imageInfo, PALETTEENTRY* palette,
                                             IDirect3DVolumeTexture8** texture, const LoadOptions& options) noexcept {
    return RunWithReportOnFile(fileName, options, [&](const uint8_t* data, UINT size, LoadReport* report) {
        return LoadVolumeCodes(device, data, size, width, height, depth, mipLevels, usage, FormatCode(format),
                               PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture, report,
                               options);
    });
}

HRESULT LoadVolumeTextureFromFileEx(IDirect3DDevice8* device, const char* fileName, UINT width, UINT height,
                                    UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                    PALETTEENTRY* palette, IDirect3DVolumeTexture8** texture) noexcept {
    // The mapping must outlive the load, because decoded pixels may point into the file's bytes.
    // The decoded image is local to LoadVolumeSteps and is gone before this object is destroyed.
    MappedFile file;
    const HRESULT hr = file.Map(fileName);
    if (FAILED(hr)) return hr;
    return LoadVolumeCodes(device, file.data, file.size, width, height, depth, mipLevels, usage, FormatCode(format),
                           PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture, nullptr,
                           LoadOptions());
}

}  // namespace texload
