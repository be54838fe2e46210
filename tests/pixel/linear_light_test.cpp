// Resampling in linear light: the curve and its inverse, what the filters give with the option
// against a double-precision reference, alpha, and the conversions the option leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dxt/dxt_codec.h"
#include <texload/d3d8.h>
#include "pixel/filter_reference.h"
#include "pixel/blitter.h"
#include "pixel/linear_light.h"
#include "pixel/pixel_test_util.h"

namespace texload {
namespace {

using test::Load;
using test::MakeDesc;
using test::Store;
using test::Surface;

double DecodeSrgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double EncodeSrgb(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

unsigned BytesOf(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_L8: return 1;
        default: return 2;  // A8L8, R5G6B5, V8U8
    }
}

struct Image {
    Image(uint32_t format, uint32_t w, uint32_t h, uint32_t d = 1)
        : bytes(BytesOf(format)), surface(bytes, w, h, d), desc(MakeDesc(format, surface, w, h, d)) {}

    uint32_t Pixel(uint32_t x, uint32_t y, uint32_t z = 0) { return Load(surface.Row(y, z) + x * bytes, bytes); }
    void SetPixel(uint32_t x, uint32_t y, uint32_t v, uint32_t z = 0) { Store(surface.Row(y, z) + x * bytes, bytes, v); }
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> out;
        for (uint32_t z = 0; z < desc.depth; ++z)
            for (uint32_t y = 0; y < desc.height; ++y)
                for (uint32_t x = 0; x < desc.width; ++x) out.push_back(Pixel(x, y, z));
        return out;
    }

    unsigned bytes;
    Surface surface;
    BlitDesc desc;
};

HRESULT Convert(Image& dst, const Image& src, uint32_t filter, bool linearLight) {
    ConversionFilter f = ParseFilter(filter);
    f.linearLight = linearLight;
    return Blit(ConversionJob{dst.desc, src.desc, f, DxtCodecs()});
}

// Every 8-bit level decodes to the curve's value and encodes back to its own float, bit for
// bit; the curve is the piecewise one (with its linear toe), not a 2.2 power; levels of other
// widths, which fall between the table's, take the curve too and quantise back to themselves.
TEST(LinearLight, CurveAndItsExactInverse) {
    for (int k = 0; k < 256; ++k) {
        const float level = float(k) * (1.0f / 255.0f);
        const float linear = SrgbToLinear(level);
        EXPECT_NEAR(linear, DecodeSrgb(level), 1e-7 + 1e-6 * linear) << k;
        EXPECT_EQ(test::FloatBits(LinearToSrgb(linear)), test::FloatBits(level)) << k;
    }
    EXPECT_NEAR(SrgbToLinear(0.5f), 0.2140411, 1e-6);  // a 2.2 power would give 0.2176
    EXPECT_NEAR(SrgbToLinear(0.02f), 0.02 / 12.92, 1e-9);
    EXPECT_NEAR(LinearToSrgb(0.5f), 0.7353570, 1e-6);
    EXPECT_NEAR(LinearToSrgb(0.001f), 0.01292, 1e-8);
    EXPECT_EQ(SrgbToLinear(-0.25f), 0.0f);
    EXPECT_EQ(SrgbToLinear(1.5f), 1.0f);
    EXPECT_EQ(LinearToSrgb(2.0f), 1.0f);
    // Between the levels too, both directions follow the curve to single precision.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 200000; ++i) {
        const float v = unit(rng);
        ASSERT_NEAR(SrgbToLinear(v), float(DecodeSrgb(v)), 1e-7 * DecodeSrgb(v)) << v;
        ASSERT_NEAR(LinearToSrgb(v), float(EncodeSrgb(v)), 1.2e-7 * EncodeSrgb(v)) << v;
    }
    for (uint32_t max : {31u, 63u}) {
        for (uint32_t k = 0; k <= max; ++k) {
            const float level = float(k) * (1.0f / float(max));
            const float back = LinearToSrgb(SrgbToLinear(level));
            EXPECT_NEAR(back, level, 2e-7) << k << " of " << max;
            EXPECT_EQ(uint32_t(back * float(max) + 0.5f), k);
        }
    }
}

