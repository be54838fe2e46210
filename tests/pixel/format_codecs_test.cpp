// The per-format codecs and the codec base: stored bits to FloatColor and back.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "pixel/palette_search.h"
#include "pixel/pixel_codec.h"
#include "pixel_test_util.h"

namespace texload {
namespace {

using test::CodecPtr;
using test::FloatBits;
using test::Load;
using test::MakeDesc;
using test::Store;
using test::Surface;

struct FormatCase {
    D3DFORMAT format;
    unsigned bytes;
    uint32_t storedBits;  // the bits a pack writes from an unpack; the rest are X bits
    int channelKind;
    bool palettized;
};

constexpr FormatCase FORMATS[] = {
    {D3DFMT_R8G8B8, 3, 0xFFFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A8R8G8B8, 4, 0xFFFFFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_X8R8G8B8, 4, 0x00FFFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_R5G6B5, 2, 0xFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_X1R5G5B5, 2, 0x7FFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A1R5G5B5, 2, 0xFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A4R4G4B4, 2, 0xFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_R3G3B2, 1, 0xFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A8, 1, 0xFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A8R3G3B2, 2, 0xFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_X4R4G4B4, 2, 0x0FFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A8P8, 2, 0xFFFF, CHANNELS_UNSIGNED, true},
    {D3DFMT_P8, 1, 0xFF, CHANNELS_UNSIGNED, true},
    {D3DFMT_L8, 1, 0xFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A8L8, 2, 0xFFFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_A4L4, 1, 0xFF, CHANNELS_UNSIGNED, false},
    {D3DFMT_V8U8, 2, 0xFFFF, CHANNELS_SIGNED, false},
    {D3DFMT_L6V5U5, 2, 0xFFFF, CHANNELS_SIGNED, false},
    {D3DFMT_X8L8V8U8, 4, 0x00FFFFFF, CHANNELS_SIGNED, false},
    {D3DFMT_Q8W8V8U8, 4, 0xFFFFFFFF, CHANNELS_SIGNED, false},
    {D3DFMT_V16U16, 4, 0xFFFFFFFF, CHANNELS_SIGNED, false},
    {D3DFMT_W11V11U10, 4, 0xFFFFFFFF, CHANNELS_SIGNED, false},
};

// 256 entries that differ in red, green and blue (and vary alpha), so that every index is the
// unique nearest entry to its own colour.
std::vector<PALETTEENTRY> DistinctPalette() {
    std::vector<PALETTEENTRY> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[i] = PALETTEENTRY{uint8_t(i), uint8_t((i * 7) & 0xFF), uint8_t(255 - i), uint8_t((i * 13) & 0xFF)};
    }
    return palette;
}

// Writes values as one row, unpacks it and packs it into a second surface prefilled with
// ones (so that X bits left alone would show), with rounding or with dither.
std::vector<uint32_t> RoundTrip(const FormatCase& f, const std::vector<uint32_t>& values, bool dither,
                                const PALETTEENTRY* palette) {
    const uint32_t n = uint32_t(values.size());
    Surface in(f.bytes, n, 1), out(f.bytes, n, 1, 1, 0xFF);
    for (uint32_t x = 0; x < n; ++x) Store(in.Row(0) + x * f.bytes, f.bytes, values[x]);
    BlitDesc src = MakeDesc(f.format, in, n, 1, 1, palette);
    BlitDesc dst = MakeDesc(f.format, out, n, 1, 1, palette);
    dst.dither = dither ? 0x80000 : 0;
    CodecPtr unpacker(CreatePixelCodec(src)), packer(CreatePixelCodec(dst));
    EXPECT_TRUE(unpacker && packer);
    if (!unpacker || !packer) return {};
    std::vector<FloatColor> row(n);
    unpacker->UnpackRow(0, 0, row.data());
    packer->PackRow(0, 0, row.data());
    std::vector<uint32_t> result(n);
    for (uint32_t x = 0; x < n; ++x) result[x] = Load(out.Row(0) + x * f.bytes, f.bytes);
    return result;
}

TEST(FormatCodecs, EveryValueRoundTripsAndXBitsAreWrittenAsZero) {
    const std::vector<PALETTEENTRY> palette = DistinctPalette();
    std::mt19937 rng(2024);
    for (const FormatCase& f : FORMATS) {
        std::vector<uint32_t> values;
        if (f.bytes <= 2) {
            // Exhaustive: every stored value (and every pattern of the X bits).
            for (uint32_t v = 0; v < (1u << (8 * f.bytes)); ++v) values.push_back(v);
        } else {
            const uint32_t all = f.bytes == 3 ? 0xFFFFFF : 0xFFFFFFFF;
            for (uint32_t v : {0u, all, 0x80808080u & all, 0x7F7F7F7Fu & all, 0x80008000u & all,
                               0x7FFF7FFFu & all, 0x00200400u & all, 0x001FFBFFu & all}) {
                values.push_back(v);
            }
            for (int i = 0; i < 50000; ++i) values.push_back(rng() & all);
        }
        for (bool dither : {false, true}) {
            std::vector<uint32_t> packed = RoundTrip(f, values, dither, palette.data());
            ASSERT_EQ(packed.size(), values.size()) << f.format;
            for (size_t i = 0; i < values.size(); ++i) {
                ASSERT_EQ(packed[i], values[i] & f.storedBits)
                    << "format " << f.format << " value " << std::hex << values[i] << " dither " << dither;
            }
        }
    }
}

// Rows are processed several pixels at a time where possible, the rest one by one; both must
// give each pixel what a row of that one pixel gives. A one-pixel row in slice z uses the
// offset of position z mod 4, which is how it stands in for position x of a longer row.
TEST(FormatCodecs, WideRowsGiveTheResultsOfSinglePixels) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> wide(-0.25f, 1.25f);
    const uint32_t n = 11;
    for (const FormatCase& f : FORMATS) {
        if (f.palettized) continue;
        std::vector<FloatColor> colors(n);
        for (FloatColor& c : colors) c = FloatColor(wide(rng), wide(rng), wide(rng), wide(rng));
        colors[3].g = std::nanf("");
        Surface row(f.bytes, n, 4), one(f.bytes, 1, 4, 4);
        BlitDesc rd = MakeDesc(f.format, row, n, 4), od = MakeDesc(f.format, one, 1, 4, 4);
        rd.dither = od.dither = 0x80000;
        CodecPtr rc(CreatePixelCodec(rd)), oc(CreatePixelCodec(od));
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < n; ++x) Store(row.Row(y) + x * f.bytes, f.bytes, uint32_t(rng()));
            std::vector<FloatColor> unpacked(n);
            rc->UnpackRow(y, 0, unpacked.data());
            for (uint32_t x = 0; x < n; ++x) {
                Store(one.Row(y), f.bytes, Load(row.Row(y) + x * f.bytes, f.bytes));
                FloatColor single;
                oc->UnpackRow(y, 0, &single);
                ASSERT_EQ(std::memcmp(&single, &unpacked[x], sizeof single), 0) << f.format << " x " << x;
            }
            // Out-of-range values and NaN included: the two paths must agree on them as well.
            rc->PackRow(y, 0, colors.data());
            for (uint32_t x = 0; x < n; ++x) {
                oc->PackRow(y, x % 4, &colors[x]);
                ASSERT_EQ(Load(one.Row(y, x % 4), f.bytes), Load(row.Row(y) + x * f.bytes, f.bytes))
                    << f.format << " x " << x << " y " << y;
            }
        }
    }
}

