#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory.h"
#include <texload/d3d8.h>
#include "pixel/blitter.h"
#include "pixel/pixel_codec.h"

namespace texload {
namespace {

struct CodecDeleter {
    void operator()(PixelCodec* c) const { Delete(c); }
};
using CodecPtr = std::unique_ptr<PixelCodec, CodecDeleter>;

// YUV memory of whole pairs with a padded pitch, so that a codec ignoring the pitch shows.
struct YuvImage {
    uint32_t width, height, pitch;
    std::vector<uint8_t> bytes;

    YuvImage(uint32_t w, uint32_t h) : width(w), height(h), pitch(w * 2 + 6), bytes(size_t(pitch) * h, 0) {}
    uint8_t* Pair(uint32_t x, uint32_t y) { return &bytes[size_t(y) * pitch + 2 * x]; }
    // Sets the pair holding pixels x and x + 1 (x even), in the order of the format.
    void SetPair(D3DFORMAT format, uint32_t x, uint32_t y, uint8_t y0, uint8_t u, uint8_t y1, uint8_t v) {
        uint8_t* p = Pair(x, y);
        if (format == D3DFMT_UYVY) {
            p[0] = u, p[1] = y0, p[2] = v, p[3] = y1;
        } else {
            p[0] = y0, p[1] = u, p[2] = y1, p[3] = v;
        }
    }
    std::array<uint8_t, 4> Bytes(uint32_t x, uint32_t y) {
        const uint8_t* p = Pair(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    BlitDesc Desc(D3DFORMAT format, LONG left, LONG right, LONG top = 0, LONG bottom = -1) {
        BlitDesc d{};
        d.bits = bytes.data();
        d.format = uint32_t(format);
        d.rowPitch = pitch;
        d.width = width;
        d.height = height;
        d.depth = 1;
        d.box = BlitBox{left, top, right, bottom < 0 ? LONG(height) : bottom, 0, 1};
        return d;
    }
};

// (Y0, U, Y1, V) of the pair at pixel x (even), whatever the byte order.
std::array<int, 4> Yuyv(YuvImage& image, D3DFORMAT format, uint32_t x, uint32_t y) {
    const std::array<uint8_t, 4> b = image.Bytes(x, y);
    if (format == D3DFMT_UYVY) return {b[1], b[0], b[3], b[2]};
    return {b[0], b[1], b[2], b[3]};
}

// BT.601 studio range in double precision, unclamped.
std::array<double, 3> DecodeExact(int y, int u, int v) {
    const double l = (y - 16) / 219.0, cb = (u - 128) / 224.0, cr = (v - 128) / 224.0;
    return {l + 1.402 * cr, l - 0.344136 * cb - 0.714136 * cr, l + 1.772 * cb};
}

bool InsideUnitCube(const std::array<double, 3>& c) {
    for (double v : c) {
        if (v < 1e-6 || v > 1.0 - 1e-6) return false;
    }
    return true;
}

const FloatColor WHITE(1, 1, 1, 1), BLACK(0, 0, 0, 1), RED(1, 0, 0, 1);

constexpr D3DFORMAT BOTH[] = {D3DFMT_UYVY, D3DFMT_YUY2};

// Every (Y, U, V) combination: pair k of row v holds Y0 = k, Y1 = 255 - k with the row's U and
// V. Decoding and packing again gives back the same four bytes whenever neither pixel needed
// clamping.
TEST(YuvCodec, EveryUnclampedPairRoundTripsToItsBytes) {
    for (D3DFORMAT format : BOTH) {
        SCOPED_TRACE(format == D3DFMT_UYVY ? "UYVY" : "YUY2");
        size_t compared = 0;
        for (int u = 0; u < 256; ++u) {
            YuvImage in(512, 256), out(512, 256);
            for (uint32_t v = 0; v < 256; ++v) {
                for (uint32_t k = 0; k < 256; ++k) {
                    in.SetPair(format, 2 * k, v, uint8_t(k), uint8_t(u), uint8_t(255 - k), uint8_t(v));
                }
            }
            {
                BlitDesc sd = in.Desc(format, 0, 512), dd = out.Desc(format, 0, 512);
                CodecPtr src(CreatePixelCodec(sd)), dst(CreatePixelCodec(dd));
                ASSERT_TRUE(src && dst);
                std::vector<FloatColor> row(512);
                for (uint32_t v = 0; v < 256; ++v) {
                    src->UnpackRow(v, 0, row.data());
                    dst->PackRow(v, 0, row.data());
                }
            }
            for (int v = 0; v < 256; ++v) {
                bool unclamped[256];
                for (int y = 0; y < 256; ++y) unclamped[y] = InsideUnitCube(DecodeExact(y, u, v));
                for (int k = 0; k < 256; ++k) {
                    if (!unclamped[k] || !unclamped[255 - k]) continue;
                    ++compared;
                    // A plain comparison: millions of pairs, reported only when one differs.
                    if (std::memcmp(out.Pair(2 * k, v), in.Pair(2 * k, v), 4) != 0) {
                        FAIL() << "Y0 " << k << " U " << u << " Y1 " << 255 - k << " V " << v;
                    }
                }
            }
        }
        EXPECT_GT(compared, 100000u);
    }
}

TEST(YuvCodec, DecodesStudioRangeAndClampsOutside) {
    struct Case {
        int y, u, v;
        FloatColor want;
        float tolerance;
    };
    const Case cases[] = {
        {16, 128, 128, BLACK, 0.0f},
        {235, 128, 128, WHITE, 1e-6f},
        {0, 128, 128, BLACK, 0.0f},    // below black: clamped
        {255, 128, 128, WHITE, 0.0f},  // above white: clamped
        {81, 90, 240, FloatColor(0.998f, 0.0f, 0.0f, 1.0f), 2e-3f},  // red, green just below 0
        {16, 128, 255, FloatColor(1.402f * 127 / 224, 0.0f, 0.0f, 1.0f), 1e-6f},
        {235, 0, 128, FloatColor(1.0f, 1.0f, 0.0f, 1.0f), 1e-6f},  // b far below 0, g above 1
    };
    for (D3DFORMAT format : BOTH) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "Y " << c.y << " U " << c.u << " V " << c.v);
            YuvImage image(2, 1);
            image.SetPair(format, 0, 0, uint8_t(c.y), uint8_t(c.u), uint8_t(c.y), uint8_t(c.v));
            BlitDesc d = image.Desc(format, 0, 2);
            CodecPtr codec(CreatePixelCodec(d));
            ASSERT_TRUE(codec);
            FloatColor px[2];
            codec->UnpackRow(0, 0, px);
            for (const FloatColor& p : px) {
                EXPECT_NEAR(p.r, c.want.r, c.tolerance);
                EXPECT_NEAR(p.g, c.want.g, c.tolerance);
                EXPECT_NEAR(p.b, c.want.b, c.tolerance);
                EXPECT_EQ(p.a, 1.0f);
            }
        }
    }
}

TEST(YuvCodec, EncodesBt601AndClampsToBytes) {
    struct Case {
        FloatColor first, second;
        std::array<int, 4> yuyv;  // Y0, U, Y1, V
    };
    const Case cases[] = {
        {WHITE, WHITE, {235, 128, 235, 128}},
        {BLACK, BLACK, {16, 128, 16, 128}},
        {RED, WHITE, {81, 90, 235, 240}},  // chroma from the first pixel alone
        {FloatColor(0, 0, 1, 0), RED, {41, 240, 81, 110}},  // alpha plays no part
        {FloatColor(1.5f, 1.5f, 1.5f, 1), FloatColor(-1, -1, -1, 1), {255, 128, 0, 128}},
        {FloatColor(0, 0, 4, 1), FloatColor(0, 0, 0, 1), {116, 255, 16, 55}},
    };
    for (D3DFORMAT format : BOTH) {
        for (const Case& c : cases) {
            YuvImage image(2, 1);
            {
                BlitDesc d = image.Desc(format, 0, 2);
                CodecPtr codec(CreatePixelCodec(d));
                ASSERT_TRUE(codec);
                const FloatColor row[2] = {c.first, c.second};
                codec->PackRow(0, 0, row);
            }
            EXPECT_EQ(Yuyv(image, format, 0, 0), c.yuyv) << c.first.r << " " << c.first.b;
        }
    }
}

TEST(YuvCodec, UyvyAndYuy2DifferOnlyInByteOrder) {
    const FloatColor colors[6] = {RED,  FloatColor(0.2f, 0.7f, 0.4f, 1), WHITE,
                                  FloatColor(0.9f, 0.1f, 0.6f, 1), BLACK, FloatColor(0.3f, 0.3f, 0.8f, 1)};
    YuvImage uyvy(6, 1), yuy2(6, 1);
    {
        BlitDesc du = uyvy.Desc(D3DFMT_UYVY, 0, 6), dy = yuy2.Desc(D3DFMT_YUY2, 0, 6);
        CodecPtr cu(CreatePixelCodec(du)), cy(CreatePixelCodec(dy));
        ASSERT_TRUE(cu && cy);
        cu->PackRow(0, 0, colors);
        cy->PackRow(0, 0, colors);
    }
    for (uint32_t x = 0; x < 6; x += 2) {
        const std::array<uint8_t, 4> u = uyvy.Bytes(x, 0), y = yuy2.Bytes(x, 0);
        EXPECT_EQ((std::array<uint8_t, 4>{u[1], u[0], u[3], u[2]}), y) << "pair at " << x;
    }
    FloatColor fromUyvy[6], fromYuy2[6];
    {
        BlitDesc du = uyvy.Desc(D3DFMT_UYVY, 0, 6), dy = yuy2.Desc(D3DFMT_YUY2, 0, 6);
        CodecPtr cu(CreatePixelCodec(du)), cy(CreatePixelCodec(dy));
        cu->UnpackRow(0, 0, fromUyvy);
        cy->UnpackRow(0, 0, fromYuy2);
    }
    EXPECT_EQ(std::memcmp(fromUyvy, fromYuy2, sizeof fromUyvy), 0);
}

// Boxes that cut a pair: the pixel outside the box is decoded first and keeps its luma; the
// pair's chroma always comes from the pair's first pixel, inside the box or not.
TEST(YuvCodec, OddBoxEdgesKeepTheOutsidePixel) {
    struct Case {
        const char* name;
        LONG left, right;
        std::vector<FloatColor> row;
        std::array<int, 4> pair0, pair1;  // Y0, U, Y1, V after the flush
    };
    // Memory before: pair 0 (100, 110, 120, 140) and pair 1 (50, 128, 200, 128), colours that
    // decode without clamping.
    const Case cases[] = {
        {"odd left", 1, 4, {RED, WHITE, BLACK}, {100, 110, 81, 140}, {235, 128, 16, 128}},
        {"odd right", 0, 3, {BLACK, WHITE, RED}, {16, 128, 235, 128}, {81, 90, 200, 240}},
        {"one pixel at an even x", 2, 3, {RED}, {100, 110, 120, 140}, {81, 90, 200, 240}},
        {"one pixel at an odd x", 1, 2, {RED}, {100, 110, 81, 140}, {50, 128, 200, 128}},
    };
    for (D3DFORMAT format : BOTH) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            YuvImage image(4, 1);
            image.SetPair(format, 0, 0, 100, 110, 120, 140);
            image.SetPair(format, 2, 0, 50, 128, 200, 128);
            {
                BlitDesc d = image.Desc(format, c.left, c.right);
                CodecPtr codec(CreatePixelCodec(d));
                ASSERT_TRUE(codec);
                codec->PackRow(0, 0, c.row.data());
            }
            EXPECT_EQ(Yuyv(image, format, 0, 0), c.pair0);
            EXPECT_EQ(Yuyv(image, format, 2, 0), c.pair1);
        }
    }
}

