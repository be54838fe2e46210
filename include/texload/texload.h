// texload: image files into Direct3D 8 textures.
//
// The library's public operations. This header is all a user includes: it brings the
// Direct3D 8 declarations, DEFAULT_VALUE, the filter constants, ERR_INVALID_DATA and ImageInfo.
//
// Every operation returns an HRESULT: 0 on success, negative on failure (positive success
// codes from below are reported as 0). Out-parameters are written only on success unless said
// otherwise. Results of device calls are passed on unchanged. Nothing throws; nothing prints.
// Calls run on the caller's thread; every Direct3D object obtained inside a call is released
// before it returns, and a surface stays locked only while one conversion runs. The library
// keeps no process-wide state, so calls may run on several threads at once, each with device
// objects that no other thread is using at the time; results do not depend on the thread.
//
// Ownership: the library never keeps a pointer it was given beyond the call. Every texture it
// creates comes with one reference for the caller, who releases it.
//
// Filters are filter words: a type (FILTER_NONE, FILTER_POINT, FILTER_LINEAR, FILTER_TRIANGLE,
// FILTER_BOX) in the low 16 bits, optionally with FILTER_MIRROR_U/V/W and FILTER_DITHER; any
// other bit is D3DERR_INVALIDCALL. Palettes are 256 PALETTEENTRY values whose flags byte is
// the entry's alpha.
#pragma once

#include "d3d8.h"
#include "formats.h"
#include "types.h"

namespace texload {

// Loads an image file (BMP, DIB, PNG, JPEG, TGA, PPM or DDS, recognised by content) into a new
// texture with every choice left to the library: the image's size, a full mip chain, the
// image's format or the closest the device offers, D3DPOOL_MANAGED, default filters, no colour
// key. On success *texture holds one reference, which the caller releases. Failures are those
// of LoadTextureFromFileEx.
HRESULT LoadTextureFromFile(IDirect3DDevice8* device, const char* fileName, IDirect3DTexture8** texture) noexcept;

// LoadTextureFromMemoryEx on the named file, mapped read-only for the duration of the call
// (the texture keeps no reference to the file). Extra failures: a null file name gives
// D3DERR_INVALIDCALL; a file that cannot be opened or mapped gives HRESULT_FROM_WIN32 of the
// system error, for instance 0x80070002 for a missing file, 0x80070003 for a missing folder,
// 0x80070005 without permission; an empty file fails while mapping, before any decoding.
HRESULT LoadTextureFromFileEx(IDirect3DDevice8* device, const char* fileName, UINT width, UINT height,
                              UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                              DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                              IDirect3DTexture8** texture) noexcept;

// Decodes the image file at data (size bytes, only read, not kept) and makes a texture of it.
//   width, height: 0 or DEFAULT_VALUE take the image's size.
//   mipLevels: 0 or DEFAULT_VALUE ask for the full chain.
//   usage: 0, D3DUSAGE_RENDERTARGET, D3DUSAGE_DEPTHSTENCIL or both (DEFAULT_VALUE reads as 0).
//   format: D3DFMT_UNKNOWN derives it from the image (24-bit RGB widens to X8R8G8B8; with a
//     colour key, formats without alpha gain one); otherwise the wanted format. The device's
//     closest format is used when it lacks the wanted one.
//   pool: D3DPOOL_DEFAULT textures are filled through a system-memory copy and one update.
//   filter: for the levels the file holds; DEFAULT_VALUE is FILTER_TRIANGLE | FILTER_DITHER
//     (FILTER_POINT | FILTER_DITHER for signed images).
//   mipFilter: for the levels the library makes; DEFAULT_VALUE is FILTER_BOX (FILTER_POINT for
//     signed images). FILTER_POINT and FILTER_BOX, or a filter of FILTER_NONE, make each level
//     from the one above; other filters resample each level from the image.
//   colorKey: this ARGB colour becomes transparent black; 0 for none.
//   imageInfo (may be null): receives the file's description once it is decoded, even if a
//     later step fails.
//   palette (may be null): receives the 256 working palette entries (keyed entries zeroed).
//     Without it a palette format is replaced by A8R8G8B8 or X8R8G8B8.
//   texture: receives the texture, one reference for the caller, only on success.
// Failures: D3DERR_INVALIDCALL (null device, data or texture, size 0, bad usage, pool or
// filter), ERR_INVALID_DATA (no decoder accepts the data), D3DERR_NOTAVAILABLE (no usable
// format), E_FAIL (impossible conversion), E_OUTOFMEMORY, or the device's result.
HRESULT LoadTextureFromMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                PALETTEENTRY* palette, IDirect3DTexture8** texture) noexcept;