struct CheckerCase {
    const char* name;
    uint32_t format;
    uint32_t filter;
    uint32_t srcW, srcH, srcD, dstW, dstH, dstD;
    // The grey without the option: 128, or 127 where luminance is packed from float colour
    // (its weights sum to just under 1).
    uint32_t storedGrey = 128;
};

// White where x + y + z is odd; alpha opaque everywhere.
uint32_t Checker(uint32_t format, uint32_t x, uint32_t y, uint32_t z) {
    const bool white = ((x + y + z) & 1) != 0;
    switch (format) {
        case D3DFMT_L8: return white ? 0xFF : 0x00;
        case D3DFMT_A8L8: return white ? 0xFFFF : 0xFF00;
        case D3DFMT_R5G6B5: return white ? 0xFFFF : 0x0000;
        default: return white ? 0xFFFFFFFF : 0xFF000000;
    }
}

// The level that half the light of white packs to, for a channel of max levels: 188 of 255.
uint32_t HalfLight(uint32_t max) { return uint32_t(EncodeSrgb(0.5) * max + 0.5); }

uint32_t Grey(uint32_t format, bool linear, uint32_t storedGrey) {
    const uint32_t g8 = linear ? HalfLight(255) : storedGrey;
    switch (format) {
        case D3DFMT_L8: return g8;
        case D3DFMT_A8L8: return 0xFF00 | g8;
        case D3DFMT_R5G6B5: return linear ? (HalfLight(31) << 11 | HalfLight(63) << 5 | HalfLight(31)) : 0x8410;
        case D3DFMT_X8R8G8B8: return g8 * 0x010101u;
        default: return 0xFF000000u | g8 * 0x010101u;
    }
}

// A 0/255 checkerboard filtered to half size is grey 188 in linear light (half the light of
// white) and 128 without, through every resampling routine: the box (the integer reducer must
// step aside), its volume form, the linear and the tent filter; luminance counts as colour.
TEST(LinearLight, CheckerboardHalvesToHalfTheLight) {
    ASSERT_EQ(HalfLight(255), 188u);
    const CheckerCase cases[] = {
        {"A8R8G8B8 box", D3DFMT_A8R8G8B8, FILTER_BOX, 8, 8, 1, 4, 4, 1},
        {"X8R8G8B8 box", D3DFMT_X8R8G8B8, FILTER_BOX, 8, 8, 1, 4, 4, 1},
        {"L8 box", D3DFMT_L8, FILTER_BOX, 8, 8, 1, 4, 4, 1},
        {"A8L8 box", D3DFMT_A8L8, FILTER_BOX, 8, 8, 1, 4, 4, 1},
        {"R5G6B5 box", D3DFMT_R5G6B5, FILTER_BOX, 8, 8, 1, 4, 4, 1},
        {"A8R8G8B8 box volume", D3DFMT_A8R8G8B8, FILTER_BOX, 4, 4, 4, 2, 2, 2},
        {"A8R8G8B8 linear", D3DFMT_A8R8G8B8, FILTER_LINEAR, 8, 8, 1, 4, 4, 1},
        {"L8 linear", D3DFMT_L8, FILTER_LINEAR, 8, 8, 1, 4, 4, 1, 127},
        {"A8L8 linear volume", D3DFMT_A8L8, FILTER_LINEAR, 4, 4, 4, 2, 2, 2, 127},
        {"A8R8G8B8 tent", D3DFMT_A8R8G8B8, FILTER_TRIANGLE, 8, 8, 1, 4, 4, 1},
        {"L8 tent volume", D3DFMT_L8, FILTER_TRIANGLE, 4, 4, 4, 2, 2, 2, 127},
        {"X8R8G8B8 box, not halving (tent)", D3DFMT_X8R8G8B8, FILTER_BOX, 8, 8, 1, 4, 8, 1},
    };
    for (const CheckerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image src(c.format, c.srcW, c.srcH, c.srcD);
        for (uint32_t z = 0; z < c.srcD; ++z)
            for (uint32_t y = 0; y < c.srcH; ++y)
                for (uint32_t x = 0; x < c.srcW; ++x) src.SetPixel(x, y, Checker(c.format, x, y, z), z);
        for (bool linear : {false, true}) {
            SCOPED_TRACE(linear ? "linear light" : "as stored");
            Image dst(c.format, c.dstW, c.dstH, c.dstD);
            ASSERT_EQ(Convert(dst, src, c.filter, linear), S_OK);
            for (uint32_t z = 0; z < c.dstD; ++z)
                for (uint32_t y = 0; y < c.dstH; ++y)
                    for (uint32_t x = 0; x < c.dstW; ++x)
                        ASSERT_EQ(dst.Pixel(x, y, z), Grey(c.format, linear, c.storedGrey)) << x << "," << y << "," << z;
        }
    }
}

