#include "dds_writer.h"

#include <cstring>

#include "pixel/dds_pixel_formats.h"
#include "pixel/format_table.h"

namespace texload::tool {
namespace {

// DDS header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DX10_FOURCC = 0x30315844;  // "DX10"
constexpr uint32_t DIMENSION_TEXTURE2D = 3;
// Alpha modes of the extended header: straight alpha, premultiplied, or no alpha to speak of.
constexpr uint32_t ALPHA_MODE_STRAIGHT = 1, ALPHA_MODE_PREMULTIPLIED = 2, ALPHA_MODE_OPAQUE = 3;

void Put32(std::string* out, uint32_t v) {
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out->append(bytes, 4);
}

}  // namespace

uint32_t DdsRowBytes(uint32_t format, uint32_t width) {
    if (IsDxtFormat(format)) return ((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    if (IsYuvFormat(format)) return ((width + 1) / 2) * 4;
    const DdsPixelFormat* layout = FindDdsPixelFormat(format);
    return layout ? width * (layout->rgbBits / 8) : 0;
}

uint32_t DdsRowCount(uint32_t format, uint32_t height) {
    return IsDxtFormat(format) ? (height + 3) / 4 : height;
}

bool DdsCanHold(uint32_t format, DdsHeader header) {
    const DdsPixelFormat* layout = FindDdsPixelFormat(format);
    if (!layout) return false;
    return header == DdsHeader::CLASSIC || layout->dxgiFormat != DXGI_FORMAT_UNKNOWN;
}

bool WriteDds(uint32_t format, const std::vector<DdsLevel>& levels, std::string* out, DdsHeader header) {
    if (levels.empty() || !DdsCanHold(format, header)) return false;
    const DdsPixelFormat& layout = *FindDdsPixelFormat(format);
    const bool compressed = IsDxtFormat(format);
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
    if (header == DdsHeader::DX10) {
        Put32(out, DDPF_FOURCC);
        Put32(out, DX10_FOURCC);
        for (int i = 0; i < 5; ++i) Put32(out, 0);
    } else if (layout.fourCC != 0) {
        Put32(out, DDPF_FOURCC);
        Put32(out, layout.fourCC);
        for (int i = 0; i < 5; ++i) Put32(out, 0);
    } else {
        Put32(out, layout.flags);
        Put32(out, 0);
        Put32(out, layout.rgbBits);
        for (uint32_t mask : layout.masks) Put32(out, mask);
    }
    Put32(out, caps);
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // caps2, caps3, caps4, reserved
    if (header == DdsHeader::DX10) {
        const PixelFormatInfo& info = FindFormatInfo(format);
        const uint32_t alphaMode = layout.premultiplied ? ALPHA_MODE_PREMULTIPLIED
                                   : info.alphaBits != 0 ? ALPHA_MODE_STRAIGHT
                                                         : ALPHA_MODE_OPAQUE;
        Put32(out, layout.dxgiFormat);
        Put32(out, DIMENSION_TEXTURE2D);
        Put32(out, 0);  // misc flag: not a cube map
        Put32(out, 1);  // array size
        Put32(out, alphaMode);
    }

    for (const DdsLevel& level : levels) {
        const uint32_t rowBytes = DdsRowBytes(format, level.width);
        const uint32_t rows = DdsRowCount(format, level.height);
        for (uint32_t r = 0; r < rows; ++r) {
            out->append(reinterpret_cast<const char*>(level.bits) + size_t(r) * level.pitch, rowBytes);
        }
    }
    return true;
}

}  // namespace texload::tool
