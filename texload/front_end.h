// Helpers shared by the front-end operations: rectangle checks, the lock rule for block and pair formats, and the default filters.
#pragma once

#include <cstdint>
#include <cstring>

#include <texload/com_ref.h>
#include <texload/types.h>
#include <texload/d3d8.h>
#include <texload/formats.h>
#include <texload/report.h>
#include "decode/decoded_image.h"
#include "pixel/blitter.h"
#include "pixel/format_table.h"
#include "texload/mapped_file.h"

namespace texload {

// A D3DFORMAT as its 32-bit code. Callers may pass codes that are not enumerators (the
// library reads DEFAULT_VALUE as a wanted format), which the enumeration's range does not
// hold, so the bits are copied rather than read as the enumeration.
inline uint32_t FormatCode(const D3DFORMAT& format) noexcept {
    static_assert(sizeof(D3DFORMAT) == sizeof(uint32_t));
    uint32_t code;
    std::memcpy(&code, &format, sizeof code);
    return code;
}
inline uint32_t PoolCode(const D3DPOOL& pool) noexcept {
    static_assert(sizeof(D3DPOOL) == sizeof(uint32_t));
    uint32_t code;
    std::memcpy(&code, &pool, sizeof code);
    return code;
}

// A rectangle lies inside a surface of width x height: left and top not negative, right and
// bottom not beyond the surface (compared unsigned, so negative ones fail too), and not
// inverted. An empty rectangle passes.
inline bool RectInsideSurface(const RECT& r, uint32_t width, uint32_t height) noexcept {
    return r.left >= 0 && r.top >= 0 && uint32_t(r.right) <= width && uint32_t(r.bottom) <= height &&
           r.left <= r.right && r.top <= r.bottom;
}

// Block (DXT) and pixel-pair (YUV) surfaces are always locked whole: a sub-rectangle of them
// need not start on a byte. The rectangle then keeps its surface coordinates.
inline bool LocksWholeSurface(uint32_t format) noexcept { return IsDxtFormat(format) || IsYuvFormat(format); }

inline bool IsSignedFormat(uint32_t format) noexcept {
    return FindFormatInfo(format).formatClass == FORMAT_CLASS_SIGNED;
}

// Whether the conversion engine has a way between the formats at all: both in the table, and
// signed (bump-map) formats only among themselves. A conversion that exists can still fail,
// for want of memory: the engine's chain reports that as a decline (E_FAIL) too.
inline bool ConversionExists(uint32_t from, uint32_t to) noexcept {
    return FormatName(from) && FormatName(to) && IsSignedFormat(from) == IsSignedFormat(to);
}

// Default filter for levels converted from image data: dithered tent, or dithered point for
// signed formats, which the tent filter cannot resize.
inline uint32_t DefaultLoadFilter(uint32_t sourceFormat) noexcept {
    return FILTER_DITHER | (IsSignedFormat(sourceFormat) ? FILTER_POINT : FILTER_TRIANGLE);
}
// Default filter for levels made from other levels: undithered box, or point for signed formats.
inline uint32_t DefaultMipFilter(uint32_t format) noexcept {
    return IsSignedFormat(format) ? FILTER_POINT : FILTER_BOX;
}

// True when the filter's type makes each level from the one just made (point and box halve
// exactly); flags do not change the choice.
inline bool FiltersChained(const ConversionFilter& filter) noexcept {
    return filter.type == FILTER_POINT || filter.type == FILTER_BOX;
}

// The operations under the public ones, on filters that are settled (no DEFAULT_VALUE) and
// parsed: each public operation settles its defaults once, and the operations it calls on its
// way take them as they are. Arguments and results otherwise as their public counterparts'.
HRESULT LoadSurfaceWithFilter(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                              const void* sourceMemory, uint32_t sourceFormat, UINT sourcePitch,
                              const PALETTEENTRY* sourcePalette, const RECT* sourceRect, ConversionFilter filter,
                              D3DCOLOR colorKey) noexcept;
HRESULT LoadSurfaceFromSurfaceWithFilter(IDirect3DSurface8* destSurface, const PALETTEENTRY* destPalette,
                                         const RECT* destRect, IDirect3DSurface8* sourceSurface,
                                         const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                                         ConversionFilter filter, D3DCOLOR colorKey) noexcept;
// The filter's linearLight flag (off from ParseFilter) asks for filtering in linear light, as
// FilterOptions::gammaCorrect does; it travels with the filter into every level conversion.
HRESULT FilterTextureWithFilter(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel,
                                ConversionFilter filter) noexcept;

// The format to ask for when the caller leaves it to the image. A colour key needs an alpha
// channel to act in, so formats without one are raised to the nearest format with one; without
// a key only 24-bit RGB is widened (few devices create it).
uint32_t FormatForImage(uint32_t imageFormat, bool colorKeyed) noexcept;

// CheckTextureRequirements on plain codes, so that a wanted format outside the enumeration
// (DEFAULT_VALUE) is never held in a D3DFORMAT.
// report (may be null) receives every change made to the wish and why.
HRESULT CheckRequirements(IDirect3DDevice8* device, uint32_t* width, uint32_t* height, uint32_t* mipLevels,
                          uint32_t usage, uint32_t* format, uint32_t pool, LoadReport* report = nullptr) noexcept;

// LoadTextureFromMemoryEx on plain codes, for the same reason; the file entry point calls it
// too, so a wanted format is never copied as the enumeration on its way through.
HRESULT LoadTextureFromMemoryCodes(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                                   UINT mipLevels, DWORD usage, uint32_t format, uint32_t pool, DWORD filter,
                                   DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                                   IDirect3DTexture8** texture, const LoadOptions& options = LoadOptions()) noexcept;

// The decode's limits the options ask for.
DecodeOptions LimitsOf(const LoadOptions& options) noexcept;

// Report helpers: each does nothing without a report.
// Appends a change (counted beyond the kept ones).
void ReportChange(LoadReport* report, FitChangeKind kind, FitCause cause, uint32_t from, uint32_t to) noexcept;
// Sets the failure reason unless one is already set; returns result so that a failure reads
// `return ReportFailure(report, hr, "...", ...);`.
HRESULT ReportFailure(LoadReport* report, HRESULT result, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
// The decoder chain's outcome into the report: the decoder's name, its reason or the first
// bytes of data nobody recognised, its warnings. Returns the decode's result for the caller:
// with a report, E_OUTOFMEMORY when a decoder ran out of memory and none succeeded, else result.
HRESULT ReportDecode(LoadReport* report, HRESULT result, const DecodeOutcome& outcome, const void* data,
                     uint32_t size) noexcept;
// Why a level of a load could not be filled, in the report: the conversion that does not
// exist, or lack of memory, or the level; returns hr.
HRESULT ReportLevelFailure(LoadReport* report, HRESULT hr, uint32_t level, uint32_t from, uint32_t to) noexcept;
// Decodes a file for a load (with a report, saying which decoder read it or why none did) and
// refuses an image of no pixels with E_FAIL before anything is sized from it.
HRESULT DecodeForLoad(DecodedImage& image, const void* data, uint32_t size, ImageInfo* imageInfo, LoadReport* report,
                      const DecodeOptions& options) noexcept;
// A format's name for messages: the table's name, "UNKNOWN", or the code in hexadecimal (buffer
// of at least 12 bytes).
const char* FormatLabel(uint32_t format, char* buffer) noexcept;

// MappedFile::Map, with the system's words for a failure in the report.
HRESULT MapForReport(MappedFile* file, const char* fileName, LoadReport* report) noexcept;

// Clears a report for a new call.
inline void ResetReport(LoadReport* report) noexcept {
    if (report) *report = LoadReport{};
}

// The frame of the loads with options: the caller's report or a local one (the report also
// decides the decode's result, E_OUTOFMEMORY, so there is always one), cleared, then
// run(report), whose result the report records and the call returns.
template <class Run>
HRESULT RunWithReport(const LoadOptions& options, Run run) noexcept {
    LoadReport local;
    LoadReport* report = options.report ? options.report : &local;
    ResetReport(report);
    report->result = run(report);
    return report->result;
}

// The same for a file: mapped first (a failure reported in the system's words), then
// run(data, size, report) over its bytes.
template <class Run>
HRESULT RunWithReportOnFile(const char* fileName, const LoadOptions& options, Run run) noexcept {
    return RunWithReport(options, [&](LoadReport* report) {
        MappedFile file;
        const HRESULT hr = MapForReport(&file, fileName, report);
        return FAILED(hr) ? hr : run(file.data, UINT(file.size), report);
    });
}

}  // namespace texload
