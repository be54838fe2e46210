// Two-to-one box reduction. The integer reducers are checked against per-field arithmetic
// written out from the field layouts, one field at a time, so that a wrong mask, a carry
// between fields or a missed rounding bias in the word-parallel code shows; then the whole
// routines through the dispatcher: which path runs, and that the integer and float paths
// agree except at exact halves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"
#include "pixel/box_reducers.h"
#include "pixel/pixel_codec.h"

namespace texload {
namespace {

struct CodecDeleter {
    void operator()(PixelCodec* c) const noexcept { Delete(c); }
};
using CodecPtr = std::unique_ptr<PixelCodec, CodecDeleter>;

struct Field {
    int lo, bits;
};

struct ReducerCase {
    uint32_t format;
    uint32_t bytes;
    std::vector<Field> fields;  // averaged; every other bit must come out 0
};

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

uint32_t ReferenceAverage(const ReducerCase& c, uint32_t p, uint32_t q, uint32_t r, uint32_t s) {
    uint32_t out = 0;
    for (const Field& f : c.fields) {
        const uint32_t mask = (1u << f.bits) - 1;
        uint32_t sum = ((p >> f.lo) & mask) + ((q >> f.lo) & mask) + ((r >> f.lo) & mask) + ((s >> f.lo) & mask);
        out |= ((sum + 2) >> 2) << f.lo;
    }
    return out;
}

uint32_t Load(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}
void Store(uint8_t* p, uint32_t bytes, uint32_t v) { std::memcpy(p, &v, bytes); }

// Reduces a 2 x 2 source of one format to its single pixel.
uint32_t ReduceFour(uint32_t format, uint32_t bytes, uint32_t p, uint32_t q, uint32_t r, uint32_t s) {
    uint8_t source[16] = {};
    Store(source, bytes, p);
    Store(source + bytes, bytes, q);
    Store(source + 8, bytes, r);
    Store(source + 8 + bytes, bytes, s);
    uint8_t dest[4] = {};
    EXPECT_EQ(BoxReduce(format, source, 8, dest, 4, 1, 1), S_OK);
    return Load(dest, bytes);
}

TEST(BoxReducer, WorkedExamples) {
    EXPECT_EQ(ReduceFour(D3DFMT_A8R8G8B8, 4, 0, 1, 1, 0), 1u);  // (2 + 2) >> 2
    EXPECT_EQ(ReduceFour(D3DFMT_A8R8G8B8, 4, 1, 0, 0, 0), 0u);  // (1 + 2) >> 2
    EXPECT_EQ(ReduceFour(D3DFMT_A1R5G5B5, 2, 0x8000, 0x8000, 0, 0), 0x8000u);  // two of four keep alpha
    EXPECT_EQ(ReduceFour(D3DFMT_A1R5G5B5, 2, 0x8000, 0, 0, 0), 0u);
    EXPECT_EQ(ReduceFour(D3DFMT_X8R8G8B8, 4, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030), 0x00102030u);
    EXPECT_EQ(ReduceFour(D3DFMT_X1R5G5B5, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0x7FFFu);
    EXPECT_EQ(ReduceFour(D3DFMT_X4R4G4B4, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0x0FFFu);
    // All fields at their maximum: the largest sums, where a carry into a neighbour would show.
    EXPECT_EQ(ReduceFour(D3DFMT_A8R8G8B8, 4, ~0u, ~0u, ~0u, ~0u), ~0u);
    EXPECT_EQ(ReduceFour(D3DFMT_R5G6B5, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0xFFFFu);
}

// Rows of 37 and 61 destination pixels: long enough for every vector loop (the widest alone,
// and the widest followed by a narrower one), with a scalar tail.
TEST(BoxReducer, EveryFormatMatchesPerFieldArithmetic) {
    std::mt19937 rng(20240611u);
    constexpr uint32_t H = 24;
    for (uint32_t W : {37u, 61u}) {
        for (const ReducerCase& c : ReducerCases()) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << ", width " << W);
            ASSERT_NE(FindBoxReducer(c.format), nullptr);
            const uint32_t valueMask = c.bytes == 4 ? ~0u : (1u << (8 * c.bytes)) - 1;
            const uint32_t sourcePitch = 2 * W * c.bytes + 1, destPitch = W * c.bytes + 3;
            std::vector<uint8_t> source(size_t(2 * H) * sourcePitch), dest(size_t(H) * destPitch);
            for (int round = 0; round < 20; ++round) {
                for (uint32_t y = 0; y < 2 * H; ++y)
                    for (uint32_t x = 0; x < 2 * W; ++x) {
                        uint32_t v = rng() & valueMask;
                        if (round % 2) v |= rng() & rng() & valueMask;  // near-maximal fields make carries likely
                        if (round % 4 == 3) v = valueMask;
                        Store(source.data() + y * sourcePitch + x * c.bytes, c.bytes, v);
                    }
                ASSERT_EQ(BoxReduce(c.format, source.data(), sourcePitch, dest.data(), destPitch, W, H), S_OK);
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x) {
                        const uint8_t* s0 = source.data() + 2 * y * sourcePitch + 2 * x * c.bytes;
                        const uint8_t* s1 = s0 + sourcePitch;
                        const uint32_t p = Load(s0, c.bytes), q = Load(s0 + c.bytes, c.bytes);
                        const uint32_t r = Load(s1, c.bytes), s = Load(s1 + c.bytes, c.bytes);
                        ASSERT_EQ(Load(dest.data() + y * destPitch + x * c.bytes, c.bytes), ReferenceAverage(c, p, q, r, s))
                            << "pixel " << x << "," << y << std::hex << ": " << p << " " << q << " " << r << " " << s;
                    }
            }
        }
    }
}

// The chain made in one pass equals each level reduced from the one above in turn, for every
// format with a reducer: odd extents (a last row or column left out at each step), padded
// pitches, and a first level wide enough for the vector loops. Bytes outside the levels' rows
// stay as they were.
TEST(BoxReduceChain, EqualsEachLevelFromTheOneAbove) {
    std::mt19937 rng(7u);
    struct Size {
        uint32_t width, height;
    };
    for (const Size size : {Size{300, 77}, Size{37, 23}, Size{2, 2}, Size{5, 130}}) {
        for (const ReducerCase& c : ReducerCases()) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << size.width << " x " << size.height);
            std::vector<std::vector<uint8_t>> memory;
            std::vector<BoxChainLevel> levels;
            for (uint32_t w = size.width, h = size.height;; w /= 2, h /= 2) {
                const uint32_t pitch = w * c.bytes + 5;
                memory.emplace_back(size_t(pitch) * h);
                for (auto& b : memory.back()) b = uint8_t(rng());
                levels.push_back(BoxChainLevel{memory.back().data(), pitch, w, h});
                if (w < 2 || h < 2) break;
            }
            std::vector<std::vector<uint8_t>> expected = memory;
            for (size_t k = 1; k < levels.size(); ++k)
                ASSERT_EQ(BoxReduce(c.format, expected[k - 1].data(), levels[k - 1].pitch, expected[k].data(),
                                    levels[k].pitch, levels[k].width, levels[k].height),
                          S_OK);
            for (auto& l : levels) l.bits = memory[&l - levels.data()].data();
            ASSERT_EQ(BoxReduceChain(c.format, levels.data(), levels.size()), S_OK);
            for (size_t k = 0; k < levels.size(); ++k) EXPECT_EQ(memory[k], expected[k]) << "level " << k;
        }
    }
}

