// Fitting cube and volume textures to a device, settling a cube or volume load's parameters
// from the decoded file, and the volume conversions under the volume load.
#include <cstring>

#include <texload/d3d8.h>
#include <texload/texload.h>
#include <texload/types.h>
#include "dxt/dxt_codec.h"
#include "pixel/format_table.h"
#include "texload/cube_volume.h"
#include "texload/fitting.h"

namespace texload {
namespace {

// Any other pool code, D3DPOOL_SCRATCH among them, makes both requirement checks fail with
// D3DERR_INVALIDCALL before the device is asked anything.
bool ValidPool(uint32_t pool) noexcept {
    return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM;
}

// The wanted format if the device takes it for the resource type, else the closest substitute,
// by the same scored search over the table as for plain textures.
HRESULT ChooseFormat(const DeviceFacts& facts, uint32_t usage, D3DRESOURCETYPE type, uint32_t wanted,
                     uint32_t* chosen, LoadReport* report) noexcept {
    // A null result means that no format in the table can serve. The caller's chosen is then left
    // unwritten, and the reason goes into the report.
    const PixelFormatInfo* best = FindDeviceFormat(facts, usage, type, wanted);
    char name[12];
    if (!best) {
        return ReportFailure(report, D3DERR_NOTAVAILABLE, "the device offers no %s format that can stand in for %s",
                             type == D3DRTYPE_CUBETEXTURE ? "cube texture" : "volume texture",
                             FormatLabel(wanted, name));
    }
    // D3DFMT_UNKNOWN leaves the choice open, so whatever is found for it is not reported as a
    // change.
    if (best->format != wanted && wanted != D3DFMT_UNKNOWN) {
        ReportChange(report, FitChangeKind::FORMAT, FitCause::DEVICE_LACKS_FORMAT, wanted, best->format);
    }
    *chosen = best->format;
    return S_OK;
}

}  // namespace

// Works on local copies throughout and writes the results back only once a format has been found,
// so a failed check leaves the caller's values as they were. A null edge, mipLevels or format
// counts as an open wish and receives no result.
HRESULT CheckCubeRequirements(IDirect3DDevice8* device, uint32_t* edge, uint32_t* mipLevels, uint32_t usage,
                              uint32_t* format, uint32_t pool, LoadReport* report) noexcept {
    if (!device) return ReportFailure(report, D3DERR_INVALIDCALL, "a null device");
    // Must come before the mask test below, which would otherwise read the default marker as usage
    // flags.
    if (usage == DEFAULT_VALUE) usage = 0;
    // Render target and depth stencil are the only usage bits a cube may carry; one bit beyond
    // them fails the call.
    if ((usage & ~uint32_t(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || !ValidPool(pool)) {
        return ReportFailure(report, D3DERR_INVALIDCALL, "the usage or pool is not valid");
    }
    DeviceFacts facts;
    HRESULT hr = ReadDeviceFacts(device, &facts);
    if (FAILED(hr)) return ReportFailure(report, hr, "the device could not describe itself");
    const D3DCAPS8& caps = facts.caps;
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) {
        return ReportFailure(report, D3DERR_NOTAVAILABLE, "the device makes no cube textures");
    }

    // A null or default edge starts from DEFAULT_TEXTURE_SIZE, while an explicit 0 becomes 1, so
    // the fitting below never starts from an empty face.
    uint32_t e = edge ? *edge : DEFAULT_VALUE;
    if (e == DEFAULT_VALUE) e = DEFAULT_TEXTURE_SIZE;
    if (e == 0) e = 1;
    // A face is square, so the smaller of the two limits bounds the edge.
    const uint32_t limit = caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth : caps.MaxTextureHeight;
    // The steps run in a fixed order: device limit, power of two, whole blocks. With a limit of
    // 2048, an edge of 3000 is cut to 2048; an edge of 300 passes the limit and becomes 512 where
    // powers of two are required.
    if (e > limit) FitSide(report, &e, limit, FitChangeKind::WIDTH, FitCause::MAXIMUM_SIZE);
    if (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) {
        FitSide(report, &e, RoundUpToPowerOfTwo(e), FitChangeKind::WIDTH, FitCause::POWER_OF_TWO);
    }
    const uint32_t wanted = format ? *format : uint32_t(D3DFMT_UNKNOWN);
    // Rounding to blocks cannot undo the power of two before it: 1 and 2 become 4, and larger
    // powers of two are already multiples of four.
    if (IsDxtFormat(wanted)) FitSide(report, &e, RoundUpToBlocks(e), FitChangeKind::WIDTH, FitCause::MULTIPLE_OF_FOUR);

    // Comes after the last change to e, because the number of levels and the power-of-two flag
    // both depend on the final edge.
    const uint32_t levels = FitLevels(report, mipLevels ? *mipLevels : DEFAULT_VALUE,
                                      (caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) != 0, IsPowerOfTwo(e), e);
    uint32_t chosen = 0;
    // The last step that can fail, so it has to stay ahead of the writes to the caller's
    // variables.
    hr = ChooseFormat(facts, usage, D3DRTYPE_CUBETEXTURE, wanted, &chosen, report);
    if (FAILED(hr)) return hr;
    if (edge) *edge = e;
    if (mipLevels) *mipLevels = levels;
    if (format) *format = chosen;
    return S_OK;
}

// Follows the same plan as the cube check: fit local copies, choose the format, and only then
// write back. Null pointers again mean open wishes without a result.
HRESULT CheckVolumeRequirements(IDirect3DDevice8* device, uint32_t* width, uint32_t* height, uint32_t* depth,
                                uint32_t* mipLevels, uint32_t usage, uint32_t* format, uint32_t pool,
                                LoadReport* report) noexcept {
    if (!device) return ReportFailure(report, D3DERR_INVALIDCALL, "a null device");
    if (usage == DEFAULT_VALUE) usage = 0;
    // Stricter than the cube check, which lets render target and depth stencil through; here only
    // 0 or the default marker passes.
    if (usage != 0) return ReportFailure(report, D3DERR_INVALIDCALL, "volume textures take no usage");
    if (!ValidPool(pool)) return ReportFailure(report, D3DERR_INVALIDCALL, "the pool is not valid");
    DeviceFacts facts;
    HRESULT hr = ReadDeviceFacts(device, &facts);
    if (FAILED(hr)) return ReportFailure(report, hr, "the device could not describe itself");
    const D3DCAPS8& caps = facts.caps;
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP)) {
        return ReportFailure(report, D3DERR_NOTAVAILABLE, "the device makes no volume textures");
    }