TEST(FormatCodecs, FactoryMakesOneCodecPerFormat) {
    uint8_t pixels[64] = {};
    for (const FormatCase& f : FORMATS) {
        BlitDesc d{};
        d.bits = pixels;
        d.format = f.format;
        d.rowPitch = 16;
        d.box = BlitBox{1, 2, 3, 3, 0, 1};
        CodecPtr c(CreatePixelCodec(d));
        ASSERT_TRUE(c) << f.format;
        EXPECT_EQ(c->format, uint32_t(f.format));
        EXPECT_EQ(c->bytesPerPixel, f.bytes) << f.format;
        EXPECT_EQ(c->channelKind, f.channelKind) << f.format;
        EXPECT_EQ(c->palettized != 0, f.palettized) << f.format;
        EXPECT_NE(c->directAccess, 0u);
        EXPECT_EQ(c->rowBytes, 2 * f.bytes);
        EXPECT_EQ(c->bits, pixels + f.bytes + 2 * 16);
    }
    for (uint32_t code : {0u, 42u, 80u, 31u, 0xFFFFFFFFu}) {
        BlitDesc d{};
        d.format = code;
        EXPECT_EQ(CreatePixelCodec(d), nullptr) << code;
    }
    BlitDesc d{};
    d.format = D3DFMT_A8R8G8B8;
    FailAllocationAfter(1);
    EXPECT_EQ(CreatePixelCodec(d), nullptr);
    FailAllocationAfter(0);
}