// Levels that do not halve, or a level below one 1 pixel high, are refused before anything is
// written; a format without a reducer reports E_NOTIMPL.
TEST(BoxReduceChain, RefusesWhatDoesNotChain) {
    std::vector<uint8_t> a(8 * 8 * 4, 1), b(4 * 4 * 4, 2), c(2 * 2 * 4, 3);
    const std::vector<uint8_t> b0 = b;
    struct Case {
        uint32_t w1, h1, w2, h2;
    };
    for (const Case k : {Case{4, 5, 2, 2}, Case{3, 4, 1, 2}, Case{4, 4, 2, 3}}) {
        const BoxChainLevel levels[] = {{a.data(), 32, 8, 8}, {b.data(), 16, k.w1, k.h1}, {c.data(), 8, k.w2, k.h2}};
        EXPECT_EQ(BoxReduceChain(D3DFMT_A8R8G8B8, levels, 3), D3DERR_INVALIDCALL);
        EXPECT_EQ(b, b0);
    }
    const BoxChainLevel flat[] = {{a.data(), 32, 8, 1}, {b.data(), 16, 4, 0}};
    EXPECT_EQ(BoxReduceChain(D3DFMT_A8R8G8B8, flat, 2), D3DERR_INVALIDCALL);
    const BoxChainLevel fine[] = {{a.data(), 24, 8, 8}, {b.data(), 12, 4, 4}};
    EXPECT_EQ(BoxReduceChain(D3DFMT_R8G8B8, fine, 2), E_NOTIMPL);
    EXPECT_EQ(BoxReduceChain(D3DFMT_P8, fine, 2), E_NOTIMPL);
    EXPECT_EQ(b, b0);
}

