// Cube textures from cube-map files: decode, settle the open parameters, fit them to the
// device's cube rules, create the cube texture and fill every level of all six faces, each face
// as a plain texture's levels are filled.
#include <texload/d3d8.h>
#include <texload/report.h>
#include <texload/texload.h>
#include "texload/cube_volume.h"
#include "texload/mapped_file.h"

namespace texload {
namespace {

// Turns a cube-map image, from memory or a mapped file, into a filled Direct3D 8 cube texture. The
// public functions differ in where the bytes come from and whether a report is kept; they all meet
// in one internal function that runs the load and has failures explained. The load decodes first,
// settles the open parameters into a plan, fits that to the device, creates the texture and only
// then fills it face by face. Missing mip levels are made either from the decoded file or from the
// texture's own levels, as the plan says. The caller's texture pointer is written only after
// everything has succeeded.
constexpr uint32_t CUBE_FACES = 6;

// The loop index converts by a plain cast because the Direct3D faces are numbered from 0 in the
// order +X, -X, +Y, -Y, +Z, -Z. The index must stay below 6.
D3DCUBEMAP_FACES FaceOf(uint32_t face) noexcept { return D3DCUBEMAP_FACES(face); }

// The levels below the file's, made from the face's own levels: each from the one just made
// for the point and box filters, each from the file's last level otherwise.
HRESULT FilterFace(IDirect3DCubeTexture8* texture, uint32_t face, uint32_t sourceLevel, uint32_t levels,
                   const PALETTEENTRY* palette, ConversionFilter filter) noexcept {
    // With file level 0 and four levels in all, a chained filter makes 1 from 0, 2 from 1 and 3
    // from 2; any other makes 1, 2 and 3 each from 0.
    const bool chained = FiltersChained(filter);
    ComRef<IDirect3DSurface8> current;
    HRESULT hr = texture->GetCubeMapSurface(FaceOf(face), sourceLevel, current.Out());
    if (FAILED(hr)) return hr;
    for (uint32_t level = sourceLevel + 1; level < levels; ++level) {
        ComRef<IDirect3DSurface8> target;
        hr = texture->GetCubeMapSurface(FaceOf(face), level, target.Out());
        if (FAILED(hr)) return hr;
        // Source and target belong to the same texture, so both sides take the same palette. The
        // colour key is 0 because LoadFace already applied the plan's key to the levels read here.
        hr = LoadSurfaceFromSurfaceWithFilter(target.get(), palette, nullptr, current.get(), palette, nullptr, filter,
                                              0);
        if (FAILED(hr)) return hr;
        // Detach hands over target's reference without releasing it, so the surface stays alive as
        // the source of the next level.
        if (chained) *current.Out() = target.Detach();
    }
    return S_OK;
}

// Every file level of one face the texture has room for, then the levels it lacks when they
// are resampled from the file; returns through *lastFileLevel the level the others come from.
HRESULT LoadFace(IDirect3DCubeTexture8* target, uint32_t face, const DecodedImage& faceHead, PALETTEENTRY* palette,
                 const LoadSettings& plan, uint32_t levels, LoadReport* report) noexcept {
    const DecodedImage* record = &faceHead;
    const DecodedImage* last = &faceHead;
    // Both bounds matter: a file with 5 levels loaded into a texture of 3 stops after level 2, and
    // a file with 2 leaves level 2 onward for later. The record chain must hold at least
    // plan.fileLevels entries, as it is followed without a null check.
    for (uint32_t level = 0; level < plan.fileLevels && level < levels; ++level, record = record->nextMip) {
        ComRef<IDirect3DSurface8> surface;
        HRESULT hr = target->GetCubeMapSurface(FaceOf(face), level, surface.Out());
        if (FAILED(hr)) return hr;
        // Each record brings its own rectangle, so a level whose surface was resized to suit the
        // device is scaled from its matching file level.
        hr = LoadSurfaceWithFilter(surface.get(), palette, nullptr, record->bits, record->format, record->rowPitch,
                                   plan.workingPalette, &record->rect, plan.levelFilter, plan.colorKey);
        if (FAILED(hr)) return ReportLevelFailure(report, hr, level, record->format, plan.format);
        last = record;
    }
    // The face is still incomplete on this path; the caller must run FilterFace once the file
    // levels are in.
    if (plan.mipsFromTexture) return S_OK;
    for (uint32_t level = plan.fileLevels; level < levels; ++level) {
        ComRef<IDirect3DSurface8> surface;
        HRESULT hr = target->GetCubeMapSurface(FaceOf(face), level, surface.Out());
        if (FAILED(hr)) return hr;
        // Every made level is resampled straight from the last file level loaded, not from the
        // level above it, so rounding errors do not build up. With 2 file levels, levels 2, 3 and
        // 4 all come from level 1.
        hr = LoadSurfaceWithFilter(surface.get(), palette, nullptr, last->bits, last->format, last->rowPitch,
                                   plan.workingPalette, &last->rect, plan.madeFilter, plan.colorKey);
        if (FAILED(hr)) return ReportLevelFailure(report, hr, level, last->format, plan.format);
    }
    return S_OK;
}

HRESULT LoadCubeSteps(IDirect3DDevice8* device, const void* data, UINT size, UINT edgeLength, UINT mipLevels,
                      DWORD usage, uint32_t format, uint32_t pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                      ImageInfo* imageInfo, PALETTEENTRY* palette, IDirect3DCubeTexture8** texture,
                      LoadReport* report, const LoadOptions& options) noexcept {
    if (!device || !data || !texture || size == 0) {
        return ReportFailure(report, D3DERR_INVALIDCALL,
                             size == 0 && data ? "the file is empty" : "a null device, data or texture pointer");
    }
    // The default marker is not a valid set of usage flags, so it is turned into none before the
    // device sees it.
    if (usage == DEFAULT_VALUE) usage = 0;

    DecodedImage image;
    HRESULT hr = DecodeForLoad(image, data, size, imageInfo, report, LimitsOf(options));
    if (FAILED(hr)) return hr;
    const uint32_t faces = CountFaces(image);
    // Settling this now is what allows the fill loop to follow nextFace six times without testing
    // for null.
    if (faces != CUBE_FACES) {
        // The report is optional and may not name a decoder, so the message falls back to a
        // general word.
        const char* decoder = report && report->decoder ? report->decoder : "image";
        return ReportFailure(report, D3DERR_INVALIDCALL,
                             "the %s file is not a cube map (it has %u face%s; a cube texture needs 6)", decoder,
                             faces, faces == 1 ? "" : "s");
    }

    LoadSettings plan;
    SettleLoad(image, format, filter, mipFilter, colorKey, palette, options, &plan, report);
    const uint32_t fileWidth = uint32_t(image.rect.right), fileHeight = uint32_t(image.rect.bottom);
    // Either 0 or the default marker takes the file's width as the edge. Only in that case is a
    // differing height reported: a 64x32 face is noted as a height changed from 32 to 64.
    uint32_t edge = (edgeLength == 0 || edgeLength == DEFAULT_VALUE) ? fileWidth : edgeLength;
    if (edgeLength == 0 || edgeLength == DEFAULT_VALUE) {
        if (fileHeight != fileWidth) {
            ReportChange(report, FitChangeKind::HEIGHT, FitCause::CUBE_FACES_SQUARE, fileHeight, fileWidth);
        }
    }
    uint32_t levels = mipLevels;
    // Edge, level count and format go in by address and may come back changed, so everything after
    // this must use these variables and not the caller's parameters.
    hr = CheckCubeRequirements(device, &edge, &levels, usage, &plan.format, pool, report);
    if (FAILED(hr)) return hr;

    char name[12];
    ComRef<IDirect3DCubeTexture8> result, staging;
    hr = device->CreateCubeTexture(edge, levels, usage, D3DFORMAT(plan.format), D3DPOOL(pool), result.Out());
    if (FAILED(hr)) {
        return ReportFailure(report, hr, "the device refused a cube texture of edge %u, %s, %u levels", edge,
                             FormatLabel(plan.format, name), levels);
    }
    if (pool == D3DPOOL_DEFAULT) {
        // Default-pool textures are filled through a system-memory twin. It takes its level count
        // from the created texture, not from the request, because UpdateTexture needs the two
        // chains to match.
        hr = device->CreateCubeTexture(edge, result->GetLevelCount(), 0, D3DFORMAT(plan.format), D3DPOOL_SYSTEMMEM,
                                       staging.Out());
        if (FAILED(hr)) {
            return ReportFailure(report, hr, "the device refused the system-memory copy of a cube texture of edge %u",
                                 edge);
        }
    }
    IDirect3DCubeTexture8* target = staging ? staging.get() : result.get();
    // The count is read back because a request of 0 levels means a full chain, whose length the
    // device decides.
    const uint32_t made = target->GetLevelCount();

    const DecodedImage* faceHead = &image;
    for (uint32_t face = 0; face < CUBE_FACES; ++face, faceHead = faceHead->nextFace) {
        hr = LoadFace(target, face, *faceHead, palette, plan, made, report);
        if (FAILED(hr)) return hr;
    }
    if (plan.mipsFromTexture && made > plan.fileLevels) {
        // The remaining levels come from the texture alone; the decoded faces can go first.
        image.Empty();
        // Nothing from here on may read image or faceHead, whose pixels have just been released.
        for (uint32_t face = 0; face < CUBE_FACES; ++face) {
            // The source is the last level filled from the file. The test above ensures the
            // texture has it; fileLevels must be at least 1, or the subtraction would wrap around.
            hr = FilterFace(target, face, plan.fileLevels - 1, made, plan.workingPalette, plan.madeFilter);
            if (FAILED(hr)) return ReportLevelFailure(report, hr, plan.fileLevels, plan.format, plan.format);
        }
    }
    if (staging) {
        // One upload after all faces and made levels are done; any earlier and the levels filled
        // later would be missing from the texture the caller gets.
        hr = device->UpdateTexture(staging.get(), result.get());
        if (FAILED(hr)) return ReportFailure(report, hr, "the device could not take the loaded cube texture");
    }
    *texture = result.Detach();
    return S_OK;
}

// Wraps the load so that each of its many early returns passes through ExplainFailure with the
// same report.
HRESULT LoadCubeCodes(IDirect3DDevice8* device, const void* data, UINT size, UINT edgeLength, UINT mipLevels,
                      DWORD usage, uint32_t format, uint32_t pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                      ImageInfo* imageInfo, PALETTEENTRY* palette, IDirect3DCubeTexture8** texture,
                      LoadReport* report, const LoadOptions& options) noexcept {
    return ExplainFailure(report, LoadCubeSteps(device, data, size, edgeLength, mipLevels, usage, format, pool,
                                                filter, mipFilter, colorKey, imageInfo, palette, texture, report,
                                                options));
}

}  // namespace

HRESULT LoadCubeTextureFromMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT edgeLength,
                                    UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                    DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                    PALETTEENTRY* palette, IDirect3DCubeTexture8** texture) noexcept {
    // Passes a null report and default options, so this form gives back the HRESULT and nothing
    // more.
    return LoadCubeCodes(device, data, size, edgeLength, mipLevels, usage, FormatCode(format), PoolCode(pool), filter,
                         mipFilter, colorKey, imageInfo, palette, texture, nullptr, LoadOptions());
}

