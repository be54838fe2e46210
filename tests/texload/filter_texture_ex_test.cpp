// Mip chain regeneration with options: filtering in linear light on request, and the default
// options giving exactly what FilterTexture gives.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/device_fixture.h"
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

class FilterTextureExTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UseProfile(test::ProfileOptions{test::AllTableFormats()});
    }

    std::vector<std::vector<uint8_t>> Levels(IDirect3DTexture8* texture) {
        std::vector<std::vector<uint8_t>> out;
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) out.push_back(ReadLevel(texture, level));
        return out;
    }
};

FilterOptions GammaCorrect() {
    FilterOptions options;
    options.gammaCorrect = true;
    return options;
}

// An 8 x 8 black and white checkerboard: level 1 is grey 188 (half the light of white) in
// linear light and 128 without, in colour and luminance formats; alpha stays opaque; the
// levels below, made from that grey, keep it exactly. Box chains (so the integer reducer must
// step aside); the tent makes each level from level 0, where the checkerboard is still seen.
TEST_F(FilterTextureExTest, CheckerboardLevelsAreGrey188InLinearLight) {
    struct Case {
        D3DFORMAT format;
        uint32_t bytes;
        uint32_t white, black;
        uint32_t alphaByte;  // index of a byte that is not colour (alpha or X), or bytes for none
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, 0xFFFFFFFF, 0xFF000000, 3},
        {D3DFMT_X8R8G8B8, 4, 0x00FFFFFF, 0x00000000, 3},
        {D3DFMT_L8, 1, 0xFF, 0x00, 1},
    };
    for (const Case& c : cases) {
        for (DWORD filter : {DWORD(FILTER_BOX), DWORD(DEFAULT_VALUE), DWORD(FILTER_TRIANGLE)}) {
            for (bool gamma : {false, true}) {
                SCOPED_TRACE(testing::Message() << "format " << c.format << " filter " << filter << " gamma " << gamma);
                TextureRef texture;
                CreateTexture(8, 8, 4, c.format, D3DPOOL_MANAGED, &texture);
                std::vector<uint8_t> rows;
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 8; ++x)
                        for (uint32_t b = 0; b < c.bytes; ++b)
                            rows.push_back(uint8_t((((x + y) & 1) ? c.white : c.black) >> (8 * b)));
                WriteLevel(texture.get(), 0, rows);
                FilterOptions options;
                options.gammaCorrect = gamma;
                ASSERT_EQ(Call([&] { return FilterTextureEx(texture.get(), nullptr, 0, filter, options); }), S_OK);
                const auto levels = Levels(texture.get());
                // Without the option, luminance packed from float colour (the tent's path) lands
                // on 127: its weights sum to just under 1.
                const bool floatLuminance = c.format == D3DFMT_L8 && filter == FILTER_TRIANGLE;
                const uint8_t grey = gamma ? 188 : floatLuminance ? 127 : 128;
                for (UINT level = 1; level < 4; ++level) {
                    ASSERT_EQ(levels[level].size(), size_t(8 >> level) * (8 >> level) * c.bytes);
                    for (size_t i = 0; i < levels[level].size(); ++i) {
                        const uint8_t expected = i % c.bytes == c.alphaByte ? uint8_t(c.white >> 24) : grey;
                        ASSERT_EQ(levels[level][i], expected) << "level " << level << " byte " << i;
                    }
                }
            }
        }
    }
}

// With the default options FilterTextureEx is FilterTexture, byte for byte, whatever the
// format and filter; with gammaCorrect the same random texture comes out differently.
TEST_F(FilterTextureExTest, DefaultOptionsGiveFilterTexture) {
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4L4, D3DFMT_DXT1}) {
        for (DWORD filter : {DWORD(DEFAULT_VALUE), DWORD(FILTER_BOX), DWORD(FILTER_TRIANGLE | FILTER_DITHER),
                             DWORD(FILTER_LINEAR), DWORD(FILTER_POINT)}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " filter " << filter);
            TextureRef plain, ex, corrected;
            for (TextureRef* t : {&plain, &ex, &corrected}) {
                CreateTexture(32, 16, 6, format, D3DPOOL_MANAGED, t);
                const D3DSURFACE_DESC d = LevelDesc(t->get(), 0);
                std::vector<uint8_t> rows(size_t(test::RowBytes(d.Format, d.Width)) * test::RowCount(d.Format, d.Height));
                std::mt19937 rng(3);
                for (auto& b : rows) b = uint8_t(rng());
                WriteLevel(t->get(), 0, rows);
            }
            ASSERT_EQ(Call([&] { return FilterTexture(plain.get(), nullptr, 0, filter); }), S_OK);
            ASSERT_EQ(Call([&] { return FilterTextureEx(ex.get(), nullptr, 0, filter, FilterOptions()); }), S_OK);
            ASSERT_EQ(Call([&] { return FilterTextureEx(corrected.get(), nullptr, 0, filter, GammaCorrect()); }), S_OK);
            EXPECT_EQ(Levels(ex.get()), Levels(plain.get()));
            if (filter != FILTER_POINT) {
                EXPECT_NE(Levels(corrected.get()), Levels(plain.get()));
            } else {
                EXPECT_EQ(Levels(corrected.get()), Levels(plain.get()));  // point mixes nothing
            }
        }
    }
}

TEST_F(FilterTextureExTest, ArgumentsAsFilterTexture) {
    EXPECT_EQ(FilterTextureEx(nullptr, nullptr, 0, FILTER_BOX, GammaCorrect()), D3DERR_INVALIDCALL);
    TextureRef texture;
    CreateTexture(4, 4, 3, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    EXPECT_EQ(Call([&] { return FilterTextureEx(texture.get(), nullptr, 3, FILTER_BOX, GammaCorrect()); }),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(Call([&] { return FilterTextureEx(texture.get(), nullptr, 0, 6, GammaCorrect()); }), D3DERR_INVALIDCALL);
    EXPECT_EQ(Call([&] { return FilterTextureEx(texture.get(), nullptr, 2, FILTER_BOX, GammaCorrect()); }), S_OK);
}

}  // namespace
}  // namespace texload