TEST(PixelCodecBase, ConstructionRebasesTheBoxOnlyWithDirectAccess) {
    uint8_t memory[4096];
    PALETTEENTRY entries[256] = {};
    entries[7] = PALETTEENTRY{255, 51, 0, 102};
    BlitDesc d{};
    d.bits = memory;
    d.format = D3DFMT_P8;
    d.rowPitch = 40;
    d.slicePitch = 1000;
    d.box = BlitBox{3, 2, 11, 7, 1, 3};
    d.colorKey = 0x80FF0000;
    d.dither = 0x80000;
    d.palette = entries;

    PixelCodec direct(d, 16, CHANNELS_PALETTE);
    EXPECT_EQ(direct.bits, memory + 3 * 2 + 2 * 40 + 1 * 1000);
    EXPECT_EQ(direct.box.left, 0u);
    EXPECT_EQ(direct.box.right, 8u);
    EXPECT_EQ(direct.box.bottom, 5u);
    EXPECT_EQ(direct.box.front, 0u);
    EXPECT_EQ(direct.box.back, 2u);
    EXPECT_EQ(direct.boxWidth * direct.boxHeight * direct.boxDepth, 8u * 5u * 2u);
    EXPECT_EQ(direct.rowBytes, 16u);
    EXPECT_EQ(direct.channelKind, CHANNELS_UNSIGNED);
    EXPECT_NE(direct.palettized, 0u);
    EXPECT_EQ(direct.ditherTable, OrderedDitherOffsets);
    EXPECT_NE(direct.colorKeyEnabled, 0u);
    EXPECT_EQ(direct.keyColor.r, 1.0f);
    EXPECT_EQ(direct.keyColor.a, 128.0f * (1.0f / 255.0f));
    // The fourth byte of an entry serves as alpha.
    EXPECT_EQ(direct.paletteColors[7].g, 51.0f * (1.0f / 255.0f));
    EXPECT_EQ(direct.paletteColors[7].a, 102.0f * (1.0f / 255.0f));

    d.dither = 0;
    d.colorKey = 0;
    PixelCodec blocks(d, 0, CHANNELS_UNSIGNED);
    EXPECT_EQ(blocks.bits, memory);
    EXPECT_EQ(blocks.box.left, 3u);
    EXPECT_EQ(blocks.box.front, 1u);
    EXPECT_EQ(blocks.boxWidth, 8u);
    EXPECT_EQ(blocks.rowBytes, 0u);
    EXPECT_EQ(blocks.directAccess, 0u);
    EXPECT_EQ(blocks.palettized, 0u);
    EXPECT_EQ(blocks.colorKeyEnabled, 0u);
    EXPECT_EQ(blocks.ditherTable, RoundingOffsets);
}

// One pixel through a codec of the given format.
FloatColor UnpackOne(D3DFORMAT format, uint32_t value, uint32_t colorKey = 0,
                     const PALETTEENTRY* palette = nullptr) {
    Surface s(4, 1, 1);
    Store(s.Row(0), 4, value);
    BlitDesc d = MakeDesc(format, s, 1, 1, 1, palette);
    d.colorKey = colorKey;
    CodecPtr c(CreatePixelCodec(d));
    FloatColor out(-9.0f, -9.0f, -9.0f, -9.0f);
    c->UnpackRow(0, 0, &out);
    return out;
}

uint32_t PackOne(D3DFORMAT format, FloatColor color, const PALETTEENTRY* palette = nullptr) {
    Surface s(4, 1, 1, 1, 0xFF);
    BlitDesc d = MakeDesc(format, s, 1, 1, 1, palette);
    CodecPtr c(CreatePixelCodec(d));
    c->PackRow(0, 0, &color);
    return Load(s.Row(0), c->bytesPerPixel);
}

