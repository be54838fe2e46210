// JPEG files whose top level needs no conversion are decoded straight into the texture: the
// textures, descriptions, palettes and reports equal those of the decoded image's way, which
// every other load still takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "decode/decoded_image.h"
#include "support/device_fixture.h"
#include "support/jpeg_variants.h"
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::Bytes;
using test::JpegVariant;
using test::TextureRef;

struct Wish {
    const char* name;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD filter = DEFAULT_VALUE;
    DWORD mipFilter = DEFAULT_VALUE;
    UINT levels = 0;
    UINT width = 0, height = 0;
    D3DCOLOR colorKey = 0;
    bool direct = true;  // the rows go straight into the texture
    bool directWithOneLevel = false;  // so they do when the texture has one level
};

class JpegRowsLoadTest : public DeviceTest {
protected:
    // The loaded levels as the decoded image's way makes them, through the public operations:
    // the decoded pixels converted into level 0 with the load filter, the rest made from the
    // texture with a chained mip filter (or after an unfiltered level 0), else resampled from
    // the pixels.
    std::vector<std::vector<uint8_t>> Reference(const Bytes& file, const Wish& w, IDirect3DTexture8* loaded) {
        PlainImage plain;
        EXPECT_EQ(DecodeImageToPixels(file.data(), UINT(file.size()), D3DFMT_UNKNOWN, &plain), S_OK);
        const PlainLevel* top = plain.Level(0, 0);
        const D3DSURFACE_DESC desc = LevelDesc(loaded, 0);
        const UINT levels = loaded->GetLevelCount();
        TextureRef ref;
        CreateTexture(desc.Width, desc.Height, levels, desc.Format, D3DPOOL_MANAGED, &ref);
        const RECT rect{0, 0, LONG(top->width), LONG(top->height)};
        const DWORD filter = w.filter == DEFAULT_VALUE ? (FILTER_TRIANGLE | FILTER_DITHER) : w.filter;
        const DWORD mipFilter = w.mipFilter == DEFAULT_VALUE ? FILTER_BOX : w.mipFilter;
        const uint32_t mipType = mipFilter & 0xFFFF;
        const bool fromTexture = (filter & 0xFFFF) == FILTER_NONE || mipType == FILTER_POINT || mipType == FILTER_BOX;
        for (UINT level = 0; level < levels; ++level) {
            if (level > 0 && fromTexture) {
                EXPECT_EQ(FilterTexture(ref.get(), nullptr, 0, mipFilter), S_OK);
                break;
            }
            ComRef<IDirect3DSurface8> surface;
            EXPECT_EQ(ref->GetSurfaceLevel(level, surface.Out()), S_OK);
            EXPECT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, top->bits, D3DFORMAT(plain.format),
                                            top->pitch, nullptr, &rect, level == 0 ? filter : mipFilter, w.colorKey),
                      S_OK);
        }
        std::vector<std::vector<uint8_t>> out;
        for (UINT level = 0; level < levels; ++level) out.push_back(ReadLevel(ref.get(), level));
        return out;
    }

    HRESULT Load(const Bytes& file, const Wish& w, D3DPOOL pool, TextureRef* texture, ImageInfo* info,
                 PALETTEENTRY* palette, LoadReport* report) {
        LoadOptions options;
        options.report = report;
        return Call(
            [&] {
                return LoadTextureFromMemoryWithOptions(device(), file.data(), UINT(file.size()), w.width, w.height,
                                                        w.levels, 0, w.format, pool, w.filter, w.mipFilter,
                                                        w.colorKey, info, palette, texture->Out(), options);
            },
            texture->Out());
    }
};

