// The conversion dispatcher and the routines at the head of its chain.
#include "dxt/dxt_codec.h"
#include "pixel/blitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <iterator>
#include <thread>
#include <vector>

#include <texload/d3d8.h>
#include "pixel_test_util.h"

namespace texload {
namespace {

using test::Load;
using test::MakeDesc;
using test::Store;
using test::Surface;

// Formats not listed count as 2 bytes, which fits the 16-bit ones used here, such as R5G6B5, V8U8,
// L6V5U5 and A8P8. A new test format of another size needs its own case, or Image would lay out
// and step its pixels wrongly.
unsigned BytesOf(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_X8L8V8U8:
            return 4;
        case D3DFMT_P8:
        case D3DFMT_L8:
            return 1;
        default:
            return 2;
    }
}

// An image of one format with its own memory and descriptor.
struct Image {
    Image(D3DFORMAT format, uint32_t w, uint32_t h, uint32_t d = 1, const PALETTEENTRY* palette = nullptr)
        : bytes(BytesOf(format)), surface(bytes, w, h, d), desc(MakeDesc(format, surface, w, h, d, palette)) {}

    uint32_t Pixel(uint32_t x, uint32_t y, uint32_t z = 0) { return Load(surface.Row(y, z) + x * bytes, bytes); }
    void SetPixel(uint32_t x, uint32_t y, uint32_t v, uint32_t z = 0) { Store(surface.Row(y, z) + x * bytes, bytes, v); }
    // One generator word is drawn per pixel, so a seed and a size give the same image on every
    // run. The noise reaches unused X bits too, which lets a test tell a raw copy from a
    // conversion.
    void Fill(uint32_t seed) {
        std::mt19937 rng(seed);
        for (uint32_t z = 0; z < desc.depth; ++z)
            for (uint32_t y = 0; y < desc.height; ++y)
                for (uint32_t x = 0; x < desc.width; ++x) SetPixel(x, y, rng(), z);
    }

