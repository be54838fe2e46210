// Shared steps of the cube and volume texture loads: fitting to the device's cube and volume
// rules, settling the open parameters from the decoded file, and filling volume levels.
#pragma once

#include <cstdint>

#include <texload/d3d8.h>
#include <texload/report.h>
#include "decode/decoded_image.h"
#include "pixel/blitter.h"
#include "texload/fitting.h"
#include "texload/front_end.h"

namespace texload {

// CheckCubeTextureRequirements and CheckVolumeTextureRequirements on plain codes; report (may
// be null) receives every change and why.
HRESULT CheckCubeRequirements(IDirect3DDevice8* device, uint32_t* edge, uint32_t* mipLevels, uint32_t usage,
                              uint32_t* format, uint32_t pool, LoadReport* report) noexcept;
HRESULT CheckVolumeRequirements(IDirect3DDevice8* device, uint32_t* width, uint32_t* height, uint32_t* depth,
                                uint32_t* mipLevels, uint32_t usage, uint32_t* format, uint32_t pool,
                                LoadReport* report) noexcept;

// The faces of a decoded record (the record itself and its nextFace links).
uint32_t CountFaces(const DecodedImage& image) noexcept;

// Gives every failure words (the result's own sentence when no step gave any).
HRESULT ExplainFailure(LoadReport* report, HRESULT hr) noexcept;

// One volume's pixels in memory: format, rows rowPitch apart (of 4x4 blocks for DXT), slices
// slicePitch apart, width x height x depth.
struct VolumeSource {
    const void* bits;
    uint32_t format;
    uint32_t rowPitch;
    uint32_t slicePitch;
    uint32_t width, height, depth;
};

// Converts the whole of source into the whole of dest (locked for the call), resampling in
// all three directions with filter.
HRESULT LoadVolumeWithFilter(IDirect3DVolume8* dest, const PALETTEENTRY* destPalette, const VolumeSource& source,
                             const PALETTEENTRY* sourcePalette, ConversionFilter filter, D3DCOLOR colorKey) noexcept;
// The same from another volume, locked read-only for the call.
HRESULT LoadVolumeFromVolumeWithFilter(IDirect3DVolume8* dest, const PALETTEENTRY* destPalette,
                                       IDirect3DVolume8* source, const PALETTEENTRY* sourcePalette,
                                       ConversionFilter filter) noexcept;

}  // namespace texload
