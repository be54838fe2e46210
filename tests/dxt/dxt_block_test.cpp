#include "dxt/dxt_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/bytes.h"

namespace texload {
namespace {

// Tiles are written as 16 letters, row-major, each naming a pixel of this legend.
uint32_t Legend(char c) {
    switch (c) {
        case 'R': return 0xFFFF0000u;  // opaque red
        case 'W': return 0xFFFFFFFFu;  // opaque white
        case 'B': return 0xFF000000u;  // opaque black
        case 'n': return 0xFF000001u;  // opaque black but for one step of blue
        case 't': return 0x00000000u;  // alpha 0
        case 'h': return 0x7FFFFFFFu;  // alpha 127: the last value DXT1 treats as transparent
        case '0': return 0x00FFFFFFu;  // white at alpha 0, 64, 128
        case '4': return 0x40FFFFFFu;
        case '8': return 0x80FFFFFFu;
        case 'f': return 0xF0FFFFFFu;  // alpha 240
        case 'A': return 0x41FFFFFFu;  // alpha 65 and 109
        case 'M': return 0x6DFFFFFFu;
        case 'g': return 0xFF555555u;  // grey at one and two thirds, and at the half (127)
        case 'G': return 0xFFAAAAAAu;
        case 'm': return 0xFF7F7F7Fu;
        case 'Y': return 0xFFFFFF00u;  // opaque yellow
    }
    ADD_FAILURE() << "unknown legend letter " << c;
    return 0;
}

void MakeTile(const char* pixels, uint32_t tile[16]) {
    ASSERT_EQ(std::strlen(pixels), 16u);
    for (int i = 0; i < 16; ++i) tile[i] = Legend(pixels[i]);
}

// Per-pixel indices given as 16 digits, pixel 0 first, packed with bitsPerIndex bits each.
uint64_t PackDigits(const char* digits, int bitsPerIndex) {
    uint64_t v = 0;
    for (int i = 0; i < 16; ++i) {
        char d = digits[i];
        uint64_t x = d <= '9' ? uint64_t(d - '0') : uint64_t(d - 'a' + 10);
        v |= x << (bitsPerIndex * i);
    }
    return v;
}

enum class Encoder { Opaque, WithAlpha, KeyAll, Explicit, Interpolated };

struct BlockCase {
    const char* name;
    Encoder encoder;
    const char* pixels;
    uint16_t color0, color1;
    const char* colorIndices;
    // Alpha half of a 16-byte block: explicit nibbles per pixel (hex digits), or alpha0,
    // alpha1 and 3-bit indices for the interpolated encoder.
    uint8_t alpha0 = 0, alpha1 = 0;
    const char* alphaIndices = nullptr;
};

const BlockCase BLOCK_CASES[] = {
    {"single red", Encoder::Opaque, "RRRRRRRRRRRRRRRR", 0xF800, 0xF800, "0000000000000000"},
    {"single red, alpha entry", Encoder::WithAlpha, "RRRRRRRRRRRRRRRR", 0xF800, 0xF800,
     "0000000000000000"},
    {"checkerboard white/black", Encoder::Opaque, "WBWBBWBWWBWBBWBW", 0xFFFF, 0x0000,
     "0101101001011010"},
    {"every pixel keyed", Encoder::KeyAll, "RWBnRWBnRWBnRWBn", 0x0000, 0xFFFF, "3333333333333333"},
    {"every pixel below alpha 128", Encoder::WithAlpha, "thththththththth", 0x0000, 0xFFFF,
     "3333333333333333"},
    {"black and white with holes: three-colour", Encoder::WithAlpha, "WBttBWttttWBttBW", 0x0000,
     0xFFFF, "1033013333103301"},
    {"opaque colours quantise alike: index 0, holes 3", Encoder::WithAlpha, "BnBntttttttnBnBB",
     0x0000, 0x0000, "0000333333300000"},
    // Greys sitting on the interpolated points pin down both index tables.
    {"four greys: index table 0, 2, 3, 1", Encoder::Opaque, "WGgBGgBWgBWGBWGg", 0xFFFF, 0x0000,
     "0231231031021023"},
    {"three greys and holes: index table 0, 2, 1", Encoder::WithAlpha, "BmWtmWtBWtBmtBmW", 0x0000,
     0xFFFF, "0213213013023021"},
    // Black, red and yellow: the fitted line leaves the cube below green 0 at the dark end and
    // above red 255 at the bright end, and both ends slide along it onto the faces. Worked in
    // double precision with the closed-form eigenvector: ends (92, 0, 0) and (255, 231, 0).
    // Clamping each channel instead would give 0x5000 and 0xFFE0.
    {"line clipped to the cube", Encoder::Opaque, "BBBBBBRRRRYYYYYY", 0xFF20, 0x5800,
     "1111111111000000"},
    {"one opaque pixel", Encoder::WithAlpha, "tttttttttttttttR", 0xF800, 0xF800,
     "3333333333333330"},
    // The colour half of the alpha blocks is always four-colour; white everywhere is a single
    // colour.
    {"explicit alpha keeps top nibbles", Encoder::Explicit, "0488ff84W0W48f04", 0xFFFF, 0xFFFF,
     "0000000000000000", 0, 0, "0488ff84f0f48f04"},
    {"interpolated: all 255", Encoder::Interpolated, "WWWWWWWWWWWWWWWW", 0xFFFF, 0xFFFF,
     "0000000000000000", 255, 255, "0000000000000000"},
    {"interpolated: only 0 and 255, eight values", Encoder::Interpolated, "0W0WW0W00W0WW0W0",
     0xFFFF, 0xFFFF, "0000000000000000", 255, 0, "1010010110100101"},
    {"interpolated: 0, 64, 128, 255, six values", Encoder::Interpolated, "048W048W048W048W",
     0xFFFF, 0xFFFF, "0000000000000000", 64, 128, "6017601760176017"},
    // alpha0 - alpha1 = -63 is odd: 109 sits where rounding by the floor of half the span
    // (index 5, 115) and by its truncation (index 4, 102) part.
    {"interpolated: six values, odd span", Encoder::Interpolated, "0WAM8MA0W8AM0W8M", 0xFFFF,
     0xFFFF, "0000000000000000", 65, 128, "6705150671056715"},
    {"interpolated: no extremes, eight values between", Encoder::Interpolated,
     "4444888888884444", 0xFFFF, 0xFFFF, "0000000000000000", 128, 64, "1111000000001111"},
};

TEST(DxtBlock, EncodesTheTableOfTiles) {
    for (const BlockCase& tc : BLOCK_CASES) {
        SCOPED_TRACE(tc.name);
        uint32_t tile[16];
        MakeTile(tc.pixels, tile);
        uint32_t original[16];
        std::memcpy(original, tile, sizeof tile);
        uint8_t block[16];
        std::memset(block, 0xCD, sizeof block);
        const uint8_t* color = block;
        switch (tc.encoder) {
            case Encoder::Opaque: CompressOpaqueColorBlock(tile, block); break;
            case Encoder::WithAlpha: CompressColorBlockWithAlpha(tile, block); break;
            case Encoder::KeyAll: CompressColorBlock(tile, block, 0x000000, 0xFFFFFF); break;
            case Encoder::Explicit: CompressExplicitAlphaBlock(tile, block); color = block + 8; break;
            case Encoder::Interpolated:
                CompressInterpolatedAlphaBlock(tile, block);
                color = block + 8;
                break;
        }
        EXPECT_EQ(LoadLE16(color), tc.color0);
        EXPECT_EQ(LoadLE16(color + 2), tc.color1);
        EXPECT_EQ(LoadLE32(color + 4), uint32_t(PackDigits(tc.colorIndices, 2)));
        if (tc.encoder == Encoder::Explicit) {
            uint64_t alpha = 0;
            for (int j = 0; j < 8; ++j) alpha |= uint64_t(block[j]) << (8 * j);
            EXPECT_EQ(alpha, PackDigits(tc.alphaIndices, 4));
        }
        if (tc.encoder == Encoder::Interpolated) {
            EXPECT_EQ(block[0], tc.alpha0);
            EXPECT_EQ(block[1], tc.alpha1);
            uint64_t indices = 0;
            for (int j = 0; j < 6; ++j) indices |= uint64_t(block[2 + j]) << (8 * j);
            EXPECT_EQ(indices, PackDigits(tc.alphaIndices, 3));
        }
        if (tc.encoder != Encoder::WithAlpha) {
            EXPECT_EQ(std::memcmp(tile, original, sizeof tile), 0);
        }
    }
}

// The alpha entry writes its key colour (alpha 0) into the pixels below alpha 128 and leaves the
// opaque ones alone.
TEST(DxtBlock, AlphaEntryKeysWithTheSmallestColourNoOpaquePixelHas) {
    const struct {
        const char* pixels;
        uint32_t key;
    } cases[] = {
        {"WBttBWttttWBttBW", 0x000001},  // black is taken
        {"BnBntttttttnBnBB", 0x000002},  // 0 and 1 are taken
        {"WWhhWWhhhhWWhhWW", 0x000000},
    };
    for (const auto& tc : cases) {
        uint32_t tile[16];
        MakeTile(tc.pixels, tile);
        uint8_t block[8];
        CompressColorBlockWithAlpha(tile, block);
        for (int i = 0; i < 16; ++i) {
            uint32_t px = Legend(tc.pixels[i]);
            EXPECT_EQ(tile[i], (px >> 24) < 128 ? tc.key : px) << tc.pixels << " " << i;
        }
    }
}

TEST(DxtBlock, KeyRangeComparesEachColourByteInclusively) {
    uint32_t tile[16];
    for (int i = 0; i < 16; ++i) tile[i] = (i & 1) ? 0xFF102030u : 0xFF112131u;
    uint8_t block[8];
    // Keys exactly the odd pixels (bytes 0x10, 0x20, 0x30) and not the even ones.
    CompressColorBlock(tile, block, 0x102030, 0x102030);
    uint32_t indices = LoadLE32(block + 4);
    EXPECT_LE(LoadLE16(block), LoadLE16(block + 2));
    for (int i = 0; i < 16; ++i) EXPECT_EQ((indices >> (2 * i)) & 3, (i & 1) ? 3u : 0u) << i;
    // A range that holds every byte of the even pixels but not the odd ones' red and blue.
    CompressColorBlock(tile, block, 0x112031, 0x112131);
    indices = LoadLE32(block + 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ((indices >> (2 * i)) & 3, (i & 1) ? 0u : 3u) << i;
}

struct DecodeCase {
    const char* name;
    uint16_t color0, color1;
    uint32_t expected[4];  // the colour each index decodes to
};

TEST(DxtBlock, DecodesBothColourModes) {
    const DecodeCase cases[] = {
        {"four colours, thirds rounded", 0xF800, 0x001F,
         {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu}},
        {"widening repeats top bits", 0x8410, 0x0000,  // 16, 32, 16
         {0xFF848284u, 0xFF000000u, 0xFF585758u, 0xFF2C2B2Cu}},
        {"equal colours: three-colour mode", 0x07E0, 0x07E0,
         {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0x00000000u}},
        {"three colours, halves truncate", 0x0000, 0x0821,  // 1, 1, 1 -> 8, 4, 8
         {0xFF000000u, 0xFF080408u, 0xFF040204u, 0x00000000u}},
    };
    for (const DecodeCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        uint8_t block[8];
        StoreUnaligned<uint16_t>(block, tc.color0);
        StoreUnaligned<uint16_t>(block + 2, tc.color1);
        StoreUnaligned<uint32_t>(block + 4, 0xE4E4E4E4u);  // indices 0, 1, 2, 3 in every row
        uint32_t tile[16];
        DecompressColorBlock(block, tile);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(tile[i], tc.expected[i & 3]) << i;
    }
    uint32_t tile[16];
    std::memset(tile, 0xAB, sizeof tile);
    DecompressColorBlock(nullptr, tile);
    for (uint32_t px : tile) EXPECT_EQ(px, 0u);
}

TEST(DxtBlock, DecodesAlphaHalves) {
    // Explicit: nibble n decodes as 17 n, so 0x80 (nibble 8) comes back as 136.
    uint32_t tile[16];
    MakeTile("8000000000000000", tile);
    tile[15] = 0xFFFFFFFFu;
    uint8_t block[16];
    CompressExplicitAlphaBlock(tile, block);
    uint32_t out[16];
    DecompressExplicitAlphaBlock(block, out);
    EXPECT_EQ(out[0] >> 24, 136u);
    EXPECT_EQ(out[1] >> 24, 0u);
    EXPECT_EQ(out[15] >> 24, 255u);
    EXPECT_EQ(out[0] & 0xFFFFFFu, 0xFFFFFFu);

    // Interpolated: both tables, index i of pixel i (pixels 8..15 reuse indices 0..7).
    struct {
        uint8_t alpha0, alpha1;
        uint32_t table[8];
    } const tables[] = {
        {200, 60, {200, 60, 180, 160, 140, 120, 100, 80}},
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {60, 200, {60, 200, 88, 116, 144, 172, 0, 255}},
        {90, 90, {90, 90, 90, 90, 90, 90, 0, 255}},
    };
    for (const auto& t : tables) {
        std::memset(block, 0, sizeof block);
        block[0] = t.alpha0;
        block[1] = t.alpha1;
        uint64_t indices = PackDigits("0123456701234567", 3);
        for (int j = 0; j < 6; ++j) block[2 + j] = uint8_t(indices >> (8 * j));
        DecompressInterpolatedAlphaBlock(block, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i] >> 24, t.table[i & 7]) << int(t.alpha0) << " " << i;
    }
}

// A 5:6:5 colour whose widened bytes keep a margin of at least one level above the bottom of
// their bin: red and blue 0 or from 4 on, green 0 or from 16 on. Below that a widened byte sits
// exactly on the bin's lower edge (8, 16, 24 for red), and the single-precision trip through the
// weighted space and the line fit may land a hair under it, which truncation turns into the level
// below.
uint16_t RandomColorWithMargin(std::mt19937& rng) {
    auto field = [&](uint32_t levels, uint32_t edgeLevels) {
        uint32_t v = rng() % (levels - edgeLevels + 1);
        return v == 0 ? 0u : v + edgeLevels - 1;
    };
    return uint16_t((field(32, 4) << 11) | (field(64, 16) << 5) | field(32, 4));
}

// Round trips the encoder can promise: a tile of one colour, and a tile of two colours taken from
// a block (so the fitted line ends on them), decode to themselves after a second encode. The
// interpolated points of a decoded block are rounded off the line, so full four-colour blocks
// are not part of the promise.
TEST(DxtBlock, DecodedBlocksOfOneOrTwoColoursReencodeToTheSamePixels) {
    std::mt19937 rng(20240611u);
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        uint16_t a = RandomColorWithMargin(rng), b = RandomColorWithMargin(rng);
        if (a == b) continue;
        uint16_t hi = a > b ? a : b, lo = a > b ? b : a;
        uint32_t indexBits = 0;
        if (trial % 4 != 0) {  // two colours; every fourth trial keeps one
            uint32_t pattern = rng();
            for (int i = 0; i < 16; ++i) indexBits |= ((pattern >> i) & 1) << (2 * i);
        }
        uint8_t block[8];
        StoreUnaligned<uint16_t>(block, hi);
        StoreUnaligned<uint16_t>(block + 2, lo);
        StoreUnaligned<uint32_t>(block + 4, indexBits);
        uint32_t first[16];
        DecompressColorBlock(block, first);

        uint8_t again[8];
        CompressOpaqueColorBlock(first, again);
        uint32_t second[16];
        DecompressColorBlock(again, second);
        ASSERT_EQ(std::memcmp(first, second, sizeof first), 0)
            << std::hex << hi << " " << lo << " " << indexBits;

        // The same through the DXT1 entry with a few transparent pixels: they stay transparent.
        uint32_t holed[16];
        std::memcpy(holed, first, sizeof holed);
        holed[5] = holed[10] = 0x00123456u;
        uint32_t scratch[16];
        std::memcpy(scratch, holed, sizeof scratch);
        CompressColorBlockWithAlpha(scratch, again);
        DecompressColorBlock(again, second);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(second[i], (i == 5 || i == 10) ? 0u : first[i]) << i;
    }
}

}  // namespace
}  // namespace texload
