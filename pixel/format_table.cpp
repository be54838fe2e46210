#include "pixel/format_table.h"

#include "pixel/format_fields.h"

namespace texload {

namespace {

constexpr uint32_t RGB = FORMAT_CLASS_RGB;
constexpr uint32_t PAL = FORMAT_CLASS_PALETTE;
constexpr uint32_t LUM = FORMAT_CLASS_LUMINANCE;
constexpr uint32_t SGN = FORMAT_CLASS_SIGNED;

// Row order is significant: every search runs in it and the format search keeps the earlier
// of two rows that tie. The fall-back row follows, outside the 29.
constexpr PixelFormatInfo TABLE[FORMAT_TABLE_SIZE + 1] = {
    // format            class  bpp  lum  a   r   g   b   subst candidate
    {D3DFMT_R8G8B8,      RGB,   24,  0,   0,  8,  8,  8,  0,    1},
    {D3DFMT_A8R8G8B8,    RGB,   32,  0,   8,  8,  8,  8,  1,    1},
    {D3DFMT_X8R8G8B8,    RGB,   32,  0,   0,  8,  8,  8,  1,    1},
    {D3DFMT_R5G6B5,      RGB,   16,  0,   0,  5,  6,  5,  1,    1},
    {D3DFMT_X1R5G5B5,    RGB,   16,  0,   0,  5,  5,  5,  1,    1},
    {D3DFMT_A8P8,        PAL,   16,  0,   8,  8,  8,  8,  1,    1},
    {D3DFMT_P8,          PAL,   8,   0,   8,  8,  8,  8,  1,    1},
    {D3DFMT_A1R5G5B5,    RGB,   16,  0,   1,  5,  5,  5,  1,    1},
    {D3DFMT_A4R4G4B4,    RGB,   16,  0,   4,  4,  4,  4,  1,    1},
    {D3DFMT_R3G3B2,      RGB,   8,   0,   0,  3,  3,  2,  1,    1},
    {D3DFMT_A8,          RGB,   8,   0,   8,  0,  0,  0,  1,    1},
    {D3DFMT_A8R3G3B2,    RGB,   16,  0,   8,  3,  3,  2,  1,    1},
    {D3DFMT_X4R4G4B4,    RGB,   16,  0,   0,  4,  4,  4,  1,    1},
    {D3DFMT_L8,          LUM,   8,   0,   0,  8,  8,  8,  1,    1},
    {D3DFMT_A8L8,        LUM,   16,  0,   8,  8,  8,  8,  1,    1},
    {D3DFMT_A4L4,        LUM,   8,   0,   4,  4,  4,  4,  1,    1},
    {D3DFMT_V8U8,        SGN,   16,  0,   0,  0,  8,  8,  1,    1},
    {D3DFMT_L6V5U5,      SGN,   16,  6,   0,  0,  5,  5,  1,    1},
    {D3DFMT_X8L8V8U8,    SGN,   32,  8,   0,  0,  8,  8,  1,    1},
    {D3DFMT_Q8W8V8U8,    SGN,   32,  0,   8,  8,  8,  8,  1,    1},
    {D3DFMT_V16U16,      SGN,   32,  0,   0,  0,  16, 16, 1,    1},
    {D3DFMT_W11V11U10,   SGN,   32,  0,   0,  11, 11, 10, 1,    1},
    {D3DFMT_UYVY,        RGB,   16,  0,   0,  8,  8,  8,  0,    1},
    {D3DFMT_YUY2,        RGB,   16,  0,   0,  8,  8,  8,  0,    1},
    {D3DFMT_DXT1,        RGB,   16,  0,   1,  5,  6,  5,  0,    1},
    {D3DFMT_DXT2,        RGB,   16,  0,   4,  5,  6,  5,  0,    1},
    {D3DFMT_DXT3,        RGB,   16,  0,   4,  5,  6,  5,  0,    1},
    {D3DFMT_DXT4,        RGB,   16,  0,   3,  5,  6,  5,  0,    1},
    {D3DFMT_DXT5,        RGB,   16,  0,   3,  5,  6,  5,  0,    1},
    // fall-back: any unlisted code reads as 32-bit ARGB that can never be chosen
    {D3DFMT_UNKNOWN,     RGB,   32,  0,   8,  8,  8,  8,  0,    0},
};
static_assert(sizeof(TABLE) / sizeof(TABLE[0]) == FORMAT_TABLE_SIZE + 1, "29 rows and the fall-back");

// The public list of names and sizes is indexed like this table.
constexpr bool RowsFollowPublicList() noexcept {
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        if (TABLE[i].format != FORMATS[i].format) return false;
    }
    return true;
}
static_assert(RowsFollowPublicList(), "the format table and the public format list name the same rows in order");

// The widths the search scores are the field table's where a format has fields: colour formats
// by channel, luminance formats with L in the red, green and blue columns, bump maps with W, V
// and U in red, green and blue and their alpha field as Q (signed) or as the luminance.
constexpr bool WidthsFollowFields(const PixelFormatInfo& info, const FormatFields& f) noexcept {
    if (f.kind == LAYOUT_LUMINANCE) {
        return info.luminanceBits == 0 && info.alphaBits == FieldBits(f.alpha) && info.redBits == FieldBits(f.red) &&
               info.greenBits == FieldBits(f.red) && info.blueBits == FieldBits(f.red);
    }
    if (HasSignedField(f)) {
        const bool alphaIsQ = FieldSigned(f.alpha);
        return info.luminanceBits == (alphaIsQ ? 0 : FieldBits(f.alpha)) &&
               info.alphaBits == (alphaIsQ ? FieldBits(f.alpha) : 0) && info.redBits == FieldBits(f.blue) &&
               info.greenBits == FieldBits(f.green) && info.blueBits == FieldBits(f.red);
    }
    return info.luminanceBits == 0 && info.alphaBits == FieldBits(f.alpha) && info.redBits == FieldBits(f.red) &&
           info.greenBits == FieldBits(f.green) && info.blueBits == FieldBits(f.blue);
}

constexpr bool AllWidthsFollowFields() noexcept {
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        const FormatFields& f = FORMAT_FIELDS[i];
        if ((f.kind == LAYOUT_FIELDS || f.kind == LAYOUT_LUMINANCE) && !WidthsFollowFields(TABLE[i], f)) return false;
    }
    return true;
}
static_assert(AllWidthsFollowFields(), "the scored channel widths are those of the format field table");

