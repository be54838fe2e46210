// The loaders' options: each one changes what it names and nothing when it is off.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <png.h>

#include "support/device_fixture.h"
#include "support/png_writer.h"
#include "support/reliability_samples.h"
#include "support/test_paths.h"
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

// An opaque RGBA PNG of width x height whose pixel (x, y) is rgba(x, y).
template <class Pixel>
std::string RgbaPng(uint32_t width, uint32_t height, Pixel rgba) {
    test::PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint8_t v : rgba(x, y)) image.samples.push_back(v);
    return test::EncodePng(image);
}

class LoadOptionsTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        UseProfile(test::ProfileOptions{test::AllTableFormats()});
    }

    HRESULT Load(const std::string& file, D3DFORMAT format, const LoadOptions& options, TextureRef* texture) {
        return Call(
            [&] {
                return LoadTextureFromMemoryWithOptions(device(), file.data(), UINT(file.size()), DEFAULT_VALUE,
                                                        DEFAULT_VALUE, DEFAULT_VALUE, 0, format, D3DPOOL_MANAGED,
                                                        DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr,
                                                        texture->Out(), options);
            },
            texture->Out());
    }
};

// A 0/255 checkerboard: the library's level 1 is grey 188 in linear light and 128 without;
// level 0, which the file gives, is the same either way.
TEST_F(LoadOptionsTest, GammaCorrectMipsFilterInLinearLight) {
    const std::string png = RgbaPng(8, 8, [](uint32_t x, uint32_t y) {
        const uint8_t v = (x + y) % 2 ? 255 : 0;
        return std::vector<uint8_t>{v, v, v, 255};
    });
    std::vector<uint8_t> top[2];
    for (bool gamma : {false, true}) {
        SCOPED_TRACE(gamma ? "gamma-correct" : "as stored");
        LoadOptions options;
        options.gammaCorrectMips = gamma;
        TextureRef texture;
        ASSERT_EQ(Load(png, D3DFMT_A8R8G8B8, options, &texture), S_OK);
        top[gamma] = ReadLevel(texture.get(), 0);
        const std::vector<uint8_t> level1 = ReadLevel(texture.get(), 1);
        ASSERT_EQ(level1.size(), 4u * 4 * 4);
        for (size_t i = 0; i < level1.size(); i += 4) {
            EXPECT_EQ(level1[i], gamma ? 188 : 128);
            EXPECT_EQ(level1[i + 1], level1[i]);
            EXPECT_EQ(level1[i + 2], level1[i]);
            EXPECT_EQ(level1[i + 3], 255);
        }
    }
    EXPECT_EQ(top[0], top[1]);
}

double DxtError(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& source) {
    double sum = 0;
    for (size_t i = 0; i < source.size(); ++i) sum += std::pow(double(decoded[i]) - source[i], 2);
    return sum;
}

// The quality encoder gives other blocks of lower error; the default gives what the plain
// loader gives.
TEST_F(LoadOptionsTest, HighQualityDxtLowersTheError) {
    auto pixel = [](uint32_t x, uint32_t y) {
        return std::vector<uint8_t>{uint8_t(x * 7 + y * 3), uint8_t(200 - x * 5), uint8_t((x * y) % 251), 255};
    };
    const std::string png = RgbaPng(32, 32, pixel);
    std::vector<uint8_t> source;  // A8R8G8B8 bytes: blue, green, red, alpha
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const std::vector<uint8_t> p = pixel(x, y);
            source.insert(source.end(), {p[2], p[1], p[0], p[3]});
        }
    double error[2];
    std::vector<uint8_t> blocks[2];
    for (bool high : {false, true}) {
        LoadOptions options;
        options.highQualityDxt = high;
        TextureRef texture;
        ASSERT_EQ(Load(png, D3DFMT_DXT1, options, &texture), S_OK);
        blocks[high] = ReadLevel(texture.get(), 0);
        // Decode through the library, as a user would, to compare with the source.
        TextureRef decoded;
        CreateTexture(32, 32, 1, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &decoded);
        IDirect3DSurface8* from = nullptr;
        IDirect3DSurface8* to = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &from), S_OK);
        ASSERT_EQ(decoded->GetSurfaceLevel(0, &to), S_OK);
        EXPECT_EQ(Call([&] { return LoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, FILTER_NONE, 0); }),
                  S_OK);
        from->Release();
        to->Release();
        error[high] = DxtError(ReadLevel(decoded.get(), 0), source);
    }
    TextureRef plain;
    ASSERT_EQ(Call(
                  [&] {
                      return LoadTextureFromMemoryEx(device(), png.data(), UINT(png.size()), DEFAULT_VALUE,
                                                     DEFAULT_VALUE, DEFAULT_VALUE, 0, D3DFMT_DXT1, D3DPOOL_MANAGED,
                                                     DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, plain.Out());
                  },
                  plain.Out()),
              S_OK);
    EXPECT_EQ(ReadLevel(plain.get(), 0), blocks[0]);
    EXPECT_NE(blocks[1], blocks[0]);
    EXPECT_LT(error[1], error[0]);
}

