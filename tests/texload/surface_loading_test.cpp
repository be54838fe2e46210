// Loading a rectangle of a surface from caller memory or from another surface: argument and
// rectangle checks, the default filter, and which part of a surface is locked and written.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/device_fixture.h"
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

// Surfaces come from textures (one level each) in system memory, where every format locks.
class SurfaceTest : public DeviceTest {
protected:
    // The base class goes first, as UseProfile works on what it sets up. Offering all table
    // formats lets each test pick the surface format it needs.
    void SetUp() override {
        DeviceTest::SetUp();
        UseProfile(test::ProfileOptions{test::AllTableFormats()});
    }
    // Makes a one-level texture, fills it with one repeated byte and returns its surface. The
    // texture goes to the caller, who reads the result through it with ReadLevel; the surface
    // reference stays with the fixture, so callers must not release it. Returns null when the
    // texture could not be created.
    IDirect3DSurface8* Surface(UINT width, UINT height, D3DFORMAT format, TextureRef* texture,
                               uint8_t fill = 0x5A) {
        CreateTexture(width, height, 1, format, D3DPOOL_SYSTEMMEM, texture);
        if (!*texture) return nullptr;
        // The byte count is taken from the format the level really has. For block formats the rows
        // are rows of blocks: 8 x 8 in DXT1 is 2 rows of 16 bytes, 32 in all.
        const D3DSURFACE_DESC desc = LevelDesc(texture->get(), 0);
        WriteLevel(texture->get(), 0,
                   std::vector<uint8_t>(size_t(test::RowBytes(desc.Format, width)) * test::RowCount(desc.Format, height), fill));
        IDirect3DSurface8* surface = nullptr;
        EXPECT_EQ((*texture)->GetSurfaceLevel(0, &surface), S_OK);
        // GetSurfaceLevel hands out a reference of its own, which is recorded here for TearDown. A
        // failed call records null, hence the check there.
        surfaces_.push_back(surface);
        return surface;
    }
    // The surfaces are released before the base class takes its part down, so that no reference
    // from this fixture is left by then.
    void TearDown() override {
        for (IDirect3DSurface8* s : surfaces_)
            if (s) s->Release();
        surfaces_.clear();
        DeviceTest::TearDown();
    }
    // Owned references, one for each surface handed out by Surface.
    std::vector<IDirect3DSurface8*> surfaces_;
};

// Expects rows packed without padding, as ReadLevel returns them, and the width of the whole
// surface, not of a rectangle. With width 8, pixel (1, 2) starts at byte (2 * 8 + 1) * 4 = 68.
// Copying avoids reading a uint32_t through a byte pointer.
uint32_t Pixel32(const std::vector<uint8_t>& rows, uint32_t width, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, rows.data() + (size_t(y) * width + x) * 4, 4);
    return v;
}

// The generator's sequence is fixed by the standard, so a seed gives the same pixels on each run
// and a failure can be repeated. All 32 bits vary, alpha included.
std::vector<uint32_t> RandomPixels(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& p : v) p = rng();
    return v;
}