// 5 x 5 into 2 x 2 with padded pitches: the last source row and column take no part, and no
// byte outside the 2 x 2 destination changes.
TEST(BoxReducer, OddSourceLeavesLastRowAndColumnAndWritesOnlyTheDestination) {
    std::mt19937 rng(7u);
    for (const ReducerCase& c : ReducerCases()) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const uint32_t sourcePitch = 5 * c.bytes + 3, destPitch = 2 * c.bytes + 5;
        std::vector<uint8_t> source(5 * sourcePitch);
        for (auto& b : source) b = uint8_t(rng());
        std::vector<uint8_t> dest(3 * destPitch, 0xA5);
        ASSERT_EQ(BoxReduce(c.format, source.data() + 0, sourcePitch, dest.data(), destPitch, 2, 2), S_OK);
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
                const uint8_t* s0 = source.data() + 2 * y * sourcePitch + 2 * x * c.bytes;
                const uint8_t* s1 = s0 + sourcePitch;
                EXPECT_EQ(Load(dest.data() + y * destPitch + x * c.bytes, c.bytes),
                          ReferenceAverage(c, Load(s0, c.bytes), Load(s0 + c.bytes, c.bytes), Load(s1, c.bytes),
                                           Load(s1 + c.bytes, c.bytes)));
            }
    }
}

TEST(BoxReducer, FormatsWithoutReducerReportNotImplemented) {
    for (uint32_t format : {uint32_t(D3DFMT_R8G8B8), uint32_t(D3DFMT_P8), uint32_t(D3DFMT_A8P8),
                            uint32_t(D3DFMT_DXT1), uint32_t(D3DFMT_UYVY), uint32_t(D3DFMT_V8U8), 0u}) {
        EXPECT_EQ(FindBoxReducer(format), nullptr) << format;
        uint8_t source[32] = {}, dest[8] = {};
        EXPECT_EQ(BoxReduce(format, source, 16, dest, 8, 1, 1), E_NOTIMPL) << format;
    }
}

// A block of pixel memory with padded rows (and slices), described as one side of a blit.
struct Image {
    uint32_t format, bytes, width, height, depth, pitch, slicePitch;
    std::vector<uint8_t> memory;

    Image(uint32_t format_, uint32_t bytes_, uint32_t w, uint32_t h, uint32_t d = 1)
        : format(format_), bytes(bytes_), width(w), height(h), depth(d), pitch(w * bytes_ + 7),
          slicePitch(pitch * h + 5), memory(size_t(slicePitch) * d, 0) {}

    uint8_t* At(uint32_t x, uint32_t y, uint32_t z = 0) { return memory.data() + z * slicePitch + y * pitch + x * bytes; }
    uint32_t Get(uint32_t x, uint32_t y, uint32_t z = 0) { return Load(At(x, y, z), bytes); }
    void Set(uint32_t x, uint32_t y, uint32_t v) { Store(At(x, y), bytes, v); }
    void Set3(uint32_t x, uint32_t y, uint32_t z, uint32_t v) { Store(At(x, y, z), bytes, v); }
    void Randomise(std::mt19937& rng) {
        for (auto& b : memory) b = uint8_t(rng());
    }

    BlitDesc Desc(D3DCOLOR colorKey = 0) {
        BlitDesc d{};
        d.bits = memory.data();
        d.format = format;
        d.rowPitch = pitch;
        d.slicePitch = depth > 1 ? slicePitch : 0;
        d.width = width;
        d.height = height;
        d.depth = depth;
        d.box = BlitBox{0, 0, LONG(width), LONG(height), 0, depth};
        d.colorKey = colorKey;
        return d;
    }
};

HRESULT Blit(Image& dest, Image& source, uint32_t filter, D3DCOLOR key = 0) {
    BlitDesc d = dest.Desc(), s = source.Desc(key);
    return Blit(ConversionJob{d, s, ParseFilter(filter), {}});
}