void ExpectColor(const FloatColor& c, float r, float g, float b, float a, const char* what) {
    EXPECT_EQ(FloatBits(c.r), FloatBits(r)) << what << " r " << c.r;
    EXPECT_EQ(FloatBits(c.g), FloatBits(g)) << what << " g " << c.g;
    EXPECT_EQ(FloatBits(c.b), FloatBits(b)) << what << " b " << c.b;
    EXPECT_EQ(FloatBits(c.a), FloatBits(a)) << what << " a " << c.a;
}

TEST(FormatCodecs, UnpackedValuesAndMissingChannels) {
    const float k255 = 1.0f / 255.0f;
    ExpectColor(UnpackOne(D3DFMT_A8, 0x40), 1, 1, 1, 64 * k255, "A8");
    ExpectColor(UnpackOne(D3DFMT_R5G6B5, 0xF81F), 1, 0, 1, 1, "R5G6B5");
    ExpectColor(UnpackOne(D3DFMT_A1R5G5B5, 0x8000), 0, 0, 0, 1, "A1R5G5B5");
    ExpectColor(UnpackOne(D3DFMT_R3G3B2, 0xE3), 1, 0, 1, 1, "R3G3B2");
    ExpectColor(UnpackOne(D3DFMT_X8R8G8B8, 0x00123456), 0x12 * k255, 0x34 * k255, 0x56 * k255, 1, "X8R8G8B8");
    ExpectColor(UnpackOne(D3DFMT_A4L4, 0x5A), 10 * (1.0f / 15), 10 * (1.0f / 15), 10 * (1.0f / 15), 5 * (1.0f / 15),
                "A4L4");
    // Signed fields: two's complement times 2^-(n-1); luminance of the bump formats in alpha.
    ExpectColor(UnpackOne(D3DFMT_V8U8, 0x7F80), -1.0f, 127.0f / 128, 0, 1, "V8U8");
    ExpectColor(UnpackOne(D3DFMT_L6V5U5, 0xFC10), -1.0f, 0, 0, 1, "L6V5U5");
    ExpectColor(UnpackOne(D3DFMT_X8L8V8U8, 0xAB4080FF), -1.0f / 128, -1.0f, 0, 64 * k255, "X8L8V8U8");
    ExpectColor(UnpackOne(D3DFMT_W11V11U10, 0xFFFFFFFF), -1.0f / 512, -1.0f / 1024, -1.0f / 1024, 1, "W11V11U10");
    ExpectColor(UnpackOne(D3DFMT_V16U16, 0x80007FFF), 32767.0f / 32768, -1.0f, 0, 1, "V16U16");
    ExpectColor(UnpackOne(D3DFMT_Q8W8V8U8, 0x80017F00), 0, 127.0f / 128, 1.0f / 128, -1.0f, "Q8W8V8U8");
}

TEST(FormatCodecs, PackedValues) {
    struct Case {
        D3DFORMAT format;
        FloatColor color;
        uint32_t expected;
    } cases[] = {
        // Luminance weights 0.2125, 0.7154, 0.0721.
        {D3DFMT_L8, {1, 0, 0, 1}, 54},
        {D3DFMT_L8, {0, 1, 0, 1}, 182},
        {D3DFMT_L8, {0, 0, 1, 1}, 18},
        {D3DFMT_L8, {1, 1, 1, 1}, 255},
        {D3DFMT_A4L4, {1, 0, 0, 0}, 3},
        {D3DFMT_A4L4, {0, 1, 0, 0}, 11},
        {D3DFMT_A4L4, {0, 0, 1, 0}, 1},
        {D3DFMT_A4L4, {1, 1, 1, 1}, 0xFF},
        {D3DFMT_A8L8, {0, 0, 1, 0.5f}, 0x8012},
        // A8 keeps only alpha; a pack writes nothing of r, g, b.
        {D3DFMT_A8, {0.2f, 0.3f, 0.4f, 0.5f}, 128},
        // Signed: 127/128 is 0x7F, 0 is 0; +1.0 clamps to the largest level instead of -1.0.
        {D3DFMT_V8U8, {127.0f / 128, 0, 0, 1}, 0x007F},
        {D3DFMT_V8U8, {1.0f, -1.0f, 0, 1}, 0x807F},
        {D3DFMT_V8U8, {32767.0f / 32768, 0, 0, 1}, 0x007F},
        {D3DFMT_Q8W8V8U8, {0, 0, 0, 1.0f}, 0x7F000000},
        {D3DFMT_Q8W8V8U8, {-1.0f / 128, 0, -1.0f, 0}, 0x008000FF},
        {D3DFMT_V16U16, {-1.0f, 32767.0f / 32768, 0, 1}, 0x7FFF8000},
        {D3DFMT_W11V11U10, {-1.0f, -1.0f, -1.0f, 1}, 0x80100200},
        {D3DFMT_L6V5U5, {-1.0f / 16, 15.0f / 16, 0, 1.0f}, 0xFDFF},
        {D3DFMT_X8L8V8U8, {0, 0, 0, 1.0f}, 0x00FF0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackOne(c.format, c.color), c.expected) << "format " << c.format << " expected " << std::hex << c.expected;
    }
}