// The decode budget counts the image's pixels: exactly the budget loads, one pixel less fails
// with E_OUTOFMEMORY before the pixels are made, and the report says why.
TEST_F(LoadOptionsTest, MaxPixelsBoundsTheDecode) {
    const std::string png = RgbaPng(16, 8, [](uint32_t x, uint32_t y) {
        return std::vector<uint8_t>{uint8_t(x * 16), uint8_t(y * 32), 0, 255};
    });
    LoadOptions options;
    options.maxPixels = 16 * 8;
    TextureRef fits;
    EXPECT_EQ(Load(png, D3DFMT_UNKNOWN, options, &fits), S_OK);
    LoadReport report;
    options.maxPixels = 16 * 8 - 1;
    options.report = &report;
    TextureRef over;
    EXPECT_EQ(Load(png, D3DFMT_UNKNOWN, options, &over), E_OUTOFMEMORY);
    EXPECT_NE(std::string(report.reason).find("memory"), std::string::npos) << report.reason;
}

// Strict mode turns a repaired damage into a failure; without it the file loads with a warning.
TEST_F(LoadOptionsTest, StrictRefusesRepairedDamage) {
    test::SampleJpegOptions sample;
    sample.width = 32, sample.height = 32;
    std::vector<uint8_t> jpeg = test::EncodeSampleJpeg(sample);
    ASSERT_GT(jpeg.size(), 200u);
    jpeg.erase(jpeg.end() - 2 - 60, jpeg.end() - 2);  // the scan cut short, EOI kept
    const std::string file(jpeg.begin(), jpeg.end());
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    TextureRef repaired;
    ASSERT_EQ(Load(file, D3DFMT_UNKNOWN, options, &repaired), S_OK);
    EXPECT_GT(report.warningCount, 0u);
    options.strict = true;
    TextureRef refused;
    EXPECT_EQ(Load(file, D3DFMT_UNKNOWN, options, &refused), ERR_INVALID_DATA);
}

// A gAMA file keeps its stored samples on request; the default corrects them.
TEST_F(LoadOptionsTest, IgnoreFileGammaKeepsStoredSamples) {
    if (test::PngSuiteDir().empty()) GTEST_SKIP() << "no PngSuite files";
    std::string png;
    ASSERT_TRUE(test::ReadFile(test::PngSuiteDir() + "/g03n2c08.png", &png));
    std::string stripped = png;  // the same file without its gAMA chunk: the stored samples
    const size_t at = stripped.find("gAMA");
    ASSERT_NE(at, std::string::npos);
    stripped.erase(at - 4, 4 + 4 + 4 + 4);  // length, type, the 4-byte value, CRC
    std::vector<uint8_t> levels[3];
    const std::string* files[3] = {&png, &png, &stripped};
    for (int i = 0; i < 3; ++i) {
        LoadOptions options;
        options.ignoreFileGamma = i == 1;
        TextureRef texture;
        ASSERT_EQ(Load(*files[i], D3DFMT_X8R8G8B8, options, &texture), S_OK);
        levels[i] = ReadLevel(texture.get(), 0);
    }
    EXPECT_EQ(levels[1], levels[2]);
    EXPECT_NE(levels[0], levels[2]);
}

// A DDS level of no pixels decodes, but no texture can be made of it: the load fails with E_FAIL
// before anything is sized from the other side, however large the header says it is.
TEST_F(LoadOptionsTest, ImageOfNoPixelsFailsBeforeAnythingIsMade) {
    for (const auto& [w, h] : {std::pair{0u, 4u}, std::pair{3362816u, 0u}, std::pair{0u, 0x7FFFFFFFu}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::string dds(128, '\0');
        auto put = [&dds](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) dds[at + i] = char(v >> (8 * i));
        };
        put(0, 0x20534444);  // "DDS "
        put(4, 124);
        put(12, h);
        put(16, w);
        put(76, 32);
        put(80, 0x4);         // a four-character code follows
        put(84, 0x31545844);  // "DXT1"
        LoadReport report;
        LoadOptions options;
        options.report = &report;
        TextureRef texture;
        EXPECT_EQ(Load(dds, D3DFMT_UNKNOWN, options, &texture), E_FAIL);
        EXPECT_NE(std::string(report.reason).find("no pixels"), std::string::npos) << report.reason;
        TextureRef plain;
        EXPECT_EQ(Load(dds, D3DFMT_UNKNOWN, LoadOptions(), &plain), E_FAIL);
    }
}

}  // namespace
}  // namespace texload
