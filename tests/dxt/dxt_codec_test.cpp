#include "dxt/dxt_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"
#include "dxt/dxt_block.h"
#include "pixel/blitter.h"

namespace texload {
namespace {

// Opaque colours exactly representable in 5:6:5 and far enough above the bottom of each bin that
// a tile holding at most two of them re-encodes to itself: every block below holds one or two
// colours, so whole surfaces compare exactly after a round trip.
uint32_t Expand565(uint32_t r5, uint32_t g6, uint32_t b5, uint32_t alpha = 255) {
    uint32_t r = r5 * 8 + r5 / 4, g = g6 * 4 + g6 / 16, b = b5 * 8 + b5 / 4;
    return (alpha << 24) | (r << 16) | (g << 8) | b;
}
const uint32_t COLOR_A = Expand565(20, 40, 10);
const uint32_t COLOR_B = Expand565(6, 50, 28);
const uint32_t COLOR_P = Expand565(28, 20, 4);  // what the memory held before

uint32_t BlockBytesOf(uint32_t format) { return format == D3DFMT_DXT1 ? 8 : 16; }

// A DXT surface in plain memory, its row pitch padded so that code ignoring the pitch fails.
struct DxtSurface {
    DxtSurface(uint32_t fmt, uint32_t w, uint32_t h)
        : format(fmt), width(w), height(h), blocksWide((w + 3) / 4), blocksHigh((h + 3) / 4),
          pitch(blocksWide * BlockBytesOf(fmt) + 8), memory(size_t(pitch) * blocksHigh, 0xCD) {}

    BlitDesc Desc(LONG left, LONG top, LONG right, LONG bottom) {
        BlitDesc d{};
        d.bits = memory.data();
        d.format = format;
        d.rowPitch = pitch;
        d.width = width;
        d.height = height;
        d.depth = 1;
        d.box = {left, top, right, bottom, 0, 1};
        return d;
    }
    BlitDesc Desc() { return Desc(0, 0, LONG(width), LONG(height)); }

    uint8_t* Block(uint32_t bx, uint32_t by) { return memory.data() + by * pitch + bx * BlockBytesOf(format); }

    // Encodes pixel(x, y) into every block; pixels past the surface's edge repeat its last one.
    template <class F>
    void Fill(F pixel) {
        for (uint32_t by = 0; by < blocksHigh; ++by) {
            for (uint32_t bx = 0; bx < blocksWide; ++bx) {
                uint32_t tile[16];
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t x = std::min(bx * 4 + i % 4, width - 1), y = std::min(by * 4 + i / 4, height - 1);
                    tile[i] = pixel(x, y);
                }
                Encode(tile, Block(bx, by));
            }
        }
    }
    void Encode(uint32_t* tile, uint8_t* block) {
        if (format == D3DFMT_DXT1) CompressColorBlockWithAlpha(tile, block);
        else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) CompressExplicitAlphaBlock(tile, block);
        else CompressInterpolatedAlphaBlock(tile, block);
    }
    // The 16 pixels of one block as stored.
    void DecodeBlock(uint32_t bx, uint32_t by, uint32_t tile[16]) {
        const uint8_t* block = Block(bx, by);
        if (format == D3DFMT_DXT1) DecompressColorBlock(block, tile);
        else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) DecompressExplicitAlphaBlock(block, tile);
        else DecompressInterpolatedAlphaBlock(block, tile);
    }
    uint32_t Pixel(uint32_t x, uint32_t y) {
        uint32_t tile[16];
        DecodeBlock(x / 4, y / 4, tile);
        return tile[(y % 4) * 4 + x % 4];
    }
    std::vector<uint8_t> BlockRow(uint32_t by) {
        return std::vector<uint8_t>(memory.begin() + by * pitch, memory.begin() + (by + 1) * pitch);
    }

    uint32_t format, width, height, blocksWide, blocksHigh, pitch;
    std::vector<uint8_t> memory;
};

struct CodecOwner {
    explicit CodecOwner(const BlitDesc& desc) : codec(CreatePixelCodec(desc, DxtCodecs())) {}
    ~CodecOwner() { Destroy(); }
    void Destroy() {
        Delete(codec);
        codec = nullptr;
    }
    DxtCodec& dxt() { return *static_cast<DxtCodec*>(codec); }
    PixelCodec* codec;
};

