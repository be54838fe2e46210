// The tent and linear filters reached through Blit on A8R8G8B8 memory: which filter
// values and extents land in which routine, with the worked weights visible in the bytes.
#include <gtest/gtest.h>

#include <vector>

#include <texload/d3d8.h>
#include "core/memory.h"
#include "pixel/float_codec.h"
#include "pixel/blitter.h"

namespace texload {
namespace {

// A width x 1 x depth strip of A8R8G8B8 whose red bytes are given; green, blue 0, alpha 0xFF.
struct Strip {
    uint32_t width, depth;
    std::vector<uint32_t> pixels;

    Strip(uint32_t w, uint32_t d, std::vector<uint32_t> reds = {}) : width(w), depth(d), pixels(size_t(w) * d, 0) {
        for (size_t i = 0; i < reds.size(); ++i) pixels[i] = 0xFF000000u | (reds[i] << 16);
    }
    BlitDesc Desc() {
        BlitDesc d{};
        d.bits = reinterpret_cast<uint8_t*>(pixels.data());
        d.format = D3DFMT_A8R8G8B8;
        d.rowPitch = width * 4;
        d.slicePitch = width * 4;
        d.width = width, d.height = 1, d.depth = depth;
        d.box = BlitBox{0, 0, LONG(width), 1, 0, depth};
        return d;
    }
    std::vector<uint32_t> Reds() const {
        std::vector<uint32_t> r;
        for (uint32_t p : pixels) r.push_back((p >> 16) & 0xFF);
        return r;
    }
};

TEST(FilteredBlit, WorkedWeightsThroughTheDispatcher) {
    struct Case {
        const char* name;
        uint32_t sw, sd;
        std::vector<uint32_t> source;
        uint32_t dw, dd, filter;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        // Tent, 4 to 2: source 0 gives 0.5 to destination 0 with mirror; with wrap it keeps
        // 0.4375 and hands 0.0625 to the far end.
        {"tent mirror", 4, 1, {255, 0, 0, 0}, 2, 1, FILTER_TRIANGLE | FILTER_MIRROR, {128, 0}},
        {"tent wrap", 4, 1, {255, 0, 0, 0}, 2, 1, FILTER_TRIANGLE, {112, 16}},
        // Not an exact halving, so the box type falls through to the tent: 3 to 2 mirror
        // gives destination 0 two thirds of source 0 and a third of source 1.
        {"box off the halves", 3, 1, {255, 0, 0}, 2, 1, FILTER_BOX | FILTER_MIRROR, {170, 0}},
        {"tent along depth", 1, 4, {255, 0, 0, 0}, 1, 2, FILTER_TRIANGLE, {112, 16}},
        // Linear, 4 to 2: destination 0 samples position -0.5.
        {"linear wrap", 4, 1, {10, 20, 30, 250}, 2, 1, FILTER_LINEAR, {130, 25}},
        {"linear mirror", 4, 1, {10, 20, 30, 250}, 2, 1, FILTER_LINEAR | FILTER_MIRROR_U, {10, 25}},
        {"linear doubling mirror", 2, 1, {0, 200}, 4, 1, FILTER_LINEAR | FILTER_MIRROR_U, {0, 0, 100, 200}},
        {"linear along depth", 1, 4, {10, 20, 30, 250}, 1, 2, FILTER_LINEAR | FILTER_MIRROR_W, {10, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strip source(c.sw, c.sd, c.source), dest(c.dw, c.dd);
        BlitDesc dd = dest.Desc(), sd = source.Desc();
        ASSERT_EQ(Blit(ConversionJob{dd, sd, ParseFilter(c.filter), {}}), S_OK);
        EXPECT_EQ(dest.Reds(), c.want);
    }
}

TEST(FilteredBlit, EmptySourceFailsEveryFilter) {
    for (uint32_t filter : {FILTER_LINEAR, FILTER_TRIANGLE, FILTER_BOX}) {
        Strip source(0, 1), dest(2, 1);
        BlitDesc dd = dest.Desc(), sd = source.Desc();
        EXPECT_EQ(Blit(ConversionJob{dd, sd, ParseFilter(filter), {}}), E_FAIL) << filter;
    }
}

// A format the engine does not serve itself reaches it only through the job's extension table:
// here a made-up code whose codec keeps FloatColor memory, with a words conversion that
// counts its calls and declines.
constexpr uint32_t FLOAT_FORMAT = MAKEFOURCC('F', 'L', 'T', '4');
int wordsOffered = 0;

PixelCodec* CreateFloatCodec(const BlitDesc& desc) noexcept { return New<test::CountingFloatCodec>(desc); }
HRESULT DeclineWords(const PixelCodec&, PixelCodec&) noexcept {
    ++wordsOffered;
    return E_FAIL;
}
constexpr CodecExtension FLOAT_EXTENSION[] = {{FLOAT_FORMAT, &CreateFloatCodec, &DeclineWords}};

TEST(ExtensionCodecs, ServeOnlyTheJobsThatCarryThem) {
    Strip source(4, 1, {0, 51, 102, 255}), back(4, 1);
    test::FloatImage image(4, 1);
    BlitDesc floats = image.Desc();
    floats.format = FLOAT_FORMAT;
    const CodecTable table{FLOAT_EXTENSION, 1};

    EXPECT_EQ(Blit(ConversionJob{floats, source.Desc(), ParseFilter(FILTER_NONE), {}}), E_FAIL);
    EXPECT_EQ(CreatePixelCodec(floats), nullptr);

    wordsOffered = 0;
    ASSERT_EQ(Blit(ConversionJob{floats, source.Desc(), ParseFilter(FILTER_NONE), table}), S_OK);
    EXPECT_EQ(wordsOffered, 1);  // offered the same-size words first, then the rows were used
    EXPECT_EQ(image.At(1, 0).r, 51.0f * (1.0f / 255.0f));  // the unpacking rule
    ASSERT_EQ(Blit(ConversionJob{back.Desc(), floats, ParseFilter(FILTER_NONE), table}), S_OK);
    EXPECT_EQ(back.Reds(), (std::vector<uint32_t>{0, 51, 102, 255}));
    EXPECT_EQ(wordsOffered, 1);  // only a destination of the table's format is offered
}

}  // namespace
}  // namespace texload
