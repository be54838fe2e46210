// DDS headers for the writers: every fact about how DDS names a format comes from the one DDS
// table beside the format table, which the decoder reads too.
#include <texload/dds.h>

#include <texload/d3d8.h>
#include <texload/formats.h>

#include "pixel/dds_pixel_formats.h"
#include "pixel/format_table.h"

namespace texload {
namespace {

// DDS header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
                   DDSD_DEPTH = 0x800000;
constexpr uint32_t DDSCAPS2_CUBEMAP_ALL_FACES = 0xFE00, DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DX10_FOURCC = 0x30315844;  // "DX10"
constexpr uint32_t DIMENSION_TEXTURE2D = 3, DIMENSION_TEXTURE3D = 4;
constexpr uint32_t MISC_TEXTURECUBE = 0x4;
// Alpha modes of the extended header: straight alpha, premultiplied, or no alpha to speak of.
constexpr uint32_t ALPHA_MODE_STRAIGHT = 1, ALPHA_MODE_PREMULTIPLIED = 2, ALPHA_MODE_OPAQUE = 3;

// Little-endian words into a fixed buffer.
struct HeaderWriter {
    uint8_t* at;
    void Put32(uint32_t v) noexcept {
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
        at[2] = uint8_t(v >> 16);
        at[3] = uint8_t(v >> 24);
        at += 4;
    }
    void Zeros(int words) noexcept {
        for (int i = 0; i < words; ++i) Put32(0);
    }
};

}  // namespace

bool DdsCanHold(uint32_t format, DdsHeaderKind kind) noexcept {
    const DdsPixelFormat* layout = FindDdsPixelFormat(format);
    if (!layout) return false;
    return kind == DDS_HEADER_CLASSIC || layout->dxgiFormat != DXGI_FORMAT_UNKNOWN;
}

HRESULT MakeDdsHeader(const DdsDescription& d, DdsHeaderKind kind, uint8_t* header, size_t* size) noexcept {
    if (!header || !size || d.width == 0 || d.height == 0 || d.levels == 0) return D3DERR_INVALIDCALL;
    if (!DdsCanHold(d.format, kind)) return D3DERR_INVALIDCALL;
    if ((d.cube && d.volume) || (d.volume && d.depth == 0)) return D3DERR_INVALIDCALL;
    const DdsPixelFormat& layout = *FindDdsPixelFormat(d.format);
    const bool compressed = IsBlockCompressed(d.format);
    const uint64_t rowBytes = FormatRowBytes(d.format, d.width);
    const uint64_t pitchOrSize = compressed ? rowBytes * FormatRowCount(d.format, d.height) : rowBytes;

    uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    flags |= compressed ? DDSD_LINEARSIZE : DDSD_PITCH;
    if (d.volume) flags |= DDSD_DEPTH;
    uint32_t caps = DDSCAPS_TEXTURE;
    if (d.levels > 1) caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    if (d.cube || d.volume) caps |= DDSCAPS_COMPLEX;
    const uint32_t caps2 = d.cube ? DDSCAPS2_CUBEMAP_ALL_FACES : d.volume ? DDSCAPS2_VOLUME : 0;

    HeaderWriter w{header};
    w.Put32(0x20534444);  // "DDS "
    w.Put32(124);
    w.Put32(flags);
    w.Put32(d.height);
    w.Put32(d.width);
    // A field of 32 bits: a larger top level (beyond any device's limits) records its low bits.
    w.Put32(uint32_t(pitchOrSize));
    w.Put32(d.volume ? d.depth : 0);
    w.Put32(d.levels);
    w.Zeros(11);
    // Pixel format: size, flags, FourCC, bit count, four masks.
    w.Put32(32);
    if (kind == DDS_HEADER_DX10 || layout.fourCC != 0) {
        w.Put32(DDPF_FOURCC);
        w.Put32(kind == DDS_HEADER_DX10 ? DX10_FOURCC : layout.fourCC);
        w.Zeros(5);
    } else {
        w.Put32(layout.flags);
        w.Put32(0);
        w.Put32(layout.rgbBits);
        for (uint32_t mask : layout.masks) w.Put32(mask);
    }
    w.Put32(caps);
    w.Put32(caps2);
    w.Zeros(3);  // caps3, caps4, reserved
    if (kind == DDS_HEADER_DX10) {
        const uint32_t alphaMode = layout.premultiplied                      ? ALPHA_MODE_PREMULTIPLIED
                                   : FindFormatInfo(d.format).alphaBits != 0 ? ALPHA_MODE_STRAIGHT
                                                                             : ALPHA_MODE_OPAQUE;
        w.Put32(layout.dxgiFormat);
        w.Put32(d.volume ? DIMENSION_TEXTURE3D : DIMENSION_TEXTURE2D);
        w.Put32(d.cube ? MISC_TEXTURECUBE : 0);
        w.Put32(1);  // array size: one texture (one cube)
        w.Put32(alphaMode);
    }
    *size = size_t(w.at - header);
    return S_OK;
}

}  // namespace texload