    // The declaration order matters: members are initialised in this order, surface is sized from
    // bytes, and desc is made from surface.
    unsigned bytes;
    Surface surface;
    BlitDesc desc;
};

// Takes the raw filter word and parses it here, so a malformed word reaches Blit as a filter
// marked invalid and the refusal comes back as Blit's result.
HRESULT Convert(Image& dst, const Image& src, uint32_t filter) {
    return Blit(ConversionJob{dst.desc, src.desc, ParseFilter(filter), DxtCodecs()});
}

// The caller's records are read, never written: the dither choice travels in the job's filter.
TEST(Blit, FilterValidation) {
    Image src(D3DFMT_A8R8G8B8, 4, 4), dst(D3DFMT_A8R8G8B8, 4, 4);
    // A marker that no conversion would produce, so a dither choice written into the caller's
    // record would show.
    dst.desc.dither = 1234;
    // 0 and 6 lie just outside the types 1 to 5, and 0xFFFF fills the whole type field. 0x10000 is
    // a mirror bit with type 0. 0x100001 has a good type and fails only for bit 20, above the
    // flags.
    for (uint32_t filter : {0u, 6u, 0xFFFFu, 0x10000u, 0x100001u, 0x80000000u}) {
        EXPECT_EQ(Convert(dst, src, filter), D3DERR_INVALIDCALL) << std::hex << filter;
        EXPECT_FALSE(ParseFilter(filter).valid) << std::hex << filter;
    }
    // 0xF0005 is type 5 with the three mirror bits and the dither bit all set; the record must
    // still hold 1234 after it.
    for (uint32_t filter : {1u, 2u, 3u, 4u, 5u, 0xF0005u, 0x80004u, 0x70001u}) {
        EXPECT_EQ(Convert(dst, src, filter), S_OK) << std::hex << filter;
        EXPECT_EQ(dst.desc.dither, 1234u);
    }
    EXPECT_EQ(src.desc.dither, 0u);
}

TEST(Blit, FilterWordIsTakenApartOnce) {
    // The low 16 bits are the type, 0x70000 the mirror bits and 0x80000 the dither bit. So 0x70003
    // splits into type 3 with full mirroring, and 0x20005 into type 5 with the vertical mirror
    // alone. The parts are expected even from an invalid word: 0x00102 still reports type 0x102.
    struct Case {
        uint32_t word, type, mirror;
        bool dither, valid;
    } cases[] = {
        {0x80004, FILTER_TRIANGLE, 0, true, true},
        {0x70003, FILTER_LINEAR, FILTER_MIRROR, false, true},
        {0x20005, FILTER_BOX, FILTER_MIRROR_V, false, true},
        {0x00102, 0x102, 0, false, false},  // bits 8 to 15 belong to the type
        {0x100001, FILTER_NONE, 0, false, false},
    };
    for (const Case& c : cases) {
        const ConversionFilter f = ParseFilter(c.word);
        EXPECT_EQ(f.type, c.type) << std::hex << c.word;
        EXPECT_EQ(f.mirror, c.mirror) << std::hex << c.word;
        EXPECT_EQ(f.dither, c.dither) << std::hex << c.word;
        EXPECT_EQ(f.valid, c.valid) << std::hex << c.word;
    }
}

TEST(Blit, UnknownFormatsAndMixedChannelKindsFail) {
    Image a(D3DFMT_A8R8G8B8, 4, 4), v(D3DFMT_V8U8, 4, 4);
    // Copied from a good record, so memory, pitch and box are in order and only the format can
    // cause the failure.
    BlitDesc unknown = a.desc;
    unknown.format = 0;
    EXPECT_EQ(Blit(ConversionJob{unknown, a.desc, ParseFilter(FILTER_NONE), DxtCodecs()}), E_FAIL);
    EXPECT_EQ(Blit(ConversionJob{a.desc, unknown, ParseFilter(FILTER_NONE), DxtCodecs()}), E_FAIL);
    // Both images are 4 x 4, so no resize is involved: unsigned colour and signed bump channels do
    // not mix under any of the five types, in either direction.
    for (uint32_t filter : {1u, 2u, 3u, 4u, 5u}) {
        EXPECT_EQ(Convert(a, v, filter), E_FAIL) << filter;
        EXPECT_EQ(Convert(v, a, filter), E_FAIL) << filter;
    }
}

// Formats with X bits show a raw copy: the copy keeps them, a conversion writes zeros.
TEST(Blit, SameFormatSameSizeIsARawCopyWhateverTheFilter) {
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_X8L8V8U8, D3DFMT_A8R8G8B8}) {
        for (uint32_t filter : {FILTER_TRIANGLE, FILTER_BOX | FILTER_DITHER, FILTER_LINEAR}) {
            // The depth of 2 makes the copy step over slices as well as rows.
            Image src(f, 5, 3, 2), dst(f, 5, 3, 2);
            src.Fill(11);
            ASSERT_EQ(Convert(dst, src, filter), S_OK);
            for (uint32_t z = 0; z < 2; ++z)
                for (uint32_t y = 0; y < 3; ++y)
                    for (uint32_t x = 0; x < 5; ++x) ASSERT_EQ(dst.Pixel(x, y, z), src.Pixel(x, y, z)) << f;
        }
    }
}

TEST(Blit, SourceColorKeyGoesThroughTheSameSizeConversion) {
    Image src(D3DFMT_A8R8G8B8, 4, 2), dst(D3DFMT_A8R8G8B8, 4, 2), x8(D3DFMT_X8R8G8B8, 4, 2);
    // The noise goes in first, since Fill would overwrite the two keyed pixels.
    src.Fill(3);
    src.SetPixel(1, 0, 0xFF00FF00);
    src.SetPixel(3, 1, 0xFF00FF00);
    // Format and size match between src and dst, which would otherwise mean a raw copy. With a key
    // set the pixels must go through the conversion, or the keyed ones would come out unchanged.
    src.desc.colorKey = 0xFF00FF00;
    ASSERT_EQ(Convert(dst, src, FILTER_TRIANGLE), S_OK);
    ASSERT_EQ(Convert(x8, src, FILTER_POINT), S_OK);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            bool keyed = (x == 1 && y == 0) || (x == 3 && y == 1);
            EXPECT_EQ(dst.Pixel(x, y), keyed ? 0u : src.Pixel(x, y));
            // Keyed pixels are black in a destination without alpha.
            EXPECT_EQ(x8.Pixel(x, y), keyed ? 0u : src.Pixel(x, y) & 0xFFFFFF);
        }
    }
}

