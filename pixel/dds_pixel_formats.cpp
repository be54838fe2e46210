/*
 * Maps each row of the pixel format table to the fields that name it in a DDS header, classic and
 * extended. The constant array is the only data and is never written, so both accessors hand out
 * pointers that stay valid for the whole run and need no set-up call. One accessor gives the whole
 * array for a scan. The other goes from a format code to its position in the format table and uses
 * that position as the index here, so the two tables must stay in step row for row.
 */
#include "pixel/dds_pixel_formats.h"

#include <iterator>

namespace texload {
namespace {

// Short names for the columns.
constexpr uint32_t RGB = DDPF_RGB;
// 0x40 | 0x1 = 0x41, so rows with and without alpha differ in flags even at equal bit counts, as
// A8R8G8B8 and X8R8G8B8 do at 32 bits.
constexpr uint32_t RGBA = DDPF_RGB | DDPF_ALPHAPIXELS;
constexpr uint32_t LUM = DDPF_LUMINANCE;
// 0x20001 against 0x20000 for LUM keeps A4L4 apart from L8, both 8 bits wide.
constexpr uint32_t LUMA = DDPF_LUMINANCE | DDPF_ALPHAPIXELS;
constexpr uint32_t ALPHA = DDPF_ALPHA;
constexpr uint32_t BUMP = DDPF_BUMPDUDV;
// The third mask holds the luminance field in these rows, 0xFC00 for L6V5U5, where a BUMP row
// holds W.
constexpr uint32_t BUMPL = DDPF_BUMPLUMINANCE;
// Such rows leave bit count and masks at zero; the code alone tells them apart, and it equals the
// D3DFMT value.
constexpr uint32_t CODE = DDPF_FOURCC;
constexpr uint32_t M_ALL = DDS_MATCH_ALL;
constexpr uint32_t M_A = DDS_MATCH_ALPHA;
// Green is enough to separate the 16-bit RGB rows: 0x7E0 for R5G6B5, 0x3E0 for X1R5G5B5, 0xF0 for
// X4R4G4B4.
constexpr uint32_t M_G = DDS_MATCH_GREEN;
// Used by X8R8G8B8, the one RGB row of 32 bits, so flags and bit count already single it out. A
// second such row would need a mask to compare.
constexpr uint32_t M_NONE = 0;
// A DXGI value need not be unique either: DXT2 and DXT3 share BC2, DXT4 and DXT5 share BC3, and
// only the premultiplied column separates them.
constexpr uint32_t NO_DXGI = DXGI_FORMAT_UNKNOWN;

// The six formats that older files name loosely keep their loose test: the reader compares
// only the masks their rows name, so that every file it ever accepted reads as before. No two
// rows can then match one header: the loose rows differ from each other and from the exact ones
// in flags, bit count or the one mask they compare.
constexpr DdsPixelFormat ROWS[] = {
    // format, flags, fourCC, bits, masks {red/U, green/V, blue/W, alpha/Q}, match, dxgi, premultiplied
    {D3DFMT_R8G8B8,    RGB,   0,           24, {0xFF0000, 0xFF00,     0xFF,       0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_A8R8G8B8,  RGBA,  0,           32, {0xFF0000, 0xFF00,     0xFF,       0xFF000000}, M_A,    DXGI_FORMAT_B8G8R8A8_UNORM, 0},
    {D3DFMT_X8R8G8B8,  RGB,   0,           32, {0xFF0000, 0xFF00,     0xFF,       0},          M_NONE, DXGI_FORMAT_B8G8R8X8_UNORM, 0},
    {D3DFMT_R5G6B5,    RGB,   0,           16, {0xF800,   0x7E0,      0x1F,       0},          M_G,    DXGI_FORMAT_B5G6R5_UNORM,   0},
    {D3DFMT_X1R5G5B5,  RGB,   0,           16, {0x7C00,   0x3E0,      0x1F,       0},          M_G,    NO_DXGI,                    0},
    {D3DFMT_A8P8,      0,     0,           0,  {0,        0,          0,          0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_P8,        0,     0,           0,  {0,        0,          0,          0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_A1R5G5B5,  RGBA,  0,           16, {0x7C00,   0x3E0,      0x1F,       0x8000},     M_A,    DXGI_FORMAT_B5G5R5A1_UNORM, 0},
    {D3DFMT_A4R4G4B4,  RGBA,  0,           16, {0xF00,    0xF0,       0xF,        0xF000},     M_A,    DXGI_FORMAT_B4G4R4A4_UNORM, 0},
    {D3DFMT_R3G3B2,    RGB,   0,           8,  {0xE0,     0x1C,       0x3,        0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_A8,        ALPHA, 0,           8,  {0,        0,          0,          0xFF},       M_ALL,  DXGI_FORMAT_A8_UNORM,       0},
    {D3DFMT_A8R3G3B2,  RGBA,  0,           16, {0xE0,     0x1C,       0x3,        0xFF00},     M_ALL,  NO_DXGI,                    0},
    {D3DFMT_X4R4G4B4,  RGB,   0,           16, {0xF00,    0xF0,       0xF,        0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_L8,        LUM,   0,           8,  {0xFF,     0,          0,          0},          M_ALL,  DXGI_FORMAT_R8_UNORM,       0},
    {D3DFMT_A8L8,      LUMA,  0,           16, {0xFF,     0,          0,          0xFF00},     M_ALL,  NO_DXGI,                    0},
    {D3DFMT_A4L4,      LUMA,  0,           8,  {0xF,      0,          0,          0xF0},       M_ALL,  NO_DXGI,                    0},
    {D3DFMT_V8U8,      BUMP,  0,           16, {0xFF,     0xFF00,     0,          0},          M_ALL,  DXGI_FORMAT_R8G8_SNORM,     0},
    {D3DFMT_L6V5U5,    BUMPL, 0,           16, {0x1F,     0x3E0,      0xFC00,     0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_X8L8V8U8,  BUMPL, 0,           32, {0xFF,     0xFF00,     0xFF0000,   0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_Q8W8V8U8,  BUMP,  0,           32, {0xFF,     0xFF00,     0xFF0000,   0xFF000000}, M_ALL,  DXGI_FORMAT_R8G8B8A8_SNORM, 0},
    {D3DFMT_V16U16,    BUMP,  0,           32, {0xFFFF,   0xFFFF0000, 0,          0},          M_ALL,  DXGI_FORMAT_R16G16_SNORM,   0},
    {D3DFMT_W11V11U10, BUMP,  0,           32, {0x3FF,    0x1FFC00,   0xFFE00000, 0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_UYVY,      CODE,  D3DFMT_UYVY, 0,  {0,        0,          0,          0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_YUY2,      CODE,  D3DFMT_YUY2, 0,  {0,        0,          0,          0},          M_ALL,  NO_DXGI,                    0},
    {D3DFMT_DXT1,      CODE,  D3DFMT_DXT1, 0,  {0,        0,          0,          0},          M_ALL,  DXGI_FORMAT_BC1_UNORM,      0},
    {D3DFMT_DXT2,      CODE,  D3DFMT_DXT2, 0,  {0,        0,          0,          0},          M_ALL,  DXGI_FORMAT_BC2_UNORM,      1},
    {D3DFMT_DXT3,      CODE,  D3DFMT_DXT3, 0,  {0,        0,          0,          0},          M_ALL,  DXGI_FORMAT_BC2_UNORM,      0},
    {D3DFMT_DXT4,      CODE,  D3DFMT_DXT4, 0,  {0,        0,          0,          0},          M_ALL,  DXGI_FORMAT_BC3_UNORM,      1},
    {D3DFMT_DXT5,      CODE,  D3DFMT_DXT5, 0,  {0,        0,          0,          0},          M_ALL,  DXGI_FORMAT_BC3_UNORM,      0},
};
// This checks the count alone. Two swapped rows would still compile, and lookups would then return
// the wrong description, so a new format goes at the same position in both tables.
static_assert(std::size(ROWS) == FORMAT_TABLE_SIZE, "one row per format table row, in its order");

}  // namespace

// The palette rows are included with flags 0, so a caller that scans the array has to allow for
// them.
const DdsPixelFormat* DdsPixelFormats() noexcept { return ROWS; }

const DdsPixelFormat* FindDdsPixelFormat(uint32_t format) noexcept {
    const PixelFormatInfo* table = FormatTable();
    const PixelFormatInfo& info = FindFormatInfo(format);
    // The distance between the entry found and the table's start is the row number. A negative
    // distance wraps to a huge size_t, so the one upper-bound test below rejects it too.
    const size_t row = size_t(&info - table);
    // The range test must come first, as it guards the read of ROWS. P8 passes it with row 6 and
    // yields null because its flags are 0.
    if (row >= FORMAT_TABLE_SIZE || ROWS[row].flags == 0) return nullptr;
    return &ROWS[row];
}

}  // namespace texload