std::vector<Wish> Wishes(bool grey) {
    std::vector<Wish> wishes;
    const D3DFORMAT formats[] = {grey ? D3DFMT_L8 : D3DFMT_X8R8G8B8, grey ? D3DFMT_L8 : D3DFMT_A8R8G8B8};
    const DWORD types[] = {FILTER_NONE, FILTER_POINT, FILTER_LINEAR, FILTER_TRIANGLE, FILTER_BOX};
    // Every valid load filter copies a same-size level of these formats exactly.
    for (D3DFORMAT format : formats)
        for (DWORD type : types)
            for (DWORD dither : {0u, FILTER_DITHER}) wishes.push_back({"filters", format, type | dither});
    wishes.push_back({"defaults"});
    wishes.push_back({"one level", D3DFMT_UNKNOWN, DEFAULT_VALUE, DEFAULT_VALUE, 1});
    wishes.push_back({"point chain, mirrored load filter", formats[1], FILTER_BOX | FILTER_MIRROR_U, FILTER_POINT});
    wishes.push_back({"unfiltered top level, tent chain", formats[0], FILTER_NONE, FILTER_TRIANGLE});
    // The decoded image's way.
    wishes.push_back(
        {"levels resampled from the image", formats[0], FILTER_BOX, FILTER_TRIANGLE, 0, 0, 0, 0, false, true});
    wishes.push_back({"another format", D3DFMT_R5G6B5, DEFAULT_VALUE, DEFAULT_VALUE, 0, 0, 0, 0, false});
    wishes.push_back({"another size", D3DFMT_UNKNOWN, DEFAULT_VALUE, DEFAULT_VALUE, 0, 16, 8, 0, false});
    wishes.push_back({"colour key", D3DFMT_A8R8G8B8, DEFAULT_VALUE, DEFAULT_VALUE, 0, 0, 0, 0xFF000000, false});
    if (!grey) wishes.push_back({"grey texture", D3DFMT_L8, DEFAULT_VALUE, DEFAULT_VALUE, 0, 0, 0, 0, false});
    return wishes;
}

// Allocations of one call through the library's allocator on this thread.
template <class F>
uint64_t AllocationsOf(F&& call) {
    const uint64_t before = AllocationCount();
    call();
    return AllocationCount() - before;
}

TEST_F(JpegRowsLoadTest, TexturesEqualTheDecodedImagesWay) {
    // Sides of powers of two get full chains on this device; others one level.
    const JpegVariant variants[] = {
        {"4:2:0", 64, 32},
        {"4:2:2", 32, 16, 3, false, 2, 1},
        {"4:4:4", 16, 32, 3, false, 1, 1},
        {"grey", 32, 32, 1},
        {"progressive", 64, 64, 3, false, 2, 2, true},
        {"restart markers", 64, 32, 3, false, 2, 2, false, 1},
        {"damaged", 64, 64, 3, false, 2, 2, false, 0, true},
        {"odd size, one level", 37, 29},
    };
    for (const JpegVariant& v : variants) {
        const Bytes file = test::EncodeJpegVariant(v);
        ASSERT_FALSE(file.empty());
        for (const Wish& w : Wishes(v.components == 1)) {
            SCOPED_TRACE(v.name + std::string(", ") + w.name);
            TextureRef texture;
            uint64_t allocations = 0;
            HRESULT hr = E_FAIL;
            allocations = AllocationsOf([&] { hr = Load(file, w, D3DPOOL_MANAGED, &texture, nullptr, nullptr, nullptr); });
            ASSERT_EQ(hr, S_OK);
            const auto expected = Reference(file, w, texture.get());
            for (UINT level = 0; level < texture->GetLevelCount(); ++level)
                EXPECT_EQ(ReadLevel(texture.get(), level), expected[level]) << "level " << level;

            // The direct way allocates its decoder, a few rows of scratch and at most what the
            // mip chain needs on its own (level 1 may be made as the rows come), no image and no
            // conversion; the other way more.
            const bool oneLevel = texture->GetLevelCount() == 1;
            const bool direct = w.direct || (w.directWithOneLevel && oneLevel);
            const uint64_t chain = oneLevel ? 0 : AllocationsOf([&] {
                EXPECT_EQ(FilterTexture(texture.get(), nullptr, 0, w.mipFilter), S_OK);
            });
            if (direct) {
                EXPECT_LE(allocations, 2 + chain);
            } else {
                EXPECT_GT(allocations, 2 + chain);
            }
        }
    }
}

// Chains of thin and tiny textures: a side of 1 (no level 1 beside the decode), of 2, and
// chains that reach 1 on one side long before the other.
TEST_F(JpegRowsLoadTest, ThinAndTinyChains) {
    for (const JpegVariant& v : {JpegVariant{"2 x 2", 2, 2}, JpegVariant{"1 x 16", 1, 16}, JpegVariant{"64 x 2", 64, 2},
                                 JpegVariant{"grey 4 x 64", 4, 64, 1}}) {
        const Bytes file = test::EncodeJpegVariant(v);
        ASSERT_FALSE(file.empty());
        for (const Wish& w : {Wish{"defaults"}, Wish{"alpha", v.components == 1 ? D3DFMT_L8 : D3DFMT_A8R8G8B8}}) {
            SCOPED_TRACE(v.name + std::string(", ") + w.name);
            TextureRef texture;
            ASSERT_EQ(Load(file, w, D3DPOOL_MANAGED, &texture, nullptr, nullptr, nullptr), S_OK);
            ASSERT_GT(texture->GetLevelCount(), 1u);
            const auto expected = Reference(file, w, texture.get());
            for (UINT level = 0; level < texture->GetLevelCount(); ++level)
                EXPECT_EQ(ReadLevel(texture.get(), level), expected[level]) << "level " << level;
        }
    }
}