TEST(Blit, PaletteIndicesAreCopiedOnlyUnderTheSamePalette) {
    // Entries 0 and 1 are equal, so index 1 survives only as a raw copy.
    std::vector<PALETTEENTRY> first(256, PALETTEENTRY{0, 0, 0, 255}), second(256, PALETTEENTRY{9, 9, 9, 255});
    first[0] = first[1] = PALETTEENTRY{255, 0, 0, 255};
    first[2] = PALETTEENTRY{0, 255, 0, 255};
    // The same red and green sit at other indices here, so a conversion has to match colours.
    // Source indices 0, 1 and 2 mean red, red and green, and come out as 5, 5 and 6.
    second[5] = PALETTEENTRY{255, 0, 0, 255};
    second[6] = PALETTEENTRY{0, 255, 0, 255};
    // src and same are given the very same palette pointer; other has a palette with different
    // contents.
    Image src(D3DFMT_P8, 3, 1, 1, first.data()), same(D3DFMT_P8, 3, 1, 1, first.data()),
        other(D3DFMT_P8, 3, 1, 1, second.data());
    for (uint32_t x = 0; x < 3; ++x) src.SetPixel(x, 0, x);
    ASSERT_EQ(Convert(same, src, FILTER_POINT), S_OK);
    ASSERT_EQ(Convert(other, src, FILTER_POINT), S_OK);
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(same.Pixel(x, 0), x);
    EXPECT_EQ(other.Pixel(0, 0), 5u);
    EXPECT_EQ(other.Pixel(1, 0), 5u);
    EXPECT_EQ(other.Pixel(2, 0), 6u);
}

TEST(Blit, BumpMapsResizeOnlyByPointOrNone) {
    Image src(D3DFMT_V8U8, 64, 64), dst(D3DFMT_V8U8, 32, 32);
    src.Fill(5);
    EXPECT_EQ(Convert(dst, src, FILTER_POINT), S_OK);
    // Halving 64 to 32 gives a step of 2, so destination (3, 5) takes source (6, 10).
    EXPECT_EQ(dst.Pixel(3, 5), src.Pixel(6, 10));
    EXPECT_EQ(Convert(dst, src, FILTER_NONE), S_OK);
    // These three filters would have to blend signed channels, and for a resize they are refused.
    // The sizes must differ for this to show, because equal sizes of one format are simply copied.
    for (uint32_t filter : {FILTER_BOX, FILTER_LINEAR, FILTER_TRIANGLE}) EXPECT_EQ(Convert(dst, src, filter), E_FAIL);
}

TEST(Blit, L6V5U5LuminanceBecomesX8L8V8U8Luminance) {
    Image src(D3DFMT_L6V5U5, 2, 1), dst(D3DFMT_X8L8V8U8, 2, 1);
    // Luminance is the top 6 bits and unsigned, while V and U are 5-bit two's complement, so 0x1F
    // is -1 and not 31. Full luminance 63 must widen to 255.
    src.SetPixel(0, 0, 0xFC00 | (3 << 5) | 0x1F);  // L 63, V 3, U -1
    src.SetPixel(1, 0, 0x0000);
    ASSERT_EQ(Convert(dst, src, FILTER_NONE), S_OK);
    EXPECT_EQ(dst.Pixel(0, 0), 0x00FF18F8u);  // L 255, V 3/16 = 24/128, U -1/16 = -8/128
    EXPECT_EQ(dst.Pixel(1, 0), 0u);
}

// A column or row index encoded in each pixel shows which source pixel was taken.
void FillCoordinates(Image& img) {
    // x, y and z go into the blue, green and red bytes, so each extent must stay at or below 256.
    // The alpha of 0xFF keeps even source pixel (0, 0, 0) distinct from a cleared pixel, which is
    // 0. Only 4-byte formats can hold the result.
    for (uint32_t z = 0; z < img.desc.depth; ++z)
        for (uint32_t y = 0; y < img.desc.height; ++y)
            for (uint32_t x = 0; x < img.desc.width; ++x) img.SetPixel(x, y, 0xFF000000u | (z << 16) | (y << 8) | x, z);
}

