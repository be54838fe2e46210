#include "pixel/dds_pixel_formats.h"

#include <iterator>

namespace texload {
namespace {

constexpr uint32_t RGBA = DDPF_RGB | DDPF_ALPHAPIXELS;
constexpr uint32_t LUMA = DDPF_LUMINANCE | DDPF_ALPHAPIXELS;
constexpr uint32_t ALL = DDS_MATCH_ALL;
constexpr uint32_t NONE = 0;

// The six formats that older files name loosely keep their loose test: the reader compares
// only the masks their rows name, so that every file it ever accepted reads as before. No two
// rows can then match one header: the loose rows differ from each other and from the exact ones
// in flags, bit count or the one mask they compare.
constexpr DdsPixelFormat ROWS[] = {
    // format           flags          fourCC       bits  red/U     green/V     blue/W    alpha/Q      match              dxgi                             premult
    {D3DFMT_R8G8B8,     DDPF_RGB,      0,           24, {0xFF0000,  0xFF00,     0xFF,     0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_A8R8G8B8,   RGBA,          0,           32, {0xFF0000,  0xFF00,     0xFF,     0xFF000000}, DDS_MATCH_ALPHA,   DXGI_FORMAT_B8G8R8A8_UNORM,      0},
    {D3DFMT_X8R8G8B8,   DDPF_RGB,      0,           32, {0xFF0000,  0xFF00,     0xFF,     0},          NONE,              DXGI_FORMAT_B8G8R8X8_UNORM,      0},
    {D3DFMT_R5G6B5,     DDPF_RGB,      0,           16, {0xF800,    0x7E0,      0x1F,     0},          DDS_MATCH_GREEN,   DXGI_FORMAT_B5G6R5_UNORM,        0},
    {D3DFMT_X1R5G5B5,   DDPF_RGB,      0,           16, {0x7C00,    0x3E0,      0x1F,     0},          DDS_MATCH_GREEN,   DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_A8P8,       0,             0,           0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_P8,         0,             0,           0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_A1R5G5B5,   RGBA,          0,           16, {0x7C00,    0x3E0,      0x1F,     0x8000},     DDS_MATCH_ALPHA,   DXGI_FORMAT_B5G5R5A1_UNORM,      0},
    {D3DFMT_A4R4G4B4,   RGBA,          0,           16, {0xF00,     0xF0,       0xF,      0xF000},     DDS_MATCH_ALPHA,   DXGI_FORMAT_B4G4R4A4_UNORM,      0},
    {D3DFMT_R3G3B2,     DDPF_RGB,      0,           8,  {0xE0,      0x1C,       0x3,      0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_A8,         DDPF_ALPHA,    0,           8,  {0,         0,          0,        0xFF},       ALL,               DXGI_FORMAT_A8_UNORM,            0},
    {D3DFMT_A8R3G3B2,   RGBA,          0,           16, {0xE0,      0x1C,       0x3,      0xFF00},     ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_X4R4G4B4,   DDPF_RGB,      0,           16, {0xF00,     0xF0,       0xF,      0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_L8,         DDPF_LUMINANCE, 0,          8,  {0xFF,      0,          0,        0},          ALL,               DXGI_FORMAT_R8_UNORM,            0},
    {D3DFMT_A8L8,       LUMA,          0,           16, {0xFF,      0,          0,        0xFF00},     ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_A4L4,       LUMA,          0,           8,  {0xF,       0,          0,        0xF0},       ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_V8U8,       DDPF_BUMPDUDV, 0,           16, {0xFF,      0xFF00,     0,        0},          ALL,               DXGI_FORMAT_R8G8_SNORM,          0},
    {D3DFMT_L6V5U5,     DDPF_BUMPLUMINANCE, 0,      16, {0x1F,      0x3E0,      0xFC00,   0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_X8L8V8U8,   DDPF_BUMPLUMINANCE, 0,      32, {0xFF,      0xFF00,     0xFF0000, 0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_Q8W8V8U8,   DDPF_BUMPDUDV, 0,           32, {0xFF,      0xFF00,     0xFF0000, 0xFF000000}, ALL,               DXGI_FORMAT_R8G8B8A8_SNORM,      0},
    {D3DFMT_V16U16,     DDPF_BUMPDUDV, 0,           32, {0xFFFF,    0xFFFF0000, 0,        0},          ALL,               DXGI_FORMAT_R16G16_SNORM,        0},
    {D3DFMT_W11V11U10,  DDPF_BUMPDUDV, 0,           32, {0x3FF,     0x1FFC00,   0xFFE00000, 0},        ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_UYVY,       DDPF_FOURCC,   D3DFMT_UYVY, 0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_YUY2,       DDPF_FOURCC,   D3DFMT_YUY2, 0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_UNKNOWN,             0},
    {D3DFMT_DXT1,       DDPF_FOURCC,   D3DFMT_DXT1, 0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_BC1_UNORM,           0},
    {D3DFMT_DXT2,       DDPF_FOURCC,   D3DFMT_DXT2, 0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_BC2_UNORM,           1},
    {D3DFMT_DXT3,       DDPF_FOURCC,   D3DFMT_DXT3, 0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_BC2_UNORM,           0},
    {D3DFMT_DXT4,       DDPF_FOURCC,   D3DFMT_DXT4, 0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_BC3_UNORM,           1},
    {D3DFMT_DXT5,       DDPF_FOURCC,   D3DFMT_DXT5, 0,  {0,         0,          0,        0},          ALL,               DXGI_FORMAT_BC3_UNORM,           0},
};
static_assert(std::size(ROWS) == FORMAT_TABLE_SIZE, "one row per format table row, in its order");

}  // namespace

const DdsPixelFormat* DdsPixelFormats() noexcept { return ROWS; }

const DdsPixelFormat* FindDdsPixelFormat(uint32_t format) noexcept {
    const PixelFormatInfo* table = FormatTable();
    const PixelFormatInfo& info = FindFormatInfo(format);
    const size_t row = size_t(&info - table);
    if (row >= FORMAT_TABLE_SIZE || ROWS[row].flags == 0) return nullptr;
    return &ROWS[row];
}

}  // namespace texload