    uint32_t w = 0, h = 0;
    SettleWishedSides(width, height, &w, &h);
    uint32_t d = depth ? *depth : DEFAULT_VALUE;
    // An open or zero depth means a single slice; it does not take the default texture size as a
    // cube's edge does.
    if (d == DEFAULT_VALUE || d == 0) d = 1;

    struct Side {
        uint32_t* value;
        FitChangeKind kind;
    };
    // The entries point at w, h and d themselves, so the loop changes those locals directly. The
    // kind names the side in the report and also tells the depth apart in the block step.
    const Side sides[] = {{&w, FitChangeKind::WIDTH}, {&h, FitChangeKind::HEIGHT}, {&d, FitChangeKind::DEPTH}};
    const uint32_t extent = caps.MaxVolumeExtent;
    const uint32_t wanted = format ? *format : uint32_t(D3DFMT_UNKNOWN);
    for (const Side& side : sides) {
        // An extent of 0 is taken as no stated limit; without that test each side would be cut
        // down to 0.
        if (extent != 0 && *side.value > extent) FitSide(report, side.value, extent, side.kind, FitCause::MAXIMUM_SIZE);
        if (caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP_POW2) {
            // Each side is rounded on its own: 100 x 60 x 5 becomes 128 x 64 x 8.
            FitSide(report, side.value, RoundUpToPowerOfTwo(*side.value), side.kind, FitCause::POWER_OF_TWO);
        }
        // Each slice of a DXT volume is made of whole 4x4 blocks; the depth is free.
        if (IsDxtFormat(wanted) && side.kind != FitChangeKind::DEPTH) {
            FitSide(report, side.value, RoundUpToBlocks(*side.value), side.kind, FitCause::MULTIPLE_OF_FOUR);
        }
    }

