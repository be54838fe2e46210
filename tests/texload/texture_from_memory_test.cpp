// The texture pipeline from an in-memory image file: the format derived from the image, palette
// and colour key, defaults, both ways of making the missing mip levels, staging for the default
// pool, and that a failure anywhere leaves the caller with nothing and the device with nothing
// leaked or locked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/memory.h"
#include "decode/decoded_image.h"
#include "pixel/box_reducers.h"
#include "support/device_fixture.h"
#include "support/exact_copy.h"
#include "image_files.h"
#include "texload/front_end.h"
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

IDirect3DTexture8* const UNTOUCHED = reinterpret_cast<IDirect3DTexture8*>(uintptr_t(0xBAD0));

struct LoadArgs {
    UINT width = DEFAULT_VALUE, height = DEFAULT_VALUE, levels = DEFAULT_VALUE;
    DWORD usage = 0;
    uint32_t format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD filter = DEFAULT_VALUE, mipFilter = DEFAULT_VALUE;
    D3DCOLOR colorKey = 0;
    ImageInfo* info = nullptr;
    PALETTEENTRY* palette = nullptr;
};

class TextureLoadTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UseProfile(test::ProfileOptions{test::AllTableFormats()});
    }

    // Loads file (from a heap block of exactly its size) into *texture; on failure checks that
    // the out texture was not written.
    HRESULT Load(const std::string& file, const LoadArgs& a, TextureRef* texture,
                 IDirect3DDevice8* onDevice = reinterpret_cast<IDirect3DDevice8*>(1)) {
        IDirect3DDevice8* target = onDevice == reinterpret_cast<IDirect3DDevice8*>(1) ? device() : onDevice;
        auto data = test::ExactCopy(file, file.size());
        IDirect3DTexture8* out = UNTOUCHED;
        const HRESULT hr = Call(
            [&] {
                // DEFAULT_VALUE is outside the range of the D3DFORMAT enumeration, so that one is
                // given to the entry point that takes plain codes.
                if (a.format == DEFAULT_VALUE)
                    return LoadTextureFromMemoryCodes(target, data.get(), UINT(file.size()), a.width, a.height,
                                                      a.levels, a.usage, a.format, a.pool, a.filter, a.mipFilter,
                                                      a.colorKey, a.info, a.palette, &out);
                return LoadTextureFromMemoryEx(target, data.get(), UINT(file.size()), a.width, a.height, a.levels,
                                               a.usage, D3DFORMAT(a.format), a.pool, a.filter, a.mipFilter, a.colorKey,
                                               a.info, a.palette, &out);
            },
            &out);
        if (FAILED(hr)) {
            EXPECT_EQ(out, UNTOUCHED) << "the out texture was written on failure";
        } else if (texture) {
            *texture->Out() = out;
        } else {
            out->Release();
        }
        return hr;
    }

    std::vector<std::vector<uint8_t>> Levels(IDirect3DTexture8* texture) {
        std::vector<std::vector<uint8_t>> out;
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) out.push_back(ReadLevel(texture, level));
        return out;
    }

    // Checks every level below `from` is the integer box reduction of the level above it.
    void ExpectBoxChain(IDirect3DTexture8* texture, D3DFORMAT format, uint32_t bytes, UINT from = 1) {
        const auto levels = Levels(texture);
        for (UINT level = from; level < levels.size(); ++level) {
            SCOPED_TRACE(level);
            const D3DSURFACE_DESC up = LevelDesc(texture, level - 1), d = LevelDesc(texture, level);
            std::vector<uint8_t> expected(size_t(d.Width) * d.Height * bytes);
            ASSERT_EQ(BoxReduce(format, levels[level - 1].data(), up.Width * bytes, expected.data(), d.Width * bytes,
                                d.Width, d.Height),
                      S_OK);
            EXPECT_EQ(levels[level], expected);
        }
    }

    // A one-level texture of the size and format of texture's level, filled from memory.
    std::vector<uint8_t> FromMemory(IDirect3DTexture8* texture, UINT level, const void* bits, D3DFORMAT format,
                                    UINT pitch, const RECT& rect, DWORD filter) {
        const D3DSURFACE_DESC d = LevelDesc(texture, level);
        TextureRef scratch;
        CreateTexture(d.Width, d.Height, 1, d.Format, D3DPOOL_MANAGED, &scratch);
        IDirect3DSurface8* surface = nullptr;
        EXPECT_EQ(scratch->GetSurfaceLevel(0, &surface), S_OK);
        EXPECT_EQ(LoadSurfaceFromMemory(surface, nullptr, nullptr, bits, format, pitch, nullptr, &rect, filter, 0), S_OK);
        surface->Release();
        return ReadLevel(scratch.get(), 0);
    }
};

