// The integer box reducers against per-field arithmetic written out from the field layouts,
// one field at a time, so that a wrong mask, a carry between fields or a missed rounding bias
// in the word-parallel reducers shows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "d3d8.h"
#include "pixel/box_reducers.h"

namespace texload {
namespace {

// Runs BoxReduce on small images and compares the pixels with averages computed separately.
// ReducerCases supplies a bit layout for each tested format; ReferenceAverage turns a layout and
// four pixel values into the expected pixel, while ReduceFour lays the same four values out as a 2
// x 2 image and returns what BoxReduce makes of it. The tests go from literal examples through
// random pixels to a 5 x 5 image with padded rows, and end with formats that have no reducer. Load
// and Store carry pixels between integers and memory and rely on little-endian byte order.
struct Field {
    int lo, bits;
};

// bytes is the pixel size and serves as a copy count into a uint32_t, so it must stay within 1 to
// 4.
struct ReducerCase {
    uint32_t format;
    uint32_t bytes;
    std::vector<Field> fields;  // averaged; every other bit must come out 0
};

// Built on the first call and shared by the tests. The X formats leave their unused bits out of
// the list, so X8R8G8B8 has no entry for bits 24 to 31 and the reference yields 0 there.
const std::vector<ReducerCase>& ReducerCases() {
    static const std::vector<ReducerCase> cases = {
        {D3DFMT_A8R8G8B8, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
        {D3DFMT_X8R8G8B8, 4, {{16, 8}, {8, 8}, {0, 8}}},
        {D3DFMT_R5G6B5, 2, {{11, 5}, {5, 6}, {0, 5}}},
        {D3DFMT_X1R5G5B5, 2, {{10, 5}, {5, 5}, {0, 5}}},
        {D3DFMT_A1R5G5B5, 2, {{15, 1}, {10, 5}, {5, 5}, {0, 5}}},
        {D3DFMT_A4R4G4B4, 2, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
        {D3DFMT_X4R4G4B4, 2, {{8, 4}, {4, 4}, {0, 4}}},
        {D3DFMT_R3G3B2, 1, {{5, 3}, {2, 3}, {0, 2}}},
        {D3DFMT_A8R3G3B2, 2, {{8, 8}, {5, 3}, {2, 3}, {0, 2}}},
        {D3DFMT_A8, 1, {{0, 8}}},
        {D3DFMT_L8, 1, {{0, 8}}},
        {D3DFMT_A8L8, 2, {{8, 8}, {0, 8}}},
        {D3DFMT_A4L4, 1, {{4, 4}, {0, 4}}},
    };
    return cases;
}

// Fields of c must not overlap, because their results are joined with OR.
uint32_t ReferenceAverage(const ReducerCase& c, uint32_t p, uint32_t q, uint32_t r, uint32_t s) {
    uint32_t out = 0;
    for (const Field& f : c.fields) {
        const uint32_t mask = (1u << f.bits) - 1;
        // Shifting a field down to bit 0 before adding gives its sum the whole word to grow in.
        // Four 8-bit fields of 255 add up to 1020, which no neighbour can see.
        uint32_t sum = ((p >> f.lo) & mask) + ((q >> f.lo) & mask) + ((r >> f.lo) & mask) + ((s >> f.lo) & mask);
        // Adding 2 rounds halves up, and the result still fits its field: (1020 + 2) >> 2 is 255.
        out |= ((sum + 2) >> 2) << f.lo;
    }
    return out;
}

uint32_t Load(const uint8_t* p, uint32_t bytes) {
    // Starting from 0 keeps the upper bytes clear when a pixel has fewer than four.
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}
void Store(uint8_t* p, uint32_t bytes, uint32_t v) { std::memcpy(p, &v, bytes); }

// Reduces a 2 x 2 source of one format to its single pixel.
uint32_t ReduceFour(uint32_t format, uint32_t bytes, uint32_t p, uint32_t q, uint32_t r, uint32_t s) {
    // Two rows with a pitch of 8, enough for two 4-byte pixels; with smaller pixels the rest of a
    // row is zero padding.
    uint8_t source[16] = {};
    Store(source, bytes, p);
    Store(source + bytes, bytes, q);
    Store(source + 8, bytes, r);
    Store(source + 8 + bytes, bytes, s);
    uint8_t dest[4] = {};
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. The final 1, 1 is the destination size.
    EXPECT_EQ(BoxReduce(format, source, 8, dest, 4, 1, 1), S_OK);
    return Load(dest, bytes);
}

TEST(BoxReducer, WorkedExamples) {
    EXPECT_EQ(ReduceFour(D3DFMT_A8R8G8B8, 4, 0, 1, 1, 0), 1u);  // (2 + 2) >> 2
    EXPECT_EQ(ReduceFour(D3DFMT_A8R8G8B8, 4, 1, 0, 0, 0), 0u);  // (1 + 2) >> 2
    EXPECT_EQ(ReduceFour(D3DFMT_A1R5G5B5, 2, 0x8000, 0x8000, 0, 0), 0x8000u);  // two of four keep alpha
    EXPECT_EQ(ReduceFour(D3DFMT_A1R5G5B5, 2, 0x8000, 0, 0, 0), 0u);
    // The source pixels carry 0xFF in the unused byte, which must not reach the result.
    EXPECT_EQ(ReduceFour(D3DFMT_X8R8G8B8, 4, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030), 0x00102030u);
    EXPECT_EQ(ReduceFour(D3DFMT_X1R5G5B5, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0x7FFFu);
    EXPECT_EQ(ReduceFour(D3DFMT_X4R4G4B4, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0x0FFFu);
    // All fields at their maximum: the largest sums, where a carry into a neighbour would show.
    EXPECT_EQ(ReduceFour(D3DFMT_A8R8G8B8, 4, ~0u, ~0u, ~0u, ~0u), ~0u);
    EXPECT_EQ(ReduceFour(D3DFMT_R5G6B5, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0xFFFFu);
}

TEST(BoxReducer, EveryFormatMatchesPerFieldArithmetic) {
    std::mt19937 rng(20240611u);
    for (const ReducerCase& c : ReducerCases()) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        ASSERT_NE(FindBoxReducer(c.format), nullptr);
        // The 4-byte case is separate because shifting a 32-bit value by 32 is undefined; 2 bytes
        // give 0xFFFF.
        const uint32_t valueMask = c.bytes == 4 ? ~0u : (1u << (8 * c.bytes)) - 1;
        for (int i = 0; i < 20000; ++i) {
            uint32_t p = rng() & valueMask, q = rng() & valueMask, r = rng() & valueMask, s = rng() & valueMask;
            if (i % 4 == 0) {  // near-maximal fields make the carries likely
                p |= rng() & valueMask;
                // The ORs accumulate: a bit is set with chance 3/4 in p, 7/8 in q, 15/16 in r and
                // 31/32 in s.
                q |= p;
                r |= q;
                s |= r;
            }
            // Stops at the first mismatch, so one bad reducer does not print thousands of
            // messages.
            ASSERT_EQ(ReduceFour(c.format, c.bytes, p, q, r, s), ReferenceAverage(c, p, q, r, s))
                << std::hex << p << " " << q << " " << r << " " << s;
        }
    }
}

// 5 x 5 into 2 x 2 with padded pitches: the last source row and column take no part, and no
// byte outside the 2 x 2 destination changes.
TEST(BoxReducer, OddSourceLeavesLastRowAndColumnAndWritesOnlyTheDestination) {
    std::mt19937 rng(7u);
    for (const ReducerCase& c : ReducerCases()) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // With 4-byte pixels the pitches are 23 and 13, so later rows do not start on a pixel-size
        // boundary.
        const uint32_t sourcePitch = 5 * c.bytes + 3, destPitch = 2 * c.bytes + 5;
        std::vector<uint8_t> source(5 * sourcePitch);
        for (auto& b : source) b = uint8_t(rng());
        // The third row is a guard: it and the row padding must still hold 0xA5 afterwards.
        std::vector<uint8_t> dest(3 * destPitch, 0xA5);
        ASSERT_EQ(BoxReduce(c.format, source.data() + 0, sourcePitch, dest.data(), destPitch, 2, 2), S_OK);
        // Changes go into a copy because the expected averages below are still computed from
        // source.
        std::vector<uint8_t> changedSource = source;
        // Scribbling over row 4 and column 4 must not change the result.
        for (uint32_t x = 0; x < sourcePitch; ++x) changedSource[4 * sourcePitch + x] ^= 0xFF;
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t k = 0; k < c.bytes; ++k) changedSource[y * sourcePitch + 4 * c.bytes + k] ^= 0xFF;
        std::vector<uint8_t> again(3 * destPitch, 0xA5);
        ASSERT_EQ(BoxReduce(c.format, changedSource.data(), sourcePitch, again.data(), destPitch, 2, 2), S_OK);
        EXPECT_EQ(dest, again);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < destPitch; ++x) {
                const bool inside = y < 2 && x < 2 * c.bytes;
                if (!inside) {
                    EXPECT_EQ(dest[y * destPitch + x], 0xA5) << "byte " << x << " of row " << y;
                }
            }
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                // Destination pixel (1, 1) covers source columns and rows 2 and 3, so index 4 is
                // not reached.
                const uint8_t* s0 = source.data() + 2 * y * sourcePitch + 2 * x * c.bytes;
                const uint8_t* s1 = s0 + sourcePitch;
                EXPECT_EQ(Load(dest.data() + y * destPitch + x * c.bytes, c.bytes),
                          ReferenceAverage(c, Load(s0, c.bytes), Load(s0 + c.bytes, c.bytes), Load(s1, c.bytes),
                                           Load(s1 + c.bytes, c.bytes)));
            }
    }
}

TEST(BoxReducer, FormatsWithoutReducerReportNotImplemented) {
    // The casts give the braced list a single element type, which the range loop needs.
    for (uint32_t format : {uint32_t(D3DFMT_R8G8B8), uint32_t(D3DFMT_P8), uint32_t(D3DFMT_A8P8),
                            uint32_t(D3DFMT_DXT1), uint32_t(D3DFMT_UYVY), uint32_t(D3DFMT_V8U8), 0u}) {
        EXPECT_EQ(FindBoxReducer(format), nullptr) << format;
        uint8_t source[32] = {}, dest[8] = {};
        EXPECT_EQ(BoxReduce(format, source, 16, dest, 8, 1, 1), E_NOTIMPL) << format;
    }
}

}  // namespace
}  // namespace texload
