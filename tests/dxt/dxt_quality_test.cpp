// The high-quality encoders against the default ones, and the rules a block must keep whoever
// encodes it. Colour: clearly better over a set of tiles, rarely worse on a tile and then only a
// little (WithinColourBound). Alpha: never worse on any tile.
#include "dxt/dxt_quality.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/bytes.h"
#include <texload/d3d8types.h>
#include "dxt/dxt_block.h"
#include "dxt/dxt_codec.h"

namespace texload {
namespace {

uint32_t Rgb(int r, int g, int b, int a = 255) {
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (clamp(a) << 24) | (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

// Seeded tiles of the kinds that matter: noise, small spreads around one colour, two colours,
// gradients, greys, flat colours, flat colours with one pixel a step off, and lines through the
// corners of the colour cube. With transparent set, a few pixels of every tile get alpha below
// 128 (the rest keep alpha of at least 128).
std::vector<uint32_t> Tiles(uint32_t seed, size_t count, bool transparent) {
    std::mt19937 rng(seed);
    auto byte = [&] { return int(rng() & 0xFF); };
    std::vector<uint32_t> tiles(count * 16);
    for (size_t t = 0; t < count; ++t) {
        uint32_t* tile = &tiles[t * 16];
        const int kind = int(t % 8);
        const int r = byte(), g = byte(), b = byte();
        const int s = 1 + int(t / 8 % 12);
        for (int i = 0; i < 16; ++i) {
            switch (kind) {
                case 0: tile[i] = rng() | 0xFF000000u; break;
                case 1: tile[i] = Rgb(r + int(rng() % (2 * s + 1)) - s, g + int(rng() % (2 * s + 1)) - s, b + int(rng() % 3) - 1); break;
                case 2: tile[i] = (rng() & 1) ? Rgb(r, g, b) : Rgb(b, r, g); break;
                case 3: tile[i] = Rgb(r + s * (i % 4), g + s * (i / 4), b - 2 * s * (i % 4)); break;
                case 4: {
                    const int v = byte();
                    tile[i] = Rgb(v, v, v);
                    break;
                }
                case 5: tile[i] = Rgb(r, g, b); break;
                case 6: tile[i] = Rgb(r, g, b) ^ (i == 7 ? 1u : 0u); break;
                default: {
                    const int k = int(rng() % 4) * 85;
                    tile[i] = Rgb(k ^ (r & 0x80 ? 255 : 0), 255 - k, k ^ (b & 0x80 ? 255 : 0));
                    break;
                }
            }
        }
        if (transparent) {
            const int holes = 1 + int(rng() % 15);
            for (int h = 0; h < holes; ++h) tile[rng() % 16] &= 0x7FFFFFFFu;
        }
    }
    return tiles;
}

bool Opaque(uint32_t px) { return (px >> 24) >= 128; }

// Squared red, green and blue error of the decoded block over the pixels that count.
long ColorError(const uint32_t tile[16], const uint8_t* block, bool onlyOpaque) {
    uint32_t decoded[16];
    DecompressColorBlock(block, decoded);
    long sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (onlyOpaque && !Opaque(tile[i])) continue;
        for (int c = 0; c < 3; ++c) {
            const long d = long((decoded[i] >> (8 * c)) & 0xFF) - long((tile[i] >> (8 * c)) & 0xFF);
            sum += d * d;
        }
    }
    return sum;
}

// The colour encoder does not run the default one, so a tile may come out a little worse than
// the default block: by at most half of that block's error plus one step of 2 per channel and
// pixel (the worst seen is 42% on a tile with transparent texels).
bool WithinColourBound(long high, long standard) { return high <= standard + standard / 2 + 16 * 3 * 4; }

long AlphaError(const uint32_t tile[16], const uint8_t block[16]) {
    uint32_t decoded[16];
    DecompressInterpolatedAlphaBlock(block, decoded);
    long sum = 0;
    for (int i = 0; i < 16; ++i) {
        const long d = long(decoded[i] >> 24) - long(tile[i] >> 24);
        sum += d * d;
    }
    return sum;
}

TEST(DxtQuality, OpaqueColourBeatsTheDefaultEncoder) {
    const uint32_t seed = 7001;
    const std::vector<uint32_t> tiles = Tiles(seed, 4000, false);
    long totalHigh = 0, totalDefault = 0;
    size_t worse = 0;
    for (size_t t = 0; t < tiles.size() / 16; ++t) {
        const uint32_t* tile = &tiles[t * 16];
        uint8_t high[8], standard[8];
        CompressOpaqueColorBlockQuality(tile, high);
        CompressOpaqueColorBlock(tile, standard);
        const long eh = ColorError(tile, high, false), ed = ColorError(tile, standard, false);
        ASSERT_TRUE(WithinColourBound(eh, ed)) << "seed " << seed << " tile " << t << ": " << eh << " vs " << ed;
        worse += eh > ed ? 1 : 0;
        // Four-colour mode, or equal colours that use entry 0 alone: no pixel decodes as
        // transparent black.
        const uint16_t c0 = LoadLE16(high), c1 = LoadLE16(high + 2);
        ASSERT_TRUE(c0 > c1 || (c0 == c1 && LoadLE32(high + 4) == 0)) << "seed " << seed << " tile " << t;
        totalHigh += eh;
        totalDefault += ed;
    }
    // Clearly better over the whole set, and worse on few tiles.
    EXPECT_LT(double(totalHigh), 0.8 * double(totalDefault));
    EXPECT_LT(worse, tiles.size() / 16 / 50);
}

TEST(DxtQuality, TransparentTexelsStayTransparentInThreeColourMode) {
    const uint32_t seed = 7002;
    const std::vector<uint32_t> tiles = Tiles(seed, 4000, true);
    long totalHigh = 0, totalDefault = 0;
    size_t worse = 0;
    for (size_t t = 0; t < tiles.size() / 16; ++t) {
        const uint32_t* tile = &tiles[t * 16];
        uint8_t high[8], standard[8];
        CompressColorBlockWithAlphaQuality(tile, high);
        uint32_t scratch[16];
        std::memcpy(scratch, tile, sizeof scratch);
        CompressColorBlockWithAlpha(scratch, standard);
        ASSERT_LE(LoadLE16(high), LoadLE16(high + 2)) << "seed " << seed << " tile " << t;
        uint32_t decoded[16];
        DecompressColorBlock(high, decoded);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(decoded[i] >> 24, Opaque(tile[i]) ? 255u : 0u) << "seed " << seed << " tile " << t << " pixel " << i;
            if (!Opaque(tile[i])) {
                ASSERT_EQ((LoadLE32(high + 4) >> (2 * i)) & 3, 3u) << "tile " << t << " pixel " << i;
            }
        }
        const long eh = ColorError(tile, high, true), ed = ColorError(tile, standard, true);
        ASSERT_TRUE(WithinColourBound(eh, ed)) << "seed " << seed << " tile " << t << ": " << eh << " vs " << ed;
        worse += eh > ed ? 1 : 0;
        totalHigh += eh;
        totalDefault += ed;
    }
    EXPECT_LT(double(totalHigh), 0.8 * double(totalDefault));
    EXPECT_LT(worse, tiles.size() / 16 / 50);
}

TEST(DxtQuality, AllTransparentTileTakesTheDefaultBlock) {
    uint32_t tile[16];
    for (uint32_t& px : tile) px = 0x7F123456u;
    uint8_t high[8], standard[8];
    CompressColorBlockWithAlphaQuality(tile, high);
    CompressColorBlockWithAlpha(tile, standard);
    EXPECT_EQ(std::memcmp(high, standard, 8), 0);
}

// A flat tile of a colour that 5:6:5 holds decodes exactly; any flat tile decodes at least as
// close as the default encoder gets it (whose single colour is truncated), in DXT1 with and
// without transparent texels.
TEST(DxtQuality, FlatTilesAreExactWhere565Allows) {
    std::mt19937 rng(7003);
    for (int n = 0; n < 3000; ++n) {
        const uint32_t r5 = rng() % 32, g6 = rng() % 64, b5 = rng() % 32;
        const uint32_t exact = Rgb(int(r5 * 8 + r5 / 4), int(g6 * 4 + g6 / 16), int(b5 * 8 + b5 / 4));
        const uint32_t any = rng() | 0xFF000000u;
        for (uint32_t color : {exact, any}) {
            for (bool withHoles : {false, true}) {
                uint32_t tile[16];
                for (uint32_t& px : tile) px = color;
                if (withHoles) tile[5] = tile[10] = 0;
                uint8_t high[8], standard[8];
                CompressColorBlockWithAlphaQuality(tile, high);
                uint32_t scratch[16];
                std::memcpy(scratch, tile, sizeof scratch);
                CompressColorBlockWithAlpha(scratch, standard);
                const long eh = ColorError(tile, high, true);
                ASSERT_LE(eh, ColorError(tile, standard, true)) << std::hex << color << " holes " << withHoles;
                if (color == exact) {
                    ASSERT_EQ(eh, 0) << std::hex << color << " holes " << withHoles;
                }
            }
        }
    }
}

TEST(DxtQuality, InterpolatedAlphaNeverWorseThanTheDefaultEncoder) {
    std::mt19937 rng(7004);
    long totalHigh = 0, totalDefault = 0;
    for (int n = 0; n < 6000; ++n) {
        uint32_t tile[16];
        const int kind = n % 5, base = int(rng() & 0xFF), spread = 1 + int(rng() % 64);
        for (int i = 0; i < 16; ++i) {
            int a;
            switch (kind) {
                case 0: a = int(rng() & 0xFF); break;
                case 1: a = base + int(rng() % uint32_t(spread)) - spread / 2; break;
                case 2: a = (rng() % 4 == 0) ? 0 : (rng() % 3 == 0 ? 255 : base); break;  // extremes and a middle
                case 3: a = base + (spread / 4) * (i % 4) - (spread / 8) * (i / 4); break;
                default: a = base; break;
            }
            a = a < 0 ? 0 : a > 255 ? 255 : a;
            tile[i] = (uint32_t(a) << 24) | (rng() & 0xFFFFFFu);
        }
        uint8_t high[16], standard[16];
        CompressInterpolatedAlphaBlockQuality(tile, high);
        CompressInterpolatedAlphaBlock(tile, standard);
        const long eh = AlphaError(tile, high), ed = AlphaError(tile, standard);
        ASSERT_LE(eh, ed) << "seed 7004 tile " << n;
        if (kind == 4) {
            ASSERT_EQ(eh, 0) << "seed 7004 tile " << n;
        }
        totalHigh += eh;
        totalDefault += ed;
    }
    EXPECT_LT(double(totalHigh), 0.8 * double(totalDefault));
}

TEST(DxtQuality, ExplicitAlphaRoundsToTheNearestLevel) {
    for (uint32_t first = 0; first < 256; first += 16) {
        uint32_t tile[16];
        for (uint32_t i = 0; i < 16; ++i) tile[i] = (first + i) << 24;
        uint8_t block[16];
        CompressExplicitAlphaBlockQuality(tile, block);
        uint32_t decoded[16];
        DecompressExplicitAlphaBlock(block, decoded);
        for (int i = 0; i < 16; ++i) {
            const int a = int(tile[i] >> 24), got = int(decoded[i] >> 24);
            EXPECT_LE(std::abs(a - got), 8) << "alpha " << a;
        }
    }
}

// The same tile gives the same block on every call and in every vector loop.
TEST(DxtQuality, BlocksAreDeterministicAcrossCallsAndLoops) {
    const std::vector<uint32_t> opaque = Tiles(7005, 800, false), holes = Tiles(7006, 800, true);
    for (const std::vector<uint32_t>* set : {&opaque, &holes}) {
        for (size_t t = 0; t < set->size() / 16; ++t) {
            const uint32_t* tile = &(*set)[t * 16];
            const bool withAlpha = set == &holes;
            uint8_t first[8], again[8], baseline[8];
            CompressColorBlockQualityWith(tile, first, withAlpha, DXT_QUALITY_LOOP_WIDEST);
            CompressColorBlockQualityWith(tile, again, withAlpha, DXT_QUALITY_LOOP_WIDEST);
            CompressColorBlockQualityWith(tile, baseline, withAlpha, DXT_QUALITY_LOOP_BASELINE);
            ASSERT_EQ(std::memcmp(first, again, 8), 0) << "tile " << t;
            ASSERT_EQ(std::memcmp(first, baseline, 8), 0) << "tile " << t;
        }
    }
}

// Tiles fitted side by side in lanes give the blocks each gives alone: groups mixing every kind
// of tile (opaque, with holes, all transparent), a count that leaves a short last group, and a
// stride that interleaves the halves of DXT5 blocks.
TEST(DxtQuality, BatchesGiveTheSingleTileBlocks) {
    const size_t count = 8 * 37 + 5;
    std::vector<uint32_t> tiles = Tiles(7008, count, false);
    const std::vector<uint32_t> holes = Tiles(7009, count, true);
    for (size_t t = 0; t < count; t += 3) std::memcpy(&tiles[t * 16], &holes[t * 16], 64);
    for (int i = 0; i < 16; ++i) tiles[16 * 13 + i] = 0x10203040u;  // all transparent
    // Alphas of every kind: noise, a narrow spread, extremes with a middle, flat.
    std::mt19937 rng(7010);
    for (size_t t = 0; t < count; ++t)
        for (int i = 0; i < 16; ++i) {
            const uint32_t kind = uint32_t(t % 4), a = kind == 0 ? rng() & 0xFF
                                                  : kind == 1 ? 100 + rng() % 9
                                                  : kind == 2 ? (i % 3 == 0 ? 0u : i % 3 == 1 ? 255u : 90u)
                                                              : 200u;
            if (t % 3 != 0) tiles[t * 16 + i] = (tiles[t * 16 + i] & 0xFFFFFFu) | (a << 24);
        }
    for (DxtQualityLoop loop : {DXT_QUALITY_LOOP_WIDEST, DXT_QUALITY_LOOP_BASELINE, DXT_QUALITY_LOOP_SINGLE}) {
        for (bool withAlpha : {false, true}) {
            std::vector<uint8_t> blocks(count * 16, 0xCD);
            CompressColorBlocksQuality(tiles.data(), count, blocks.data() + 8, 16, withAlpha, loop);
            for (size_t t = 0; t < count; ++t) {
                uint8_t want[8];
                if (withAlpha) CompressColorBlockWithAlphaQuality(&tiles[t * 16], want);
                else CompressOpaqueColorBlockQuality(&tiles[t * 16], want);
                ASSERT_EQ(std::memcmp(&blocks[t * 16 + 8], want, 8), 0) << "loop " << loop << " alpha " << withAlpha << " tile " << t;
                ASSERT_EQ(blocks[t * 16], 0xCD) << "tile " << t;  // the other half untouched
            }
        }
        std::vector<uint8_t> blocks(count * 16);
        CompressInterpolatedAlphaBlocksQuality(tiles.data(), count, blocks.data(), loop);
        for (size_t t = 0; t < count; ++t) {
            uint8_t want[16];
            CompressInterpolatedAlphaBlockQuality(&tiles[t * 16], want);
            ASSERT_EQ(std::memcmp(&blocks[t * 16], want, 16), 0) << "loop " << loop << " tile " << t;
        }
    }
}

// The codec made with the high setting writes the high-quality blocks; the default setting
// keeps the default encoder.
TEST(DxtQuality, CodecEncodesWithTheChosenEncoder) {
    const std::vector<uint32_t> tiles = Tiles(7007, 2, false);
    for (uint32_t format : {uint32_t(D3DFMT_DXT1), uint32_t(D3DFMT_DXT3), uint32_t(D3DFMT_DXT5)}) {
        for (DxtQuality quality : {DXT_QUALITY_DEFAULT, DXT_QUALITY_HIGH}) {
            const size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
            std::vector<uint8_t> memory(2 * blockBytes, 0);
            BlitDesc desc{};
            desc.bits = memory.data();
            desc.format = format;
            desc.rowPitch = uint32_t(2 * blockBytes);
            desc.width = 8;
            desc.height = 4;
            desc.depth = 1;
            desc.box = {0, 0, 8, 4, 0, 1};
            PixelCodec* codec = CreateDxtCodecWithQuality(desc, quality);
            ASSERT_NE(codec, nullptr);
            for (uint32_t y = 0; y < 4; ++y) {
                FloatColor row[8];
                for (uint32_t x = 0; x < 8; ++x) row[x] = FloatColor(tiles[(x / 4) * 16 + y * 4 + x % 4]);
                codec->PackRow(y, 0, row);
            }
            Delete(codec);
            for (size_t t = 0; t < 2; ++t) {
                uint8_t want[16];
                const uint32_t* tile = &tiles[t * 16];
                uint32_t scratch[16];
                std::memcpy(scratch, tile, sizeof scratch);
                if (quality == DXT_QUALITY_HIGH) {
                    if (format == D3DFMT_DXT1) CompressColorBlockWithAlphaQuality(tile, want);
                    else if (format == D3DFMT_DXT3) CompressExplicitAlphaBlockQuality(tile, want);
                    else CompressInterpolatedAlphaBlockQuality(tile, want);
                } else {
                    if (format == D3DFMT_DXT1) CompressColorBlockWithAlpha(scratch, want);
                    else if (format == D3DFMT_DXT3) CompressExplicitAlphaBlock(tile, want);
                    else CompressInterpolatedAlphaBlock(tile, want);
                }
                EXPECT_EQ(std::memcmp(&memory[t * blockBytes], want, blockBytes), 0)
                    << "format " << format << " quality " << quality << " block " << t;
            }
        }
    }
    BlitDesc other{};
    other.format = D3DFMT_A8R8G8B8;
    EXPECT_EQ(CreateDxtCodecWithQuality(other, DXT_QUALITY_HIGH), nullptr);
}

}  // namespace
}  // namespace texload