// Each row spoils one argument of a call that is otherwise in order, so a refusal points at that
// argument. Both rectangles are covered, for bounds, sign and order.
TEST_F(SurfaceTest, RequiredArgumentsAndRectangles) {
    TextureRef texture;
    IDirect3DSurface8* dest = Surface(8, 6, D3DFMT_A8R8G8B8, &texture);
    const std::vector<uint8_t> before = ReadLevel(texture.get(), 0);
    // Rows of 16 pixels, which is the pitch of 64 bytes passed below; larger than the 8 x 6
    // rectangle that the valid arguments describe.
    std::vector<uint32_t> source(16 * 16, 0xFF102030);
    const RECT whole{0, 0, 8, 6};
    // The flags beside the rectangles decide whether a pointer or null is passed, since null is
    // itself an input: allowed for the destination, refused for the source.
    struct Case {
        const char* what;
        IDirect3DSurface8* surface;
        const void* memory;
        RECT destRect;
        bool useDestRect;
        RECT sourceRect;
        bool useSourceRect;
    };
    const Case cases[] = {
        {"null surface", nullptr, source.data(), {}, false, whole, true},
        {"null memory", dest, nullptr, {}, false, whole, true},
        {"null source rectangle", dest, source.data(), {}, false, {}, false},
        {"right beyond the width", dest, source.data(), {0, 0, 9, 6}, true, whole, true},
        {"bottom beyond the height", dest, source.data(), {0, 0, 8, 7}, true, whole, true},
        {"negative left", dest, source.data(), {-1, 0, 8, 6}, true, whole, true},
        {"negative right", dest, source.data(), {0, 0, -1, 6}, true, whole, true},
        {"inverted", dest, source.data(), {5, 0, 4, 6}, true, whole, true},
        {"inverted vertically", dest, source.data(), {0, 4, 8, 3}, true, whole, true},
        {"inverted source", dest, source.data(), {}, false, {6, 0, 2, 6}, true},
        {"negative source left", dest, source.data(), {}, false, {-2, 0, 6, 6}, true},
        {"negative source top", dest, source.data(), {}, false, {0, -1, 8, 5}, true},
    };
    // All rows run against the same surface, so the comparison after the loop covers every refused
    // call at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Call([&] {
                      return LoadSurfaceFromMemory(c.surface, nullptr, c.useDestRect ? &c.destRect : nullptr, c.memory,
                                                   D3DFMT_A8R8G8B8, 64, nullptr, c.useSourceRect ? &c.sourceRect : nullptr,
                                                   FILTER_NONE, 0);
                  }),
                  D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(ReadLevel(texture.get(), 0), before);
}

// No destination rectangle, the whole surface as one, and the edge cases of the check.
TEST_F(SurfaceTest, DestinationRectangles) {
    // 8 pixels of 4 bytes give the pitch of 32 used in the loads below.
    const std::vector<uint32_t> source = RandomPixels(8 * 6, 1);
    const RECT sourceRect{0, 0, 8, 6};
    // Each load gets a fresh surface filled with zeros, so a pixel that was not written reads as 0
    // and no load sees the result of an earlier one.
    auto load = [&](const RECT* destRect, const RECT& from, std::vector<uint8_t>* out) {
        TextureRef texture;
        IDirect3DSurface8* dest = Surface(8, 6, D3DFMT_A8R8G8B8, &texture, 0);
        HRESULT hr = Call([&] {
            return LoadSurfaceFromMemory(dest, nullptr, destRect, source.data(), D3DFMT_A8R8G8B8, 32, nullptr, &from,
                                         FILTER_NONE, 0);
        });
        *out = ReadLevel(texture.get(), 0);
        return hr;
    };
    std::vector<uint8_t> whole, asRect, edge, empty, inner;
    // The second has no width (left and right are both 3), the third no height (top and bottom are
    // both 2). Both count as valid and empty, unlike an inverted rectangle. Their source
    // rectangles are empty in the same direction, so the sizes agree without scaling.
    const RECT all{0, 0, 8, 6}, none{3, 1, 3, 5}, flat{0, 2, 8, 2}, part{2, 1, 5, 4};
    ASSERT_EQ(load(nullptr, sourceRect, &whole), S_OK);
    EXPECT_EQ(std::memcmp(whole.data(), source.data(), whole.size()), 0);
    ASSERT_EQ(load(&all, sourceRect, &asRect), S_OK);
    EXPECT_EQ(asRect, whole);
    ASSERT_EQ(load(&none, RECT{0, 0, 0, 4}, &empty), S_OK);
    // An empty rectangle succeeds and writes nothing: the zero fill is still there.
    EXPECT_EQ(empty, std::vector<uint8_t>(empty.size(), 0));
    ASSERT_EQ(load(&flat, RECT{0, 0, 8, 0}, &edge), S_OK);
    // A rectangle inside the surface: the pixels land at its place, the rest is untouched.
    ASSERT_EQ(load(&part, RECT{0, 0, 3, 3}, &inner), S_OK);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // The target is 3 x 3 at (2, 1), and the source is read from its own corner with rows
            // still 8 pixels apart. So (2, 1) gets source[0] and (4, 3) gets source[2 * 8 + 2] =
            // source[18].
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
            EXPECT_EQ(Pixel32(inner, 8, x, y), inside ? source[(y - 1) * 8 + (x - 2)] : 0u) << x << "," << y;
        }
}

