// Mip chain regeneration: which level each level is made from, the source level, the default
// filter, palettes, and what a failure part way leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/memory.h"
#include "pixel/box_reducers.h"
#include "support/device_fixture.h"
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

class FilterTextureTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UseProfile(test::ProfileOptions{test::AllTableFormats()});
    }

    // A 256 x 256 texture with all 9 levels; level 0 random, the others a fixed filler.
    void MakeTexture(D3DFORMAT format, TextureRef* texture, uint32_t seed = 1) {
        CreateTexture(256, 256, 9, format, D3DPOOL_MANAGED, texture);
        std::mt19937 rng(seed);
        for (UINT level = 0; level < 9; ++level) {
            const D3DSURFACE_DESC d = LevelDesc(texture->get(), level);
            std::vector<uint8_t> rows(size_t(test::RowBytes(d.Format, d.Width)) * d.Height, 0x33);
            if (level == 0)
                for (auto& b : rows) b = uint8_t(rng());
            WriteLevel(texture->get(), level, rows);
        }
    }

    std::vector<std::vector<uint8_t>> Levels(IDirect3DTexture8* texture) {
        std::vector<std::vector<uint8_t>> out;
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) out.push_back(ReadLevel(texture, level));
        return out;
    }

    // What converting a level of texture (whole) into a fresh one-level texture of the size of
    // targetLevel gives with filter.
    std::vector<uint8_t> Convert(IDirect3DTexture8* texture, UINT fromLevel, UINT targetLevel, DWORD filter) {
        const D3DSURFACE_DESC d = LevelDesc(texture, targetLevel);
        TextureRef scratch;
        CreateTexture(d.Width, d.Height, 1, d.Format, D3DPOOL_MANAGED, &scratch);
        IDirect3DSurface8 *from = nullptr, *to = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(fromLevel, &from), S_OK);
        EXPECT_EQ(scratch->GetSurfaceLevel(0, &to), S_OK);
        EXPECT_EQ(LoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, filter, 0), S_OK);
        from->Release();
        to->Release();
        return ReadLevel(scratch.get(), 0);
    }
};

// Box levels halve their predecessor exactly (256 to 128 and so on down to 2 x 2 to 1 x 1).
TEST_F(FilterTextureTest, BoxChainsEachLevelFromThePreviousOne) {
    TextureRef texture;
    MakeTexture(D3DFMT_A8R8G8B8, &texture);
    ASSERT_EQ(Call([&] { return FilterTexture(texture.get(), nullptr, 0, FILTER_BOX); }), S_OK);
    const auto levels = Levels(texture.get());
    for (UINT level = 1; level < 9; ++level) {
        SCOPED_TRACE(level);
        const uint32_t w = 256 >> level;
        std::vector<uint8_t> expected(size_t(w) * w * 4);
        ASSERT_EQ(BoxReduce(D3DFMT_A8R8G8B8, levels[level - 1].data(), 2 * w * 4, expected.data(), w * 4, w, w), S_OK);
        EXPECT_EQ(levels[level], expected);
    }
}

// Point, and box with flags (only the low byte decides), chain too; the tent filter makes every
// level from the source level.
TEST_F(FilterTextureTest, ChainedAndDirectFilters) {
    struct Case {
        DWORD filter;
        bool chained;
    };
    for (const Case& c : {Case{FILTER_POINT, true}, Case{FILTER_BOX | FILTER_DITHER, true},
                          Case{FILTER_BOX | FILTER_MIRROR, true}, Case{FILTER_TRIANGLE, false},
                          Case{FILTER_LINEAR, false}}) {
        SCOPED_TRACE(c.filter);
        TextureRef texture;
        MakeTexture(D3DFMT_A8R8G8B8, &texture);
        ASSERT_EQ(Call([&] { return FilterTexture(texture.get(), nullptr, 0, c.filter); }), S_OK);
        for (UINT level = 1; level < 9; ++level) {
            SCOPED_TRACE(level);
            EXPECT_EQ(ReadLevel(texture.get(), level), Convert(texture.get(), c.chained ? level - 1 : 0, level, c.filter));
        }
    }
}

TEST_F(FilterTextureTest, SourceLevel) {
    TextureRef a, b, c, d;
    MakeTexture(D3DFMT_A8R8G8B8, &a);
    MakeTexture(D3DFMT_A8R8G8B8, &b);
    ASSERT_EQ(Call([&] { return FilterTexture(a.get(), nullptr, DEFAULT_VALUE, FILTER_BOX); }), S_OK);
    ASSERT_EQ(Call([&] { return FilterTexture(b.get(), nullptr, 0, FILTER_BOX); }), S_OK);
    EXPECT_EQ(Levels(a.get()), Levels(b.get()));

    // From level 3: levels 0 to 3 stay, 4 to 8 are made from 3.
    MakeTexture(D3DFMT_A8R8G8B8, &c);
    ASSERT_EQ(Call([&] { return FilterTexture(c.get(), nullptr, 0, FILTER_TRIANGLE); }), S_OK);
    const auto before = Levels(c.get());
    ASSERT_EQ(Call([&] { return FilterTexture(c.get(), nullptr, 3, FILTER_BOX); }), S_OK);
    const auto after = Levels(c.get());
    for (UINT level = 0; level <= 3; ++level) EXPECT_EQ(after[level], before[level]) << level;
    for (UINT level = 4; level < 9; ++level) EXPECT_EQ(after[level], Convert(c.get(), level - 1, level, FILTER_BOX)) << level;

    // The last level makes nothing; one beyond it is refused.
    MakeTexture(D3DFMT_A8R8G8B8, &d);
    const auto untouched = Levels(d.get());
    EXPECT_EQ(Call([&] { return FilterTexture(d.get(), nullptr, 8, FILTER_BOX); }), S_OK);
    EXPECT_EQ(Call([&] { return FilterTexture(d.get(), nullptr, 9, FILTER_BOX); }), D3DERR_INVALIDCALL);
    EXPECT_EQ(Call([&] { return FilterTexture(d.get(), nullptr, 0, 0x100005); }), D3DERR_INVALIDCALL);
    EXPECT_EQ(Levels(d.get()), untouched);
    EXPECT_EQ(Call([] { return FilterTexture(nullptr, nullptr, 0, FILTER_BOX); }), D3DERR_INVALIDCALL);
}