// Runs only the float path of BoxFilter2D on the two images.
HRESULT FloatPath(Image& dest, Image& source) {
    BlitDesc d = dest.Desc(), s = source.Desc();
    PixelCodec* destCodec = CreatePixelCodec(d);
    PixelCodec* sourceCodec = CreatePixelCodec(s);
    HRESULT hr = destCodec && sourceCodec ? BoxFilter2DFloat(*sourceCodec, *destCodec) : E_FAIL;
    Delete(destCodec);
    Delete(sourceCodec);
    return hr;
}

// Where the mean of a field lies exactly halfway between two levels, single-precision rounding
// may give the lower level where the integer path always gives the upper one; everywhere else
// the two paths must agree.
TEST(BoxFilter2D, IntegerAndFloatPathsAgreeExceptAtExactHalves) {
    std::mt19937 rng(99u);
    for (const ReducerCase& c : ReducerCases()) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        Image source(c.format, c.bytes, 64, 32), integer(c.format, c.bytes, 32, 16), floating(c.format, c.bytes, 32, 16);
        source.Randomise(rng);
        ASSERT_EQ(Blit(integer, source, FILTER_BOX), S_OK);
        ASSERT_EQ(FloatPath(floating, source), S_OK);
        int halves = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const uint32_t p = source.Get(2 * x, 2 * y), q = source.Get(2 * x + 1, 2 * y);
                const uint32_t r = source.Get(2 * x, 2 * y + 1), s = source.Get(2 * x + 1, 2 * y + 1);
                for (const Field& f : c.fields) {
                    const uint32_t mask = (1u << f.bits) - 1;
                    const uint32_t sum = ((p >> f.lo) & mask) + ((q >> f.lo) & mask) + ((r >> f.lo) & mask) +
                                         ((s >> f.lo) & mask);
                    const uint32_t i = (integer.Get(x, y) >> f.lo) & mask, fl = (floating.Get(x, y) >> f.lo) & mask;
                    ASSERT_EQ(i, (sum + 2) >> 2);
                    if (sum % 4 == 2) {
                        ++halves;
                        ASSERT_TRUE(fl == i || fl + 1 == i) << "field at " << f.lo << ", pixel " << x << "," << y;
                    } else {
                        ASSERT_EQ(fl, i) << "field at " << f.lo << ", pixel " << x << "," << y;
                    }
                }
            }
        EXPECT_GT(halves, 0);
    }
}

// The codec's bits already point at the box origin: a box inside a larger block of memory is
// reduced from its own pixels, and nothing outside the destination box is written.
TEST(BoxFilter2D, IntegerPathWorksInsideBoxes) {
    std::mt19937 rng(5u);
    Image source(D3DFMT_A8R8G8B8, 4, 12, 10), dest(D3DFMT_A8R8G8B8, 4, 8, 8);
    source.Randomise(rng);
    std::vector<uint8_t> before = dest.memory;
    BlitDesc s = source.Desc(), d = dest.Desc();
    s.box = BlitBox{3, 1, 9, 7, 0, 1};  // 6 x 6
    d.box = BlitBox{2, 4, 5, 7, 0, 1};  // 3 x 3
    ASSERT_EQ(Blit(ConversionJob{d, s, ParseFilter(FILTER_BOX), {}}), S_OK);
    const ReducerCase& argb = ReducerCases()[0];
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 4 && y < 7;
            if (!inside) {
                EXPECT_EQ(dest.Get(x, y), Load(before.data() + y * dest.pitch + x * 4, 4));
                continue;
            }
            const uint32_t sx = 3 + 2 * (x - 2), sy = 1 + 2 * (y - 4);
            EXPECT_EQ(dest.Get(x, y), ReferenceAverage(argb, source.Get(sx, sy), source.Get(sx + 1, sy),
                                                       source.Get(sx, sy + 1), source.Get(sx + 1, sy + 1)));
        }
}