// The default filter follows the source format alone: the dithered tent filter for an ARGB
// source (a 4 x 1 alternating row halves to grey), dithered point sampling for a signed one
// (which the tent filter could not resize at all).
TEST_F(SurfaceTest, DefaultFilterFollowsTheSourceFormat) {
    // Both loads halve the size, since the filters can be told apart only when there is something
    // to resize.
    TextureRef argbTexture, signedTexture;
    IDirect3DSurface8* argb = Surface(2, 1, D3DFMT_A8R8G8B8, &argbTexture);
    IDirect3DSurface8* bump = Surface(2, 2, D3DFMT_V8U8, &signedTexture);
    const uint32_t row[4] = {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF};
    const RECT r4{0, 0, 4, 1};
    ASSERT_EQ(Call([&] { return LoadSurfaceFromMemory(argb, nullptr, nullptr, row, D3DFMT_A8R8G8B8, 16, nullptr, &r4, DEFAULT_VALUE, 0); }),
              S_OK);
    const std::vector<uint8_t> grey = ReadLevel(argbTexture.get(), 0);
    for (uint32_t x = 0; x < 2; ++x) {
        const uint32_t p = Pixel32(grey, 2, x, 0);
        // Point sampling would copy one source pixel and leave the low byte at 00 or FF. The wide
        // bounds ask only for a blend and leave room for dithering and for the weights at the
        // edges.
        EXPECT_GT(p & 0xFF, 0x20u) << std::hex << p;
        EXPECT_LT(p & 0xFF, 0xE0u) << std::hex << p;
    }
    // Two bytes for each pixel, four pixels to a row, hence the pitch of 8. Only the result code
    // is checked for these, not the sampled values.
    const uint16_t bumps[16] = {0x0102, 0x0304, 0x0506, 0x0708, 0x1112, 0x1314, 0x1516, 0x1718,
                                0x2122, 0x2324, 0x2526, 0x2728, 0x3132, 0x3334, 0x3536, 0x3738};
    const RECT r44{0, 0, 4, 4};
    ASSERT_EQ(Call([&] { return LoadSurfaceFromMemory(bump, nullptr, nullptr, bumps, D3DFMT_V8U8, 8, nullptr, &r44, DEFAULT_VALUE, 0); }),
              S_OK);
    // The same load with the tent filter named outright fails. That is what proves the success
    // above came from a different default.
    EXPECT_EQ(Call([&] { return LoadSurfaceFromMemory(bump, nullptr, nullptr, bumps, D3DFMT_V8U8, 8, nullptr, &r44, FILTER_TRIANGLE, 0); }),
              E_FAIL);
}

// All loads share one surface. If a failed one left it locked, the next to reach the lock would be
// refused and return the lock's error in place of its own.
TEST_F(SurfaceTest, ConversionFailuresUnlockTheSurface) {
    TextureRef texture;
    IDirect3DSurface8* dest = Surface(4, 4, D3DFMT_A8R8G8B8, &texture);
    const std::vector<uint32_t> source(16, 0x12345678);
    const RECT r{0, 0, 4, 4};
    // Filter 0 is refused like the other bad values; it does not stand for the default, which is
    // asked for with DEFAULT_VALUE. The casts give the list a single element type.
    for (DWORD filter : {DWORD(0), DWORD(6), DWORD(0x10000), DWORD(0x100001)}) {
        SCOPED_TRACE(filter);
        EXPECT_EQ(Call([&] { return LoadSurfaceFromMemory(dest, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 16, nullptr, &r, filter, 0); }),
                  D3DERR_INVALIDCALL);
    }
    // Signed against unsigned, and a source format without a codec.
    EXPECT_EQ(Call([&] { return LoadSurfaceFromMemory(dest, nullptr, nullptr, source.data(), D3DFMT_V8U8, 16, nullptr, &r, FILTER_NONE, 0); }),
              E_FAIL);
    // A pair of formats that cannot be converted gives E_FAIL, whereas a bad filter gives
    // D3DERR_INVALIDCALL; the two kinds of failure must stay distinct.
    EXPECT_EQ(Call([&] { return LoadSurfaceFromMemory(dest, nullptr, nullptr, source.data(), D3DFMT_UNKNOWN, 16, nullptr, &r, FILTER_NONE, 0); }),
              E_FAIL);
}