// Alpha is filtered as stored while the colour beside it goes through linear light: opaque
// white and transparent black average to alpha 128 and colour 188.
TEST(LinearLight, AlphaIsAveragedAsStored) {
    for (uint32_t filter : {uint32_t(FILTER_BOX), uint32_t(FILTER_TRIANGLE), uint32_t(FILTER_LINEAR)}) {
        SCOPED_TRACE(filter);
        Image src(D3DFMT_A8R8G8B8, 4, 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) src.SetPixel(x, y, ((x + y) & 1) ? 0xFFFFFFFF : 0x00000000);
        Image dst(D3DFMT_A8R8G8B8, 2, 2);
        ASSERT_EQ(Convert(dst, src, filter, true), S_OK);
        for (uint32_t v : dst.Pixels()) EXPECT_EQ(v, 0x80BCBCBCu);
    }
}

// Random images against a double-precision reference: decode every source channel, resample
// with the filter's weights, encode, round. The library works in single precision, so a result
// may land one level off where the exact value lies near a half.
TEST(LinearLight, MatchesALinearLightReference) {
    struct Case {
        uint32_t filter;
        uint32_t sw, sh, dw, dh;
    };
    const Case cases[] = {
        {FILTER_TRIANGLE | FILTER_MIRROR, 7, 5, 3, 4},
        {FILTER_TRIANGLE, 6, 9, 13, 4},
        {FILTER_LINEAR, 5, 7, 8, 3},
        {FILTER_LINEAR | FILTER_MIRROR, 9, 4, 4, 9},
        {FILTER_BOX, 10, 6, 5, 3},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " " << c.sw << "x" << c.sh << " to " << c.dw
                                        << "x" << c.dh);
        Image src(D3DFMT_A8R8G8B8, c.sw, c.sh);
        for (uint32_t y = 0; y < c.sh; ++y)
            for (uint32_t x = 0; x < c.sw; ++x) src.SetPixel(x, y, rng());
        Image dst(D3DFMT_A8R8G8B8, c.dw, c.dh), plain(D3DFMT_A8R8G8B8, c.dw, c.dh);
        ASSERT_EQ(Convert(dst, src, c.filter, true), S_OK);
        ASSERT_EQ(Convert(plain, src, c.filter, false), S_OK);

        const uint32_t type = c.filter & 0xFFFF;
        std::vector<double> mx, my;
        if (type == FILTER_BOX) {
            mx.assign(size_t(c.dw) * c.sw, 0.0);
            my.assign(size_t(c.dh) * c.sh, 0.0);
            for (uint32_t u = 0; u < c.dw; ++u) mx[u * c.sw + 2 * u] = mx[u * c.sw + 2 * u + 1] = 0.5;
            for (uint32_t v = 0; v < c.dh; ++v) my[v * c.sh + 2 * v] = my[v * c.sh + 2 * v + 1] = 0.5;
        } else if (type == FILTER_LINEAR) {
            mx = test::LinearMatrix(c.sw, c.dw, (c.filter & FILTER_MIRROR_U) == 0);
            my = test::LinearMatrix(c.sh, c.dh, (c.filter & FILTER_MIRROR_V) == 0);
        } else {
            mx = test::TentMatrix(c.sw, c.dw, (c.filter & FILTER_MIRROR_U) == 0);
            my = test::TentMatrix(c.sh, c.dh, (c.filter & FILTER_MIRROR_V) == 0);
        }
        int differ = 0;
        for (uint32_t v = 0; v < c.dh; ++v) {
            for (uint32_t u = 0; u < c.dw; ++u) {
                for (int shift = 0; shift < 32; shift += 8) {
                    const bool alpha = shift == 24;
                    double sum = 0.0;
                    for (uint32_t j = 0; j < c.sh; ++j)
                        for (uint32_t i = 0; i < c.sw; ++i) {
                            const double s = ((src.Pixel(i, j) >> shift) & 0xFF) / 255.0;
                            sum += my[v * c.sh + j] * mx[u * c.sw + i] * (alpha ? s : DecodeSrgb(s));
                        }
                    const double expected = 255.0 * (alpha ? sum : EncodeSrgb(std::min(1.0, sum)));
                    const double got = (dst.Pixel(u, v) >> shift) & 0xFF;
                    ASSERT_NEAR(got, expected, 0.5 + 1e-3) << u << "," << v << " shift " << shift;
                    differ += got != ((plain.Pixel(u, v) >> shift) & 0xFF);
                }
            }
        }
        EXPECT_GT(differ, 0);
    }
}