// The pattern in sixteenths, as the dither is defined; (2k + 1) / 32 per level k.
constexpr int SIXTEENTHS[4][4] = {{15, 7, 13, 5}, {3, 11, 1, 9}, {12, 4, 14, 6}, {0, 8, 2, 10}};

TEST(FormatCodecs, OrderedDitherFollowsThePatternAndTheBoxOrigin) {
    // A constant 127.3 levels: a pixel packs to 128 where its offset is at least 0.7.
    const float v = 127.3f / 255.0f;
    ASSERT_EQ(QuantizeUnsigned(v, 255.0f, 23.0f / 32), 128u);
    ASSERT_EQ(QuantizeUnsigned(v, 255.0f, 21.0f / 32), 127u);
    for (LONG left : {0, 1, 3}) {
        for (uint32_t z : {0u, 1u, 2u, 3u, 5u}) {
            Surface s(1, 12, 4, 6);
            BlitDesc d = MakeDesc(D3DFMT_L8, s, 12, 4, 6);
            d.box.left = left;
            d.dither = 0x80000;
            CodecPtr c(CreatePixelCodec(d));
            std::vector<FloatColor> row(c->boxWidth, FloatColor(v, v, v, 1.0f));
            int high = 0;
            for (uint32_t y = 0; y < 4; ++y) {
                c->PackRow(y, z, row.data());
                for (uint32_t x = 0; x < c->boxWidth; ++x) {
                    // Positions count from the box origin, not from the memory.
                    int k = SIXTEENTHS[y][(x + z) % 4];
                    uint8_t expected = (2 * k + 1) / 32.0 >= 0.7 ? 128 : 127;
                    ASSERT_EQ(s.Row(y, z)[left + x], expected) << "x " << x << " y " << y << " z " << z;
                    if (x < 4) high += s.Row(y, z)[left + x] == 128;
                }
            }
            EXPECT_EQ(high, 5);  // and 11 of 127 in each 4 x 4 block
        }
    }
}

TEST(FormatCodecs, OneBitAlphaThreshold) {
    Surface s(2, 8, 4);
    for (bool dither : {false, true}) {
        BlitDesc d = MakeDesc(D3DFMT_A1R5G5B5, s, 8, 4);
        d.dither = dither ? 0x80000 : 0;
        CodecPtr c(CreatePixelCodec(d));
        for (uint32_t y = 0; y < 4; ++y) {
            // Threshold of each pixel: 1 minus its offset (0.5 without dither).
            std::vector<FloatColor> at(8), below(8);
            for (uint32_t x = 0; x < 8; ++x) {
                float t = dither ? 1.0f - (2 * SIXTEENTHS[y][x % 4] + 1) / 32.0f : 0.5f;
                at[x] = FloatColor(0, 0, 0, t);
                below[x] = FloatColor(0, 0, 0, std::nextafter(t, 0.0f));
            }
            c->PackRow(y, 0, at.data());
            for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(Load(s.Row(y) + 2 * x, 2), 0x8000u) << x << " " << y;
            c->PackRow(y, 0, below.data());
            for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(Load(s.Row(y) + 2 * x, 2), 0u) << x << " " << y;
        }
    }
}