// An empty box at an odd x still lies inside a pair; packing nothing into it leaves the pair
// alone, even one that would not survive decoding (Y 0 comes back as 16).
TEST(YuvCodec, EmptyBoxWritesNothing) {
    YuvImage image(4, 1);
    image.SetPair(D3DFMT_UYVY, 0, 0, 0, 128, 255, 128);
    const std::vector<uint8_t> before = image.bytes;
    {
        BlitDesc d = image.Desc(D3DFMT_UYVY, 1, 1);
        CodecPtr codec(CreatePixelCodec(d));
        ASSERT_TRUE(codec);
        codec->PackRow(0, 0, nullptr);
    }
    EXPECT_EQ(image.bytes, before);
}

// A packed row is held in the codec: reading it back returns the packed values exactly while
// memory is still untouched; moving to another row or destroying the codec writes it.
TEST(YuvCodec, PackedRowIsCachedUntilTheCodecMovesOnOrIsDestroyed) {
    for (D3DFORMAT format : BOTH) {
        YuvImage image(4, 3);
        const std::vector<uint8_t> before = image.bytes;
        const FloatColor row[4] = {RED, FloatColor(0.25f, 0.5f, 0.75f, 0.5f), WHITE, BLACK};
        BlitDesc d = image.Desc(format, 0, 4);
        CodecPtr codec(CreatePixelCodec(d));
        ASSERT_TRUE(codec);
        codec->PackRow(0, 0, row);
        FloatColor back[4];
        codec->UnpackRow(0, 0, back);
        EXPECT_EQ(std::memcmp(back, row, sizeof row), 0);
        EXPECT_EQ(image.bytes, before);

        codec->PackRow(2, 0, row);  // row 0 goes to memory now
        EXPECT_EQ(Yuyv(image, format, 0, 0), (std::array<int, 4>{81, 90, 115, 240}));
        EXPECT_EQ(Yuyv(image, format, 0, 2), (std::array<int, 4>{0, 0, 0, 0}));
        codec.reset();  // and the last row only here
        EXPECT_EQ(Yuyv(image, format, 2, 2), (std::array<int, 4>{235, 128, 16, 128}));
    }
}