// A region of one colour keeps it exactly through linear light, for every level of an 8-bit
// channel and of the 5- and 6-bit ones (the box float path, which the option always takes).
TEST(LinearLight, UniformRegionsKeepTheirLevels) {
    Image src(D3DFMT_A8R8G8B8, 512, 2), dst(D3DFMT_A8R8G8B8, 256, 1);
    for (uint32_t x = 0; x < 512; ++x)
        for (uint32_t y = 0; y < 2; ++y) src.SetPixel(x, y, (x / 2) * 0x01010101u ^ 0x00FF0000u);
    ASSERT_EQ(Convert(dst, src, FILTER_BOX, true), S_OK);
    for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(dst.Pixel(x, 0), x * 0x01010101u ^ 0x00FF0000u) << x;

    Image src16(D3DFMT_R5G6B5, 128, 2);
    auto pixel = [](uint32_t k) { return (k % 32) << 11 | k << 5 | (31 - k % 32); };
    for (uint32_t x = 0; x < 128; ++x)
        for (uint32_t y = 0; y < 2; ++y) src16.SetPixel(x, y, pixel(x / 2));
    Image box16(D3DFMT_R5G6B5, 64, 1);
    ASSERT_EQ(Convert(box16, src16, FILTER_BOX, true), S_OK);
    for (uint32_t x = 0; x < 64; ++x) EXPECT_EQ(box16.Pixel(x, 0), pixel(x)) << x;
}

// Conversions that do not mix pixels give the same bytes with the option as without: raw
// copies, same-size conversions, point sampling and the unfiltered conversion; signed formats
// resize only by point, and are never converted.
TEST(LinearLight, NonMixingConversionsAreUnaffected) {
    struct Case {
        uint32_t srcFormat, dstFormat;
        uint32_t filter;
        uint32_t sw, sh, dw, dh;
        HRESULT result;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FILTER_TRIANGLE, 9, 7, 9, 7, S_OK},  // raw copy
        {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, FILTER_BOX | FILTER_DITHER, 9, 7, 9, 7, S_OK},  // same size
        {D3DFMT_X8R8G8B8, D3DFMT_L8, FILTER_POINT, 16, 16, 5, 7, S_OK},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FILTER_NONE, 6, 6, 9, 4, S_OK},
        {D3DFMT_V8U8, D3DFMT_V8U8, FILTER_POINT, 8, 8, 4, 4, S_OK},
        {D3DFMT_V8U8, D3DFMT_V8U8, FILTER_BOX, 8, 8, 4, 4, E_FAIL},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcFormat << " to " << c.dstFormat << " filter " << c.filter);
        Image src(c.srcFormat, c.sw, c.sh);
        for (uint32_t y = 0; y < c.sh; ++y)
            for (uint32_t x = 0; x < c.sw; ++x) src.SetPixel(x, y, rng());
        Image with(c.dstFormat, c.dw, c.dh), without(c.dstFormat, c.dw, c.dh);
        EXPECT_EQ(Convert(with, src, c.filter, true), c.result);
        EXPECT_EQ(Convert(without, src, c.filter, false), c.result);
        EXPECT_EQ(with.Pixels(), without.Pixels());
    }
}

}  // namespace
}  // namespace texload
