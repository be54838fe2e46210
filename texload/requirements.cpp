// Fitting a wished texture (size, level count, format) to what a device can create.
#include <cstring>

#include <texload/types.h>
#include <texload/d3d8.h>
#include "pixel/format_table.h"
#include "texload/front_end.h"
#include <texload/texload.h>

namespace texload {
namespace {

constexpr uint32_t DEFAULT_TEXTURE_SIZE = 256;

bool IsPowerOfTwo(uint32_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

// The smallest power of two not below v; sizes above 2^31 have none in 32 bits and stay at 2^31.
uint32_t RoundUpToPowerOfTwo(uint32_t v) noexcept {
    if (v > 0x80000000u) return 0x80000000u;
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Rounds up to a whole number of 4x4 blocks, staying inside 32 bits.
uint32_t RoundUpToBlocks(uint32_t v) noexcept { return v > 0xFFFFFFFCu ? 0xFFFFFFFCu : (v + 3) & ~3u; }

uint32_t Log2(uint32_t v) noexcept {
    uint32_t n = 0;
    while (v >>= 1) ++n;
    return n;
}

// At most ratio x other, computed without wrapping.
uint32_t ClampToRatio(uint32_t v, uint32_t ratio, uint32_t other) noexcept {
    const uint64_t limit = uint64_t(ratio) * other;
    return uint64_t(v) > limit ? uint32_t(limit) : v;
}

}  // namespace

HRESULT CheckRequirements(IDirect3DDevice8* device, uint32_t* width, uint32_t* height, uint32_t* mipLevels,
                          uint32_t usage, uint32_t* format, uint32_t pool, LoadReport* report) noexcept {
    if (!device) return D3DERR_INVALIDCALL;
    if (usage == DEFAULT_VALUE) usage = 0;
    if (usage & ~uint32_t(D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;

    // Without its Direct3D object, capabilities or display mode the device cannot be asked
    // anything, so their failures end the check.
    ComRef<IDirect3D8> d3d;
    HRESULT hr = device->GetDirect3D(d3d.Out());
    if (FAILED(hr)) return hr;
    if (!d3d) return D3DERR_INVALIDCALL;
    D3DCAPS8 caps;
    std::memset(&caps, 0, sizeof caps);
    hr = device->GetDeviceCaps(&caps);
    if (FAILED(hr)) return hr;
    D3DDISPLAYMODE mode;
    std::memset(&mode, 0, sizeof mode);
    hr = device->GetDisplayMode(&mode);
    if (FAILED(hr)) return hr;

    uint32_t w = width ? *width : DEFAULT_VALUE;
    uint32_t h = height ? *height : DEFAULT_VALUE;
    if (w == DEFAULT_VALUE && h == DEFAULT_VALUE) {
        w = h = DEFAULT_TEXTURE_SIZE;
    } else if (w == DEFAULT_VALUE) {
        w = h;
    } else if (h == DEFAULT_VALUE) {
        h = w;
    }
    if (w == 0) w = 1;
    if (h == 0) h = 1;

    // Each step's change of a side goes to the report with its cause.
    auto fit = [report](uint32_t* side, uint32_t value, FitChangeKind kind, FitCause cause) noexcept {
        if (value != *side) ReportChange(report, kind, cause, *side, value);
        *side = value;
    };
    if (w > caps.MaxTextureWidth) fit(&w, caps.MaxTextureWidth, FitChangeKind::WIDTH, FitCause::MAXIMUM_SIZE);
    if (h > caps.MaxTextureHeight) fit(&h, caps.MaxTextureHeight, FitChangeKind::HEIGHT, FitCause::MAXIMUM_SIZE);

    const bool square = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    const uint32_t ratio = square ? 1 : caps.MaxTextureAspectRatio;
    if (ratio != 0) {
        const FitCause cause = square ? FitCause::SQUARE : FitCause::ASPECT_RATIO;
        fit(&w, ClampToRatio(w, ratio, h), FitChangeKind::WIDTH, cause);
        fit(&h, ClampToRatio(h, ratio, w), FitChangeKind::HEIGHT, cause);
    }

    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
        fit(&w, RoundUpToPowerOfTwo(w), FitChangeKind::WIDTH, FitCause::POWER_OF_TWO);
        fit(&h, RoundUpToPowerOfTwo(h), FitChangeKind::HEIGHT, FitCause::POWER_OF_TWO);
    }

    // The wanted format decides, before any choice: a DXT texture is made of whole blocks.
    const uint32_t wanted = format ? *format : uint32_t(D3DFMT_UNKNOWN);
    if (format && IsDxtFormat(wanted)) {
        fit(&w, RoundUpToBlocks(w), FitChangeKind::WIDTH, FitCause::MULTIPLE_OF_FOUR);
        fit(&h, RoundUpToBlocks(h), FitChangeKind::HEIGHT, FitCause::MULTIPLE_OF_FOUR);
    }

    uint32_t levels = mipLevels ? *mipLevels : DEFAULT_VALUE;
    // 0 in a report's level change stands for the full chain.
    const uint32_t askedLevels = levels == DEFAULT_VALUE ? 0 : levels;
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) || !IsPowerOfTwo(w) || !IsPowerOfTwo(h)) {
        if (askedLevels != 1) {
            const bool canMip = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
            ReportChange(report, FitChangeKind::LEVELS, canMip ? FitCause::SIDE_NOT_POWER_OF_TWO : FitCause::NO_MIPMAPS,
                         askedLevels, 1);
        }
        levels = 1;
    } else {
        const uint32_t fullChain = 1 + (w > h ? Log2(w) : Log2(h));
        if (levels != 0 && levels != DEFAULT_VALUE && levels > fullChain) {
            ReportChange(report, FitChangeKind::LEVELS, FitCause::CHAIN_LENGTH, levels, fullChain);
        }
        if (levels == 0 || levels > fullChain) levels = fullChain;
    }

    // Table order matters: an exact match wins at once, and among equal scores and sizes the
    // earlier row stays.
    const PixelFormatInfo& wantedInfo = FindFormatInfo(wanted);
    const PixelFormatInfo* table = FormatTable();
    const PixelFormatInfo* best = nullptr;
    uint32_t bestScore = 0;
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        const PixelFormatInfo& row = table[i];
        if (!row.isCandidate) continue;
        if (FAILED(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, mode.Format, usage, D3DRTYPE_TEXTURE,
                                          D3DFORMAT(row.format))))
            continue;
        if (row.format == wanted) {
            best = &row;
            break;
        }
        if (!row.canSubstitute) continue;
        const uint32_t score = ScoreFormatMatch(wantedInfo, row);
        if (score == SCORE_UNACCEPTABLE) continue;
        if (!best || score < bestScore || (score == bestScore && row.bitsPerPixel < best->bitsPerPixel)) {
            best = &row;
            bestScore = score;
        }
    }
    d3d.Reset();

    char name[12];
    if (!best) {
        return ReportFailure(report, D3DERR_NOTAVAILABLE, "the device offers no format that can stand in for %s",
                             FormatLabel(wanted, name));
    }
    if (format && best->format != wanted && wanted != D3DFMT_UNKNOWN) {
        ReportChange(report, FitChangeKind::FORMAT, FitCause::DEVICE_LACKS_FORMAT, wanted, best->format);
    }
    if (width) *width = w;
    if (height) *height = h;
    if (mipLevels) *mipLevels = levels;
    if (format) *format = best->format;
    return S_OK;
}

HRESULT CheckTextureRequirementsWithOptions(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mipLevels,
                                            DWORD usage, D3DFORMAT* format, D3DPOOL pool,
                                            const LoadOptions& options) noexcept {
    LoadReport* report = options.report;
    ResetReport(report);
    uint32_t code = format ? FormatCode(*format) : 0;
    HRESULT hr =
        CheckRequirements(device, width, height, mipLevels, usage, format ? &code : nullptr, PoolCode(pool), report);
    if (SUCCEEDED(hr) && format) *format = D3DFORMAT(code);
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
