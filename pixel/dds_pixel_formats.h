// How a DDS file names each format of the pixel format table: the pixel-format fields of the
// classic header (flags, bit count, four channel masks, or a four-character code) and the DXGI
// format of the extended "DX10" header. One row per format table row, in the same order, so
// that the DDS decoder and the DDS writer read the same facts.
#pragma once

#include <cstdint>

#include "pixel/format_table.h"

namespace texload {

// Pixel-format flags of the classic header.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_BUMPLUMINANCE = 0x40000;
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;

// Which masks a reader compares to recognise the row (DDS_MATCH_ALL unless the row says less).
enum DdsMaskMatch : uint32_t {
    DDS_MATCH_RED = 0x1,
    DDS_MATCH_GREEN = 0x2,
    DDS_MATCH_BLUE = 0x4,
    DDS_MATCH_ALPHA = 0x8,
    DDS_MATCH_ALL = 0xF,
};

// DXGI formats that the extended header names for table formats, or that the decoder turns
// into one.
enum DxgiFormat : uint32_t {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R10G10B10A2_UNORM = 24,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
    DXGI_FORMAT_R8G8B8A8_SNORM = 31,
    DXGI_FORMAT_R16G16_SNORM = 37,
    DXGI_FORMAT_R8G8_SNORM = 51,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_A8_UNORM = 65,
    DXGI_FORMAT_BC1_UNORM = 71,
    DXGI_FORMAT_BC1_UNORM_SRGB = 72,
    DXGI_FORMAT_BC2_UNORM = 74,
    DXGI_FORMAT_BC2_UNORM_SRGB = 75,
    DXGI_FORMAT_BC3_UNORM = 77,
    DXGI_FORMAT_BC3_UNORM_SRGB = 78,
    DXGI_FORMAT_BC4_UNORM = 80,
    DXGI_FORMAT_BC4_SNORM = 81,
    DXGI_FORMAT_BC5_UNORM = 83,
    DXGI_FORMAT_BC5_SNORM = 84,
    DXGI_FORMAT_B5G6R5_UNORM = 85,
    DXGI_FORMAT_B5G5R5A1_UNORM = 86,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_B8G8R8X8_UNORM = 88,
    DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
    DXGI_FORMAT_B8G8R8X8_UNORM_SRGB = 93,
    DXGI_FORMAT_BC7_UNORM = 98,
    DXGI_FORMAT_BC7_UNORM_SRGB = 99,
    DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

// Alpha modes of the extended header (low three bits of its last field).
constexpr uint32_t DDS_ALPHA_MODE_PREMULTIPLIED = 2;

struct DdsPixelFormat {
    uint32_t format;      // the format table row this row describes
    uint32_t flags;       // classic pixel-format flags; 0: DDS has no form for the format here
    uint32_t fourCC;      // with DDPF_FOURCC: the code; the masks are then unused
    uint32_t rgbBits;     // bits per pixel of the mask formats
    uint32_t masks[4];    // red (or U, or L), green (or V), blue (or W, or L), alpha (or Q)
    uint32_t match;       // DdsMaskMatch: the masks a reader compares
    uint32_t dxgiFormat;  // the extended header's name for it; DXGI_FORMAT_UNKNOWN: none
    uint32_t premultiplied;  // the extended header marks it by the premultiplied alpha mode
};

// FORMAT_TABLE_SIZE rows, row i describing FormatTable()[i].
const DdsPixelFormat* DdsPixelFormats() noexcept;

// The row of a table format that DDS can hold, or null (palette formats, codes outside the table).
const DdsPixelFormat* FindDdsPixelFormat(uint32_t format) noexcept;

}  // namespace texload