TEST(FormatCodecs, ColorKeyMatchesUnpackedValuesPerChannelWidth) {
    // Level l of a channel of the given width matches key byte k exactly for these pairs.
    struct Case {
        D3DFORMAT format;
        unsigned shift, bits;
        unsigned keyShift;  // where the channel's byte sits in the key
        std::vector<std::pair<unsigned, unsigned>> matches;
    };
    auto multiples = [](unsigned levels, unsigned factor) {
        std::vector<std::pair<unsigned, unsigned>> m;
        for (unsigned l = 0; l < levels; ++l) m.emplace_back(l, l * factor);
        return m;
    };
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 8, 8, 8, multiples(256, 1)},
        {D3DFMT_X4R4G4B4, 8, 4, 16, multiples(16, 17)},
        {D3DFMT_R3G3B2, 0, 2, 0, multiples(4, 85)},
        {D3DFMT_R5G6B5, 5, 6, 8, {{0, 0x00}, {21, 0x55}, {42, 0xAA}, {63, 0xFF}}},
        {D3DFMT_R5G6B5, 11, 5, 16, {{0, 0x00}, {31, 0xFF}}},
        {D3DFMT_R3G3B2, 5, 3, 16, {{0, 0x00}, {7, 0xFF}}},
    };
    for (const Case& c : cases) {
        const unsigned levels = 1u << c.bits;
        Surface s(4, levels, 1);
        const unsigned bytes = c.format == D3DFMT_X8R8G8B8 ? 4 : c.format == D3DFMT_R3G3B2 ? 1 : 2;
        for (unsigned l = 0; l < levels; ++l) Store(s.Row(0) + l * bytes, bytes, l << c.shift);
        std::vector<FloatColor> row(levels);
        for (unsigned k = 0; k < 256; ++k) {
            BlitDesc d = MakeDesc(c.format, s, levels, 1);
            d.colorKey = 0xFF000000u | (k << c.keyShift);  // no alpha in memory: a unpacks as 1
            CodecPtr codec(CreatePixelCodec(d));
            codec->UnpackRow(0, 0, row.data());
            for (unsigned l = 0; l < levels; ++l) {
                bool expected = false;
                for (auto [ml, mk] : c.matches) expected |= ml == l && mk == k;
                bool keyed = row[l].a == 0.0f;
                ASSERT_EQ(keyed, expected) << "format " << c.format << " level " << l << " key byte " << k;
                if (keyed) ExpectColor(row[l], 0, 0, 0, 0, "keyed");
            }
        }
    }
    // Opaque black keys opaque black of formats without alpha; a key with alpha 0 never
    // matches them.
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_L8}) {
        ExpectColor(UnpackOne(f, 0, 0xFF000000), 0, 0, 0, 0, "opaque black key");
        EXPECT_EQ(UnpackOne(f, 0xFFFFFFFF, 0x00FFFFFF).a, 1.0f);
    }
    // Signed formats are never keyed.
    EXPECT_EQ(UnpackOne(D3DFMT_V8U8, 0, 0xFF000000).a, 1.0f);
}

TEST(FormatCodecs, PaletteRules) {
    std::vector<PALETTEENTRY> palette(256, PALETTEENTRY{10, 10, 10, 255});
    palette[3] = palette[7] = PALETTEENTRY{200, 100, 50, 128};
    const FloatColor exact = UnpackOne(D3DFMT_P8, 7, 0, palette.data());
    // Equally near entries: the lowest index wins.
    EXPECT_EQ(PackOne(D3DFMT_P8, exact, palette.data()), 3u);
    EXPECT_EQ(PackOne(D3DFMT_A8P8, exact, palette.data()), 0x8003u);

    // A8P8 alpha comes from the pixel's own byte, and only colour decides the index.
    const FloatColor a8p8 = UnpackOne(D3DFMT_A8P8, 0x4007, 0, palette.data());
    EXPECT_EQ(a8p8.a, 64 * (1.0f / 255));
    EXPECT_EQ(PackOne(D3DFMT_A8P8, FloatColor(exact.r, exact.g, exact.b, 0.0f), palette.data()), 0x0003u);
    // P8 compares alpha as well: the same colour with alpha 1 is nearer the grey entries.
    palette[0] = PALETTEENTRY{190, 100, 50, 255};
    EXPECT_EQ(PackOne(D3DFMT_P8, FloatColor(exact.r, exact.g, exact.b, 1.0f), palette.data()), 0u);

    // No palette: every index is opaque white, every colour index 0.
    ExpectColor(UnpackOne(D3DFMT_P8, 200), 1, 1, 1, 1, "P8 without palette");
    ExpectColor(UnpackOne(D3DFMT_A8P8, 0x33C8), 1, 1, 1, 0x33 * (1.0f / 255), "A8P8 without palette");
    EXPECT_EQ(PackOne(D3DFMT_P8, FloatColor(0.2f, 0.4f, 0.6f, 0.8f)), 0u);
    EXPECT_EQ(PackOne(D3DFMT_A8P8, FloatColor(0.2f, 0.4f, 0.6f, 1.0f)), 0xFF00u);
}