// The description, palette and report are those of the decoded image's way: the decoder's
// name and warnings, the changes the device asked for, no reason. In the default pool the
// staging texture takes the rows.
TEST_F(JpegRowsLoadTest, DescriptionPaletteReportAndDefaultPool) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "clean");
        const Bytes file = test::EncodeJpegVariant({"file", 40, 24, 3, false, 2, 2, false, 0, damaged});
        ASSERT_FALSE(file.empty());
        ImageProbe probe;
        ASSERT_EQ(ProbeImageMemory(file.data(), UINT(file.size()), &probe), S_OK);

        Wish w{"defaults"};
        TextureRef texture;
        ImageInfo info{};
        PALETTEENTRY palette[256];
        std::memset(palette, 0, sizeof palette);
        LoadReport report;
        instrumented().ResetCounts();
        ASSERT_EQ(Load(file, w, D3DPOOL_DEFAULT, &texture, &info, palette, &report), S_OK);
        EXPECT_EQ(instrumented().createTextureCalls[D3DPOOL_DEFAULT], 1);
        EXPECT_EQ(instrumented().createTextureCalls[D3DPOOL_SYSTEMMEM], 1);
        ASSERT_EQ(instrumented().updateTextureCalls, 1);
        const auto expected = Reference(file, w, texture.get());
        EXPECT_EQ(instrumented().updatedLevels, expected);

        EXPECT_EQ(info.width, 40u);
        EXPECT_EQ(info.height, 24u);
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, 1u);
        EXPECT_EQ(info.format, uint32_t(D3DFMT_X8R8G8B8));
        for (const PALETTEENTRY& e : palette) {
            EXPECT_EQ(e.peRed & e.peGreen & e.peBlue & e.peFlags, 0xFF);
        }

        EXPECT_EQ(report.result, S_OK);
        ASSERT_NE(report.decoder, nullptr);
        EXPECT_STREQ(report.decoder, "JPEG");
        EXPECT_STREQ(report.reason, "");
        EXPECT_EQ(report.warningCount > 0, damaged);
        if (damaged) {
            EXPECT_EQ(std::string(report.firstWarning).rfind("JPEG: Corrupt JPEG data", 0), 0u) << report.firstWarning;
        }
        // The device's changes to the wish: 40 x 24 to powers of two.
        UINT width = 40, height = 24, levels = 0;
        D3DFORMAT format = D3DFMT_X8R8G8B8;
        LoadReport fit;
        LoadOptions options;
        options.report = &fit;
        ASSERT_EQ(CheckTextureRequirementsWithOptions(device(), &width, &height, &levels, 0, &format,
                                                      D3DPOOL_DEFAULT, options), S_OK);
        EXPECT_GT(fit.changeCount, 0u);
        ASSERT_EQ(report.changeCount, fit.changeCount);
        EXPECT_EQ(std::memcmp(report.changes, fit.changes, sizeof report.changes), 0);
    }
}