TEST(Blit, UnfilteredConvertsTheOverlapAndClearsTheRest) {
    // The first case grows in width and shrinks in height, the second grows in height alone, and
    // the third shrinks in width while it grows in height and depth.
    struct Case {
        uint32_t sw, sh, sd, dw, dh, dd;
    } cases[] = {{4, 4, 1, 6, 2, 1}, {2, 2, 1, 2, 4, 1}, {3, 2, 2, 2, 3, 3}};
    for (const Case& c : cases) {
        Image src(D3DFMT_A8R8G8B8, c.sw, c.sh, c.sd), dst(D3DFMT_A8R8G8B8, c.dw, c.dh, c.dd);
        FillCoordinates(src);
        ASSERT_EQ(Convert(dst, src, FILTER_NONE), S_OK);
        for (uint32_t z = 0; z < c.dd; ++z)
            for (uint32_t y = 0; y < c.dh; ++y)
                for (uint32_t x = 0; x < c.dw; ++x) {
                    // For 4 x 4 into 6 x 2, pixel (3, 1) is copied from the same place, and (4, 1)
                    // lies past the source's last column and must be 0.
                    bool inside = x < c.sw && y < c.sh && z < c.sd;
                    ASSERT_EQ(dst.Pixel(x, y, z), inside ? src.Pixel(x, y, z) : 0u) << x << " " << y << " " << z;
                }
    }
}

TEST(Blit, PointSamplesWithSixteenSixteenSteps) {
    // For 3 columns into 8 the step is (3 << 16) / 8 = 24576. Column 2 gives 49152 >> 16 = 0,
    // column 3 gives 73728 >> 16 = 1, and column 6 gives 147456 >> 16 = 2.
    struct Case {
        uint32_t sw, sh, sd, dw, dh, dd;
        std::vector<uint32_t> columns;  // source column of each destination column
    } cases[] = {
        {5, 1, 1, 2, 1, 1, {0, 2}},  // step 163840
        {3, 1, 1, 8, 1, 1, {0, 0, 0, 1, 1, 1, 2, 2}},
        {7, 3, 1, 3, 3, 1, {0, 2, 4}},
        {4, 8, 3, 4, 3, 2, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Image src(D3DFMT_A8R8G8B8, c.sw, c.sh, c.sd), dst(D3DFMT_A8R8G8B8, c.dw, c.dh, c.dd);
        FillCoordinates(src);
        // The mirror bits are set to show that point sampling gives the same pixels with them.
        ASSERT_EQ(Convert(dst, src, FILTER_POINT | FILTER_MIRROR), S_OK);
        // The division rounds down, so the last sample stays inside the source. For 8 rows into 3
        // the step is 174762, and row 2 reads 349524 >> 16 = 5.
        const uint32_t stepY = (c.sh << 16) / c.dh, stepZ = (c.sd << 16) / c.dd;
        for (uint32_t z = 0; z < c.dd; ++z)
            for (uint32_t y = 0; y < c.dh; ++y)
                for (uint32_t x = 0; x < c.dw; ++x) {
                    uint32_t sy = (y * stepY) >> 16, sz = (z * stepZ) >> 16;
                    ASSERT_EQ(dst.Pixel(x, y, z), src.Pixel(c.columns[x], sy, sz)) << x << " " << y << " " << z;
                }
    }
}

TEST(Blit, PointDeclinesExtentsItsStepsCannotServe) {
    // A single pixel backs all the cases, so a refusal has to come before memory is touched.
    uint8_t pixel[4] = {};
    // A destination extent of 0 would divide by zero in the step, and a source extent of 0 has no
    // pixel to take. 65536 << 16 no longer fits 32 bits, so extents from there on are refused as
    // well.
    struct Case {
        uint32_t sw, sh, dw, dh;
    } cases[] = {{4, 4, 0, 4}, {4, 4, 4, 0}, {0, 4, 4, 4}, {65536, 1, 4, 1}, {1, 70000, 1, 2}};
    for (const Case& c : cases) {
        BlitDesc s{}, d{};
        s.bits = d.bits = pixel;
        s.format = d.format = D3DFMT_A8R8G8B8;
        s.box = BlitBox{0, 0, LONG(c.sw), LONG(c.sh), 0, 1};
        d.box = BlitBox{0, 0, LONG(c.dw), LONG(c.dh), 0, 1};
        test::CodecPtr source(CreatePixelCodec(s)), dest(CreatePixelCodec(d));
        // Called directly, because through Blit another routine of the chain could answer in its
        // place.
        EXPECT_EQ(ConvertPoint(Conversion{ParseFilter(FILTER_POINT), {}, *source, *dest}), E_FAIL) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
}

TEST(Blit, DitherAppliesToPackingOnly) {
    // A point-sampled 1 x 1 source dithers exactly like a same-size constant image.
    Image one(D3DFMT_A8R8G8B8, 1, 1), flat(D3DFMT_A8R8G8B8, 4, 4);
    // 128 falls between two levels of the destination: 128 * 31 / 255 is about 15.6 for red and
    // blue, and 128 * 63 / 255 about 31.6 for green. Dithering can therefore choose either
    // neighbour by position.
    one.SetPixel(0, 0, 0xFF808080);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) flat.SetPixel(x, y, 0xFF808080);
    Image pointed(D3DFMT_R5G6B5, 4, 4), same(D3DFMT_R5G6B5, 4, 4), plain(D3DFMT_R5G6B5, 4, 4);
    ASSERT_EQ(Convert(pointed, one, FILTER_POINT | FILTER_DITHER), S_OK);
    ASSERT_EQ(Convert(same, flat, FILTER_TRIANGLE | FILTER_DITHER), S_OK);
    ASSERT_EQ(Convert(plain, flat, FILTER_TRIANGLE), S_OK);
    std::vector<uint32_t> seen;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(pointed.Pixel(x, y), same.Pixel(x, y));
            EXPECT_EQ(plain.Pixel(x, y), plain.Pixel(0, 0));
            seen.push_back(same.Pixel(x, y));
        }
    // Without this check the test would also pass if dithering did nothing in both images.
    EXPECT_NE(*std::min_element(seen.begin(), seen.end()), *std::max_element(seen.begin(), seen.end()));
}