// A lock the surface refuses (it is already locked) is passed on unchanged.
TEST_F(SurfaceTest, LockFailureIsPassedOn) {
    TextureRef texture;
    IDirect3DSurface8* dest = Surface(4, 4, D3DFMT_A8R8G8B8, &texture);
    D3DLOCKED_RECT held{};
    // This lock is held until the end of the test, so the load meets a surface that is already
    // locked.
    ASSERT_EQ(dest->LockRect(&held, nullptr, 0), S_OK);
    D3DLOCKED_RECT again{};
    // The expected code is taken from the surface itself, so the test does not depend on which
    // error the device picks; it only has to be a failure, that is, negative.
    const HRESULT refusal = dest->LockRect(&again, nullptr, 0);
    ASSERT_LT(refusal, 0);
    const std::vector<uint32_t> source(16, 0x12345678);
    const RECT r{0, 0, 4, 4};
    EXPECT_EQ(Call([&] { return LoadSurfaceFromMemory(dest, nullptr, nullptr, source.data(), D3DFMT_A8R8G8B8, 16, nullptr, &r, FILTER_NONE, 0); }),
              refusal);
    // The unlock must still succeed: a failed load may not undo a lock that it did not take.
    ASSERT_EQ(dest->UnlockRect(), S_OK);
}

// A colour key acts on the source only: keyed source pixels arrive as transparent black.
TEST_F(SurfaceTest, ColorKeyAppliesToTheSource) {
    TextureRef texture;
    IDirect3DSurface8* dest = Surface(2, 1, D3DFMT_A8R8G8B8, &texture);
    // The first pixel equals the key in all four bytes, alpha included. It must become 0 as a
    // whole, not just lose its alpha, while the second arrives bit for bit.
    const uint32_t source[2] = {0xFFFF00FF, 0xFF123456};
    const RECT r{0, 0, 2, 1};
    ASSERT_EQ(Call([&] { return LoadSurfaceFromMemory(dest, nullptr, nullptr, source, D3DFMT_A8R8G8B8, 8, nullptr, &r, FILTER_NONE, 0xFFFF00FF); }),
              S_OK);
    const std::vector<uint8_t> out = ReadLevel(texture.get(), 0);
    EXPECT_EQ(Pixel32(out, 2, 0, 0), 0u);
    EXPECT_EQ(Pixel32(out, 2, 1, 0), 0xFF123456u);
}

// A DXT surface is locked whole and the box keeps its place. The rectangle (2, 0)-(6, 4)
// splits two blocks, which the device would not lock on their own: blocks 0 and 1 change,
// blocks 2 and 3 do not.
TEST_F(SurfaceTest, BlockDestinationKeepsSurfaceCoordinates) {
    TextureRef texture;
    // Filled with zeros, so each block starts as plain black and white pixels in part of a block
    // are enough to change its bytes.
    IDirect3DSurface8* dest = Surface(8, 8, D3DFMT_DXT1, &texture, 0);
    const std::vector<uint8_t> before = ReadLevel(texture.get(), 0);
    const std::vector<uint32_t> white(16, 0xFFFFFFFF);
    const RECT split{2, 0, 6, 4}, source{0, 0, 4, 4};
    ASSERT_EQ(Call([&] { return LoadSurfaceFromMemory(dest, nullptr, &split, white.data(), D3DFMT_A8R8G8B8, 16, nullptr, &source, FILTER_NONE, 0); }),
              S_OK);
    const std::vector<uint8_t> after = ReadLevel(texture.get(), 0);
    ASSERT_EQ(after.size(), 32u);  // 2 x 2 blocks of 8 bytes
    // Blocks are stored row by row: block 0 is bytes 0 to 7, block 1 is 8 to 15, and the lower
    // pair is 16 to 31. The checks show which blocks were rewritten, not the colours they hold.
    EXPECT_NE(std::memcmp(after.data(), before.data(), 8), 0) << "block 0 written";
    EXPECT_NE(std::memcmp(after.data() + 8, before.data() + 8, 8), 0) << "block 1 written";
    EXPECT_EQ(std::memcmp(after.data() + 16, before.data() + 16, 16), 0) << "blocks 2 and 3 untouched";
}