// Palette entries in pairs that swap red and green: a colour whose red and green are equal or
// a few units of the last place apart is then almost equally near both entries of every pair,
// and the last bits of the distances decide, where truncating and ordinary arithmetic differ.
std::vector<PALETTEENTRY> SwappedPairPalette(std::mt19937& rng) {
    std::vector<PALETTEENTRY> palette(256);
    for (int i = 0; i < 256; i += 2) {
        uint8_t p = uint8_t(rng()), q = uint8_t(rng()), s = uint8_t(rng()), a = uint8_t(rng());
        palette[i] = PALETTEENTRY{p, q, s, a};
        palette[i + 1] = PALETTEENTRY{q, p, s, a};
    }
    return palette;
}

FloatColor NearTie(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float g = unit(rng), r = g;
    for (unsigned n = rng() % 6; n > 0; --n) r = std::nextafter(r, 2.0f);
    return FloatColor(r, g, unit(rng), unit(rng));
}

// The fast searches must choose exactly what the scalar rules choose, ties, near ties and NaN
// included.
TEST(FormatCodecs, PaletteSearchAgreesWithTheScalarRules) {
    std::mt19937 rng(31337);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 30; ++trial) {
        FloatColor palette[256];
        if (trial % 3 == 2) {
            std::vector<PALETTEENTRY> entries = SwappedPairPalette(rng);
            for (int i = 0; i < 256; ++i) {
                palette[i] = FloatColor(entries[i].peRed / 255.0f, entries[i].peGreen / 255.0f,
                                        entries[i].peBlue / 255.0f, entries[i].peFlags / 255.0f);
            }
        } else {
            // Few distinct levels, so that ties and repeated entries are common.
            for (int i = 0; i < 256; ++i) {
                palette[i] = FloatColor(float(byte(rng) % 4) / 3, float(byte(rng) % 3) / 2, float(byte(rng) % 2),
                                        trial % 2 ? 1.0f : float(byte(rng)) / 255);
            }
        }
        PaletteSearch search;
        search.Load(palette);
        for (int i = 0; i < 700; ++i) {
            FloatColor c = i < 256 ? palette[i]
                                   : FloatColor(float(byte(rng)) / 255, float(byte(rng)) / 255,
                                                float(byte(rng)) / 255, float(byte(rng)) / 255);
            if (trial % 3 == 2 && i % 2) c = NearTie(rng);
            ASSERT_EQ(search.Nearest(c), NearestColorIndex(palette, c)) << trial << " " << i;
            ASSERT_EQ(search.NearestColorTruncating(c), NearestColorIndexTruncating(palette, c)) << trial << " " << i;
        }
        const FloatColor nan(std::nanf(""), 0, 0, 0);
        EXPECT_EQ(search.Nearest(nan), 0);
        EXPECT_EQ(NearestColorIndex(palette, nan), 0);
        EXPECT_EQ(search.NearestColorTruncating(nan), 0);
    }
}