// Codecs without direct access for the block copy: the base class alone is enough, since the
// copy reads only format, boxes, pitches and memory.
HRESULT CopyThroughBlocks(uint32_t format, BlitDesc& dst, BlitDesc& src) {
    // Writes the format into both of the caller's records, so the same pair can be used again with
    // another format.
    dst.format = src.format = format;
    test::CodecPtr source(New<PixelCodec>(src, 0u, CHANNELS_UNSIGNED)), dest(New<PixelCodec>(dst, 0u, CHANNELS_UNSIGNED));
    return CopySameFormat(Conversion{ParseFilter(FILTER_NONE), {}, *source, *dest});
}

TEST(Blit, BlockCopyNeedsBoxesOnWholeBlocks) {
    // Source 16 x 12 pixels (4 x 3 blocks of 8 bytes), destination 8 x 8 (2 x 2 blocks).
    std::vector<uint8_t> src(3 * 40), dst(2 * 24, 0xEE);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    BlitDesc s{}, d{};
    s.bits = src.data();
    s.rowPitch = 40;  // 4 blocks of 8 bytes and padding
    d.bits = dst.data();
    d.rowPitch = 24;
    // Pixels 4 to 12 both ways are blocks 1 and 2 of block rows 1 and 2, so the first byte copied
    // is at 1 * 40 + 8 = 48.
    s.box = BlitBox{4, 4, 12, 12, 0, 1};
    d.box = BlitBox{0, 0, 8, 8, 0, 1};
    ASSERT_EQ(CopyThroughBlocks(D3DFMT_DXT1, d, s), S_OK);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(std::memcmp(&dst[row * 24], &src[(row + 1) * 40 + 8], 16), 0) << row;
        // Two blocks fill 16 of the 24 bytes in a row; the padding behind them must keep its fill.
        EXPECT_EQ(dst[row * 24 + 16], 0xEE);
    }
    // A 2 x 2 level is not a whole block, and YUV memory never copies raw.
    s.box = BlitBox{0, 0, 2, 2, 0, 1};
    d.box = BlitBox{0, 0, 2, 2, 0, 1};
    EXPECT_EQ(CopyThroughBlocks(D3DFMT_DXT1, d, s), E_FAIL);
    // This box is whole blocks, and the DXT5 call below succeeds with it, so the YUY2 refusal
    // comes from the format and not from the box.
    s.box = d.box = BlitBox{0, 0, 8, 4, 0, 1};
    EXPECT_EQ(CopyThroughBlocks(D3DFMT_YUY2, d, s), E_FAIL);
    EXPECT_EQ(CopyThroughBlocks(D3DFMT_DXT5, d, s), S_OK);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), 32), 0);  // 2 blocks of 16 bytes
}