// Fits a wished texture to the device, creating nothing. Each pointer may be null (no wish, no
// answer). width, height: DEFAULT_VALUE for a default (256 when both are); clamped to the
// device's limits, aspect ratio, square-only and power-of-two rules, and rounded up to
// multiples of 4 for a wanted DXT format. mipLevels: 0 or DEFAULT_VALUE for the full chain;
// 1 when the device cannot mipmap or a side is not a power of two. format: the wanted format
// if the device offers it for this usage, else the closest substitute. usage: as for
// LoadTextureFromMemoryEx. pool: D3DPOOL_DEFAULT, D3DPOOL_MANAGED or D3DPOOL_SYSTEMMEM.
// Out values are written only on success. Failures: D3DERR_INVALIDCALL (null device, bad usage
// or pool), D3DERR_NOTAVAILABLE (no format the device offers can stand in).
HRESULT CheckTextureRequirements(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mipLevels, DWORD usage,
                                 D3DFORMAT* format, D3DPOOL pool) noexcept;

// Converts sourceRect of the pixels at sourceMemory (format sourceFormat, rows sourcePitch bytes
// apart, rows of 4x4 blocks for DXT) into destRect of destSurface (null: the whole surface),
// scaling with filter (DEFAULT_VALUE: FILTER_TRIANGLE | FILTER_DITHER, or FILTER_POINT |
// FILTER_DITHER for a signed source format). The palettes (may be null: opaque white) serve
// palette formats; colorKey (0: none) applies to the source. The caller's memory must hold
// every pixel sourceRect covers; it is only read and not kept.
// Failures: D3DERR_INVALIDCALL (null surface, memory or sourceRect; a destination rectangle
// outside the surface or inverted; a source rectangle inverted or with a negative coordinate;
// an invalid filter), E_FAIL (no conversion between the formats; the rectangle may then hold
// partial results), or the lock's result.
HRESULT LoadSurfaceFromMemory(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                              const void* sourceMemory, D3DFORMAT sourceFormat, UINT sourcePitch,
                              const PALETTEENTRY* sourcePalette, const RECT* sourceRect, DWORD filter,
                              D3DCOLOR colorKey) noexcept;

// LoadSurfaceFromMemory from sourceRect of sourceSurface (null: the whole surface), which is
// locked read-only for the call. The source rectangle must lie inside the source surface and
// not be inverted (D3DERR_INVALIDCALL).
HRESULT LoadSurfaceFromSurface(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                               IDirect3DSurface8* sourceSurface, const PALETTEENTRY* sourcePalette,
                               const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey) noexcept;

// Remakes every level of texture below sourceLevel (DEFAULT_VALUE: 0) with filter
// (DEFAULT_VALUE: FILTER_BOX, or FILTER_POINT for a signed texture format). FILTER_POINT and
// FILTER_BOX make each level from the one just made; other filters make each level directly
// from sourceLevel. palette (may be null) serves as source and destination palette of every
// level. D3DERR_INVALIDCALL for a null texture or a source level not below the level count; a
// failing level ends the work with its result, the levels before it keeping their new content.
HRESULT FilterTexture(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel, DWORD filter) noexcept;

// Choices for FilterTextureEx beyond the filter word; the defaults give what FilterTexture gives.
struct FilterOptions {
    // Filter colour in linear light: the box, linear and tent filters treat red, green and blue
    // (and luminance) as sRGB-encoded, decode them to linear light, filter, and encode the
    // result again, so that bright and dark detail keeps its brightness (a black and white
    // checkerboard becomes grey 188, not 128). Alpha is filtered as stored; signed formats and
    // the point filter are unaffected. Off: the encoded values are filtered as they stand.
    bool gammaCorrect = false;
};

// FilterTexture with options; arguments, defaults and failures as FilterTexture's.
HRESULT FilterTextureEx(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel, DWORD filter,
                        const FilterOptions& options) noexcept;

// ---------------------------------------------------------------------------------------------
// Cube and volume textures. The loads below read DDS files only in effect: a cube texture
// comes from a cube map (six faces, classic or extended header), a volume texture from a
// volume (the classic header's volume caps and depth, or the extended header's 3D dimension).
// Each level the file holds is converted with the load filter, as a plain texture's level is;
// the levels it lacks are made with the mip filter, per face for a cube (as FilterTexture
// makes them for a plain texture), and for a volume with the 3D box filter by default (the
// point filter for signed formats; the linear and tent filters resample in all three
// directions). Parameters, defaults and failures are those of LoadTextureFromMemoryEx unless
// said otherwise.

struct LoadOptions;  // report.h