// 5 x 5 into 2 x 2: row 4 and column 4 are not read, nothing outside the 2 x 2 is written.
// 1 x 8 into 1 x 4 (too narrow for the integer path): each row is the mean of two.
TEST(BoxFilter2D, OddAndNarrowSources) {
    std::mt19937 rng(11u);
    Image source(D3DFMT_A8R8G8B8, 4, 5, 5), dest(D3DFMT_A8R8G8B8, 4, 2, 2);
    source.Randomise(rng);
    for (uint32_t i = 0; i < 5; ++i) {
        source.Set(4, i, 0xFFFFFFFF);
        source.Set(i, 4, 0xFFFFFFFF);
    }
    ASSERT_EQ(Blit(dest, source, FILTER_BOX), S_OK);
    EXPECT_EQ(dest.Get(1, 1), ReferenceAverage(ReducerCases()[0], source.Get(2, 2), source.Get(3, 2),
                                               source.Get(2, 3), source.Get(3, 3)));
    Image narrow(D3DFMT_L8, 1, 1, 8), half(D3DFMT_L8, 1, 1, 4);
    for (uint32_t y = 0; y < 8; ++y) narrow.Set(0, y, 10 * y + (y % 2 ? 2 : 0));
    ASSERT_EQ(Blit(half, narrow, FILTER_BOX), S_OK);
    for (uint32_t y = 0; y < 4; ++y) {
        // rows 2y and 2y + 1 hold 20y and 20y + 12.
        EXPECT_EQ(half.Get(0, y), 20 * y + 6) << y;
    }
}

// With dither the float path runs and the packer dithers: blocks of 127, 128, 128, 128 have
// the mean 127.75, which rounding always takes to 128 while the dither pattern takes a quarter
// of the pixels to 127.
TEST(BoxFilter2D, DitherTakesTheFloatPath) {
    Image source(D3DFMT_L8, 1, 8, 8), plain(D3DFMT_L8, 1, 4, 4), dithered(D3DFMT_L8, 1, 4, 4);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) source.Set(x, y, (x % 2 == 0 && y % 2 == 0) ? 127 : 128);
    ASSERT_EQ(Blit(plain, source, FILTER_BOX), S_OK);
    ASSERT_EQ(Blit(dithered, source, FILTER_BOX | FILTER_DITHER), S_OK);
    int low = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(plain.Get(x, y), 128u);
            low += dithered.Get(x, y) == 127;
            EXPECT_TRUE(dithered.Get(x, y) == 127 || dithered.Get(x, y) == 128);
        }
    EXPECT_EQ(low, 4);
}

// A colour key sends the work to the float path, where keyed pixels count as (0, 0, 0, 0).
TEST(BoxFilter2D, ColorKeyedPixelsAverageAsTransparentBlack) {
    Image source(D3DFMT_A8R8G8B8, 4, 2, 2), dest(D3DFMT_A8R8G8B8, 4, 1, 1);
    source.Set(0, 0, 0xFF00FF00);  // the key
    source.Set(1, 0, 0xFF0000FC);
    source.Set(0, 1, 0xFF0000FC);
    source.Set(1, 1, 0xFF0000FC);
    ASSERT_EQ(Blit(dest, source, FILTER_BOX, 0xFF00FF00), S_OK);
    EXPECT_EQ(dest.Get(0, 0), 0xBF0000BDu);  // alpha 765 / 4 = 191.25, blue 756 / 4 = 189
}

// Volumes: 4 x 4 x 4 into 2 x 2 x 2 averages eight pixels; 4 x 4 x 3 into 2 x 2 x 1 reads only
// slices 0 and 1.
TEST(BoxFilter3D, AveragesEightPixelsAndDropsTheOddSlice) {
    std::mt19937 rng(3u);
    for (uint32_t depth : {4u, 3u}) {
        SCOPED_TRACE(depth);
        Image source(D3DFMT_L8, 1, 4, 4, depth), dest(D3DFMT_L8, 1, 2, 2, depth / 2);
        for (uint32_t z = 0; z < depth; ++z)
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) source.Set3(x, y, z, rng() & 0xFF);
        if (depth == 3)
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) source.Set3(x, y, 2, 0xFF);
        ASSERT_EQ(Blit(dest, source, FILTER_BOX), S_OK);
        for (uint32_t z = 0; z < depth / 2; ++z)
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 2; ++x) {
                    uint32_t sum = 0;
                    for (uint32_t k = 0; k < 8; ++k) sum += source.Get(2 * x + (k & 1), 2 * y + ((k >> 1) & 1), 2 * z + (k >> 2));
                    // Exact halves (sum % 8 == 4) may round either way in single precision.
                    const uint32_t got = dest.Get(x, y, z), expected = (sum + 4) / 8;
                    if (sum % 8 == 4) {
                        EXPECT_TRUE(got == expected || got + 1 == expected);
                    } else {
                        EXPECT_EQ(got, expected) << x << "," << y << "," << z;
                    }
                }
    }
}