// Where the direct way declines halfway (damage refused under strict limits, a file cut in its
// scan, the decode budget), the load ends as the decoded image's way does: same result, same
// reason, nothing left behind.
TEST_F(JpegRowsLoadTest, FailuresAreThoseOfTheDecodedImagesWay) {
    // 40 x 24: the device changes the wish (one level), which must not reach the report.
    const Bytes damaged = test::EncodeJpegVariant({"damaged", 40, 24, 3, false, 2, 2, false, 0, true});
    const Bytes clean = test::EncodeJpegVariant({"clean", 40, 24});
    const Bytes cut(clean.begin(), clean.end() - 60);
    struct Case {
        const char* name;
        const Bytes* file;
        bool strict;
        uint64_t maxPixels;
        HRESULT result;
    } cases[] = {
        {"strict damage", &damaged, true, 0, ERR_INVALID_DATA},
        {"cut in the scan", &cut, false, 0, ERR_INVALID_DATA},
        {"over the budget", &clean, false, 40 * 24 - 1, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        DecodeOutcome outcome;
        DecodeOptions limits;
        limits.strict = c.strict;
        if (c.maxPixels) limits.maxPixels = c.maxPixels;
        EXPECT_EQ(DecodeImageFileNoted(image, c.file->data(), UINT(c.file->size()), nullptr, &outcome, limits),
                  c.result);

        LoadReport report;
        LoadOptions options;
        options.report = &report;
        options.strict = c.strict;
        options.maxPixels = c.maxPixels;
        ImageInfo info{7, 7, 7, 7, 7};
        TextureRef texture;
        EXPECT_EQ(Call([&] {
                      return LoadTextureFromMemoryWithOptions(device(), c.file->data(), UINT(c.file->size()), 0, 0,
                                                              0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DEFAULT_VALUE,
                                                              DEFAULT_VALUE, 0, &info, nullptr, texture.Out(), options);
                  }),
                  c.result);
        EXPECT_EQ(texture.get(), nullptr);
        EXPECT_EQ(info.width, 7u);
        EXPECT_EQ(report.changeCount, 0u);
        EXPECT_NE(report.reason[0], '\0');
    }
}

// Device failures end the load as they end it the other way, with the file's description and
// palette handed out and the decoder in the report; the device is asked once. A file that does
// not decode fails as such even when the device would also have refused.
TEST_F(JpegRowsLoadTest, DeviceFailures) {
    const Bytes clean = test::EncodeJpegVariant({"clean", 32, 32});
    const Bytes cut(clean.begin(), clean.end() - 60);
    struct Case {
        const char* name;
        const Bytes* file;
        D3DPOOL pool;
        int failCreateAt, failUpdateAt;
        DWORD mipFilter;
        HRESULT result;
        const char* reason;  // its start
        int createCalls, updateCalls;
    } cases[] = {
        {"texture refused", &clean, D3DPOOL_MANAGED, 1, 0, DEFAULT_VALUE, D3DERR_OUTOFVIDEOMEMORY,
         "the device refused a 32x32 X8R8G8B8 texture", 1, 0},
        {"staging refused", &clean, D3DPOOL_DEFAULT, 2, 0, DEFAULT_VALUE, D3DERR_OUTOFVIDEOMEMORY,
         "the device refused the system-memory copy", 2, 0},
        {"update refused", &clean, D3DPOOL_DEFAULT, 0, 1, DEFAULT_VALUE, D3DERR_OUTOFVIDEOMEMORY,
         "the device could not take the loaded texture", 2, 1},
        {"invalid chained mip filter", &clean, D3DPOOL_MANAGED, 0, 0, 0x100005, D3DERR_INVALIDCALL, "", 1, 0},
        {"undecodable file, refused texture", &cut, D3DPOOL_MANAGED, 1, 0, DEFAULT_VALUE, ERR_INVALID_DATA,
         "JPEG: ", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instrumented().ResetCounts();
        instrumented().failCreateTextureAt = c.failCreateAt;
        instrumented().failUpdateTextureAt = c.failUpdateAt;
        const bool decodes = c.file == &clean;
        Wish w{"wish"};
        w.mipFilter = c.mipFilter;
        TextureRef texture;
        ImageInfo info{7, 7, 7, 7, 7};
        PALETTEENTRY palette[256] = {};
        LoadReport report;
        EXPECT_EQ(Load(*c.file, w, c.pool, &texture, &info, palette, &report), c.result);
        EXPECT_EQ(texture.get(), nullptr);
        const int calls = instrumented().createTextureCalls[0] + instrumented().createTextureCalls[1] +
                          instrumented().createTextureCalls[2];
        EXPECT_EQ(calls, c.createCalls);
        EXPECT_EQ(instrumented().updateTextureCalls, c.updateCalls);
        EXPECT_EQ(info.width, decodes ? 32u : 7u);
        EXPECT_EQ(palette[9].peFlags, decodes ? 0xFF : 0x00);
        EXPECT_EQ(std::string(report.reason).rfind(c.reason, 0), 0u) << report.reason;
        EXPECT_NE(report.reason[0], '\0');
        ASSERT_NE(report.decoder, nullptr);
        EXPECT_STREQ(report.decoder, "JPEG");
        instrumented().failCreateTextureAt = instrumented().failUpdateTextureAt = 0;
    }
}

}  // namespace
}  // namespace texload