std::vector<FloatColor> RowOf(uint32_t width, uint32_t y, uint32_t (*pixel)(uint32_t, uint32_t)) {
    std::vector<FloatColor> row;
    for (uint32_t x = 0; x < width; ++x) row.push_back(FloatColor(pixel(x, y)));
    return row;
}

// Band 0 a two-colour checkerboard, band 1 one colour: a band that picked up another band's rows
// shows.
uint32_t Pattern(uint32_t x, uint32_t y) { return y < 4 ? (((x + y) & 1) ? COLOR_A : COLOR_B) : COLOR_A; }

TEST(DxtCodec, TopDownFillReadsNoBlockAndEncodesEachBandOnce) {
    DxtSurface s(D3DFMT_DXT1, 8, 8);
    const std::vector<uint8_t> untouched = s.memory;
    CodecOwner owner(s.Desc());
    ASSERT_NE(owner.codec, nullptr);
    for (uint32_t y = 0; y < 8; ++y) {
        owner.codec->PackRow(y, 0, RowOf(8, y, Pattern).data());
        // Band 0 is encoded when row 4 is first written, band 1 only by the destructor.
        EXPECT_EQ(s.BlockRow(0) == std::vector<uint8_t>(untouched.begin(), untouched.begin() + s.pitch), y < 4) << y;
        EXPECT_EQ(s.BlockRow(1), std::vector<uint8_t>(untouched.begin() + s.pitch, untouched.end())) << y;
    }
    EXPECT_EQ(owner.dxt().blocksDecoded, 0u);
    owner.Destroy();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(s.Pixel(x, y), Pattern(x, y)) << x << "," << y;
    // The padding after each row of blocks is never written.
    for (uint32_t by = 0; by < 2; ++by)
        for (uint32_t i = 16; i < s.pitch; ++i) EXPECT_EQ(s.memory[by * s.pitch + i], 0xCD);
}

const uint32_t COLOR_C = Expand565(12, 30, 20);

// Band 0 the checkerboard of Pattern, band 1 rows of A and C in turn: every row of band 1 differs
// from its neighbours.
uint32_t StripedPattern(uint32_t x, uint32_t y) { return y < 4 ? Pattern(x, y) : ((y & 1) ? COLOR_C : COLOR_A); }

// A conversion may complete its rows in any order (the wrapping tent filter finishes row 0 and
// the last row after all the others). A band entered without decoding that is left before all
// its rows arrived is encoded with each missing row copied from its nearest packed row (the
// upper one on a tie), never from stale or uninitialised memory, and every band entered again is
// decoded first, so each row ends up as packed. A band never entered keeps its blocks.
TEST(DxtCodec, RowsOutOfBandOrderKeepEveryRow) {
    struct {
        const char* name;
        std::vector<uint32_t> rows;
        uint32_t blocksDecoded;  // 0xFFFFFFFF: not checked
    } cases[] = {
        {"tent order", {1, 2, 3, 4, 5, 6, 0, 7}, 4},
        {"tent order, last row first", {1, 2, 3, 4, 5, 6, 7, 0}, 2},
        {"bottom-up decodes every band after the first", {7, 6, 5, 4, 3, 2, 1, 0}, 2},
        {"interleaved", {0, 4, 1, 5, 2, 6, 3, 7}, 12},
        {"rows 6 and 7 never written", {0, 1, 2, 3, 4, 5}, 0},
        {"only row 5 written", {5}, 0},
        {"shuffled", {}, 0xFFFFFFFFu},
    };
    std::mt19937 rng(99u);
    for (auto& tc : cases) {
        if (tc.rows.empty()) {
            tc.rows = {0, 1, 2, 3, 4, 5, 6, 7};
            std::shuffle(tc.rows.begin(), tc.rows.end(), rng);
        }
        SCOPED_TRACE(tc.name);
        // The memory starts as colour B, one of band 0's two colours, so that every block holds at
        // most two colours and a band encoded and decoded again comes back exactly.
        DxtSurface s(D3DFMT_DXT1, 8, 8);
        s.Fill([](uint32_t, uint32_t) { return COLOR_B; });
        CodecOwner owner(s.Desc());
        for (uint32_t y : tc.rows) owner.codec->PackRow(y, 0, RowOf(8, y, StripedPattern).data());
        if (tc.blocksDecoded != 0xFFFFFFFFu) {
            EXPECT_EQ(owner.dxt().blocksDecoded, tc.blocksDecoded);
        }
        owner.Destroy();

        auto written = [&](uint32_t y) { return std::find(tc.rows.begin(), tc.rows.end(), y) != tc.rows.end(); };
        for (uint32_t y = 0; y < 8; ++y) {
            uint32_t source = y;
            for (uint32_t d = 1; d < 4 && !written(source); ++d) {
                uint32_t band = y & ~3u;
                if (y >= band + d && written(y - d)) source = y - d;
                else if (y + d < band + 4 && written(y + d)) source = y + d;
            }
            for (uint32_t x = 0; x < 8; ++x) {
                ASSERT_EQ(s.Pixel(x, y), written(source) ? StripedPattern(x, source) : COLOR_B)
                    << x << "," << y;
            }
        }
    }
}

