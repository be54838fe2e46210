// FilterTexture's box chain made in one pass over all levels: every level equals what making it
// from the level above, one conversion at a time, gives, for every format with an integer
// reducer and for chains that end in levels 1 pixel wide or high (which the float path makes);
// the palette and dither cases that the pass leaves to the per-level conversions too.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/device_fixture.h"
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

class FilterChainTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UseProfile(test::ProfileOptions{test::AllTableFormats()});
    }

    // Two textures of the same random levels (every level, so that a level left unmade shows).
    void MakePair(UINT width, UINT height, D3DFORMAT format, TextureRef* a, TextureRef* b, uint32_t seed) {
        CreateTexture(width, height, 0, format, D3DPOOL_MANAGED, a);
        CreateTexture(width, height, 0, format, D3DPOOL_MANAGED, b);
        std::mt19937 rng(seed);
        for (UINT level = 0; level < (*a)->GetLevelCount(); ++level) {
            const D3DSURFACE_DESC d = LevelDesc(a->get(), level);
            std::vector<uint8_t> rows(size_t(test::RowBytes(d.Format, d.Width)) * d.Height);
            for (auto& v : rows) v = uint8_t(rng());
            WriteLevel(a->get(), level, rows);
            WriteLevel(b->get(), level, rows);
        }
    }

    // The levels after sourceLevel made one at a time, each from the level just made.
    HRESULT LevelByLevel(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT sourceLevel, DWORD filter) {
        for (UINT level = sourceLevel + 1; level < texture->GetLevelCount(); ++level) {
            ComRef<IDirect3DSurface8> above, below;
            if (FAILED(texture->GetSurfaceLevel(level - 1, above.Out())) ||
                FAILED(texture->GetSurfaceLevel(level, below.Out())))
                return E_FAIL;
            const HRESULT hr =
                LoadSurfaceFromSurface(below.get(), palette, nullptr, above.get(), palette, nullptr, filter, 0);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    void ExpectSameLevels(IDirect3DTexture8* a, IDirect3DTexture8* b) {
        ASSERT_EQ(a->GetLevelCount(), b->GetLevelCount());
        for (UINT level = 0; level < a->GetLevelCount(); ++level)
            EXPECT_EQ(ReadLevel(a, level), ReadLevel(b, level)) << "level " << level;
    }
};

const D3DFORMAT REDUCER_FORMATS[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                                     D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8R3G3B2, D3DFMT_A8,
                                     D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4};

// Square and non-power-of-two chains, chains whose last levels are 1 pixel high or wide (made
// by the float path from a 2 x 1 or 1 x n level), one that is 1 pixel wide from the start,
// and a chain from a level below the top.
TEST_F(FilterChainTest, EveryReducerFormatEqualsTheChainMadeLevelByLevel) {
    struct Case {
        UINT width, height, sourceLevel;
    };
    uint32_t seed = 1;
    for (const Case c : {Case{256, 256, 0}, Case{37, 23, 0}, Case{300, 7, 0}, Case{6, 90, 0}, Case{1, 40, 0},
                         Case{64, 48, 2}}) {
        for (const D3DFORMAT format : REDUCER_FORMATS) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << c.width << " x " << c.height << " from "
                                            << c.sourceLevel);
            TextureRef ours, theirs;
            MakePair(c.width, c.height, format, &ours, &theirs, seed++);
            ASSERT_EQ(Call([&] { return FilterTexture(ours.get(), nullptr, c.sourceLevel, FILTER_BOX); }), S_OK);
            ASSERT_EQ(Call([&] { return LevelByLevel(theirs.get(), nullptr, c.sourceLevel, FILTER_BOX); }), S_OK);
            ExpectSameLevels(ours.get(), theirs.get());
        }
    }
}

// What the one pass leaves to the per-level conversions gives what those give: a palette
// format (its palette on both sides), dither (the float path, dithered), and a palette passed
// with a format that has no use for it.
TEST_F(FilterChainTest, PaletteAndDitherCasesEqualTheChainMadeLevelByLevel) {
    PALETTEENTRY palette[256];
    std::mt19937 rng(5);
    for (auto& e : palette) e = PALETTEENTRY{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    struct Case {
        D3DFORMAT format;
        DWORD filter;
        bool withPalette;
    };
    for (const Case c : {Case{D3DFMT_P8, FILTER_BOX, true}, Case{D3DFMT_A8P8, FILTER_BOX, true},
                         Case{D3DFMT_A8R8G8B8, FILTER_BOX | FILTER_DITHER, false},
                         Case{D3DFMT_R5G6B5, FILTER_BOX | FILTER_DITHER, false},
                         Case{D3DFMT_A8R8G8B8, FILTER_BOX, true}, Case{D3DFMT_R8G8B8, FILTER_BOX, false}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", filter " << c.filter);
        const PALETTEENTRY* p = c.withPalette ? palette : nullptr;
        TextureRef ours, theirs;
        MakePair(40, 24, c.format, &ours, &theirs, 9);
        ASSERT_EQ(Call([&] { return FilterTexture(ours.get(), p, 0, c.filter); }), S_OK);
        ASSERT_EQ(Call([&] { return LevelByLevel(theirs.get(), p, 0, c.filter); }), S_OK);
        ExpectSameLevels(ours.get(), theirs.get());
    }
}

}  // namespace
}  // namespace texload