TEST_F(SurfaceTest, FromSurfaceConvertsARectangle) {
    TextureRef sourceTexture, destTexture;
    IDirect3DSurface8* source = Surface(8, 8, D3DFMT_A8R8G8B8, &sourceTexture);
    const std::vector<uint32_t> pixels = RandomPixels(64, 2);
    // 64 pixels of 4 bytes are the 256 bytes taken here.
    WriteLevel(sourceTexture.get(), 0, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(pixels.data()),
                                                            reinterpret_cast<const uint8_t*>(pixels.data()) + 256));
    IDirect3DSurface8* dest = Surface(4, 4, D3DFMT_A8R8G8B8, &destTexture);
    // As large as the destination, so pixels are copied without scaling: output (0, 0) is pixels[3
    // * 8 + 2] = pixels[26] and (3, 3) is pixels[6 * 8 + 5] = pixels[53].
    const RECT part{2, 3, 6, 7};
    ASSERT_EQ(Call([&] { return LoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, &part, FILTER_NONE, 0); }), S_OK);
    const std::vector<uint8_t> out = ReadLevel(destTexture.get(), 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Pixel32(out, 4, x, y), pixels[(y + 3) * 8 + x + 2]);

    // One rectangle for each kind of error: right 9 exceeds the width of 8, right 2 lies before
    // left 6, and left is below 0. The source rectangle is held to the surface here, as its size
    // is known.
    const RECT outside{2, 3, 9, 7}, inverted{6, 3, 2, 7}, negative{-1, 0, 3, 3};
    for (const RECT* r : {&outside, &inverted, &negative})
        EXPECT_EQ(Call([&] { return LoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, r, FILTER_NONE, 0); }),
                  D3DERR_INVALIDCALL);
    // Either surface may be the missing one; both are required, while all the rectangles and
    // palettes may be null.
    EXPECT_EQ(Call([&] { return LoadSurfaceFromSurface(nullptr, nullptr, nullptr, source, nullptr, nullptr, FILTER_NONE, 0); }),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(Call([&] { return LoadSurfaceFromSurface(dest, nullptr, nullptr, nullptr, nullptr, nullptr, FILTER_NONE, 0); }),
              D3DERR_INVALIDCALL);
    // A surface into itself: the second lock is refused and the first is undone.
    EXPECT_LT(Call([&] { return LoadSurfaceFromSurface(source, nullptr, nullptr, source, nullptr, nullptr, FILTER_NONE, 0); }),
              0);
}

// A DXT source is locked whole even for a small rectangle: (2, 0)-(6, 4) takes two columns
// from block 0 (black) and two from block 1 (white).
TEST_F(SurfaceTest, FromBlockSurfaceLocksTheWholeSource) {
    TextureRef sourceTexture, destTexture;
    IDirect3DSurface8* source = Surface(8, 8, D3DFMT_DXT1, &sourceTexture, 0);
    // Block 1 (x 4 to 7, y 0 to 3) all white: colour 0 = colour 1 = 0xFFFF, indices 0.
    std::vector<uint8_t> blocks(32, 0);
    // Only the two colours are set; the four index bytes after them stay 0 and pick colour 0.
    // Block 0 is all zeros, which decodes to opaque black, because with equal colours only index 3
    // would be transparent.
    std::memset(blocks.data() + 8, 0xFF, 4);
    WriteLevel(sourceTexture.get(), 0, blocks);
    IDirect3DSurface8* dest = Surface(4, 4, D3DFMT_A8R8G8B8, &destTexture);
    const RECT split{2, 0, 6, 4};
    ASSERT_EQ(Call([&] { return LoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, &split, FILTER_NONE, 0); }), S_OK);
    const std::vector<uint8_t> out = ReadLevel(destTexture.get(), 0);
    // Output columns 0 and 1 come from source x 2 and 3 in block 0, columns 2 and 3 from x 4 and 5
    // in block 1.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(Pixel32(out, 4, i % 4, i / 4), i % 4 < 2 ? 0xFF000000u : 0xFFFFFFFFu) << i;
}

}  // namespace
}  // namespace texload
