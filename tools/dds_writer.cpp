#include "dds_writer.h"

#include <cstring>

#include <texload/formats.h>
#include "format_names.h"
#include "output_file.h"

namespace texload::tool {
namespace {

// DDS header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;

struct PixelLayout {
    uint32_t format;
    uint32_t flags;
    uint32_t bits;
    uint32_t red, green, blue, alpha;  // for bump maps: U, V, W (or L), Q
};

// Channel masks of the uncompressed formats; FourCC formats carry only their code.
constexpr PixelLayout LAYOUTS[] = {
    // format          flags                          bits  red/U       green/V     blue/W      alpha/Q
    {D3DFMT_R8G8B8,    DDPF_RGB,                      24, 0xFF0000,   0xFF00,     0xFF,       0},
    {D3DFMT_A8R8G8B8,  DDPF_RGB | DDPF_ALPHAPIXELS,   32, 0xFF0000,   0xFF00,     0xFF,       0xFF000000},
    {D3DFMT_X8R8G8B8,  DDPF_RGB,                      32, 0xFF0000,   0xFF00,     0xFF,       0},
    {D3DFMT_R5G6B5,    DDPF_RGB,                      16, 0xF800,     0x7E0,      0x1F,       0},
    {D3DFMT_X1R5G5B5,  DDPF_RGB,                      16, 0x7C00,     0x3E0,      0x1F,       0},
    {D3DFMT_A1R5G5B5,  DDPF_RGB | DDPF_ALPHAPIXELS,   16, 0x7C00,     0x3E0,      0x1F,       0x8000},
    {D3DFMT_A4R4G4B4,  DDPF_RGB | DDPF_ALPHAPIXELS,   16, 0xF00,      0xF0,       0xF,        0xF000},
    {D3DFMT_R3G3B2,    DDPF_RGB,                      8,  0xE0,       0x1C,       0x3,        0},
    {D3DFMT_A8,        DDPF_ALPHA,                    8,  0,          0,          0,          0xFF},
    {D3DFMT_A8R3G3B2,  DDPF_RGB | DDPF_ALPHAPIXELS,   16, 0xE0,       0x1C,       0x3,        0xFF00},
    {D3DFMT_X4R4G4B4,  DDPF_RGB,                      16, 0xF00,      0xF0,       0xF,        0},
    {D3DFMT_L8,        DDPF_LUMINANCE,                8,  0xFF,       0,          0,          0},
    {D3DFMT_A8L8,      DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF,   0,          0,          0xFF00},
    {D3DFMT_A4L4,      DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 8, 0xF,     0,          0,          0xF0},
    {D3DFMT_V8U8,      DDPF_BUMPDUDV,                 16, 0xFF,       0xFF00,     0,          0},
    {D3DFMT_L6V5U5,    DDPF_BUMPDUDV,                 16, 0x1F,       0x3E0,      0xFC00,     0},
    {D3DFMT_X8L8V8U8,  DDPF_BUMPDUDV,                 32, 0xFF,       0xFF00,     0xFF0000,   0},
    {D3DFMT_Q8W8V8U8,  DDPF_BUMPDUDV,                 32, 0xFF,       0xFF00,     0xFF0000,   0xFF000000},
    {D3DFMT_V16U16,    DDPF_BUMPDUDV,                 32, 0xFFFF,     0xFFFF0000, 0,          0},
    {D3DFMT_W11V11U10, DDPF_BUMPDUDV,                 32, 0x3FF,      0x1FFC00,   0xFFE00000, 0},
};

const PixelLayout* FindLayout(uint32_t format) {
    for (const PixelLayout& l : LAYOUTS) {
        if (l.format == format) return &l;
    }
    return nullptr;
}

void Put32(ByteSink* out, uint32_t v) {
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out->append(bytes, 4);
}

}  // namespace

uint32_t DdsRowBytes(uint32_t format, uint32_t width) {
    const FormatDescription* d = FindFormat(format);
    if (!d || (d->blockWidth == 1 && !FindLayout(format))) return 0;  // palette formats
    return uint32_t(FormatRowBytes(format, width));
}

uint32_t DdsRowCount(uint32_t format, uint32_t height) {
    return FormatRowCount(format, height);
}

bool WriteDds(uint32_t format, DdsLevelList levels, ByteSink* out) {
    if (levels.empty() || DdsRowBytes(format, 1) == 0) return false;
    const bool compressed = IsBlockCompressed(format);
    const bool fourCC = compressed || FindFormat(format)->blockWidth == 2;
    const DdsLevel& top = levels[0];

    uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    flags |= compressed ? DDSD_LINEARSIZE : DDSD_PITCH;
    const uint32_t pitchOrSize = compressed ? DdsRowBytes(format, top.width) * DdsRowCount(format, top.height)
                                            : DdsRowBytes(format, top.width);
    uint32_t caps = DDSCAPS_TEXTURE;
    if (levels.size() > 1) caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;

    out->append("DDS ", 4);
    Put32(out, 124);
    Put32(out, flags);
    Put32(out, top.height);
    Put32(out, top.width);
    Put32(out, pitchOrSize);
    Put32(out, 0);  // depth
    Put32(out, uint32_t(levels.size()));
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    // Pixel format: size, flags, FourCC, bit count, four masks.
    Put32(out, 32);
    if (fourCC) {
        Put32(out, DDPF_FOURCC);
        Put32(out, format);
        for (int i = 0; i < 5; ++i) Put32(out, 0);
    } else {
        const PixelLayout& l = *FindLayout(format);
        Put32(out, l.flags);
        Put32(out, 0);
        Put32(out, l.bits);
        Put32(out, l.red);
        Put32(out, l.green);
        Put32(out, l.blue);
        Put32(out, l.alpha);
    }
    Put32(out, caps);
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // caps2, caps3, caps4, reserved

    for (const DdsLevel& level : levels) {
        const uint32_t rowBytes = DdsRowBytes(format, level.width);
        const uint32_t rows = DdsRowCount(format, level.height);
        for (uint32_t r = 0; r < rows; ++r) {
            out->append(reinterpret_cast<const char*>(level.bits) + size_t(r) * level.pitch, rowBytes);
        }
    }
    return true;
}

Outcome WriteDdsTexture(IDirect3DTexture8* texture, const std::string& output, const Options& o) {
    D3DSURFACE_DESC top;
    HRESULT hr = texture->GetLevelDesc(0, &top);
    if (FAILED(hr)) return {"cannot read the texture's levels", hr};
    if (DdsRowBytes(top.Format, 1) == 0) return {"DDS cannot hold " + FormatName(top.Format) + " textures here", E_FAIL};
    // Every level is locked at once and written from where it lies: locking copies nothing.
    constexpr uint32_t MAX_LEVELS = 32;  // a 32-bit size halves to 1 in at most 32 steps
    const uint32_t count = texture->GetLevelCount();
    if (count == 0 || count > MAX_LEVELS) return {"cannot read the texture's levels", E_FAIL};

    OutputFile file;
    Outcome outcome = file.Open(output, MayReplace(o));
    if (outcome.Failed()) return outcome;
    Ref<IDirect3DSurface8> surfaces[MAX_LEVELS];
    DdsLevel levels[MAX_LEVELS];
    uint32_t locked = 0;
    for (; locked < count; ++locked) {
        hr = texture->GetSurfaceLevel(locked, &surfaces[locked]);
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT rect;
        if (SUCCEEDED(hr)) hr = surfaces[locked]->GetDesc(&desc);
        if (SUCCEEDED(hr)) hr = surfaces[locked]->LockRect(&rect, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr)) break;
        levels[locked] = DdsLevel{static_cast<const uint8_t*>(rect.pBits), uint32_t(rect.Pitch), desc.Width, desc.Height};
    }
    if (SUCCEEDED(hr) && !WriteDds(top.Format, DdsLevelList{levels, count}, &file)) hr = E_FAIL;
    for (uint32_t i = 0; i < locked; ++i) surfaces[i]->UnlockRect();
    if (FAILED(hr)) return {"cannot read the texture's levels", hr};
    return file.Commit();
}

}  // namespace texload::tool
