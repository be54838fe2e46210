// Same-size conversions into DXT blocks straight from pixel words, and the band encoding that
// gathers a band's tiles, against the single-tile encoders applied to the tiles the rule makes
// (each source pixel unpacked and quantised back to 8 bits a channel).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include <texload/d3d8types.h>
#include "dxt/dxt_block.h"
#include "dxt/dxt_codec.h"
#include "pixel/pixel_codec.h"
#include "pixel/quantize.h"

namespace texload {
namespace {

struct CodecDeleter {
    void operator()(PixelCodec* c) const noexcept { Delete(c); }
};
using CodecPtr = std::unique_ptr<PixelCodec, CodecDeleter>;

constexpr uint32_t WIDTH = 40, HEIGHT = 12;  // 10 x 3 blocks

uint32_t BlockBytes(uint32_t format) { return format == D3DFMT_DXT1 ? 8 : 16; }

bool IsBlocks(uint32_t format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Pixel or block memory of WIDTH x HEIGHT pixels with padded rows, filled with noise.
struct Memory {
    Memory(uint32_t format, uint32_t bytesPerPixel, uint32_t seed)
        : format(format), bytes(bytesPerPixel),
          pitch(IsBlocks(format) ? (WIDTH / 4) * BlockBytes(format) + 5 : WIDTH * bytesPerPixel + 3),
          rows(IsBlocks(format) ? HEIGHT / 4 : HEIGHT), data(size_t(pitch) * rows) {
        std::mt19937 rng(seed);
        for (uint8_t& b : data) b = uint8_t(rng());
    }
    BlitDesc Desc(BlitBox box) {
        BlitDesc d{};
        d.bits = data.data();
        d.format = format;
        d.rowPitch = pitch;
        d.width = WIDTH;
        d.height = HEIGHT;
        d.depth = 1;
        d.box = box;
        return d;
    }
    uint32_t format, bytes, pitch, rows;
    std::vector<uint8_t> data;
};

// A8R8G8B8 words: noise, with some tiles wholly opaque, some with alpha of both halves (so
// that DXT1 tiles with transparent pixels sit between opaque ones), and some of one colour.
void FillArgb(Memory& m, uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < HEIGHT; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x) {
            const uint32_t tile = (y / 4) * 10 + x / 4;
            uint32_t w = rng();
            if (tile % 3 == 0) w |= 0xFF000000u;
            if (tile % 5 == 1) w = 0xFF123456u;
            // Opaque but for the last pixel, just below half alpha.
            if (tile % 7 == 2) w = (x % 4 == 3 && y % 4 == 3) ? (w & 0xFFFFFFu) | 0x7F000000u : w | 0xFF000000u;
            std::memcpy(&m.data[size_t(y) * m.pitch + 4 * x], &w, 4);
        }
}

// The rule: rows unpacked and packed through the codecs; the DXT codec encodes on destruction.
void ThroughRows(const BlitDesc& source, const BlitDesc& dest) {
    CodecPtr src(CreatePixelCodec(source, DxtCodecs())), dst(CreatePixelCodec(dest, DxtCodecs()));
    ASSERT_TRUE(src && dst);
    std::vector<FloatColor> row(src->boxWidth);
    for (uint32_t y = 0; y < src->boxHeight; ++y) {
        src->UnpackRow(y, 0, row.data());
        dst->PackRow(y, 0, row.data());
    }
}

HRESULT ThroughWords(const BlitDesc& source, const BlitDesc& dest) {
    CodecPtr src(CreatePixelCodec(source, DxtCodecs())), dst(CreatePixelCodec(dest, DxtCodecs()));
    if (!src || !dst) return E_OUTOFMEMORY;
    return CompressDxtFromWords(*src, *dst);
}

TEST(DxtWords, WordsAndRowsGiveTheBlocksOfTheSingleTileEncoders) {
    for (uint32_t format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        Memory source(D3DFMT_A8R8G8B8, 4, 1);
        FillArgb(source, format);
        const BlitBox box{4, 4, 36, 12, 0, 1};  // blocks 1 to 8 of rows 1 and 2
        Memory rows(format, 0, 7), words(format, 0, 7), expected(format, 0, 7);
        ThroughRows(source.Desc(box), rows.Desc(box));
        ASSERT_EQ(ThroughWords(source.Desc(box), words.Desc(box)), S_OK);
        // A8R8G8B8 bytes survive the unpack and the 8-bit quantisation unchanged, so the tiles
        // are the source words themselves.
        for (uint32_t by = 1; by < 3; ++by)
            for (uint32_t bx = 1; bx < 9; ++bx) {
                uint32_t tile[16];
                for (uint32_t i = 0; i < 16; ++i)
                    std::memcpy(&tile[i], &source.data[size_t(by * 4 + i / 4) * source.pitch + 4 * (bx * 4 + i % 4)], 4);
                uint8_t* block = &expected.data[size_t(by) * expected.pitch + bx * BlockBytes(format)];
                if (format == D3DFMT_DXT1) CompressColorBlockWithAlpha(tile, block);
                else if (format == D3DFMT_DXT3) CompressExplicitAlphaBlock(tile, block);
                else CompressInterpolatedAlphaBlock(tile, block);
            }
        EXPECT_EQ(rows.data, expected.data) << "rows, format " << format;
        EXPECT_EQ(words.data, expected.data) << "words, format " << format;
    }
}

// Other sources: their channels go through their own unpacking and the 8-bit quantisation.
TEST(DxtWords, WordsGiveTheRowsBlocksForOtherSources) {
    struct Source {
        uint32_t format, bytes;
    };
    for (Source s : {Source{D3DFMT_X8R8G8B8, 4}, Source{D3DFMT_R5G6B5, 2}, Source{D3DFMT_A4R4G4B4, 2},
                     Source{D3DFMT_R8G8B8, 3}, Source{D3DFMT_L8, 1}, Source{D3DFMT_A8, 1}}) {
        for (uint32_t format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
            Memory source(s.format, s.bytes, s.format);
            const BlitBox box{0, 0, LONG(WIDTH), LONG(HEIGHT), 0, 1};
            Memory rows(format, 0, 3), words(format, 0, 3);
            ThroughRows(source.Desc(box), rows.Desc(box));
            ASSERT_EQ(ThroughWords(source.Desc(box), words.Desc(box)), S_OK);
            EXPECT_EQ(rows.data, words.data) << "source " << s.format << " format " << format;
        }
    }
}

TEST(DxtWords, DeclinesWithoutWriting) {
    struct Case {
        const char* name;
        uint32_t format;
        uint32_t sourceFormat, sourceBytes;
        BlitBox box;
        D3DCOLOR key;
    };
    const BlitBox whole{0, 0, LONG(WIDTH), LONG(HEIGHT), 0, 1};
    const Case cases[] = {
        {"box not on block edges", D3DFMT_DXT1, D3DFMT_A8R8G8B8, 4, {2, 0, 34, 12, 0, 1}, 0},
        {"box not whole blocks", D3DFMT_DXT5, D3DFMT_A8R8G8B8, 4, {0, 0, 38, 12, 0, 1}, 0},
        {"premultiplied colour", D3DFMT_DXT2, D3DFMT_A8R8G8B8, 4, whole, 0},
        {"premultiplied colour", D3DFMT_DXT4, D3DFMT_A8R8G8B8, 4, whole, 0},
        {"colour key", D3DFMT_DXT1, D3DFMT_A8R8G8B8, 4, whole, 0xFF000000u},
        {"palette source", D3DFMT_DXT1, D3DFMT_P8, 1, whole, 0},
        {"signed source", D3DFMT_DXT1, D3DFMT_V8U8, 2, whole, 0},
    };
    for (const Case& c : cases) {
        Memory source(c.sourceFormat, c.sourceBytes, 5), dest(c.format, 0, 9);
        const std::vector<uint8_t> before = dest.data;
        BlitDesc sd = source.Desc(c.box);
        sd.colorKey = c.key;
        CodecPtr src(CreatePixelCodec(sd, DxtCodecs())), dst(CreatePixelCodec(dest.Desc(c.box), DxtCodecs()));
        ASSERT_TRUE(src && dst) << c.name;
        EXPECT_EQ(CompressDxtFromWords(*src, *dst), E_FAIL) << c.name;
        dst.reset();
        EXPECT_EQ(dest.data, before) << c.name;
    }
    // And a destination that is not a DXT codec.
    Memory plain(D3DFMT_A8R8G8B8, 4, 6);
    CodecPtr other(CreatePixelCodec(plain.Desc(whole), DxtCodecs()));
    Memory source(D3DFMT_A8R8G8B8, 4, 5);
    CodecPtr src(CreatePixelCodec(source.Desc(whole), DxtCodecs()));
    EXPECT_EQ(CompressDxtFromWords(*src, *other), E_FAIL);
}

}  // namespace
}  // namespace texload