// Fits a wished cube texture to the device: D3DERR_NOTAVAILABLE when the device makes no cube
// textures (D3DPTEXTURECAPS_CUBEMAP); the edge (DEFAULT_VALUE or 0: 256) clamped to the
// device's largest texture side, rounded up to a power of two when the device needs one
// (D3DPTEXTURECAPS_CUBEMAP_POW2) and to a multiple of 4 for DXT; mip levels only with
// D3DPTEXTURECAPS_MIPCUBEMAP and a power-of-two edge; the format as CheckTextureRequirements
// chooses it among the formats the device takes for cube textures.
HRESULT CheckCubeTextureRequirements(IDirect3DDevice8* device, UINT* edgeLength, UINT* mipLevels, DWORD usage,
                                     D3DFORMAT* format, D3DPOOL pool) noexcept;

// Loads a cube map into a new cube texture. edgeLength: 0 or DEFAULT_VALUE take the file's
// face width (a cube texture is square: a file with faces taller than wide is resampled).
// Extra failure: D3DERR_INVALIDCALL for a file that decodes but is not a cube map.
// imageInfo describes face 0.
HRESULT LoadCubeTextureFromMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT edgeLength,
                                    UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                    DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                    PALETTEENTRY* palette, IDirect3DCubeTexture8** texture) noexcept;
HRESULT LoadCubeTextureFromFileEx(IDirect3DDevice8* device, const char* fileName, UINT edgeLength, UINT mipLevels,
                                  DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                  D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                  IDirect3DCubeTexture8** texture) noexcept;

// Fits a wished volume texture to the device: D3DERR_NOTAVAILABLE without
// D3DPTEXTURECAPS_VOLUMEMAP; usage must be 0 (D3DERR_INVALIDCALL otherwise); width and height
// as CheckTextureRequirements defaults them, depth DEFAULT_VALUE or 0 is 1; each side clamped
// to MaxVolumeExtent, rounded up to a power of two with D3DPTEXTURECAPS_VOLUMEMAP_POW2, width
// and height to multiples of 4 for DXT; mip levels only with D3DPTEXTURECAPS_MIPVOLUMEMAP and
// power-of-two sides, the full chain running until every side is 1.
HRESULT CheckVolumeTextureRequirements(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* depth,
                                       UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool) noexcept;

// Loads a volume DDS into a new volume texture. width, height, depth: 0 or DEFAULT_VALUE take
// the file's. Extra failure: D3DERR_INVALIDCALL for a file that decodes but is not a volume.
// imageInfo reports the file's depth.
HRESULT LoadVolumeTextureFromMemoryEx(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                      UINT height, UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                      ImageInfo* imageInfo, PALETTEENTRY* palette,
                                      IDirect3DVolumeTexture8** texture) noexcept;
HRESULT LoadVolumeTextureFromFileEx(IDirect3DDevice8* device, const char* fileName, UINT width, UINT height,
                                    UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                    PALETTEENTRY* palette, IDirect3DVolumeTexture8** texture) noexcept;

// The loads and checks above with options (report.h): the same results, and the report says
// which decoder read the file, why a call failed and every change made to fit the device.
HRESULT CheckCubeTextureRequirementsWithOptions(IDirect3DDevice8* device, UINT* edgeLength, UINT* mipLevels,
                                                DWORD usage, D3DFORMAT* format, D3DPOOL pool,
                                                const LoadOptions& options) noexcept;
HRESULT LoadCubeTextureFromMemoryWithOptions(IDirect3DDevice8* device, const void* data, UINT size,
                                             UINT edgeLength, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                             ImageInfo* imageInfo, PALETTEENTRY* palette,
                                             IDirect3DCubeTexture8** texture, const LoadOptions& options) noexcept;
HRESULT LoadCubeTextureFromFileWithOptions(IDirect3DDevice8* device, const char* fileName, UINT edgeLength,
                                           UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                           PALETTEENTRY* palette, IDirect3DCubeTexture8** texture,
                                           const LoadOptions& options) noexcept;
HRESULT CheckVolumeTextureRequirementsWithOptions(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* depth,
                                                  UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool,
                                                  const LoadOptions& options) noexcept;
HRESULT LoadVolumeTextureFromMemoryWithOptions(IDirect3DDevice8* device, const void* data, UINT size, UINT width,
                                               UINT height, UINT depth, UINT mipLevels, DWORD usage,
                                               D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                               D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                               IDirect3DVolumeTexture8** texture,
                                               const LoadOptions& options) noexcept;
HRESULT LoadVolumeTextureFromFileWithOptions(IDirect3DDevice8* device, const char* fileName, UINT width,
                                             UINT height, UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                             ImageInfo* imageInfo, PALETTEENTRY* palette,
                                             IDirect3DVolumeTexture8** texture, const LoadOptions& options) noexcept;

}  // namespace texload