// The three penalties form tiers. Widths in the table reach 16 bits, so over five channels surplus
// bits total less than 256, unwanted channels less than 65536 and lost bits less than 0x1000000; a
// lower tier cannot outweigh a higher one.
constexpr uint32_t MISSING_CHANNEL = 0x1000000;  // the candidate lacks a wanted channel
constexpr uint32_t LOST_BIT = 65536;             // per bit of precision lost
constexpr uint32_t UNWANTED_CHANNEL = 256;       // the candidate has a channel not wanted

// Wanting 8 bits and getting 5 costs 3 * 65536 = 196608, while wanting 5 and getting 8 costs only
// 3.
uint32_t ChannelScore(uint32_t wanted, uint32_t candidate) noexcept {
    if (wanted == candidate) return 0;
    if (wanted < candidate) return wanted == 0 ? UNWANTED_CHANNEL : candidate - wanted;
    return candidate == 0 ? MISSING_CHANNEL : (wanted - candidate) * LOST_BIT;
}

}  // namespace

const PixelFormatInfo* FormatTable() noexcept { return TABLE; }

const PixelFormatInfo& FindFormatInfo(uint32_t format) noexcept {
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        if (TABLE[i].format == format) return TABLE[i];
    }
    // D3DFMT_UNKNOWN itself also ends here, because the loop stops before this row.
    return TABLE[FORMAT_TABLE_SIZE];
}

uint32_t ScoreFormatMatch(const PixelFormatInfo& wanted, const PixelFormatInfo& candidate) noexcept {
    // This comes before any comparison, so a row with the flag clear, such as R8G8B8, is
    // unacceptable even against itself.
    if (!candidate.canSubstitute) return SCORE_UNACCEPTABLE;
    // Palette and luminance formats may fall back to RGB, but not the reverse; signed formats
    // match only signed ones.
    if (wanted.formatClass != candidate.formatClass &&
        !(candidate.formatClass == FORMAT_CLASS_RGB && wanted.formatClass != FORMAT_CLASS_SIGNED)) {
        return SCORE_UNACCEPTABLE;
    }
    // The sum is at most 5 * 0x1000000, so it neither wraps nor reaches SCORE_UNACCEPTABLE. For a
    // wanted R5G6B5, X8R8G8B8 scores 3 + 2 + 3 = 8 and beats X1R5G5B5, which loses a green bit and
    // scores 65536. Zero doesn't prove identity: L8 against X8R8G8B8 also gives 0.
    return ChannelScore(wanted.luminanceBits, candidate.luminanceBits) +
           ChannelScore(wanted.alphaBits, candidate.alphaBits) +
           ChannelScore(wanted.redBits, candidate.redBits) +
           ChannelScore(wanted.greenBits, candidate.greenBits) +
           ChannelScore(wanted.blueBits, candidate.blueBits);
}

}  // namespace texload