// Luminance and the A8P8 distances are computed with truncating arithmetic; compare the
// packers with the same formulas evaluated by the processor in truncation mode.
TEST(FormatCodecs, TruncatingPackersMatchHardwareTruncation) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const uint32_t n = 4096;
    std::vector<FloatColor> colors(n);
    for (uint32_t x = 0; x < n; ++x) {
        colors[x] = x % 2 ? NearTie(rng) : FloatColor(unit(rng), unit(rng), unit(rng), unit(rng));
        if (x % 4 == 2) {
            // Blue chosen so that the luminance lands within a few units of the last place of
            // a rounding boundary of L8.
            float r = colors[x].r * 0.5f, g = colors[x].g * 0.5f;
            double level = std::floor((0.2125 * r + 0.7154 * g) * 255.0 + 0.5) + 1.0;
            float b = float(((level - 0.5) / 255.0 - double(0.2125f) * r - double(0.7154f) * g) / double(0.0721f));
            for (unsigned k = rng() % 8; k > 0; --k) b = std::nextafter(b, 2.0f);
            for (unsigned k = rng() % 8; k > 0; --k) b = std::nextafter(b, 0.0f);
            colors[x] = FloatColor(r, g, b, 1.0f);
        }
    }
    std::vector<PALETTEENTRY> entries = SwappedPairPalette(rng);

    Surface l8(1, n, 1), a8p8(2, n, 1);
    BlitDesc dl = MakeDesc(D3DFMT_L8, l8, n, 1);
    BlitDesc dp = MakeDesc(D3DFMT_A8P8, a8p8, n, 1, 1, entries.data());
    CodecPtr lc(CreatePixelCodec(dl)), pc(CreatePixelCodec(dp));
    lc->PackRow(0, 0, colors.data());
    pc->PackRow(0, 0, colors.data());

    // The fixture must reach cases where ordinary arithmetic would choose another entry.
    int ordinaryDiffers = 0, ordinaryLDiffers = 0;
    for (uint32_t x = 0; x < n; ++x) {
        float best = FLT_MAX;
        int bestIndex = 0;
        for (int i = 0; i < 256; ++i) {
            FloatColor d = colors[x] - pc->paletteColors[i];
            float dist = d.r * d.r + d.g * d.g + d.b * d.b;
            if (dist < best) {
                best = dist;
                bestIndex = i;
            }
        }
        ordinaryDiffers += bestIndex != a8p8.Row(0)[2 * x];
        const FloatColor& c = colors[x];
        float ordinaryL = (0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b) * 255.0f + 0.5f;
        ordinaryLDiffers += int(ordinaryL) != l8.Row(0)[x];
    }
    EXPECT_GT(ordinaryDiffers, 20);
    EXPECT_GT(ordinaryLDiffers, 20);

    const int saved = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    for (uint32_t x = 0; x < n; ++x) {
        volatile float r = colors[x].r, g = colors[x].g, b = colors[x].b;
        volatile float y = 0.2125f * r + 0.7154f * g + 0.0721f * b;
        volatile float q = y * 255.0f + 0.5f;
        volatile float best = 3.4028235e38f;
        int bestIndex = 0;
        for (int i = 0; i < 256; ++i) {
            volatile float pr = pc->paletteColors[i].r, pg = pc->paletteColors[i].g, pb = pc->paletteColors[i].b;
            volatile float dr = r - pr, dg = g - pg, db = b - pb;
            volatile float d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                bestIndex = i;
            }
        }
        const int expectedL = int(q), gotL = l8.Row(0)[x], gotIndex = a8p8.Row(0)[2 * x];
        if (gotL != expectedL || gotIndex != bestIndex) {
            std::fesetround(saved);
            FAIL() << "pixel " << x << ": L " << gotL << " vs " << expectedL << ", index " << gotIndex << " vs "
                   << bestIndex;
        }
    }
    std::fesetround(saved);
}

TEST(FormatCodecs, ZeroWidthBoxWritesNothing) {
    Surface s(4, 2, 1, 1, 0x5A);
    BlitDesc d = MakeDesc(D3DFMT_A8R8G8B8, s, 2, 1);
    d.box.right = 0;
    d.colorKey = 0xFF000000;
    CodecPtr c(CreatePixelCodec(d));
    FloatColor color(0, 0, 0, 1);
    c->PackRow(0, 0, &color);
    c->UnpackRow(0, 0, &color);
    EXPECT_EQ(Load(s.Row(0), 4), 0x5A5A5A5Au);
    EXPECT_EQ(color.a, 1.0f);
}

}  // namespace
}  // namespace texload