// Reading a row of a band that PackRow entered without decoding gives the pixels the blocks hold.
TEST(DxtCodec, UnpackRowOfABandEnteredWithoutDecodingReadsTheBlocks) {
    DxtSurface s(D3DFMT_DXT1, 4, 4);
    s.Fill([](uint32_t, uint32_t) { return COLOR_B; });
    CodecOwner owner(s.Desc());
    owner.codec->PackRow(0, 0, RowOf(4, 0, Pattern).data());
    EXPECT_EQ(owner.dxt().blocksDecoded, 0u);
    FloatColor row[4];
    owner.codec->UnpackRow(2, 0, row);
    const FloatColor held(COLOR_B);
    for (const FloatColor& c : row) EXPECT_EQ(std::memcmp(&c, &held, sizeof c), 0);
    owner.codec->UnpackRow(0, 0, row);  // the packed row is not replaced by the decoded one
    for (uint32_t x = 0; x < 4; ++x) {
        FloatColor want(Pattern(x, 0));
        EXPECT_EQ(std::memcmp(&row[x], &want, sizeof want), 0) << x;
    }
}

// The wrapping tent filter packs a 6x6 image enlarged to 8x8 out of band order. The blocks it
// writes do not depend on what the memory held before, and they are as close to the enlarged
// image as encoding it top-down.
TEST(DxtCodec, TentEnlargementIntoDxtMatchesTopDownEncoding) {
    std::mt19937 rng(6u);
    std::vector<uint32_t> small(36);
    for (uint32_t i = 0; i < 36; ++i) {
        uint32_t x = i % 6, y = i / 6;
        small[i] = 0xFF000000u | ((60 + 20 * x + rng() % 9) << 16) | ((80 + 15 * y + rng() % 9) << 8) |
                   (120 + 10 * (x + y) + rng() % 9);
    }
    auto plain = [](std::vector<uint32_t>& px, uint32_t size) {
        BlitDesc d{};
        d.bits = reinterpret_cast<uint8_t*>(px.data());
        d.format = D3DFMT_A8R8G8B8;
        d.rowPitch = size * 4;
        d.width = d.height = size;
        d.depth = 1;
        d.box = {0, 0, LONG(size), LONG(size), 0, 1};
        return d;
    };
    std::vector<uint32_t> enlarged(64);
    {
        BlitDesc src = plain(small, 6), dst = plain(enlarged, 8);
        ASSERT_EQ(Blit(ConversionJob{dst, src, ParseFilter(FILTER_TRIANGLE), DxtCodecs()}), S_OK);
    }
    DxtSurface topDown(D3DFMT_DXT1, 8, 8);
    topDown.Fill([&](uint32_t x, uint32_t y) { return enlarged[y * 8 + x]; });

    std::vector<uint8_t> first;
    for (uint8_t before : {0x00, 0xFF, 0x5A}) {
        DxtSurface s(D3DFMT_DXT1, 8, 8);
        std::fill(s.memory.begin(), s.memory.end(), before);
        BlitDesc src = plain(small, 6), dst = s.Desc();
        ASSERT_EQ(Blit(ConversionJob{dst, src, ParseFilter(FILTER_TRIANGLE), DxtCodecs()}), S_OK);
        if (first.empty()) first = s.memory;
        for (uint32_t by = 0; by < 2; ++by)
            EXPECT_TRUE(std::equal(first.begin() + by * s.pitch, first.begin() + by * s.pitch + 16,
                                   s.memory.begin() + by * s.pitch)) << int(before);

        double error[2] = {0, 0};
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                uint32_t want = enlarged[y * 8 + x], got[2] = {s.Pixel(x, y), topDown.Pixel(x, y)};
                for (int k = 0; k < 2; ++k)
                    for (int c = 0; c < 3; ++c) {
                        double d = double((got[k] >> (8 * c)) & 0xFF) - double((want >> (8 * c)) & 0xFF);
                        error[k] += d * d;
                    }
            }
        }
        EXPECT_LE(std::sqrt(error[0] / 192), std::sqrt(error[1] / 192) + 1.0) << int(before);
    }
}