TEST(YuvCodec, ColorKeyMatchesDecodedColours) {
    YuvImage image(4, 1);
    image.SetPair(D3DFMT_YUY2, 0, 0, 255, 128, 16, 128);  // clamped white, black
    image.SetPair(D3DFMT_YUY2, 2, 0, 255, 128, 255, 128);
    BlitDesc d = image.Desc(D3DFMT_YUY2, 1, 4);
    d.colorKey = 0xFFFFFFFF;
    CodecPtr codec(CreatePixelCodec(d));
    ASSERT_TRUE(codec);
    FloatColor px[3];
    codec->UnpackRow(0, 0, px);
    EXPECT_EQ(px[0].a, 1.0f);
    EXPECT_EQ(px[0].r, 0.0f);
    const FloatColor cleared(0, 0, 0, 0);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(&px[i], &cleared, sizeof(FloatColor)), 0) << i;
    }
}

// Same format, same size: not a byte copy (only DXT has a raw path without direct access), so
// pairs that do not survive decoding change: Y 0 reads as black and comes back as 16.
TEST(YuvCodec, SameSizeConversionGoesThroughTheCodec) {
    for (D3DFORMAT format : BOTH) {
        YuvImage source(4, 2), dest(4, 2);
        source.SetPair(format, 0, 0, 0, 128, 255, 128);
        source.SetPair(format, 2, 0, 100, 110, 120, 140);
        source.SetPair(format, 0, 1, 16, 128, 235, 128);
        source.SetPair(format, 2, 1, 50, 128, 200, 128);
        BlitDesc dd = dest.Desc(format, 0, 4), sd = source.Desc(format, 0, 4);
        ASSERT_EQ(Blit(ConversionJob{dd, sd, ParseFilter(FILTER_TRIANGLE), {}}), S_OK);
        EXPECT_EQ(Yuyv(dest, format, 0, 0), (std::array<int, 4>{16, 128, 235, 128}));
        EXPECT_EQ(dest.Bytes(2, 0), source.Bytes(2, 0));
        EXPECT_EQ(dest.Bytes(0, 1), source.Bytes(0, 1));
        EXPECT_EQ(dest.Bytes(2, 1), source.Bytes(2, 1));
    }
}