uint32_t Pixel(const std::vector<uint8_t>& rows, uint32_t width, uint32_t x, uint32_t y, uint32_t bytes = 4) {
    uint32_t v = 0;
    std::memcpy(&v, rows.data() + (size_t(y) * width + x) * bytes, bytes);
    return v;
}

std::vector<uint8_t> AsBytes(const std::vector<uint32_t>& pixels) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(pixels.data()),
                                reinterpret_cast<const uint8_t*>(pixels.data() + pixels.size()));
}

// The wanted format when the caller leaves it to the image.
TEST(FormatForImage, RaisesFormatsWithoutAlphaOnlyForAColorKey) {
    struct Row {
        uint32_t image, keyed, plain;
    };
    const Row rows[] = {
        {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8},   {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8},
        {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5},     {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5},
        {D3DFMT_R3G3B2, D3DFMT_A1R5G5B5, D3DFMT_R3G3B2},     {D3DFMT_X4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4},
        {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L8},                 {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {D3DFMT_P8, D3DFMT_P8, D3DFMT_P8},                   {D3DFMT_A8L8, D3DFMT_A8L8, D3DFMT_A8L8},
        {D3DFMT_DXT1, D3DFMT_DXT1, D3DFMT_DXT1},             {D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FormatForImage(r.image, true), r.keyed) << r.image;
        EXPECT_EQ(FormatForImage(r.image, false), r.plain) << r.image;
    }
}

// The same rule end to end, from files of each decoder's formats, on a device that offers
// every format.
TEST_F(TextureLoadTest, TextureFormatFromTheImage) {
    std::vector<uint32_t> rgb;
    const std::string rgbPng = test::RandomPng(4, 4, 1, false, &rgb);
    const std::string rgbaPng = test::RandomPng(4, 4, 2, true, &rgb);
    const std::string greyPng = test::GreyPng(4, 4, std::vector<uint8_t>(16, 9));
    const std::string bmp = test::Bmp24(4, 4, std::vector<uint32_t>(16, 0x123456));
    const std::string r5g6b5 = test::Dds(test::DDS_R5G6B5, 4, 4, 1, false, {std::string(32, '\x11')});
    const std::string x1r5g5b5 = test::Dds(test::DDS_X1R5G5B5, 4, 4, 1, false, {std::string(32, '\x11')});
    struct Case {
        const char* what;
        const std::string* file;
        uint32_t plain, keyed;
    };
    const Case cases[] = {
        {"RGB PNG", &rgbPng, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},  {"RGBA PNG", &rgbaPng, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {"grey PNG", &greyPng, D3DFMT_L8, D3DFMT_A8L8},          {"24-bit BMP", &bmp, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
        {"R5G6B5 DDS", &r5g6b5, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8}, {"X1R5G5B5 DDS", &x1r5g5b5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (D3DCOLOR key : {D3DCOLOR(0), D3DCOLOR(0xFF010203)}) {
            LoadArgs a;
            a.colorKey = key;
            TextureRef texture;
            ASSERT_EQ(Load(*c.file, a, &texture), S_OK);
            EXPECT_EQ(uint32_t(LevelDesc(texture.get(), 0).Format), key ? c.keyed : c.plain);
        }
    }
}

// An RGB image with a colour key: pixels of the key colour become transparent black, the
// others keep their colour with full alpha.
TEST_F(TextureLoadTest, ColorKeyOnPixels) {
    std::vector<uint32_t> pixels;
    std::string png = test::RandomPng(8, 8, 3, false, &pixels);
    // Make three pixels the key colour.
    test::PngImage image;
    image.width = image.height = 8;
    image.colorType = PNG_COLOR_TYPE_RGB;
    for (uint32_t i = 0; i < 64; ++i) {
        if (i == 5 || i == 17 || i == 63) pixels[i] = 0xFF00FF00;
        image.samples.insert(image.samples.end(), {uint16_t((pixels[i] >> 16) & 0xFF), uint16_t((pixels[i] >> 8) & 0xFF),
                                                   uint16_t(pixels[i] & 0xFF)});
    }
    png = test::EncodePng(image);
    LoadArgs a;
    a.colorKey = 0xFF00FF00;
    a.levels = 1;
    TextureRef texture;
    ASSERT_EQ(Load(png, a, &texture), S_OK);
    ASSERT_EQ(LevelDesc(texture.get(), 0).Format, D3DFMT_A8R8G8B8);
    const std::vector<uint8_t> level = ReadLevel(texture.get(), 0);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(Pixel(level, 8, i % 8, i / 8), pixels[i] == 0xFF00FF00 ? 0u : pixels[i]) << i;
}

// Palette images: four file entries (entry 2 the key colour, entry 3 half transparent when
// tRNS is given) and indices 0 to 3 in turn.
class PaletteLoadTest : public TextureLoadTest {
protected:
    std::string File(bool translucent) {
        const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 255, 0, 255, 70, 80, 90};
        std::vector<uint8_t> trns;
        if (translucent) trns = {255, 255, 255, 128};
        std::vector<uint8_t> indices(16);
        for (uint32_t i = 0; i < 16; ++i) indices[i] = uint8_t(i % 4);
        return test::PalettePng(4, 4, rgb, trns, indices);
    }
    static constexpr D3DCOLOR KEY = 0xFFFF00FF;  // entry 2, opaque
    static constexpr uint32_t COLORS[4] = {0xFF0A141E, 0xFF28323C, 0xFFFF00FF, 0xFF46505A};
};

TEST_F(PaletteLoadTest, WithPaletteOutputStaysPalettized) {
    PALETTEENTRY palette[256];
    std::memset(palette, 0x11, sizeof palette);
    LoadArgs a;
    a.palette = palette;
    a.colorKey = KEY;
    a.levels = 1;
    TextureRef texture;
    ASSERT_EQ(Load(File(false), a, &texture), S_OK);
    ASSERT_EQ(LevelDesc(texture.get(), 0).Format, D3DFMT_P8);
    // The decoded palette with the keyed entry zeroed; entries the file lacks are opaque white.
    const PALETTEENTRY expected[4] = {{10, 20, 30, 255}, {40, 50, 60, 255}, {0, 0, 0, 0}, {70, 80, 90, 255}};
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY e = i < 4 ? expected[i] : PALETTEENTRY{255, 255, 255, 255};
        EXPECT_EQ(std::memcmp(&palette[i], &e, 4), 0) << i;
    }
    // The indices arrive unchanged: the key acts through the palette only.
    const std::vector<uint8_t> indices = ReadLevel(texture.get(), 0);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(indices[i], i % 4) << i;
}

TEST_F(PaletteLoadTest, WithoutPaletteOutputBecomesRgb) {
    struct Case {
        const char* what;
        bool translucent;
        D3DCOLOR key;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {"opaque palette", false, 0, D3DFMT_X8R8G8B8},
        {"translucent entry", true, 0, D3DFMT_A8R8G8B8},
        // The keyed entry is transparent, so the texture needs alpha to show it.
        {"opaque palette with a keyed entry", false, KEY, D3DFMT_A8R8G8B8},
        {"a key matching no entry", false, 0xFF000001, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadArgs a;
        a.colorKey = c.key;
        a.levels = 1;
        TextureRef texture;
        ASSERT_EQ(Load(File(c.translucent), a, &texture), S_OK);
        ASSERT_EQ(LevelDesc(texture.get(), 0).Format, c.format);
        const std::vector<uint8_t> level = ReadLevel(texture.get(), 0);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t expected = COLORS[i % 4];
            if (c.translucent && i % 4 == 3) expected = (expected & 0xFFFFFF) | 0x80000000;
            if (c.key == KEY && i % 4 == 2) expected = 0;
            if (c.format == D3DFMT_X8R8G8B8) expected &= 0xFFFFFF;  // what the X byte holds is not ours to check
            EXPECT_EQ(Pixel(level, 4, i % 4, i / 4) & (c.format == D3DFMT_X8R8G8B8 ? 0xFFFFFF : ~0u), expected) << i;
        }
    }
}

// A palette format asked for by the caller for an image without a palette and no palette
// output: the working palette is opaque white, so X8R8G8B8.
TEST_F(PaletteLoadTest, WantedPaletteFormatForAnRgbImage) {
    std::vector<uint32_t> pixels;
    LoadArgs a;
    a.format = D3DFMT_P8;
    TextureRef texture;
    ASSERT_EQ(Load(test::RandomPng(4, 4, 4, false, &pixels), a, &texture), S_OK);
    EXPECT_EQ(LevelDesc(texture.get(), 0).Format, D3DFMT_X8R8G8B8);
    a.format = D3DFMT_A8P8;
    ASSERT_EQ(Load(test::RandomPng(4, 4, 4, false, &pixels), a, &texture), S_OK);
    EXPECT_EQ(LevelDesc(texture.get(), 0).Format, D3DFMT_A8R8G8B8);
}

// A wanted format of DEFAULT_VALUE is not the image's format: it is matched like A8R8G8B8.
TEST_F(TextureLoadTest, WantedDefaultValueFormatIsMatchedLikeArgb) {
    UseProfile(test::ProfileOptions{{D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5}});
    std::vector<uint32_t> pixels;
    LoadArgs a;
    a.format = DEFAULT_VALUE;
    TextureRef texture;
    ASSERT_EQ(Load(test::RandomPng(4, 4, 4, false, &pixels), a, &texture), S_OK);
    EXPECT_EQ(LevelDesc(texture.get(), 0).Format, D3DFMT_A1R5G5B5);
}

// 0 and DEFAULT_VALUE both take the image's size and the full chain; the image information is
// the decoded file's.
TEST_F(TextureLoadTest, ZeroActsAsDefault) {
    std::vector<uint32_t> pixels;
    const std::string png = test::RandomPng(32, 16, 5, true, &pixels);
    for (UINT v : {UINT(0), UINT(DEFAULT_VALUE)}) {
        SCOPED_TRACE(v);
        LoadArgs a;
        a.width = a.height = a.levels = v;
        ImageInfo info{};
        a.info = &info;
        TextureRef texture;
        ASSERT_EQ(Load(png, a, &texture), S_OK);
        const D3DSURFACE_DESC d = LevelDesc(texture.get(), 0);
        EXPECT_EQ(d.Width, 32u);
        EXPECT_EQ(d.Height, 16u);
        EXPECT_EQ(texture->GetLevelCount(), 6u);
        EXPECT_EQ(info.width, 32u);
        EXPECT_EQ(info.height, 16u);
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, 1u);
        EXPECT_EQ(info.format, uint32_t(D3DFMT_A8R8G8B8));
        EXPECT_EQ(ReadLevel(texture.get(), 0), AsBytes(pixels));
    }
    // A wanted size resamples the image.
    LoadArgs a;
    a.width = 16;
    a.height = 8;
    TextureRef texture;
    ASSERT_EQ(Load(png, a, &texture), S_OK);
    EXPECT_EQ(LevelDesc(texture.get(), 0).Width, 16u);
    EXPECT_EQ(texture->GetLevelCount(), 5u);
}

// The missing levels come from the texture's own levels (FilterTexture) with the default box
// mip filter, and also when the file levels were loaded unfiltered; a resampling mip filter
// makes each of them from the decoded image instead.
TEST_F(TextureLoadTest, BothMipStrategies) {
    std::vector<uint32_t> pixels;
    const std::string png = test::RandomPng(64, 64, 6, true, &pixels);
    DecodedImage image;
    auto data = test::ExactCopy(png, png.size());
    ASSERT_EQ(DecodeImageFile(image, data.get(), UINT(png.size()), nullptr), S_OK);

    {
        SCOPED_TRACE("defaults: box from each level above");
        TextureRef texture;
        ASSERT_EQ(Load(png, LoadArgs{}, &texture), S_OK);
        ASSERT_EQ(texture->GetLevelCount(), 7u);
        EXPECT_EQ(ReadLevel(texture.get(), 0), AsBytes(pixels));
        ExpectBoxChain(texture.get(), D3DFMT_A8R8G8B8, 4);
    }
    {
        // At half the image's size the top level is already filtered, so levels resampled from
        // it would differ from levels resampled from the image.
        SCOPED_TRACE("triangle, then linear from the image");
        LoadArgs a;
        a.width = a.height = 32;
        a.filter = FILTER_TRIANGLE;
        a.mipFilter = FILTER_LINEAR;
        TextureRef texture;
        ASSERT_EQ(Load(png, a, &texture), S_OK);
        ASSERT_EQ(texture->GetLevelCount(), 6u);
        for (UINT level = 1; level < 6; ++level)
            EXPECT_EQ(ReadLevel(texture.get(), level), FromMemory(texture.get(), level, image.bits, D3DFORMAT(image.format),
                                                                  image.rowPitch, image.rect, FILTER_LINEAR))
                << level;
    }
    {
        // At half the image's size the unfiltered top level is the image's top-left quarter, so
        // levels made from it differ from levels made from the whole image.
        SCOPED_TRACE("no filter, then triangle from level 0 of the texture");
        LoadArgs a;
        a.width = a.height = 32;
        a.filter = FILTER_NONE;
        a.mipFilter = FILTER_TRIANGLE;
        TextureRef texture;
        ASSERT_EQ(Load(png, a, &texture), S_OK);
        ASSERT_EQ(texture->GetLevelCount(), 6u);
        const std::vector<uint8_t> top = ReadLevel(texture.get(), 0);
        const RECT whole{0, 0, 32, 32};
        for (UINT level = 1; level < 6; ++level)
            EXPECT_EQ(ReadLevel(texture.get(), level),
                      FromMemory(texture.get(), level, top.data(), D3DFMT_A8R8G8B8, 128, whole, FILTER_TRIANGLE))
                << level;
    }
}

// A DDS file with three levels into a full chain: levels 0 to 2 from the file, 3 and 4 made,
// by default by the box filter starting from level 2; with a resampling mip filter from the
// last file level's pixels. A cube map loads its first face.
TEST_F(TextureLoadTest, FileLevelsAndMadeLevels) {
    std::mt19937 rng(7);
    std::vector<std::string> levels;
    for (uint32_t size : {16u, 8u, 4u}) {
        std::string bytes(size_t(size) * size * 4, '\0');
        for (auto& b : bytes) b = char(rng());
        levels.push_back(bytes);
    }
    const std::string dds = test::Dds(test::DDS_A8R8G8B8, 16, 16, 3, false, levels);
    TextureRef texture;
    ASSERT_EQ(Load(dds, LoadArgs{}, &texture), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 5u);
    for (UINT level = 0; level < 3; ++level) {
        const std::vector<uint8_t> got = ReadLevel(texture.get(), level);
        EXPECT_EQ(std::string(got.begin(), got.end()), levels[level]) << level;
    }
    ExpectBoxChain(texture.get(), D3DFMT_A8R8G8B8, 4, 3);

    LoadArgs a;
    a.mipFilter = FILTER_LINEAR;
    ASSERT_EQ(Load(dds, a, &texture), S_OK);
    const RECT last{0, 0, 4, 4};
    for (UINT level = 3; level < 5; ++level)
        EXPECT_EQ(ReadLevel(texture.get(), level),
                  FromMemory(texture.get(), level, levels[2].data(), D3DFMT_A8R8G8B8, 16, last, FILTER_LINEAR))
            << level;

    std::vector<std::string> faces;
    for (int face = 0; face < 6; ++face) faces.push_back(std::string(16 * 4, char(0x10 * (face + 1))));
    ImageInfo info{};
    a = LoadArgs{};
    a.info = &info;
    ASSERT_EQ(Load(test::Dds(test::DDS_A8R8G8B8, 4, 4, 1, true, faces), a, &texture), S_OK);
    EXPECT_EQ(info.mipLevels, 1u);
    const std::vector<uint8_t> top = ReadLevel(texture.get(), 0);
    EXPECT_EQ(std::string(top.begin(), top.end()), faces[0]);
}

// D3DPOOL_DEFAULT: the pixels go into a system-memory twin, moved across with one update; the
// caller gets the default-pool texture with the same content as a managed load.
TEST_F(TextureLoadTest, DefaultPoolLoadsThroughAStagingTexture) {
    std::vector<uint32_t> pixels;
    const std::string png = test::RandomPng(32, 32, 8, true, &pixels);
    TextureRef managed;
    ASSERT_EQ(Load(png, LoadArgs{}, &managed), S_OK);
    instrumented().ResetCounts();
    LoadArgs a;
    a.pool = D3DPOOL_DEFAULT;
    TextureRef texture;
    ASSERT_EQ(Load(png, a, &texture), S_OK);
    EXPECT_EQ(instrumented().createTextureCalls[D3DPOOL_DEFAULT], 1);
    EXPECT_EQ(instrumented().createTextureCalls[D3DPOOL_SYSTEMMEM], 1);
    EXPECT_EQ(instrumented().createTextureCalls[D3DPOOL_MANAGED], 0);
    EXPECT_EQ(instrumented().updateTextureCalls, 1);
    const D3DSURFACE_DESC d = LevelDesc(texture.get(), 0);
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(texture->GetLevelCount(), managed->GetLevelCount());
    EXPECT_EQ(instrumented().updatedLevels, Levels(managed.get()));
}

// Every failure: its result, the out texture untouched, nothing leaked or locked (checked by
// Load through the fixture), and the image information already written once decoded.
TEST_F(TextureLoadTest, FailuresLeaveNothingBehind) {
    std::vector<uint32_t> pixels;
    const std::string png = test::RandomPng(16, 16, 9, false, &pixels);
    struct Case {
        const char* what;
        std::function<void(LoadArgs&, test::InstrumentedDevice&)> setup;
        HRESULT result;
        bool decoded;
        std::vector<D3DFORMAT> formats;  // the device's; empty for every format
    };
    const Case cases[] = {
        {"no usable format", [](LoadArgs&, test::InstrumentedDevice&) {}, D3DERR_NOTAVAILABLE, true, {D3DFMT_V8U8}},
        {"usage 4", [](LoadArgs& a, test::InstrumentedDevice&) { a.usage = 4; }, D3DERR_INVALIDCALL, true, {}},
        {"pool 3", [](LoadArgs& a, test::InstrumentedDevice&) { a.pool = D3DPOOL(3); }, D3DERR_INVALIDCALL, true, {}},
        {"texture creation fails", [](LoadArgs&, test::InstrumentedDevice& d) { d.failCreateTextureAt = 1; },
         D3DERR_OUTOFVIDEOMEMORY, true, {}},
        {"staging creation fails",
         [](LoadArgs& a, test::InstrumentedDevice& d) {
             a.pool = D3DPOOL_DEFAULT;
             d.failCreateTextureAt = 2;
         },
         D3DERR_OUTOFVIDEOMEMORY, true, {}},
        {"update fails",
         [](LoadArgs& a, test::InstrumentedDevice& d) {
             a.pool = D3DPOOL_DEFAULT;
             d.failUpdateTextureAt = 1;
         },
         D3DERR_OUTOFVIDEOMEMORY, true, {}},
        {"invalid filter", [](LoadArgs& a, test::InstrumentedDevice&) { a.filter = 0x100004; }, D3DERR_INVALIDCALL, true, {}},
        {"invalid resampling mip filter", [](LoadArgs& a, test::InstrumentedDevice&) { a.mipFilter = 7; },
         D3DERR_INVALIDCALL, true, {}},
        {"invalid chained mip filter", [](LoadArgs& a, test::InstrumentedDevice&) { a.mipFilter = 0x100005; },
         D3DERR_INVALIDCALL, true, {}},
        {"impossible conversion", [](LoadArgs& a, test::InstrumentedDevice&) { a.format = D3DFMT_V8U8; }, E_FAIL, true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseProfile(test::ProfileOptions{c.formats.empty() ? test::AllTableFormats() : c.formats});
        LoadArgs a;
        ImageInfo info{};
        a.info = &info;
        PALETTEENTRY palette[256] = {};
        a.palette = &palette[0];
        c.setup(a, instrumented());
        EXPECT_EQ(Load(png, a, nullptr), c.result);
        EXPECT_EQ(info.width, 16u);
        EXPECT_EQ(palette[7].peFlags, 0xFF) << "the working palette is handed out before the texture is made";
    }

    ImageInfo info{7, 7, 7, 7, 7};
    LoadArgs a;
    a.info = &info;
    EXPECT_EQ(Load("not an image file", a, nullptr), ERR_INVALID_DATA);
    EXPECT_EQ(info.width, 7u);

    IDirect3DTexture8* out = UNTOUCHED;
    auto data = test::ExactCopy(png, png.size());
    const UINT size = UINT(png.size());
    auto load = [&](IDirect3DDevice8* d, const void* bits, UINT n, IDirect3DTexture8** t) {
        return Call([&] {
            return LoadTextureFromMemoryEx(d, bits, n, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DEFAULT_VALUE,
                                           DEFAULT_VALUE, 0, nullptr, nullptr, t);
        });
    };
    EXPECT_EQ(load(nullptr, data.get(), size, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(load(device(), nullptr, size, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(load(device(), data.get(), 0, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(load(device(), data.get(), size, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(out, UNTOUCHED);
}

// Out of memory at every allocation in turn, through decoding, palette handling, staging and
// the mip chain: each attempt either succeeds or fails cleanly.
TEST_F(TextureLoadTest, EveryAllocationFailureIsClean) {
    const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 255, 0, 255};
    std::vector<uint8_t> indices(64);
    for (uint32_t i = 0; i < 64; ++i) indices[i] = uint8_t(i % 3);
    const std::string png = test::PalettePng(8, 8, rgb, {}, indices);
    bool succeeded = false;
    int failures = 0;
    for (uint64_t n = 1; !succeeded && n < 500; ++n) {
        SCOPED_TRACE(n);
        LoadArgs a;
        a.pool = D3DPOOL_DEFAULT;
        a.colorKey = 0xFFFF00FF;
        a.mipFilter = FILTER_TRIANGLE;
        FailAllocationAfter(n);
        TextureRef texture;
        const HRESULT hr = Load(png, a, &texture);
        FailAllocationAfter(0);
        succeeded = SUCCEEDED(hr);
        failures += !succeeded;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 3);
}

// The whole road at full size: a 2048 x 2048 RGBA PNG into A8R8G8B8 with all 12 levels.
TEST_F(TextureLoadTest, LargePngLoadsWithAFullChain) {
    UseProfile(DefaultSoftwareDeviceProfile());
    std::vector<uint32_t> pixels;
    const std::string png = test::RandomPng(2048, 2048, 10, true, &pixels);
    TextureRef texture;
    ASSERT_EQ(Load(png, LoadArgs{}, &texture), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 12u);
    EXPECT_EQ(LevelDesc(texture.get(), 0).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(LevelDesc(texture.get(), 11).Width, 1u);
    EXPECT_TRUE(ReadLevel(texture.get(), 0) == AsBytes(pixels));
    ExpectBoxChain(texture.get(), D3DFMT_A8R8G8B8, 4);
}

}  // namespace
}  // namespace texload