HRESULT LoadCubeTextureFromMemoryWithOptions(IDirect3DDevice8* device, const void* data, UINT size,
                                             UINT edgeLength, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                             ImageInfo* imageInfo, PALETTEENTRY* palette,
                                             IDirect3DCubeTexture8** texture, const LoadOptions& options) noexcept {
    return RunWithReport(options, [&](LoadReport* report) {
        return LoadCubeCodes(device, data, size, edgeLength, mipLevels, usage, FormatCode(format), PoolCode(pool),
                             filter, mipFilter, colorKey, imageInfo, palette, texture, report, options);
    });
}

HRESULT LoadCubeTextureFromFileWithOptions(IDirect3DDevice8* device, const char* fileName, UINT edgeLength,
                                           UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                           PALETTEENTRY* palette, IDirect3DCubeTexture8** texture,
                                           const LoadOptions& options) noexcept {
    return RunWithReportOnFile(fileName, options, [&](const uint8_t* data, UINT size, LoadReport* report) {
        return LoadCubeCodes(device, data, size, edgeLength, mipLevels, usage, FormatCode(format), PoolCode(pool),
                             filter, mipFilter, colorKey, imageInfo, palette, texture, report, options);
    });
}

HRESULT LoadCubeTextureFromFileEx(IDirect3DDevice8* device, const char* fileName, UINT edgeLength, UINT mipLevels,
                                  DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                  D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                  IDirect3DCubeTexture8** texture) noexcept {
    // The mapping has to outlive the load, because the decoder reads directly from its memory. A
    // file that cannot be mapped returns its error before the device is touched.
    MappedFile file;
    const HRESULT hr = file.Map(fileName);
    if (FAILED(hr)) return hr;
    return LoadCubeCodes(device, file.data, file.size, edgeLength, mipLevels, usage, FormatCode(format),
                         PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture, nullptr,
                         LoadOptions());
}

}  // namespace texload