TEST(DxtCodec, SmallSurfacesRepeatTheirPixelsOverTheTile) {
    struct {
        uint32_t format, width, height;
    } const cases[] = {
        {D3DFMT_DXT5, 2, 2}, {D3DFMT_DXT1, 1, 1}, {D3DFMT_DXT3, 4, 2}, {D3DFMT_DXT1, 1, 4}, {D3DFMT_DXT5, 8, 1},
    };
    // Two colours and two alphas, so the block holds them exactly.
    auto pixel = [](uint32_t x, uint32_t y) {
        uint32_t c = ((x + y) & 1) ? COLOR_A : COLOR_B;
        return (x & 1) ? (c & 0xFFFFFFu) | 0x11000000u : c;
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.width) + "x" + std::to_string(tc.height));
        DxtSurface s(tc.format, tc.width, tc.height);
        s.Fill([](uint32_t, uint32_t) { return COLOR_P; });
        CodecOwner owner(s.Desc());
        for (uint32_t y = 0; y < tc.height; ++y) {
            std::vector<FloatColor> row;
            for (uint32_t x = 0; x < tc.width; ++x) row.push_back(FloatColor(pixel(x, y)));
            owner.codec->PackRow(y, 0, row.data());
            // The box does not cover the block, so the band is decoded before the first row.
            EXPECT_EQ(owner.dxt().blocksDecoded, s.blocksWide);
        }
        owner.Destroy();
        for (uint32_t bx = 0; bx < s.blocksWide; ++bx) {
            uint32_t tile[16];
            s.DecodeBlock(bx, 0, tile);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t x = bx * 4 + ((i % 4) & (tc.width == 1 ? 0 : tc.width == 2 ? 1 : 3));
                uint32_t y = (i / 4) & (tc.height == 1 ? 0 : tc.height == 2 ? 1 : 3);
                uint32_t expected = pixel(x, y);
                if (tc.format == D3DFMT_DXT1 && (expected >> 24) < 128) expected = 0;
                if (tc.format == D3DFMT_DXT1 && (expected >> 24) >= 128) expected |= 0xFF000000u;
                ASSERT_EQ(tile[i], expected) << "block " << bx << " pixel " << i;
            }
        }
    }
}

// A premultiplied block built by hand: alpha, then colour0 = colour1 = c (or c and c1 with
// every index 2).
void WriteBlock(uint32_t format, uint32_t alpha, uint16_t c0, uint16_t c1, uint32_t index, uint8_t* block) {
    std::memset(block, 0, 16);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int r = 0; r < 4; ++r) StoreUnaligned<uint16_t>(block + 2 * r, uint16_t((alpha >> 4) * 0x1111));
    } else {
        block[0] = block[1] = uint8_t(alpha);
    }
    StoreUnaligned<uint16_t>(block + 8, c0);
    StoreUnaligned<uint16_t>(block + 10, c1);
    StoreUnaligned<uint32_t>(block + 12, index * 0x55555555u);
}

