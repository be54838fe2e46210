// The tent and linear routines driven directly on FloatColor memory, against double-precision
// evaluations of the same filters (filter_reference.h), and their row traffic and failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/filter_reference.h"
#include "pixel/float_codec.h"

namespace texload {
namespace {

using test::CountingFloatCodec;
using test::FloatImage;
using test::RunRoutine;

using Routine = HRESULT (*)(const Conversion&) noexcept;
using Matrix = std::vector<double> (*)(uint32_t, uint32_t, bool);

void FillRandom(FloatImage& image, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (FloatColor& c : image.pixels) c = FloatColor(unit(rng), unit(rng), unit(rng), unit(rng));
}

// The separable resize in double precision: out = Wz x Wy x Wx applied to the source.
FloatImage Reference(FloatImage& source, uint32_t dw, uint32_t dh, uint32_t dd, uint32_t filter,
                     Matrix matrix) {
    const std::vector<double> wx = matrix(source.width, dw, !(filter & FILTER_MIRROR_U));
    const std::vector<double> wy = matrix(source.height, dh, !(filter & FILTER_MIRROR_V));
    const std::vector<double> wz = matrix(source.depth, dd, !(filter & FILTER_MIRROR_W));
    FloatImage out(dw, dh, dd);
    for (uint32_t z = 0; z < dd; ++z) {
        for (uint32_t y = 0; y < dh; ++y) {
            for (uint32_t x = 0; x < dw; ++x) {
                double sum[4] = {0, 0, 0, 0};
                for (uint32_t s = 0; s < source.depth; ++s) {
                    const double fz = wz[size_t(z) * source.depth + s];
                    if (fz == 0.0) continue;
                    for (uint32_t r = 0; r < source.height; ++r) {
                        const double fy = fz * wy[size_t(y) * source.height + r];
                        if (fy == 0.0) continue;
                        for (uint32_t c = 0; c < source.width; ++c) {
                            const double f = fy * wx[size_t(x) * source.width + c];
                            const FloatColor& p = source.At(c, r, s);
                            sum[0] += f * p.r;
                            sum[1] += f * p.g;
                            sum[2] += f * p.b;
                            sum[3] += f * p.a;
                        }
                    }
                }
                out.At(x, y, z) = FloatColor(float(sum[0]), float(sum[1]), float(sum[2]), float(sum[3]));
            }
        }
    }
    return out;
}

double WorstDifference(FloatImage& a, FloatImage& b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const FloatColor& p = a.pixels[i];
        const FloatColor& q = b.pixels[i];
        worst = std::max({worst, std::fabs(double(p.r) - q.r), std::fabs(double(p.g) - q.g),
                          std::fabs(double(p.b) - q.b), std::fabs(double(p.a) - q.a)});
    }
    return worst;
}

struct RandomResize {
    const char* name;
    Routine routine;
    Matrix matrix;
    uint32_t filterType;
    bool volume;
    uint32_t seed;
};

// Single-precision tables and sums against exact arithmetic: the tent's ramp formula cancels
// digits in proportion to the axis size (about 2e-7 per pixel of the larger extent), and the
// linear filter's positions round once per tap. For the extents used here (up to 48) the worst
// measured difference is 6e-6; a wrong weight, tap or edge rule costs orders of magnitude more.
constexpr double TOLERANCE = 2e-5;

TEST(Resize, RandomSizesAgreeWithTheExactFilters) {
    const RandomResize kinds[] = {
        {"tent 2D", &TriangleFilter2D, &test::TentMatrix, FILTER_TRIANGLE, false, 7001},
        {"tent 3D", &TriangleFilter3D, &test::TentMatrix, FILTER_TRIANGLE, true, 7002},
        {"linear 2D", &LinearFilter2D, &test::LinearMatrix, FILTER_LINEAR, false, 7003},
        {"linear 3D", &LinearFilter3D, &test::LinearMatrix, FILTER_LINEAR, true, 7004},
    };
    for (const RandomResize& kind : kinds) {
        std::mt19937 rng(kind.seed);
        const uint32_t maxExtent = kind.volume ? 10 : 48;
        std::uniform_int_distribution<uint32_t> extent(1, maxExtent);
        std::uniform_int_distribution<uint32_t> mirrors(0, 7);
        for (int i = 0; i < 40; ++i) {
            const uint32_t sw = extent(rng), sh = extent(rng), sd = kind.volume ? extent(rng) : 1;
            const uint32_t dw = extent(rng), dh = extent(rng), dd = kind.volume ? extent(rng) : 1;
            const uint32_t filter = kind.filterType | (mirrors(rng) << 16);
            SCOPED_TRACE(testing::Message()
                         << kind.name << ", seed " << kind.seed << " case " << i << ": " << sw << "x"
                         << sh << "x" << sd << " to " << dw << "x" << dh << "x" << dd << " filter 0x"
                         << std::hex << filter);
            FloatImage source(sw, sh, sd), dest(dw, dh, dd);
            FillRandom(source, rng);
            BlitDesc sdesc = source.Desc(), ddesc = dest.Desc();
            CountingFloatCodec src(sdesc), dst(ddesc);
            ASSERT_EQ(RunRoutine(kind.routine, dst, src, filter), S_OK);
            FloatImage want = Reference(source, dw, dh, dd, filter, kind.matrix);
            ASSERT_LE(WorstDifference(dest, want), TOLERANCE);
        }
    }
}

// Rounding in the tables brings destination row 157 of a 19 to 261 mirror enlargement within
// the completion threshold of 1 before source row 12 adds its last 2.5e-5. Reopening the row
// for that late pair would start a zeroed accumulator and the final sweep would pack it over
// the finished row as black.
TEST(TriangleFilter, LatePairDoesNotReopenAFinishedRow) {
    FloatImage source(2, 19), dest(2, 261);
    for (uint32_t y = 0; y < 19; ++y) {
        for (uint32_t x = 0; x < 2; ++x) source.At(x, y) = FloatColor(0.25f, 0.5f, 0.75f, 1.0f);
    }
    BlitDesc sdesc = source.Desc(), ddesc = dest.Desc();
    CountingFloatCodec src(sdesc), dst(ddesc);
    ASSERT_EQ(RunRoutine(&TriangleFilter2D, dst, src, FILTER_TRIANGLE | FILTER_MIRROR), S_OK);
    for (uint32_t y = 0; y < 261; ++y) {
        EXPECT_NEAR(dest.At(0, y).a, 1.0f, 1e-4) << "row " << y;
        EXPECT_NEAR(dest.At(1, y).g, 0.5f, 1e-4) << "row " << y;
    }
    std::multiset<std::pair<unsigned, unsigned>> packed(dst.packed.begin(), dst.packed.end());
    EXPECT_EQ(packed.size(), 261u);
    EXPECT_EQ(packed.count({157, 0}), 1u);
}

// Each source row is unpacked exactly once and in order; each destination row is packed once.
// With wrapping the first source rows open the last destination rows, which complete only at
// the end, so the packing order is not increasing.
TEST(TriangleFilter, UnpacksEachSourceRowOnceAndPacksEachDestinationRowOnce) {
    struct Case {
        uint32_t sw, sh, sd, dw, dh, dd, filter;
        Routine routine;
    };
    const Case cases[] = {
        {13, 11, 1, 5, 29, 1, FILTER_TRIANGLE, &TriangleFilter2D},
        {13, 40, 1, 7, 9, 1, FILTER_BOX | FILTER_MIRROR, &TriangleFilter2D},
        {6, 5, 7, 4, 3, 3, FILTER_TRIANGLE, &TriangleFilter3D},
        {3, 2, 2, 5, 4, 6, FILTER_TRIANGLE | FILTER_MIRROR_W, &TriangleFilter3D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << "x" << c.sd << " to " << c.dw
                                        << "x" << c.dh << "x" << c.dd);
        FloatImage source(c.sw, c.sh, c.sd), dest(c.dw, c.dh, c.dd);
        BlitDesc sdesc = source.Desc(), ddesc = dest.Desc();
        CountingFloatCodec src(sdesc), dst(ddesc);
        const uint64_t allocationsBefore = AllocationCount();
        ASSERT_EQ(RunRoutine(c.routine, dst, src, c.filter), S_OK);
        const uint64_t allocations = AllocationCount() - allocationsBefore;

        std::vector<std::pair<unsigned, unsigned>> inOrder;
        for (unsigned s = 0; s < c.sd; ++s) {
            for (unsigned r = 0; r < c.sh; ++r) inOrder.emplace_back(r, s);
        }
        EXPECT_EQ(src.unpacked, inOrder);
        std::vector<std::pair<unsigned, unsigned>> packed = dst.packed;
        std::sort(packed.begin(), packed.end(), [](auto a, auto b) {
            return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first);
        });
        std::vector<std::pair<unsigned, unsigned>> everyRow;
        for (unsigned z = 0; z < c.dd; ++z) {
            for (unsigned y = 0; y < c.dh; ++y) everyRow.emplace_back(y, z);
        }
        EXPECT_EQ(packed, everyRow);
        if (!(c.filter & FILTER_MIRROR)) {
            EXPECT_NE(dst.packed, everyRow) << "wrap completes rows out of order";
        }
        // Accumulators are recycled through the free list: a 2D run allocates its four table
        // buffers, the slot array, the source row and two blocks per accumulator, and holds
        // far fewer accumulators at once than it has destination rows.
        if (c.routine == &TriangleFilter2D) {
            EXPECT_LT(allocations, 6u + 2u * c.dh / 2);
        }
    }
}