    // The longest side decides the length of a full mip chain, since the shorter ones stay at 1
    // while it keeps halving. A 16 x 16 x 64 volume therefore passes 64.
    uint32_t largest = w > h ? w : h;
    if (d > largest) largest = d;
    const uint32_t levels =
        FitLevels(report, mipLevels ? *mipLevels : DEFAULT_VALUE, (caps.TextureCaps & D3DPTEXTURECAPS_MIPVOLUMEMAP) != 0,
                  IsPowerOfTwo(w) && IsPowerOfTwo(h) && IsPowerOfTwo(d), largest);
    uint32_t chosen = 0;
    // Usage is known to be 0 by now, so the literal stands for it.
    hr = ChooseFormat(facts, 0, D3DRTYPE_VOLUMETEXTURE, wanted, &chosen, report);
    if (FAILED(hr)) return hr;
    if (width) *width = w;
    if (height) *height = h;
    if (depth) *depth = d;
    if (mipLevels) *mipLevels = levels;
    if (format) *format = chosen;
    return S_OK;
}

// The check works on a plain uint32_t code, so the format travels through a local and is copied
// back only on success. A null format stays null on the way in, which leaves the choice open.
HRESULT CheckCubeTextureRequirements(IDirect3DDevice8* device, UINT* edgeLength, UINT* mipLevels, DWORD usage,
                                     D3DFORMAT* format, D3DPOOL pool) noexcept {
    uint32_t code = format ? FormatCode(*format) : 0;
    const HRESULT hr =
        CheckCubeRequirements(device, edgeLength, mipLevels, usage, format ? &code : nullptr, PoolCode(pool), nullptr);
    if (SUCCEEDED(hr) && format) *format = D3DFORMAT(code);
    return hr;
}

HRESULT CheckCubeTextureRequirementsWithOptions(IDirect3DDevice8* device, UINT* edgeLength, UINT* mipLevels,
                                                DWORD usage, D3DFORMAT* format, D3DPOOL pool,
                                                const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    // Has to precede the check, so that the changes and reason found afterwards belong to this
    // call alone.
    ResetReport(report);
    uint32_t code = format ? FormatCode(*format) : 0;
    const HRESULT hr =
        CheckCubeRequirements(device, edgeLength, mipLevels, usage, format ? &code : nullptr, PoolCode(pool), report);
    if (SUCCEEDED(hr) && format) *format = D3DFORMAT(code);
    // Set on success as well as on failure, so the report carries the same result as the return
    // value.
    if (report) report->result = hr;
    return hr;
}

// The format passes through a local code as in the cube version, and the null report means
// adjustments are made without a record of them.
HRESULT CheckVolumeTextureRequirements(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* depth,
                                       UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool) noexcept {
    uint32_t code = format ? FormatCode(*format) : 0;
    const HRESULT hr = CheckVolumeRequirements(device, width, height, depth, mipLevels, usage,
                                               format ? &code : nullptr, PoolCode(pool), nullptr);
    if (SUCCEEDED(hr) && format) *format = D3DFORMAT(code);
    return hr;
}

HRESULT CheckVolumeTextureRequirementsWithOptions(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* depth,
                                                  UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool,
                                                  const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    // Reset first and result last, as in the cube version; the check in between fills in the rest.
    ResetReport(report);
    uint32_t code = format ? FormatCode(*format) : 0;
    const HRESULT hr = CheckVolumeRequirements(device, width, height, depth, mipLevels, usage,
                                               format ? &code : nullptr, PoolCode(pool), report);
    if (SUCCEEDED(hr) && format) *format = D3DFORMAT(code);
    if (report) report->result = hr;
    return hr;
}

// ---------------------------------------------------------------------------------------------

uint32_t CountFaces(const DecodedImage& image) noexcept {
    // Starts at 1 for the record itself, so a lone image gives 1 and a record followed by five
    // links gives 6. The chain must end in a null nextFace.
    uint32_t n = 1;
    for (const DecodedImage* face = image.nextFace; face; face = face->nextFace) ++n;
    return n;
}

