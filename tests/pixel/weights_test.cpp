/*
 * Tests the two weight builders for resampling one axis, which lay out their results in opposite
 * directions. BuildTriangleWeights lists, for each source index, the destination pixels it adds
 * to, while BuildLinearWeights gives each destination pixel its two source taps. Each is held to
 * small tables written out by hand and to its answer for zero sizes. The triangle tables are also
 * summed into a dense matrix and compared with the one from test::TentMatrix for small sizes in
 * both edge modes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <texload/d3d8.h>
#include "pixel/filter_reference.h"
#include "pixel/linear_weights.h"
#include "pixel/triangle_weights.h"

namespace texload {
namespace {

using Entry = std::vector<WeightPair>;

struct TentCase {
    const char* name;
    uint32_t source, dest;
    bool wrap;
    std::vector<Entry> entries;  // one per source index, pairs in table order
};

// In each table the weights reaching one destination pixel add up to 1 over all sources: in "4 to
// 2 mirror", pixel 0 gets 0.5 + 0.4375 + 0.0625. A new case should keep that sum.
TEST(BuildTriangleWeights, WorkedTables) {
    const TentCase cases[] = {
        {"4 to 2 mirror", 4, 2, false,
         {{{0, 0.5f}}, {{0, 0.4375f}, {1, 0.0625f}}, {{0, 0.0625f}, {1, 0.4375f}}, {{1, 0.5f}}}},
        {"4 to 2 wrap", 4, 2, true,
         {{{1, 0.0625f}, {0, 0.4375f}},
          {{0, 0.4375f}, {1, 0.0625f}},
          {{0, 0.0625f}, {1, 0.4375f}},
          {{1, 0.4375f}, {0, 0.0625f}}}},
        {"2 to 4 mirror", 2, 4, false,
         {{{0, 1.0f}, {1, 0.75f}, {2, 0.25f}}, {{1, 0.25f}, {2, 0.75f}, {3, 1.0f}}}},
        {"2 to 4 wrap", 2, 4, true,
         {{{3, 0.25f}, {0, 0.75f}, {1, 0.75f}, {2, 0.25f}},
          {{1, 0.25f}, {2, 0.75f}, {3, 0.75f}, {0, 0.25f}}}},
        // A box average over 2.5 source pixels.
        {"5 to 2 mirror", 5, 2, false,
         {{{0, 0.4f}}, {{0, 0.4f}}, {{0, 0.2f}, {1, 0.2f}}, {{1, 0.4f}}, {{1, 0.4f}}}},
        // The tent covers more cells than there are: index 2 (then 0) occurs twice.
        {"2 to 3 wrap", 2, 3, true,
         {{{2, 0.1875f}, {0, 0.791667f}, {1, 0.5f}, {2, 0.020833f}},
          {{0, 0.020833f}, {1, 0.5f}, {2, 0.791667f}, {0, 0.1875f}}}},
        {"1 to 3 mirror", 1, 3, false, {{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}}}},
        {"1 to 2 wrap", 1, 2, true, {{{1, 0.25f}, {0, 0.75f}, {1, 0.75f}, {0, 0.25f}}}},
        {"1 to 3 wrap", 1, 3, true,
         {{{1, 0.041667f},
           {2, 0.333333f},
           {0, 0.666667f},
           {1, 0.916667f},
           {2, 0.666667f},
           {0, 0.333333f},
           {1, 0.041667f}}}},
        {"3 to 1 wrap", 3, 1, true, {{{0, 1.0f / 3}}, {{0, 1.0f / 3}}, {{0, 1.0f / 3}}}},
    };
    for (const TentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleWeights t;
        ASSERT_EQ(BuildTriangleWeights(c.source, c.dest, c.wrap, &t), S_OK);
        ASSERT_EQ(t.sourceSize, c.source);
        for (uint32_t j = 0; j < c.source; ++j) {
            const Entry& want = c.entries[j];
            // Repeated indices count as separate pairs, so "1 to 3 wrap" expects seven pairs for
            // three pixels. A mismatch must stop the test here, since the loop below reads as many
            // pairs as the case lists.
            ASSERT_EQ(t.Count(j), want.size()) << "source " << j;
            for (size_t p = 0; p < want.size(); ++p) {
                EXPECT_EQ(t.Begin(j)[p].index, want[p].index) << "source " << j << " pair " << p;
                EXPECT_NEAR(t.Begin(j)[p].weight, want[p].weight, 1e-6) << "source " << j;
            }
        }
    }
}

TEST(BuildTriangleWeights, MatchesTheTentIntegralForAllSmallSizes) {
    // Single-precision tables lose a little to cancellation in the ramp formula, growing with
    // the scale; 2e-5 covers every size pair up to 40.
    constexpr double TOLERANCE = 2e-5;
    for (bool wrap : {false, true}) {
        for (uint32_t S = 1; S <= 40; ++S) {
            for (uint32_t D = 1; D <= 40; ++D) {
                SCOPED_TRACE(testing::Message() << S << " to " << D << (wrap ? " wrap" : " mirror"));
                TriangleWeights t;
                ASSERT_EQ(BuildTriangleWeights(S, D, wrap, &t), S_OK);
                // Row-major with one row per destination pixel and one column per source, the
                // layout the element-by-element comparison with TentMatrix relies on.
                std::vector<double> got(size_t(D) * S, 0.0);
                for (uint32_t j = 0; j < S; ++j) {
                    for (const WeightPair* p = t.Begin(j); p != t.End(j); ++p) {
                        // The index is signed and becomes an offset into got below, so both bounds
                        // have to hold before the write.
                        ASSERT_GE(p->index, 0);
                        ASSERT_LT(p->index, int32_t(D));
                        // A stored weight must be strictly above the threshold; a pair left out of
                        // the table simply stays 0 in got.
                        ASSERT_GT(p->weight, TRIANGLE_WEIGHT_EPSILON);
                        // Adds rather than assigns because a wrapped tent can name a pixel twice
                        // for one source: in 2 to 3, source 0 reaches pixel 2 with 0.1875 and
                        // 0.020833, together 0.208333.
                        got[size_t(p->index) * S + j] += p->weight;
                    }
                }
                const std::vector<double> want = test::TentMatrix(S, D, wrap);
                double worst = 0.0;
                for (size_t i = 0; i < want.size(); ++i) {
                    worst = std::max(worst, std::fabs(got[i] - want[i]));
                }
                // Asserting only the largest error gives one check per size pair instead of one
                // per matrix element.
                ASSERT_LE(worst, TOLERANCE);
            }
        }
    }
}

TEST(BuildTriangleWeights, RejectsEmptyAxes) {
    TriangleWeights t;
    EXPECT_EQ(BuildTriangleWeights(0, 4, true, &t), E_FAIL);
    EXPECT_EQ(BuildTriangleWeights(4, 0, false, &t), E_FAIL);
    EXPECT_EQ(BuildTriangleWeights(0, 0, true, &t), E_FAIL);
}

TEST(BuildTriangleWeights, DropThresholdIsTheSinglePrecisionConstant) {
    uint32_t bits;
    // Comparing the bit pattern catches a change of even one unit in the last place, which a
    // tolerance would let through.
    std::memcpy(&bits, &TRIANGLE_WEIGHT_EPSILON, sizeof bits);
    EXPECT_EQ(bits, 0x3727C5ACu);
}

struct LinearCase {
    const char* name;
    uint32_t source, dest;
    bool wrap;
    std::vector<LinearTap> taps;
};

TEST(BuildLinearWeights, WorkedTaps) {
    // The expected taps follow x = i * source / dest - 0.5, with index0 the floor of x and weight1
    // its fraction. For 2 to 4, pixel 3 has x = 1, so index1 would be 2: wrapping turns it into 0,
    // mirroring into 1.
    const LinearCase cases[] = {
        {"4 to 2 wrap", 4, 2, true, {{3, 0.5f, 0, 0.5f}, {1, 0.5f, 2, 0.5f}}},
        {"4 to 2 mirror", 4, 2, false, {{0, 0.5f, 0, 0.5f}, {1, 0.5f, 2, 0.5f}}},
        // Sources 1, 2, 5 and 6 are never read.
        {"8 to 2 wrap", 8, 2, true, {{7, 0.5f, 0, 0.5f}, {3, 0.5f, 4, 0.5f}}},
        {"2 to 4 wrap", 2, 4, true,
         {{1, 0.5f, 0, 0.5f}, {0, 1.0f, 1, 0.0f}, {0, 0.5f, 1, 0.5f}, {1, 1.0f, 0, 0.0f}}},
        {"2 to 4 mirror", 2, 4, false,
         {{0, 0.5f, 0, 0.5f}, {0, 1.0f, 1, 0.0f}, {0, 0.5f, 1, 0.5f}, {1, 1.0f, 1, 0.0f}}},
        // x = i/3 - 0.5: every tap names the one pixel.
        {"1 to 3 wrap", 1, 3, true,
         {{0, 0.5f, 0, 0.5f}, {0, 1.0f / 6, 0, 5.0f / 6}, {0, 5.0f / 6, 0, 1.0f / 6}}},
        {"1 to 2 mirror", 1, 2, false, {{0, 0.5f, 0, 0.5f}, {0, 1.0f, 0, 0.0f}}},
    };
    for (const LinearCase& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer<LinearTap> taps;
        // The destination size comes first here, the reverse of BuildTriangleWeights.
        ASSERT_EQ(BuildLinearWeights(c.dest, c.source, c.wrap, &taps), S_OK);
        ASSERT_EQ(taps.size(), c.taps.size());
        for (size_t i = 0; i < c.taps.size(); ++i) {
            EXPECT_EQ(taps[i].index0, c.taps[i].index0) << "dest " << i;
            // Compared exactly even where weight1 is 0, so an unused tap must still name the
            // expected pixel.
            EXPECT_EQ(taps[i].index1, c.taps[i].index1) << "dest " << i;
            EXPECT_NEAR(taps[i].weight0, c.taps[i].weight0, 1e-6) << "dest " << i;
            EXPECT_NEAR(taps[i].weight1, c.taps[i].weight1, 1e-6) << "dest " << i;
        }
    }
}

// An empty destination succeeds with no taps, unlike in BuildTriangleWeights, but an empty source
// fails even when the destination is empty too.
TEST(BuildLinearWeights, EmptyDestinationAndEmptySource) {
    Buffer<LinearTap> taps;
    EXPECT_EQ(BuildLinearWeights(0, 5, true, &taps), S_OK);
    EXPECT_EQ(taps.size(), 0u);
    // No pixel to interpolate between: refused rather than naming index -1 or 0 of an empty row.
    EXPECT_EQ(BuildLinearWeights(3, 0, true, &taps), E_FAIL);
    EXPECT_EQ(BuildLinearWeights(0, 0, false, &taps), E_FAIL);
}

}  // namespace
}  // namespace texload