// With the real block and YUV codecs: whole DXT blocks are copied, a level smaller than a
// block is converted through the codecs, and YUV memory is always converted.
TEST(Blit, BlockAndYuvFormatsThroughTheDispatcher) {
    // The record keeps a pointer into the vector, so the vector must not be resized while the
    // record is in use.
    auto describe = [](uint32_t format, std::vector<uint8_t>& memory, uint32_t pitch, uint32_t w, uint32_t h) {
        BlitDesc d{};
        d.bits = memory.data();
        d.format = format;
        d.rowPitch = pitch;
        d.width = w;
        d.height = h;
        d.depth = 1;
        d.box = BlitBox{0, 0, LONG(w), LONG(h), 0, 1};
        return d;
    };
    // Runs the same-format copy alone, to tell whether it takes the pair or leaves it to later
    // routines; Blit's result by itself would not show which one did the work.
    auto routeOf = [](BlitDesc& dst, const BlitDesc& src) {
        test::CodecPtr source(CreatePixelCodec(src, DxtCodecs())), dest(CreatePixelCodec(dst, DxtCodecs()));
        if (!dest || !source) return E_OUTOFMEMORY;
        return CopySameFormat(Conversion{ParseFilter(FILTER_TRIANGLE), DxtCodecs(), *source, *dest});
    };
    std::mt19937 rng(4);
    // Two rows of two 8-byte blocks, each row with 4 bytes of padding.
    std::vector<uint8_t> srcBlocks(2 * 20), dstBlocks(2 * 20, 0);
    for (uint8_t& v : srcBlocks) v = uint8_t(rng());

    BlitDesc s = describe(D3DFMT_DXT1, srcBlocks, 20, 8, 8), d = describe(D3DFMT_DXT1, dstBlocks, 20, 8, 8);
    EXPECT_EQ(routeOf(d, s), S_OK);
    ASSERT_EQ(Blit(ConversionJob{d, s, ParseFilter(FILTER_TRIANGLE | FILTER_DITHER), DxtCodecs()}), S_OK);
    for (int row = 0; row < 2; ++row) EXPECT_EQ(std::memcmp(&dstBlocks[row * 20], &srcBlocks[row * 20], 16), 0);

    s = describe(D3DFMT_DXT1, srcBlocks, 20, 2, 2);
    d = describe(D3DFMT_DXT1, dstBlocks, 20, 2, 2);
    EXPECT_EQ(routeOf(d, s), E_FAIL);
    // Only success is checked, since decoding and encoding again need not give back the same block
    // bytes.
    EXPECT_EQ(Blit(ConversionJob{d, s, ParseFilter(FILTER_TRIANGLE), DxtCodecs()}), S_OK);

    std::vector<uint8_t> srcYuv(2 * 12), dstYuv(2 * 12);
    for (uint8_t& v : srcYuv) v = uint8_t(rng());
    s = describe(D3DFMT_YUY2, srcYuv, 12, 4, 2);
    d = describe(D3DFMT_YUY2, dstYuv, 12, 4, 2);
    EXPECT_EQ(routeOf(d, s), E_FAIL);
    EXPECT_EQ(Blit(ConversionJob{d, s, ParseFilter(FILTER_NONE), DxtCodecs()}), S_OK);
}