// Returns hr unchanged, so a caller can wrap its return value in it. A reason already recorded is
// kept, because the step that failed knew more than the general sentence for the code.
HRESULT ExplainFailure(LoadReport* report, HRESULT hr) noexcept {
    if (FAILED(hr) && report && report->reason[0] == '\0') {
        ResultText text;
        DescribeResult(hr, &text);
        // The sentence goes in as an argument, not as the format string, so a percent sign in it
        // would be printed as it stands.
        ReportFailure(report, hr, "%s", text.sentence);
    }
    return hr;
}

// ---------------------------------------------------------------------------------------------

HRESULT LoadVolumeWithFilter(IDirect3DVolume8* dest, const PALETTEENTRY* destPalette, const VolumeSource& source,
                             const PALETTEENTRY* sourcePalette, ConversionFilter filter, D3DCOLOR colorKey) noexcept {
    if (!dest || !source.bits) return D3DERR_INVALIDCALL;
    D3DVOLUME_DESC desc{};
    // Asked before the lock, so a failure here leaves nothing to unlock.
    HRESULT hr = dest->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    // The whole volume is locked, so the box counts from its first byte for every format.
    D3DLOCKED_BOX locked{};
    hr = dest->LockBox(&locked, nullptr, 0);
    if (FAILED(hr)) return hr;

    ConversionJob job{};
    BlitDesc& d = job.dest;
    d.bits = static_cast<uint8_t*>(locked.pBits);
    d.format = FormatCode(desc.Format);
    d.rowPitch = uint32_t(locked.RowPitch);
    d.slicePitch = uint32_t(locked.SlicePitch);
    d.width = desc.Width;
    d.height = desc.Height;
    d.depth = desc.Depth;
    // The box covers the whole volume with exclusive ends: 64 x 32 x 8 gives 0, 0, 64, 32, 0, 8.
    d.box = BlitBox{0, 0, LONG(desc.Width), LONG(desc.Height), 0, desc.Depth};
    // The caller's colour key belongs to the source side below; the destination has none.
    d.colorKey = 0;
    d.palette = destPalette;

    BlitDesc& s = job.source;
    s.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(source.bits));  // only read
    s.format = source.format;
    s.rowPitch = source.rowPitch;
    s.slicePitch = source.slicePitch;
    s.width = source.width;
    s.height = source.height;
    s.depth = source.depth;
    s.box = BlitBox{0, 0, LONG(source.width), LONG(source.height), 0, source.depth};
    s.colorKey = colorKey;
    s.palette = sourcePalette;

    job.filter = filter;
    job.codecs = DxtCodecs();
    hr = Blit(job);
    // Runs whether or not the conversion succeeded, as an early return on failure would leave dest
    // locked. Its own result is dropped, so the caller sees that of the conversion.
    dest->UnlockBox();
    return FAILED(hr) ? hr : S_OK;
}

// Describes the locked source as plain memory and hands it to LoadVolumeWithFilter, which locks
// and unlocks dest inside this lock.
HRESULT LoadVolumeFromVolumeWithFilter(IDirect3DVolume8* dest, const PALETTEENTRY* destPalette,
                                       IDirect3DVolume8* source, const PALETTEENTRY* sourcePalette,
                                       ConversionFilter filter) noexcept {
    if (!dest || !source) return D3DERR_INVALIDCALL;
    D3DVOLUME_DESC desc{};
    HRESULT hr = source->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    D3DLOCKED_BOX locked{};
    hr = source->LockBox(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
    // The values are matched by position: bits, format, row pitch, slice pitch, width, height,
    // depth. Most are uint32_t, so two swapped ones would still compile.
    const VolumeSource from{locked.pBits,         FormatCode(desc.Format), uint32_t(locked.RowPitch),
                            uint32_t(locked.SlicePitch), desc.Width,     desc.Height,
                            desc.Depth};
    hr = LoadVolumeWithFilter(dest, destPalette, from, sourcePalette, filter, 0);
    // Must follow the conversion, because from.bits points into the locked memory, and must also
    // run when the conversion failed.
    source->UnlockBox();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace texload