TEST(LinearFilter, EnlargementDecodesEachSourceRowAboutOnce) {
    for (uint32_t filter : {FILTER_LINEAR, FILTER_LINEAR | FILTER_MIRROR}) {
        FloatImage source(5, 9), dest(3, 40);
        BlitDesc sdesc = source.Desc(), ddesc = dest.Desc();
        CountingFloatCodec src(sdesc), dst(ddesc);
        ASSERT_EQ(RunRoutine(&LinearFilter2D, dst, src, filter), S_OK);
        // The far row becomes the near one as the taps move down; with wrap the first rows
        // also read the last source row, which is read again at the bottom.
        EXPECT_LE(src.unpacked.size(), 9u + 2u) << std::hex << filter;
        EXPECT_EQ(dst.packed.size(), 40u);
    }
}

// Inputs each routine must decline before touching the destination, and the empty-axis results.
TEST(Resize, DeclinesAndEmptyAxes) {
    struct Case {
        const char* name;
        Routine routine;
        uint32_t sw, sh, sd, dw, dh, dd;
        int sourceKind;
        uint32_t filter;
        HRESULT expected;
    };
    const Case cases[] = {
        {"tent 2D on signed", &TriangleFilter2D, 4, 4, 1, 2, 2, 1, CHANNELS_SIGNED, FILTER_TRIANGLE, E_FAIL},
        {"tent 3D on signed", &TriangleFilter3D, 4, 4, 1, 2, 2, 1, CHANNELS_SIGNED, FILTER_TRIANGLE, E_FAIL},
        {"tent 2D on a volume", &TriangleFilter2D, 4, 4, 2, 2, 2, 1, CHANNELS_UNSIGNED, FILTER_TRIANGLE, E_FAIL},
        {"tent, empty source row", &TriangleFilter2D, 0, 4, 1, 2, 2, 1, CHANNELS_UNSIGNED, FILTER_TRIANGLE, E_FAIL},
        {"tent, empty destination", &TriangleFilter2D, 4, 4, 1, 2, 0, 1, CHANNELS_UNSIGNED, FILTER_TRIANGLE, E_FAIL},
        {"tent 3D, no slices", &TriangleFilter3D, 4, 4, 0, 2, 2, 1, CHANNELS_UNSIGNED, FILTER_TRIANGLE, E_FAIL},
        {"linear 2D on signed", &LinearFilter2D, 4, 4, 1, 2, 2, 1, CHANNELS_SIGNED, FILTER_LINEAR, E_FAIL},
        {"linear 3D on signed", &LinearFilter3D, 4, 4, 1, 2, 2, 1, CHANNELS_SIGNED, FILTER_LINEAR, E_FAIL},
        {"linear 2D with the box type", &LinearFilter2D, 4, 4, 1, 2, 2, 1, CHANNELS_UNSIGNED, FILTER_BOX, E_FAIL},
        {"linear 2D on a volume", &LinearFilter2D, 4, 4, 1, 2, 2, 2, CHANNELS_UNSIGNED, FILTER_LINEAR, E_FAIL},
        {"linear, empty source row", &LinearFilter2D, 0, 4, 1, 2, 2, 1, CHANNELS_UNSIGNED, FILTER_LINEAR, E_FAIL},
        {"linear 3D, no source slices", &LinearFilter3D, 4, 4, 0, 2, 2, 2, CHANNELS_UNSIGNED, FILTER_LINEAR, E_FAIL},
        {"linear, empty destination", &LinearFilter2D, 4, 4, 1, 0, 3, 1, CHANNELS_UNSIGNED, FILTER_LINEAR, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatImage source(c.sw, c.sh, c.sd), dest(c.dw, c.dh, c.dd);
        BlitDesc sdesc = source.Desc(), ddesc = dest.Desc();
        CountingFloatCodec src(sdesc, c.sourceKind), dst(ddesc, c.sourceKind);
        EXPECT_EQ(RunRoutine(c.routine, dst, src, c.filter), c.expected);
        if (c.expected != S_OK) {
            EXPECT_TRUE(dst.packed.empty());
        }
    }
}

// Every allocation of each routine failing in turn: a table gives E_FAIL (tent) or
// E_OUTOFMEMORY (linear), a buffer or accumulator E_OUTOFMEMORY; nothing leaks (the sanitizer
// build checks), and with enough memory the routine succeeds.
TEST(Resize, EachAllocationFailureIsCleanlyReported) {
    struct Case {
        Routine routine;
        uint32_t sd, dd, filter;
    };
    const Case cases[] = {
        {&TriangleFilter2D, 1, 1, FILTER_TRIANGLE},
        {&TriangleFilter3D, 4, 3, FILTER_TRIANGLE},
        {&LinearFilter2D, 1, 1, FILTER_LINEAR},
        {&LinearFilter3D, 4, 3, FILTER_LINEAR},
    };
    for (const Case& c : cases) {
        bool succeeded = false, sawOutOfMemory = false;
        for (uint64_t n = 1; n < 100 && !succeeded; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails, depth " << c.sd);
            FloatImage source(9, 7, c.sd), dest(4, 12, c.dd);
            BlitDesc sdesc = source.Desc(), ddesc = dest.Desc();
            CountingFloatCodec src(sdesc), dst(ddesc);
            FailAllocationAfter(n);
            const HRESULT hr = RunRoutine(c.routine, dst, src, c.filter);
            FailAllocationAfter(0);
            if (hr == S_OK) {
                succeeded = true;
            } else if (c.routine == &LinearFilter2D || c.routine == &LinearFilter3D) {
                EXPECT_EQ(hr, E_OUTOFMEMORY);
            } else {
                // The tables come first and fail as E_FAIL; after them only E_OUTOFMEMORY.
                EXPECT_EQ(hr, sawOutOfMemory ? E_OUTOFMEMORY : hr);
                EXPECT_TRUE(hr == E_FAIL || hr == E_OUTOFMEMORY) << std::hex << hr;
                sawOutOfMemory = sawOutOfMemory || hr == E_OUTOFMEMORY;
            }
        }
        EXPECT_TRUE(succeeded);
    }
}

}  // namespace
}  // namespace texload