TEST(Blit, OutOfMemoryInsideTheChainIsNeverReported) {
    Image src(D3DFMT_A8R8G8B8, 8, 8), dst(D3DFMT_R5G6B5, 8, 8), expected(D3DFMT_R5G6B5, 8, 8);
    src.Fill(1);
    ASSERT_EQ(Convert(expected, src, FILTER_POINT | FILTER_DITHER), S_OK);
    // Every allocation of the call in turn: the codecs (no conversion at all), then the row of
    // the same-size conversion, after which the point conversion gives the same result.
    for (uint64_t n = 1; n <= 6; ++n) {
        // Cleared on each pass, so pixels left by the pass before cannot be taken for this one's.
        std::memset(dst.surface.Row(0), 0, 8 * dst.surface.RowPitch());
        FailAllocationAfter(n);
        HRESULT hr = Convert(dst, src, FILTER_POINT | FILTER_DITHER);
        // Switched off straight after the call, before the checks, so that nothing later runs with
        // a failure pending.
        FailAllocationAfter(0);
        if (n <= 2) {
            // With either codec missing there is no chain to run, and the caller sees E_FAIL
            // rather than E_OUTOFMEMORY.
            EXPECT_EQ(hr, E_FAIL) << n;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << n;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(dst.Pixel(x, y), expected.Pixel(x, y)) << n;
    }
}

// Conversions on several threads at once give the bytes that one thread gives alone: nothing
// of a conversion is shared between threads.
TEST(Blit, ConcurrentConversionsGiveTheSameBytes) {
    struct Job {
        D3DFORMAT from, to;
        uint32_t filter, width, height;
    };
    // The sources are all 96 x 64. The first job shrinks by point sampling, the second converts
    // the overlap and clears the border of a larger image, and the rest keep the size and change
    // the format.
    const Job jobs[] = {
        {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, FILTER_POINT | FILTER_DITHER, 61, 40},
        {D3DFMT_A8R8G8B8, D3DFMT_L8, FILTER_NONE, 120, 70},
        {D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, FILTER_TRIANGLE | FILTER_DITHER, 96, 64},
        {D3DFMT_A8R8G8B8, D3DFMT_A8P8, FILTER_TRIANGLE | FILTER_DITHER, 96, 64},
        {D3DFMT_V8U8, D3DFMT_X8L8V8U8, FILTER_POINT, 96, 64},
    };
    auto run = [](const Job& job) {
        // Palette and images are local to each call, so the threads share no test data that is
        // written. The palette is declared before dst and so outlives it.
        std::vector<PALETTEENTRY> palette(256);
        // The products wrap at 256, as in 100 * 3 = 300 giving 44. The factors are odd, so no
        // value repeats within a channel and the 256 colours are all different.
        for (int i = 0; i < 256; ++i) palette[i] = PALETTEENTRY{uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 7), 255};
        Image src(job.from, 96, 64), dst(job.to, job.width, job.height, 1, palette.data());
        src.Fill(77);
        std::vector<uint32_t> out;
        for (int repeat = 0; repeat < 10; ++repeat) {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // this lambda has to return one.
            EXPECT_EQ(Convert(dst, src, job.filter), S_OK);
        }
        for (uint32_t y = 0; y < job.height; ++y)
            for (uint32_t x = 0; x < job.width; ++x) out.push_back(dst.Pixel(x, y));
        return out;
    };
    // The reference results are finished before the first thread starts.
    std::vector<std::vector<uint32_t>> alone;
    for (const Job& job : jobs) alone.push_back(run(job));
    // Sized in advance, so each thread assigns only its own element and the outer vector never
    // reallocates under them.
    std::vector<std::vector<uint32_t>> together(std::size(jobs));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(jobs); ++i) {
        // i is captured by value because the loop goes on changing it; the arrays are captured by
        // reference and outlive the threads.
        threads.emplace_back([&, i] { together[i] = run(jobs[i]); });
    }
    // Joining comes before the comparison, which reads what the threads wrote.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < std::size(jobs); ++i) EXPECT_EQ(together[i], alone[i]) << "job " << i;
}

}  // namespace
}  // namespace texload
