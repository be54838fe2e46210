// The opaque colour encoder on eight tiles at once, in every loop it has, against the
// single-tile encoder, which is the rule.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dxt/dxt_block.h"

namespace texload {
namespace {

uint32_t Rgb(int r, int g, int b, int a = 255) {
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (clamp(a) << 24) | (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

// Tiles of the kinds that take the encoder down its different roads: noise, small spreads
// around one colour (ends that quantise alike), two colours, lines through the corners of the
// colour cube (clipping on every face), greys, gradients, single colours and single colours
// with one pixel off by one step, and alpha that must play no part.
std::vector<uint32_t> VariedTiles(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    auto byte = [&] { return int(rng() & 0xFF); };
    std::vector<uint32_t> tiles(count * 16);
    for (size_t t = 0; t < count; ++t) {
        uint32_t* tile = &tiles[t * 16];
        const int kind = int(t % 8);
        const int r = byte(), g = byte(), b = byte();
        for (int i = 0; i < 16; ++i) {
            switch (kind) {
                case 0: tile[i] = rng(); break;
                case 1: {
                    const int s = 1 + int(t / 8 % 6);
                    tile[i] = Rgb(r + int(rng() % (2 * s + 1)) - s, g + int(rng() % (2 * s + 1)) - s, b + int(rng() % 3) - 1, byte());
                    break;
                }
                case 2: tile[i] = (rng() & 1) ? Rgb(r, g, b) : Rgb(b, r, g); break;
                case 3: {
                    const int k = int(rng() % 4) * 85;
                    tile[i] = Rgb(k ^ (r & 0x80 ? 255 : 0), 255 - k, k ^ (b & 0x80 ? 255 : 0));
                    break;
                }
                case 4: {
                    const int v = byte();
                    tile[i] = Rgb(v, v, v);
                    break;
                }
                case 5: tile[i] = Rgb(r + 9 * (i % 4), g + 9 * (i / 4), b + 3 * i); break;
                case 6: tile[i] = Rgb(r, g, b, byte()); break;
                default: tile[i] = Rgb(r, g, b) ^ (i == 7 ? 1u : 0u); break;
            }
        }
    }
    return tiles;
}

TEST(DxtBlockLanes, EveryLoopGivesTheSingleTileBlocks) {
    // Counts around multiples of the eight lanes, so that short groups and spare lanes occur.
    for (size_t count : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(20000)}) {
        const std::vector<uint32_t> tiles = VariedTiles(uint32_t(count), count);
        const size_t stride = 11;  // blocks need not be packed
        std::vector<uint8_t> expected(count * stride, 0xEE);
        for (size_t i = 0; i < count; ++i) CompressOpaqueColorBlock(&tiles[16 * i], &expected[i * stride]);
        for (DxtLanes lanes : {DXT_LANES_WIDEST, DXT_LANES_BASELINE, DXT_LANES_NONE}) {
            std::vector<uint8_t> got(count * stride, 0xEE);
            CompressOpaqueColorBlocks(tiles.data(), count, got.data(), stride, lanes);
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(std::memcmp(&got[i * stride], &expected[i * stride], stride), 0)
                    << "tile " << i << " of " << count << " (kind " << i % 8 << "), loop " << lanes;
            }
        }
    }
}

}  // namespace
}  // namespace texload