// Every row of a conversion into YUV reaches memory: rows flushed as the codec moves on, the
// last one when the dispatcher destroys it.
TEST(YuvCodec, ConversionsIntoYuvWriteEveryRow) {
    struct Case {
        uint32_t sw, sh, dw, dh, filter;
    };
    const Case cases[] = {{4, 3, 4, 3, FILTER_NONE}, {8, 6, 4, 3, FILTER_TRIANGLE}, {3, 2, 4, 5, FILTER_LINEAR}};
    for (const Case& c : cases) {
        // One grey level per source row for the same-size case; a constant grey when resizing.
        std::vector<uint32_t> argb(size_t(c.sw) * c.sh);
        for (uint32_t y = 0; y < c.sh; ++y) {
            const uint32_t g = c.sw == c.dw ? 40 + 70 * y : 90;
            for (uint32_t x = 0; x < c.sw; ++x) argb[size_t(y) * c.sw + x] = 0xFF000000u | g * 0x010101u;
        }
        BlitDesc sd{};
        sd.bits = reinterpret_cast<uint8_t*>(argb.data());
        sd.format = D3DFMT_A8R8G8B8;
        sd.rowPitch = c.sw * 4;
        sd.width = c.sw, sd.height = c.sh, sd.depth = 1;
        sd.box = BlitBox{0, 0, LONG(c.sw), LONG(c.sh), 0, 1};
        YuvImage dest(c.dw, c.dh);
        BlitDesc dd = dest.Desc(D3DFMT_UYVY, 0, LONG(c.dw));
        ASSERT_EQ(Blit(ConversionJob{dd, sd, ParseFilter(c.filter), {}}), S_OK);
        for (uint32_t y = 0; y < c.dh; ++y) {
            const uint32_t g = c.sw == c.dw ? 40 + 70 * y : 90;
            // No tie is possible: 219 g / 255 is never an odd multiple of one half.
            const int luma = int(std::floor(219.0 * g / 255.0 + 0.5)) + 16;
            for (uint32_t x = 0; x < c.dw; x += 2) {
                EXPECT_EQ(Yuyv(dest, D3DFMT_UYVY, x, y), (std::array<int, 4>{luma, 128, luma, 128}))
                    << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " row " << y;
            }
        }
    }
}

// A codec without its row buffer could neither read nor write, yet its row operations cannot
// report that; it is not created, so the conversion fails instead of succeeding over an
// untouched destination.
TEST(YuvCodec, NoRowBufferMeansNoCodec) {
    YuvImage image(4, 2), source(4, 2);
    BlitDesc d = image.Desc(D3DFMT_YUY2, 0, 4);
    FailAllocationAfter(2);  // the codec object succeeds, its row buffer does not
    PixelCodec* codec = CreatePixelCodec(d);
    FailAllocationAfter(0);
    EXPECT_EQ(codec, nullptr);
    Delete(codec);

    BlitDesc sd = source.Desc(D3DFMT_YUY2, 0, 4);
    FailAllocationAfter(2);
    EXPECT_EQ(Blit(ConversionJob{d, sd, ParseFilter(FILTER_POINT), {}}), E_FAIL);
    FailAllocationAfter(0);
}

}  // namespace
}  // namespace texload
