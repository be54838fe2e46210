// Same-size conversion from pixel words to pixel words: every loop of it (eight lanes, four
// lanes, the direct forms of the fields, the per-pixel rules) against unpacking each row into
// FloatColor and packing it, which is the rule.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/pixel_codec.h"
#include "pixel/word_conversion.h"
#include "pixel_test_util.h"

namespace texload {
namespace {

using test::CodecPtr;
using test::Load;
using test::MakeDesc;
using test::Store;
using test::Surface;

struct Format {
    D3DFORMAT format;
    unsigned bytes;
};

// Every unsigned per-pixel format outside the palettes.
constexpr Format FORMATS[] = {
    {D3DFMT_R8G8B8, 3},   {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_X1R5G5B5, 2},
    {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_R3G3B2, 1},   {D3DFMT_A8, 1},     {D3DFMT_A8R3G3B2, 2},
    {D3DFMT_X4R4G4B4, 2}, {D3DFMT_L8, 1},       {D3DFMT_A8L8, 2},     {D3DFMT_A4L4, 1},
};

struct Box {
    uint32_t width, height, depth;
};

// A source box whose first row holds every byte value in every byte of the pixel (so that each
// field takes all its values) and whose other rows are random; boxes start off the memory's
// origin, so that the offsets follow the box.
class Pair {
public:
    Pair(const Format& from, const Format& to, Box box, bool dither, uint32_t seed)
        : from_(from), to_(to), box_(box), in_(from.bytes, box.width + 3, box.height + 1, box.depth),
          rows_(to.bytes, box.width + 3, box.height + 1, box.depth, 0x5A),
          words_(to.bytes, box.width + 3, box.height + 1, box.depth, 0x5A) {
        std::mt19937 rng(seed);
        for (uint32_t z = 0; z < box.depth; ++z)
            for (uint32_t y = 0; y < box.height + 1; ++y)
                for (uint32_t x = 0; x < box.width + 3; ++x) {
                    const uint32_t v = (y == 1 && z == 0) ? (x - 2) * 0x01010101u : uint32_t(rng());
                    Store(in_.Row(y, z) + x * from.bytes, from.bytes, v);
                }
        source_ = Describe(from, in_);
        rowsDest_ = Describe(to, rows_);
        wordsDest_ = Describe(to, words_);
        rowsDest_.dither = wordsDest_.dither = dither ? 0x80000 : 0;
    }

    // The rule: each row unpacked and packed through the codecs.
    void ThroughRows() {
        CodecPtr src(CreatePixelCodec(source_)), dst(CreatePixelCodec(rowsDest_));
        std::vector<FloatColor> row(box_.width);
        for (uint32_t z = 0; z < box_.depth; ++z)
            for (uint32_t y = 0; y < box_.height; ++y) {
                src->UnpackRow(y, z, row.data());
                dst->PackRow(y, z, row.data());
            }
    }

    HRESULT ThroughWords(const WordConversionPaths& paths) {
        CodecPtr src(CreatePixelCodec(source_)), dst(CreatePixelCodec(wordsDest_));
        return ConvertPixelWords(*src, *dst, paths);
    }

    // The first difference, as text, or empty when both destinations hold the same bytes
    // (outside the box too).
    std::string Difference() {
        for (uint32_t z = 0; z < box_.depth; ++z)
            for (uint32_t y = 0; y < box_.height + 1; ++y)
                for (uint32_t x = 0; x < box_.width + 3; ++x) {
                    const uint32_t a = Load(rows_.Row(y, z) + x * to_.bytes, to_.bytes);
                    const uint32_t b = Load(words_.Row(y, z) + x * to_.bytes, to_.bytes);
                    if (a != b) {
                        return "pixel " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) +
                               " source " + std::to_string(Load(in_.Row(y, z) + x * from_.bytes, from_.bytes)) +
                               " rows " + std::to_string(a) + " words " + std::to_string(b);
                    }
                }
        return {};
    }

    BlitDesc source_{}, rowsDest_{}, wordsDest_{};

private:
    BlitDesc Describe(const Format& f, Surface& s) {
        BlitDesc d = MakeDesc(f.format, s, box_.width + 3, box_.height + 1, box_.depth);
        d.box = BlitBox{2, 1, LONG(box_.width + 2), LONG(box_.height + 1), 0, box_.depth};
        return d;
    }