// The default is the undithered box filter, or point sampling for a signed texture, which the
// box filter cannot reduce.
TEST_F(FilterTextureTest, DefaultFilterFollowsTheTextureFormat) {
    TextureRef a, b;
    MakeTexture(D3DFMT_A8R8G8B8, &a);
    MakeTexture(D3DFMT_A8R8G8B8, &b);
    ASSERT_EQ(Call([&] { return FilterTexture(a.get(), nullptr, 0, DEFAULT_VALUE); }), S_OK);
    ASSERT_EQ(Call([&] { return FilterTexture(b.get(), nullptr, 0, FILTER_BOX); }), S_OK);
    EXPECT_EQ(Levels(a.get()), Levels(b.get()));

    TextureRef bump, bumpPoint;
    MakeTexture(D3DFMT_V8U8, &bump);
    MakeTexture(D3DFMT_V8U8, &bumpPoint);
    EXPECT_EQ(Call([&] { return FilterTexture(bump.get(), nullptr, 0, FILTER_BOX); }), E_FAIL);
    ASSERT_EQ(Call([&] { return FilterTexture(bump.get(), nullptr, 0, DEFAULT_VALUE); }), S_OK);
    ASSERT_EQ(Call([&] { return FilterTexture(bumpPoint.get(), nullptr, 0, FILTER_POINT); }), S_OK);
    EXPECT_EQ(Levels(bump.get()), Levels(bumpPoint.get()));
}

// The palette serves both sides of every level: reduced red stays red, found again as index 1;
// without a palette every index reads as white and packs to index 0.
TEST_F(FilterTextureTest, PaletteServesBothSides) {
    PALETTEENTRY palette[256];
    for (auto& e : palette) e = PALETTEENTRY{0, 0, 255, 255};
    palette[1] = PALETTEENTRY{255, 0, 0, 255};
    for (const PALETTEENTRY* p : {static_cast<const PALETTEENTRY*>(palette), static_cast<const PALETTEENTRY*>(nullptr)}) {
        TextureRef texture;
        CreateTexture(8, 8, 4, D3DFMT_P8, D3DPOOL_MANAGED, &texture);
        WriteLevel(texture.get(), 0, std::vector<uint8_t>(64, 1));
        ASSERT_EQ(Call([&] { return FilterTexture(texture.get(), p, 0, FILTER_BOX); }), S_OK);
        for (UINT level = 1; level < 4; ++level) {
            const std::vector<uint8_t> indices = ReadLevel(texture.get(), level);
            EXPECT_EQ(indices, std::vector<uint8_t>(indices.size(), p ? 1 : 0)) << level;
        }
    }
}

// A level that fails ends the work with its result: the levels before it are made, the ones
// after it untouched, and nothing stays locked or referenced. Failures come from the
// allocator, at every allocation in turn; with the integer reducer a level allocates only its
// two codecs, so every failure is the failure of a whole level.
TEST_F(FilterTextureTest, FailurePartWayKeepsTheLevelsMadeSoFar) {
    TextureRef reference;
    MakeTexture(D3DFMT_A8R8G8B8, &reference);
    ASSERT_EQ(Call([&] { return FilterTexture(reference.get(), nullptr, 0, FILTER_BOX); }), S_OK);
    const auto made = Levels(reference.get());
    bool succeeded = false;
    for (uint64_t n = 1; !succeeded && n < 200; ++n) {
        SCOPED_TRACE(n);
        TextureRef texture;
        MakeTexture(D3DFMT_A8R8G8B8, &texture);
        const auto old = Levels(texture.get());
        const HRESULT hr = Call([&] {
            FailAllocationAfter(n);
            HRESULT r = FilterTexture(texture.get(), nullptr, 0, FILTER_BOX);
            FailAllocationAfter(0);
            return r;
        });
        const auto now = Levels(texture.get());
        if (SUCCEEDED(hr)) {
            succeeded = true;
            EXPECT_EQ(now, made);
            continue;
        }
        EXPECT_EQ(hr, E_FAIL);
        UINT first = 1;  // the first level not made
        while (first < 9 && now[first] == made[first]) ++first;
        ASSERT_LT(first, 9u);
        for (UINT level = first + 1; level < 9; ++level) EXPECT_EQ(now[level], old[level]) << level;
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace texload