TEST(DxtCodec, PremultipliedColourIsStraightenedOnDecoding) {
    const float INV = 1.0f / 255.0f;
    struct {
        const char* name;
        uint32_t format, alpha;
        uint16_t c0, c1;
        uint32_t index;
        float r, a;
    } const cases[] = {
        // Red 66 under alpha 132 is exactly half.
        {"below alpha: divided", D3DFMT_DXT4, 132, 0x4000, 0x4000, 0, 0.5f, 132 * INV},
        {"at or above alpha: 1", D3DFMT_DXT4, 132, 0x8800, 0x8800, 0, 1.0f, 132 * INV},
        {"alpha 0: no colour", D3DFMT_DXT4, 0, 0x8800, 0x8800, 0, 0.0f, 0.0f},
        // Index 2 between red 90 and 24 is 68, half of 136 (nibble 8).
        {"explicit alpha", D3DFMT_DXT2, 0x80, 0x5800, 0x1800, 2, 0.5f, 136 * INV},
        {"opaque: unchanged", D3DFMT_DXT2, 0xF0, 0x5800, 0x1800, 2, 68 * INV, 1.0f},
        {"straight format: unchanged", D3DFMT_DXT5, 132, 0x4000, 0x4000, 0, 66 * INV, 132 * INV},
        {"straight explicit: unchanged", D3DFMT_DXT3, 0x80, 0x5800, 0x1800, 2, 68 * INV, 136 * INV},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        DxtSurface s(tc.format, 4, 4);
        WriteBlock(tc.format, tc.alpha, tc.c0, tc.c1, tc.index, s.Block(0, 0));
        CodecOwner owner(s.Desc());
        FloatColor row[4];
        owner.codec->UnpackRow(1, 0, row);
        for (const FloatColor& c : row) {
            EXPECT_EQ(c.r, tc.r);
            EXPECT_EQ(c.g, 0.0f);
            EXPECT_EQ(c.b, 0.0f);
            EXPECT_EQ(c.a, tc.a);
        }
    }
}

TEST(DxtCodec, PremultipliedColourIsStoredTimesAlpha) {
    const float INV = 1.0f / 255.0f;
    struct {
        const char* name;
        uint32_t format;
        float r, a;
        uint32_t alpha;  // as stored: the byte, or for DXT2/DXT3 the nibble
        uint32_t red5;
    } const cases[] = {
        {"half of 128/255 is 64", D3DFMT_DXT2, 0.5f, 128 * INV, 8, 64 >> 3},
        {"interpolated alpha", D3DFMT_DXT4, 0.5f, 128 * INV, 128, 64 >> 3},
        // r x a rounded to nearest would give 40 (red5 5); with the product truncated, 39.
        {"product truncates", D3DFMT_DXT4, 0x1.c16c16p-1f, 45 * INV, 45, 39 >> 3},
        {"straight format", D3DFMT_DXT5, 0.5f, 128 * INV, 128, 128 >> 3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        DxtSurface s(tc.format, 4, 4);
        CodecOwner owner(s.Desc());
        FloatColor row[4];
        for (FloatColor& c : row) c = FloatColor(tc.r, 0.0f, 0.0f, tc.a);
        for (uint32_t y = 0; y < 4; ++y) owner.codec->PackRow(y, 0, row);
        owner.Destroy();
        const uint8_t* block = s.Block(0, 0);
        uint32_t storedAlpha = (tc.format == D3DFMT_DXT2) ? (block[0] & 0xF) : block[0];
        EXPECT_EQ(storedAlpha, tc.alpha);
        EXPECT_EQ(uint32_t(LoadLE16(block + 8) >> 11), tc.red5);
    }
}

// The box widened to whole blocks: a box inside the blocks decodes them first, so the pixels
// around it keep their values, and rows are taken from the right entry of the band.
TEST(DxtCodec, BoxInsideBlocksKeepsTheOtherPixels) {
    DxtSurface s(D3DFMT_DXT3, 12, 8);
    const uint32_t around = (COLOR_P & 0xFFFFFFu) | 0xCC000000u;
    s.Fill([&](uint32_t, uint32_t) { return around; });
    const LONG left = 5, top = 2, right = 10, bottom = 7;
    {
        CodecOwner owner(s.Desc(left, top, right, bottom));
        EXPECT_EQ(owner.dxt().cachedBox.left, 4u);
        EXPECT_EQ(owner.dxt().cachedBox.right, 12u);
        EXPECT_EQ(owner.dxt().spanWidth, 8u);
        std::vector<FloatColor> row(right - left, FloatColor(COLOR_A));
        for (uint32_t y = 0; y < uint32_t(bottom - top); ++y) owner.codec->PackRow(y, 0, row.data());
    }
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 12; ++x) {
            bool inside = LONG(x) >= left && LONG(x) < right && LONG(y) >= top && LONG(y) < bottom;
            ASSERT_EQ(s.Pixel(x, y), inside ? COLOR_A : around) << x << "," << y;
        }
    }
}

