#include "pixel/format_table.h"

#include <gtest/gtest.h>

#include <iterator>

#include "pixel/box_reducers.h"

namespace texload {
namespace {

TEST(FindFormatInfo, UnlistedCodesReadAsTheFallBackRow) {
    for (uint32_t code : {0u, 80u, 0xFFFFFFFFu, uint32_t(MAKEFOURCC('D', 'X', 'T', '6'))}) {
        const PixelFormatInfo& row = FindFormatInfo(code);
        EXPECT_EQ(row.format, uint32_t(D3DFMT_UNKNOWN)) << code;
        EXPECT_EQ(row.bitsPerPixel, 32u);
        EXPECT_EQ(row.alphaBits, 8u);
        EXPECT_EQ(row.isCandidate, 0u);
        EXPECT_EQ(row.canSubstitute, 0u);
    }
    EXPECT_EQ(FindFormatInfo(41).format, uint32_t(D3DFMT_P8));
    EXPECT_EQ(FindFormatInfo(41).formatClass, uint32_t(FORMAT_CLASS_PALETTE));
}

TEST(FindFormatInfo, EveryRowIsFoundByItsOwnCode) {
    const PixelFormatInfo* table = FormatTable();
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        // Comparing addresses demands the table's own row, not a copy, and fails if two rows share
        // a code.
        EXPECT_EQ(&FindFormatInfo(table[i].format), &table[i]);
        EXPECT_EQ(table[i].isCandidate, 1u);
    }
    // Fixed indices make these checks depend on row order: inserting a row earlier in the table
    // breaks them.
    EXPECT_EQ(table[22].format, 0x59565955u);  // "UYVY", first character in the low byte
    EXPECT_EQ(table[28].format, 0x35545844u);  // "DXT5"
}

// Order matters: A8R8G8B8 wanted with X8R8G8B8 offered scores 16777216, the reverse only 256.
struct ScoreCase {
    D3DFORMAT wanted;
    D3DFORMAT candidate;
    uint32_t score;
};

// The finite scores fit a sum: 65536 per bit lost, 256 per extra channel, 1 per surplus bit, and
// 16777216 for missing alpha. V8U8 to L6V5U5 loses 3 + 3 bits and gains luminance, so 6 * 0x10000
// + 0x100 = 0x60100.
TEST(ScoreFormatMatch, WorkedExamples) {
    const ScoreCase cases[] = {
        {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 16777216},  // alpha missing
        {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, 0x100000},
        {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, 0x100000},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, 0x100000},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 256},
        {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, 0x80000},
        {D3DFMT_V8U8, D3DFMT_V16U16, 16},
        {D3DFMT_V8U8, D3DFMT_X8L8V8U8, 256},
        {D3DFMT_V8U8, D3DFMT_Q8W8V8U8, 512},
        {D3DFMT_V8U8, D3DFMT_L6V5U5, 0x60100},
        {D3DFMT_V8U8, D3DFMT_X8R8G8B8, SCORE_UNACCEPTABLE},
        {D3DFMT_L8, D3DFMT_X8R8G8B8, 0},
        {D3DFMT_L8, D3DFMT_A8L8, 256},
        {D3DFMT_X8R8G8B8, D3DFMT_L8, SCORE_UNACCEPTABLE},
        {D3DFMT_P8, D3DFMT_A8P8, 0},
        {D3DFMT_P8, D3DFMT_A8R8G8B8, 0},
        {D3DFMT_P8, D3DFMT_L8, SCORE_UNACCEPTABLE},
        {D3DFMT_L8, D3DFMT_P8, SCORE_UNACCEPTABLE},
        // Formats that never substitute are refused even against themselves.
        {D3DFMT_R8G8B8, D3DFMT_R8G8B8, SCORE_UNACCEPTABLE},
        {D3DFMT_DXT1, D3DFMT_DXT1, SCORE_UNACCEPTABLE},
        {D3DFMT_YUY2, D3DFMT_YUY2, SCORE_UNACCEPTABLE},
        // An unlisted wanted code scores through the fall-back row, like A8R8G8B8.
        {D3DFORMAT(80), D3DFMT_X8R8G8B8, 16777216},
        {D3DFORMAT(80), D3DFMT_A8R8G8B8, 0},
    };
    for (const ScoreCase& c : cases) {
        EXPECT_EQ(ScoreFormatMatch(FindFormatInfo(c.wanted), FindFormatInfo(c.candidate)), c.score)
            << "wanted " << c.wanted << " candidate " << c.candidate;
    }
}

}  // namespace
}  // namespace texload

namespace texload {
namespace {

// The reducers' field groups come from the field table; these are the groups written out by
// hand, so a change of derivation or of a row that moves a group shows here.
TEST(FormatFields, ReducerGroupsAlternateTheFieldsByPosition) {
    struct Expected {
        D3DFORMAT format;
        uint32_t bytes;
        uint64_t groupA, groupB;
    } expected[] = {
        {D3DFMT_A8R8G8B8, 4, 0x00FF00FF, 0xFF00FF00}, {D3DFMT_X8R8G8B8, 4, 0x00FF00FF, 0x0000FF00},
        {D3DFMT_R5G6B5, 2, 0xF81F, 0x07E0},           {D3DFMT_X1R5G5B5, 2, 0x7C1F, 0x03E0},
        {D3DFMT_A1R5G5B5, 2, 0x7C1F, 0x83E0},         {D3DFMT_A4R4G4B4, 2, 0x0F0F, 0xF0F0},
        {D3DFMT_R3G3B2, 1, 0xE3, 0x1C},               {D3DFMT_A8, 1, 0xFF, 0},
        {D3DFMT_A8R3G3B2, 2, 0x00E3, 0xFF1C},         {D3DFMT_X4R4G4B4, 2, 0x0F0F, 0x00F0},
        {D3DFMT_L8, 1, 0xFF, 0},                      {D3DFMT_A8L8, 2, 0x00FF, 0xFF00},
        {D3DFMT_A4L4, 1, 0x0F, 0xF0},
    };
    constexpr auto layouts = BoxReducerLayouts();
    ASSERT_EQ(layouts.size(), std::size(expected));
    for (size_t i = 0; i < layouts.size(); ++i) {
        EXPECT_EQ(layouts[i].format, uint32_t(expected[i].format)) << i;
        EXPECT_EQ(layouts[i].bytesPerPixel, expected[i].bytes) << i;
        EXPECT_EQ(layouts[i].groupA, expected[i].groupA) << std::hex << expected[i].format;
        EXPECT_EQ(layouts[i].groupB, expected[i].groupB) << std::hex << expected[i].format;
    }
    // Formats whose sums would not fit, or whose words are not 1, 2 or 4 bytes, or signed, get
    // no reducer and take the float path.
    for (D3DFORMAT f : {D3DFMT_R8G8B8, D3DFMT_P8, D3DFMT_A8P8, D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_YUY2, D3DFMT_DXT1}) {
        EXPECT_EQ(FindBoxReducer(f), nullptr) << f;
    }
}

}  // namespace
}  // namespace texload