    Format from_, to_;
    Box box_;
    Surface in_, rows_, words_;
};

TEST(WordConversion, EveryLoopGivesTheRowsResultsForEveryPairOfFormats) {
    // 8, 4 and 1 lanes; the direct forms checked from the first pixel; boxes with a remainder
    // after the groups of 8 and 4, and a depth that moves the dither pattern.
    const WordConversionPaths paths[] = {{8, 0}, {4, 0}, {8, 1u << 30}, {4, 1u << 30}, {1, 0}};
    const Box box{261, 3, 2};
    uint32_t seed = 1;
    for (const Format& from : FORMATS) {
        for (const Format& to : FORMATS) {
            for (bool dither : {false, true}) {
                for (const WordConversionPaths& p : paths) {
                    Pair pair(from, to, box, dither, ++seed);
                    pair.ThroughRows();
                    ASSERT_EQ(pair.ThroughWords(p), S_OK);
                    const std::string diff = pair.Difference();
                    ASSERT_TRUE(diff.empty()) << "from " << from.format << " to " << to.format << " dither " << dither
                                              << " lanes " << p.maxLanes << " direct from " << p.directFromPixels
                                              << " seed " << seed << ": " << diff;
                }
            }
        }
    }
}

// The luminance is a truncating sum of three truncated products, reproduced in double
// precision: all red and green levels against a spread of blue levels.
// The vector loops estimate luminance in single precision and fall back to the per-pixel rules
// near a level's edge; over every colour (L8) and over every red and green with a few blues
// (the other luminance formats), with rounding and with dither, both widths must give the rule.
TEST(WordConversion, LuminanceMatchesTheRuleForEveryColour) {
    const std::vector<uint32_t> someBlues = {0u, 1u, 2u, 17u, 127u, 128u, 200u, 254u, 255u};
    std::vector<uint32_t> everyBlue(256);
    for (uint32_t b = 0; b < 256; ++b) everyBlue[b] = b;
    for (D3DFORMAT to : {D3DFMT_L8, D3DFMT_A4L4, D3DFMT_A8L8}) {
        const unsigned bytes = to == D3DFMT_A8L8 ? 2 : 1;
        for (uint32_t blue : to == D3DFMT_L8 ? everyBlue : someBlues) {
            Surface in(4, 256, 256), rows(bytes, 256, 256), words(bytes, 256, 256);
            for (uint32_t g = 0; g < 256; ++g)
                for (uint32_t r = 0; r < 256; ++r)
                    Store(in.Row(g) + 4 * r, 4, ((r ^ g) << 24) | (r << 16) | (g << 8) | blue);
            BlitDesc src = MakeDesc(D3DFMT_A8R8G8B8, in, 256, 256);
            BlitDesc viaRows = MakeDesc(to, rows, 256, 256), viaWords = MakeDesc(to, words, 256, 256);
            for (bool dither : {false, true}) {
                viaRows.dither = viaWords.dither = dither ? 0x80000 : 0;
                CodecPtr a(CreatePixelCodec(src)), b(CreatePixelCodec(viaRows));
                std::vector<FloatColor> row(256);
                for (uint32_t y = 0; y < 256; ++y) {
                    a->UnpackRow(y, 0, row.data());
                    b->PackRow(y, 0, row.data());
                }
                for (uint32_t lanes : {8u, 4u}) {
                    CodecPtr c(CreatePixelCodec(src)), d(CreatePixelCodec(viaWords));
                    ASSERT_EQ(ConvertPixelWords(*c, *d, {lanes, 16384}), S_OK);
                    for (uint32_t g = 0; g < 256; ++g)
                        ASSERT_EQ(std::memcmp(rows.Row(g), words.Row(g), 256 * bytes), 0)
                            << "format " << to << " green " << g << " blue " << blue << " dither " << dither
                            << " lanes " << lanes;
                }
            }
        }
    }
}

// The unpacking rounds in the caller's rounding mode, in the codecs and in the vector lanes
// alike; the direct forms and the luminance must agree with the rows in every mode.
TEST(WordConversion, EveryRoundingModeGivesTheRowsResults) {
    for (const Format& to : {FORMATS[3], FORMATS[1], FORMATS[11], FORMATS[12]}) {
        for (int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
            for (uint32_t lanes : {8u, 4u}) {
                Pair pair(FORMATS[1], to, Box{261, 3, 1}, true, 99);
                const int previous = std::fegetround();
                std::fesetround(mode);
                pair.ThroughRows();
                const HRESULT hr = pair.ThroughWords({lanes, 0});
                std::fesetround(previous);
                ASSERT_EQ(hr, S_OK);
                EXPECT_EQ(pair.Difference(), "") << "to " << to.format << " mode " << mode << " lanes " << lanes;
            }
        }
    }
}

TEST(WordConversion, DeclinesWhatItDoesNotHandleWithoutWriting) {
    struct Case {
        D3DFORMAT from, to;
        uint32_t fromBytes, toBytes;
        D3DCOLOR key;
        uint32_t destWidth;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, D3DFMT_P8, 4, 1, 0, 8},        // palette destination
        {D3DFMT_P8, D3DFMT_A8R8G8B8, 1, 4, 0, 8},        // palette source
        {D3DFMT_V8U8, D3DFMT_V8U8, 2, 2, 0, 8},          // signed
        {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 4, 2, 0xFF000000u, 8},  // colour key
        {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, 4, 2, 0, 7},    // different widths
    };
    for (const Case& c : cases) {
        Surface in(c.fromBytes, 8, 2), out(c.toBytes, 8, 2, 1, 0x33);
        BlitDesc src = MakeDesc(c.from, in, 8, 2), dst = MakeDesc(c.to, out, c.destWidth, 2);
        src.colorKey = c.key;
        CodecPtr a(CreatePixelCodec(src)), b(CreatePixelCodec(dst));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(ConvertPixelWords(*a, *b), E_FAIL) << c.from << " to " << c.to;
        for (uint32_t x = 0; x < 8 * c.toBytes; ++x) ASSERT_EQ(out.Row(0)[x], 0x33);
    }
}

}  // namespace
}  // namespace texload