TEST(DxtCodec, UnpackRowStartsAtTheBoxColumnAndAppliesTheKey) {
    DxtSurface s(D3DFMT_DXT3, 12, 4);
    const uint32_t colors[3] = {COLOR_P, COLOR_A, COLOR_B};
    s.Fill([&](uint32_t x, uint32_t) { return colors[x / 4]; });
    for (D3DCOLOR key : {D3DCOLOR(0), D3DCOLOR(COLOR_B)}) {
        BlitDesc desc = s.Desc(5, 0, 11, 4);
        desc.colorKey = key;
        CodecOwner owner(desc);
        FloatColor row[6];
        owner.codec->UnpackRow(3, 0, row);
        for (int i = 0; i < 6; ++i) {
            uint32_t x = 5 + i;
            FloatColor want = (key != 0 && colors[x / 4] == key) ? FloatColor(0, 0, 0, 0) : FloatColor(colors[x / 4]);
            EXPECT_EQ(std::memcmp(&row[i], &want, sizeof want), 0) << "key " << key << " column " << x;
        }
    }
}

TEST(DxtCodec, WithoutBandMemoryRowsDoNothing) {
    DxtSurface s(D3DFMT_DXT5, 8, 4);
    s.Fill([](uint32_t, uint32_t) { return COLOR_P; });
    const std::vector<uint8_t> before = s.memory;
    // Allocation 1 is the codec itself, 2 to 5 its band rows.
    for (uint64_t failing = 2; failing <= 5; ++failing) {
        // The factory hands out no such codec, so a conversion through it fails.
        FailAllocationAfter(failing);
        EXPECT_EQ(CreatePixelCodec(s.Desc(), DxtCodecs()), nullptr) << failing;
        FailAllocationAfter(failing);
        DxtCodec* codec = New<DxtCodec>(s.Desc());
        FailAllocationAfter(0);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->bufferValid, 0u);
        EXPECT_EQ(codec->LoadBand(0, 0, true), E_OUTOFMEMORY);
        FloatColor row[8];
        for (FloatColor& c : row) c = FloatColor(0.25f, 0.5f, 0.75f, 1.0f);
        codec->PackRow(0, 0, row);
        codec->UnpackRow(0, 0, row);
        for (const FloatColor& c : row) EXPECT_EQ(c.g, 0.5f);
        Delete(codec);
        EXPECT_EQ(s.memory, before) << failing;
    }
}

// Through the dispatcher: A8R8G8B8 memory into each DXT format and back out again.
TEST(DxtCodec, ConvertsThroughTheDispatcherBothWays) {
    const uint32_t W = 8, H = 8, PITCH = W * 4 + 12;
    std::vector<uint8_t> argb(PITCH * H), back(PITCH * H, 0);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) StoreUnaligned<uint32_t>(&argb[y * PITCH + x * 4], Pattern(x, y));
    auto plain = [&](std::vector<uint8_t>& mem) {
        BlitDesc d{};
        d.bits = mem.data();
        d.format = D3DFMT_A8R8G8B8;
        d.rowPitch = PITCH;
        d.width = W;
        d.height = H;
        d.depth = 1;
        d.box = {0, 0, LONG(W), LONG(H), 0, 1};
        return d;
    };
    for (uint32_t format : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5}) {
        SCOPED_TRACE(format);
        DxtSurface s(format, W, H);
        BlitDesc dxt = s.Desc();
        BlitDesc src = plain(argb);
        ASSERT_EQ(Blit(ConversionJob{dxt, src, ParseFilter(FILTER_NONE), DxtCodecs()}), S_OK);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) ASSERT_EQ(s.Pixel(x, y), Pattern(x, y));
        BlitDesc out = plain(back);
        dxt = s.Desc();
        ASSERT_EQ(Blit(ConversionJob{out, dxt, ParseFilter(FILTER_NONE), DxtCodecs()}), S_OK);
        EXPECT_EQ(std::memcmp(back.data(), argb.data(), back.size()), 0);
        std::fill(back.begin(), back.end(), 0);
    }
}

}  // namespace
}  // namespace texload