// Each routine's own acceptance test, called directly on codecs.
TEST(BoxFilter, RoutinesDeclineWhatTheyDoNotReduce) {
    struct Case {
        const char* what;
        uint32_t sourceFormat, destFormat, sw, sh, sd, dw, dh, dd, filter;
        HRESULT box2D, box3D;
    };
    const Case cases[] = {
        {"exact half", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 8, 8, 1, 4, 4, 1, FILTER_BOX, S_OK, E_FAIL},
        {"odd halves", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 9, 7, 1, 4, 3, 1, FILTER_BOX, S_OK, E_FAIL},
        {"1 x 1 stays", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 1, 8, 1, 1, 4, 1, FILTER_BOX, S_OK, E_FAIL},
        {"not a half", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 8, 8, 1, 4, 5, 1, FILTER_BOX, E_FAIL, E_FAIL},
        {"not box", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 8, 8, 1, 4, 4, 1, FILTER_TRIANGLE, E_FAIL, E_FAIL},
        {"box with flags", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 8, 8, 1, 4, 4, 1, 0xF0005, S_OK, E_FAIL},
        {"signed", D3DFMT_V8U8, D3DFMT_V8U8, 8, 8, 1, 4, 4, 1, FILTER_BOX, E_FAIL, E_FAIL},
        {"format change", D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 8, 8, 1, 4, 4, 1, FILTER_BOX, S_OK, E_FAIL},
        {"volume", D3DFMT_L8, D3DFMT_L8, 4, 4, 4, 2, 2, 2, FILTER_BOX, E_FAIL, S_OK},
        {"volume depth not halved", D3DFMT_L8, D3DFMT_L8, 4, 4, 4, 2, 2, 3, FILTER_BOX, E_FAIL, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t sb = c.sourceFormat == D3DFMT_L8 ? 1 : c.sourceFormat == D3DFMT_V8U8 ? 2 : 4;
        const uint32_t db = c.destFormat == D3DFMT_L8 ? 1 : c.destFormat == D3DFMT_V8U8 ? 2 : 4;
        Image source(c.sourceFormat, sb, c.sw, c.sh, c.sd), dest(c.destFormat, db, c.dw, c.dh, c.dd);
        BlitDesc s = source.Desc(), d = dest.Desc();
        CodecPtr sourceCodec(CreatePixelCodec(s)), destCodec(CreatePixelCodec(d));
        ASSERT_TRUE(sourceCodec && destCodec);
        const Conversion conversion{ParseFilter(c.filter), {}, *sourceCodec, *destCodec};
        EXPECT_EQ(BoxFilter2D(conversion), c.box2D);
        EXPECT_EQ(BoxFilter3D(conversion), c.box3D);
    }
}

// Every buffer failure is reported as E_OUTOFMEMORY and leaks nothing; the integer path
// allocates nothing.
TEST(BoxFilter, OutOfMemoryInTheFloatPaths) {
    for (uint64_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        Image source(D3DFMT_L8, 1, 4, 4, 4), dest(D3DFMT_L8, 1, 2, 2, 2);
        BlitDesc s = source.Desc(), d = dest.Desc();
        CodecPtr sourceCodec(CreatePixelCodec(s)), destCodec(CreatePixelCodec(d));
        FailAllocationAfter(n);
        const HRESULT hr = BoxFilter3D(Conversion{ParseFilter(FILTER_BOX), {}, *sourceCodec, *destCodec});
        FailAllocationAfter(0);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
    }
    for (uint64_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        Image source(D3DFMT_R8G8B8, 3, 4, 4), dest(D3DFMT_R8G8B8, 3, 2, 2);
        BlitDesc s = source.Desc(), d = dest.Desc();
        CodecPtr sourceCodec(CreatePixelCodec(s)), destCodec(CreatePixelCodec(d));
        FailAllocationAfter(n);
        const HRESULT hr = BoxFilter2D(Conversion{ParseFilter(FILTER_BOX), {}, *sourceCodec, *destCodec});
        FailAllocationAfter(0);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
    }
}

}  // namespace
}  // namespace texload
