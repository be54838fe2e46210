// Decoding options of the PNG decoder: samples as stored on request, corrected by default.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "decode/decoded_image.h"
#include "support/test_paths.h"

namespace texload {
namespace {

uint32_t BE32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// The file without its gAMA chunk (each chunk carries its own CRC, so the rest stays valid),
// and the gamma the chunk held.
std::string WithoutGamma(const std::string& file, double* gamma) {
    std::string out = file.substr(0, 8);
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length = BE32(file, at);
        if (file.compare(at + 4, 4, "gAMA") == 0) {
            *gamma = BE32(file, at + 8) / 100000.0;
        } else {
            out += file.substr(at, 12 + length);
        }
        at += 12 + length;
    }
    return out;
}

struct Pixels {
    HRESULT hr = E_FAIL;
    uint32_t format = 0;
    std::vector<uint8_t> bits;
    std::vector<PALETTEENTRY> palette;
};

Pixels Decode(const std::string& file, const DecodeOptions* options) {
    DecodedImage image;
    Pixels p;
    p.hr = options ? DecodePng(image, file.data(), uint32_t(file.size()), *options)
                   : DecodePng(image, file.data(), uint32_t(file.size()));
    if (FAILED(p.hr)) return p;
    p.format = image.format;
    p.bits.assign(image.bits, image.bits + size_t(image.rowPitch) * image.rect.bottom);
    if (image.palette) p.palette.assign(image.palette, image.palette + 256);
    return p;
}

// A file gamma corrected for a 2.2 screen; the palette table works from the two gammas in
// single precision and rounds.
double Corrected(uint8_t v, double fileGamma) { return 255.0 * std::pow(v / 255.0, 1.0 / (fileGamma * 2.2)); }
uint8_t PaletteCorrected(uint8_t v, double fileGamma) {
    return uint8_t(255.0 * std::pow(v / 255.0, 1.0 / (double(float(fileGamma)) * double(2.2f))) + 0.5);
}

// Gamma 0.35 files of PngSuite, an RGB one and a palette one: with ignoreFileGamma the pixels (and
// palette) are those of the same file without its gAMA chunk; by default, and with the default
// options, they are corrected.
TEST(DecodePngOptions, IgnoreGammaLeavesSamplesAsStored) {
    if (test::PngSuiteDir().empty()) GTEST_SKIP() << "PngSuite folder not found (../shared/testdata/pngsuite)";
    for (const char* name : {"g03n2c08.png", "g03n3p04.png"}) {
        SCOPED_TRACE(name);
        std::string file;
        ASSERT_TRUE(test::ReadFile(test::PngSuiteDir() + "/" + name, &file));
        double gamma = 0.0;
        const std::string stored = WithoutGamma(file, &gamma);
        ASSERT_NEAR(gamma, 0.35, 1e-9);

        DecodeOptions ignore;
        ignore.ignoreFileGamma = true;
        const Pixels raw = Decode(stored, nullptr);
        const Pixels asStored = Decode(file, &ignore);
        const Pixels byDefault = Decode(file, nullptr);
        const DecodeOptions defaults;
        const Pixels withDefaults = Decode(file, &defaults);
        ASSERT_EQ(raw.hr, S_OK);
        ASSERT_EQ(asStored.hr, S_OK);
        ASSERT_EQ(byDefault.hr, S_OK);
        ASSERT_EQ(withDefaults.hr, S_OK);
        EXPECT_EQ(asStored.format, raw.format);
        EXPECT_EQ(asStored.bits, raw.bits);
        EXPECT_EQ(withDefaults.bits, byDefault.bits);

        if (raw.format == D3DFMT_P8) {
            ASSERT_EQ(asStored.palette.size(), 256u);
            EXPECT_EQ(std::memcmp(asStored.palette.data(), raw.palette.data(), 256 * sizeof(PALETTEENTRY)), 0);
            EXPECT_EQ(byDefault.bits, raw.bits);  // indices are never corrected
            int changed = 0;
            for (int i = 0; i < 256; ++i) {
                const uint8_t* s = &raw.palette[i].peRed;
                const uint8_t* c = &byDefault.palette[i].peRed;
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_EQ(c[ch], PaletteCorrected(s[ch], gamma)) << "entry " << i;
                    changed += c[ch] != s[ch];
                }
            }
            EXPECT_GT(changed, 0);
        } else {
            ASSERT_EQ(byDefault.bits.size(), raw.bits.size());
            int changed = 0;
            for (size_t i = 0; i < raw.bits.size(); ++i) {
                if (i % 4 == 3) continue;  // filler
                EXPECT_NEAR(byDefault.bits[i], Corrected(raw.bits[i], gamma), 1.0) << i;
                changed += byDefault.bits[i] != raw.bits[i];
            }
            EXPECT_GT(changed, int(raw.bits.size() / 8));
        }
    }
}

}  // namespace
}  // namespace texload
