/*
 * Checks PNG decoding in two ways: against the files of the PngSuite folder, and against small
 * images encoded in memory. The suite tests list the folder, derive the expected size and format
 * from the raw chunk bytes, and skip when the folder is absent. The other tests fill an image from
 * a fixed seed, encode it, decode it into plain vectors and compare those with values computed
 * from the source samples. Both halves share the big-endian reader or the pixel size table, so a
 * change to either helper shifts what several tests expect.
 */
#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <texload/types.h>
#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "support/exact_copy.h"
#include "support/png_writer.h"
#include "support/test_paths.h"

namespace texload {
namespace {

using test::EncodePng;
using test::PngImage;

// Returns an empty list when the folder is missing or cannot be opened, so callers need their own
// check that something was tested.
std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    std::string dir = test::PngSuiteDir();
    if (dir.empty()) return names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Keeps names of eight characters plus ".png", which also drops "." and "..". Callers
            // rely on the fixed length when they index name[0] and name[3].
            if (name.size() == 12 && name.compare(8, 4, ".png") == 0) names.push_back(name);
        }
        closedir(d);
    }
    // The order readdir gives is unspecified; the twin lookup uses binary_search, which needs this
    // sort.
    std::sort(names.begin(), names.end());
    return names;
}

// A failed read is recorded without stopping the caller, which goes on with whatever data holds.
std::string SuiteFile(const std::string& name) {
    std::string data;
    EXPECT_TRUE(test::ReadFile(test::PngSuiteDir() + "/" + name, &data)) << name;
    return data;
}

uint32_t BE32(const std::string& s, size_t at) {
    // The cast to uint8_t comes before widening because char may be signed: byte 0x80 would
    // otherwise become 0xFFFFFF80 and spoil the higher bytes. There is no bounds check, so at + 4
    // must not pass the end.
    auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// The format a valid file must decode to, worked out from its header and chunk list alone.
uint32_t ExpectedFormat(const std::string& file) {
    // The colour type sits at offset 25: 8 bytes of signature, 8 of chunk length and type, 4 of
    // width, 4 of height and 1 of bit depth.
    const int colorType = uint8_t(file[25]);
    bool trns = false;
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t length = BE32(file, at);
        if (file.compare(at + 4, 4, "tRNS") == 0) trns = true;
        // A chunk is its data plus 12 bytes of length, type and CRC, so an empty chunk still moves
        // the position on by 12 and the loop ends.
        at += 12 + size_t(length);
    }
    switch (colorType) {
        case 0: return trns ? D3DFMT_A8L8 : D3DFMT_L8;
        case 2: return trns ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        case 3: return D3DFMT_P8;
        case 4: return D3DFMT_A8L8;
        case 6: return D3DFMT_A8R8G8B8;
    }
    // An unknown colour type gives 0, which matches none of the formats named above.
    return 0;
}

// The default covers the one-byte formats, L8 and P8; a new wider format needs its own case here
// or the pitch checks go wrong.
uint32_t BytesPerPixel(uint32_t format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_A8L8: return 2;
        default: return 1;
    }
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on.
#define REQUIRE_SUITE()                                                                     \
    if (test::PngSuiteDir().empty()) GTEST_SKIP() << "PngSuite folder not found beside the " \
                                                     "project (../shared/testdata/pngsuite)"

TEST(PngSuite, ValidFilesDecodeToTheirSizeAndFormat) {
    REQUIRE_SUITE();
    int checked = 0;
    for (const std::string& name : SuiteFiles()) {
        // Names beginning with x belong to the corrupt set, which CorruptFilesFail covers.
        if (name[0] == 'x') continue;
        const std::string file = SuiteFile(name);
        DecodedImage image;
        ImageInfo info{};
        ASSERT_EQ(DecodeImageFile(image, file.data(), uint32_t(file.size()), &info), S_OK) << name;
        EXPECT_EQ(info.format, ExpectedFormat(file)) << name;
        // Width and height follow the signature and the first chunk's length and type, at offsets
        // 16 and 20.
        EXPECT_EQ(info.width, BE32(file, 16)) << name;
        EXPECT_EQ(info.height, BE32(file, 20)) << name;
        EXPECT_EQ(info.depth, 1u);
        EXPECT_EQ(info.mipLevels, 1u);
        EXPECT_EQ(image.rowPitch, info.width * BytesPerPixel(info.format)) << name;
        EXPECT_EQ(image.ownsBits, 1u);
        EXPECT_EQ(image.palette != nullptr, info.format == D3DFMT_P8) << name;
        ++checked;
    }
    // Keeps the test from passing on an empty or half-copied folder, where the loop would check
    // little or nothing.
    EXPECT_GT(checked, 150);
}

TEST(PngSuite, CorruptFilesFail) {
    REQUIRE_SUITE();
    int checked = 0;
    for (const std::string& name : SuiteFiles()) {
        if (name[0] != 'x') continue;
        const std::string file = SuiteFile(name);
        auto copy = test::ExactCopy(file, file.size());
        DecodedImage image;
        EXPECT_EQ(DecodePng(image, copy.get(), uint32_t(file.size())), E_FAIL) << name;
        // The same image serves both decoders, so it is emptied in between and the null check on
        // bits below speaks for DecodeImageFile.
        image.Empty();
        ImageInfo info{};
        // The same bytes must give E_FAIL from the PNG decoder but ERR_INVALID_DATA from the
        // general entry point.
        EXPECT_EQ(DecodeImageFile(image, copy.get(), uint32_t(file.size()), &info), ERR_INVALID_DATA) << name;
        EXPECT_EQ(image.bits, nullptr);
        ++checked;
    }
    // An exact count, so adding or removing an x file in the folder means changing this number.
    EXPECT_EQ(checked, 14);
}

TEST(PngSuite, InterlacedFilesMatchTheirTwins) {
    REQUIRE_SUITE();
    const std::vector<std::string> names = SuiteFiles();
    int pairs = 0;
    for (const std::string& name : names) {
        // The fourth letter marks the interlace method: basi0g01.png is compared with
        // basn0g01.png. Files whose twin is not in the list are passed over.
        if (name[3] != 'i') continue;
        std::string twin = name;
        twin[3] = 'n';
        if (!std::binary_search(names.begin(), names.end(), twin)) continue;
        const std::string a = SuiteFile(name), b = SuiteFile(twin);
        DecodedImage ia, ib;
        ASSERT_EQ(DecodePng(ia, a.data(), uint32_t(a.size())), S_OK) << name;
        ASSERT_EQ(DecodePng(ib, b.data(), uint32_t(b.size())), S_OK) << twin;
        ASSERT_EQ(ia.format, ib.format);
        ASSERT_EQ(ia.rowPitch, ib.rowPitch);
        ASSERT_EQ(ia.rect.bottom, ib.rect.bottom);
        ++pairs;
        // Equal pitch and height were asserted first, so this byte count holds for both images.
        // For palette images a byte is also one pixel, which lets the loop below use it as a pixel
        // count.
        const size_t bytes = size_t(ia.rowPitch) * ia.rect.bottom;
        if (!ia.palette) {
            EXPECT_EQ(std::memcmp(ia.bits, ib.bits, bytes), 0) << name;
            continue;
        }
        // Twins may order their palettes differently: compare the colours the indices name.
        for (size_t i = 0; i < bytes; ++i) {
            const PALETTEENTRY& ca = ia.palette[ia.bits[i]];
            const PALETTEENTRY& cb = ib.palette[ib.bits[i]];
            ASSERT_TRUE(ca.peRed == cb.peRed && ca.peGreen == cb.peGreen && ca.peBlue == cb.peBlue &&
                        ca.peFlags == cb.peFlags)
                << name << " pixel " << i;
        }
    }
    EXPECT_GE(pairs, 30);
}

// ---- Pixel values against images the test encodes itself ----

struct Decoded {
    // The other fields are filled in only when this is a success code; after a failure they stay
    // zero or empty.
    HRESULT hr;
    uint32_t format;
    uint32_t rowPitch;
    std::vector<uint8_t> pixels;  // rows packed without padding
    std::vector<PALETTEENTRY> palette;
};

// Copies the pixels and palette out of the local DecodedImage, so the result stays usable after
// that image is destroyed on return.
Decoded Decode(const std::string& file) {
    DecodedImage image;
    Decoded d{DecodePng(image, file.data(), uint32_t(file.size())), 0, 0, {}, {}};
    if (FAILED(d.hr)) return d;
    d.format = image.format;
    d.rowPitch = image.rowPitch;
    d.pixels.assign(image.bits, image.bits + size_t(image.rowPitch) * image.rect.bottom);
    // Takes 256 entries whatever number the file defined; the palette test checks the unused ones
    // too.
    if (image.palette) d.palette.assign(image.palette, image.palette + 256);
    return d;
}

// The same arguments give the same samples on each run, since mt19937 has a specified sequence and
// its raw output is reduced directly, without a library distribution.
PngImage RandomImage(int colorType, int bitDepth, uint32_t w, uint32_t h, uint32_t seed) {
    PngImage image;
    image.width = w;
    image.height = h;
    image.colorType = colorType;
    image.bitDepth = bitDepth;
    std::mt19937 rng(seed);
    // Depth 4 gives 15 and depth 16 gives 65535, so the modulo below covers the full range of the
    // depth and the result fits uint16_t.
    const uint32_t maxSample = (1u << bitDepth) - 1;
    const size_t count = size_t(w) * h * test::ChannelsOf(colorType);
    for (size_t i = 0; i < count; ++i) image.samples.push_back(uint16_t(rng() % (maxSample + 1)));
    return image;
}

// Expected 8-bit value of a sample of the given depth: low depths scale up, 16 bits keep the
// high byte.
uint8_t To8(uint16_t v, int depth) {
    if (depth == 16) return uint8_t(v >> 8);
    if (depth == 8) return uint8_t(v);
    // The division is exact for depths 1, 2 and 4, because 255 is a multiple of 1, 3 and 15. A
    // 2-bit sample of 2 becomes 2 * 255 / 3 = 170.
    return uint8_t(v * 255 / ((1u << depth) - 1));
}

struct ValueCase {
    int colorType;
    int bitDepth;
    bool trns;
    // Format the decoder must choose; it also selects which channel layout the test compares.
    uint32_t format;
};

TEST(DecodePng, PixelValuesForEveryColourTypeAndDepth) {
    const ValueCase cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false, D3DFMT_L8},    {PNG_COLOR_TYPE_GRAY, 2, false, D3DFMT_L8},
        {PNG_COLOR_TYPE_GRAY, 4, false, D3DFMT_L8},    {PNG_COLOR_TYPE_GRAY, 8, false, D3DFMT_L8},
        {PNG_COLOR_TYPE_GRAY, 16, false, D3DFMT_L8},   {PNG_COLOR_TYPE_GRAY, 2, true, D3DFMT_A8L8},
        {PNG_COLOR_TYPE_GRAY, 8, true, D3DFMT_A8L8},   {PNG_COLOR_TYPE_GRAY, 16, true, D3DFMT_A8L8},
        {PNG_COLOR_TYPE_RGB, 8, false, D3DFMT_X8R8G8B8}, {PNG_COLOR_TYPE_RGB, 16, false, D3DFMT_X8R8G8B8},
        {PNG_COLOR_TYPE_RGB, 8, true, D3DFMT_A8R8G8B8}, {PNG_COLOR_TYPE_RGB, 16, true, D3DFMT_A8R8G8B8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, D3DFMT_A8L8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, D3DFMT_A8L8},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, D3DFMT_A8R8G8B8},
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, D3DFMT_A8R8G8B8},
    };
    for (const ValueCase& c : cases) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << "colour type " << c.colorType << " depth " << c.bitDepth
                                            << " tRNS " << c.trns << " interlaced " << interlaced);
            // Thirteen 1-bit pixels end in the middle of a byte, and 13 x 7 leaves partial
            // interlace blocks. The seed ignores the interlace flag, so both layouts carry the
            // same samples.
            PngImage image = RandomImage(c.colorType, c.bitDepth, 13, 7, c.colorType * 100 + c.bitDepth);
            image.interlaced = interlaced;
            const int channels = test::ChannelsOf(c.colorType);
            if (c.trns) {
                // Key the first pixel's colour, so at least one pixel turns transparent.
                image.hasTrns = true;
                image.trnsGray = image.samples[0];
                for (int i = 0; i < 3 && channels == 3; ++i) image.trnsRgb[i] = image.samples[i];
            }
            const Decoded d = Decode(EncodePng(image));
            ASSERT_EQ(d.hr, S_OK);
            ASSERT_EQ(d.format, c.format);
            const uint32_t bpp = BytesPerPixel(c.format);
            ASSERT_EQ(d.rowPitch, image.width * bpp);
            for (uint32_t i = 0; i < image.width * image.height; ++i) {
                const uint16_t* s = &image.samples[size_t(i) * channels];
                const uint8_t* p = &d.pixels[size_t(i) * bpp];
                // The key is matched at the file's full depth, before reduction to 8 bits. With a
                // 16-bit key of 0x1234, a sample of 0x1256 also decodes to 0x12 but must stay
                // opaque.
                bool keyed = c.trns && (channels == 1 ? s[0] == image.trnsGray
                                                      : s[0] == image.trnsRgb[0] && s[1] == image.trnsRgb[1] &&
                                                            s[2] == image.trnsRgb[2]);
                switch (c.format) {
                    case D3DFMT_L8: ASSERT_EQ(p[0], To8(s[0], c.bitDepth)) << i; break;
                    case D3DFMT_A8L8:
                        ASSERT_EQ(p[0], To8(s[0], c.bitDepth)) << i;
                        // Alpha comes from the file when it has an alpha channel; otherwise it is
                        // 0 for the keyed colour and 255 for the rest.
                        ASSERT_EQ(p[1], channels == 2 ? To8(s[1], c.bitDepth) : keyed ? 0 : 255) << i;
                        break;
                    default:  // blue, green, red, alpha/filler
                        ASSERT_EQ(p[0], To8(s[2], c.bitDepth)) << i;
                        ASSERT_EQ(p[1], To8(s[1], c.bitDepth)) << i;
                        ASSERT_EQ(p[2], To8(s[0], c.bitDepth)) << i;
                        // Without tRNS or an alpha channel this expects the filler byte of
                        // X8R8G8B8 to be 255.
                        ASSERT_EQ(p[3], channels == 4 ? To8(s[3], c.bitDepth) : keyed ? 0 : 255) << i;
                }
            }
        }
    }
}

TEST(DecodePng, PaletteIndicesAndEntries) {
    for (int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(depth);
        // Depths 1, 2, 4 and 8 give 2, 4, 16 and 16 colours. Stopping at 16 for depth 8 leaves
        // high entries undefined, so their fill value is tested there as well.
        const uint32_t colors = std::min(16u, 1u << depth);
        PngImage image = RandomImage(PNG_COLOR_TYPE_PALETTE, depth, 9, 5, depth);
        // Random 8-bit samples reach 255, so they are folded to stay inside the palette.
        for (uint16_t& s : image.samples) s %= colors;
        for (uint32_t i = 0; i < colors * 3; ++i) image.palette.push_back(uint8_t(i * 7 + 3));
        image.hasTrns = true;
        image.trnsAlpha = {0, 64, 128, 192};
        // Depth 1 keeps a single alpha value and the others keep four. At depths 4 and 8 this
        // leaves colours without a tRNS value, which must come out as 255.
        image.trnsAlpha.resize(std::min<size_t>(colors == 2 ? 1 : 4, colors));
        const Decoded d = Decode(EncodePng(image));
        ASSERT_EQ(d.hr, S_OK);
        ASSERT_EQ(d.format, uint32_t(D3DFMT_P8));
        // Indices are unpacked to one byte each, so nine pixels take nine bytes even at depth 1.
        ASSERT_EQ(d.rowPitch, 9u);
        for (size_t i = 0; i < image.samples.size(); ++i) ASSERT_EQ(d.pixels[i], image.samples[i]);
        ASSERT_EQ(d.palette.size(), 256u);
        for (uint32_t i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = d.palette[i];
            if (i < colors) {
                EXPECT_EQ(e.peRed, image.palette[i * 3]) << i;
                EXPECT_EQ(e.peGreen, image.palette[i * 3 + 1]) << i;
                EXPECT_EQ(e.peBlue, image.palette[i * 3 + 2]) << i;
                EXPECT_EQ(e.peFlags, i < image.trnsAlpha.size() ? image.trnsAlpha[i] : 255) << i;
            } else {
                // Entries beyond the file's palette are expected to be opaque white.
                EXPECT_EQ(e.peRed, 255);
                EXPECT_EQ(e.peGreen, 255);
                EXPECT_EQ(e.peBlue, 255);
                EXPECT_EQ(e.peFlags, 255) << i;
            }
        }
    }
}

// The palette gamma table: floor(255 x (i/255)^(1/(file gamma x 2.2)) + 0.5).
uint8_t Corrected(uint8_t v, double fileGamma) {
    // The product is taken in single precision on purpose, as a double product could round an
    // entry differently. With a file gamma of 1.0, a value of 64 becomes 136.
    return uint8_t(255.0 * std::pow(v / 255.0, 1.0 / (float(fileGamma) * 2.2f)) + 0.5);
}

TEST(DecodePng, Gamma) {
    PngImage palette = RandomImage(PNG_COLOR_TYPE_PALETTE, 8, 4, 4, 7);
    for (uint16_t& s : palette.samples) s %= 4;
    palette.palette = {0, 10, 20, 64, 100, 128, 200, 230, 255, 1, 2, 3};

    struct Case {
        double gamma;
        bool srgb;
    };
    // Gamma 1 / 2.2 makes the exponent about 1, so values stay put although the correction
    // applies. The first and last cases expect the stored palette back.
    for (const Case c : {Case{0.0, false}, Case{1.0 / 2.2, false}, Case{1.0, false}, Case{0.25, false},
                         Case{0.0, true}}) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " sRGB " << c.srgb);
        palette.gamma = c.gamma;
        palette.srgb = c.srgb;
        const Decoded d = Decode(EncodePng(palette));
        ASSERT_EQ(d.hr, S_OK);
        for (int i = 0; i < 4; ++i) {
            const bool corrected = c.gamma > 0 && !c.srgb;
            for (int ch = 0; ch < 3; ++ch) {
                const uint8_t raw = palette.palette[i * 3 + ch];
                // Indexing from peRed relies on the red, green and blue members being consecutive
                // bytes.
                const uint8_t got = (&d.palette[i].peRed)[ch];
                EXPECT_EQ(got, corrected ? Corrected(raw, c.gamma) : raw) << "entry " << i << " channel " << ch;
            }
        }
    }

    // Colour images are corrected by libpng with the same exponent (to within its rounding).
    PngImage rgb = RandomImage(PNG_COLOR_TYPE_RGB, 8, 16, 16, 9);
    rgb.gamma = 1.0;
    const Decoded d = Decode(EncodePng(rgb));
    ASSERT_EQ(d.hr, S_OK);
    for (size_t i = 0; i < 256; ++i) {
        // Compares red only: byte 2 of a decoded pixel against sample 0 of the source pixel.
        EXPECT_NEAR(d.pixels[i * 4 + 2], Corrected(uint8_t(rgb.samples[i * 3]), 1.0), 1) << i;
    }
}

// Three grey pixels must give a pitch of 3, not one rounded up to 4.
TEST(DecodePng, RowPitchIsNotRounded) {
    PngImage grey = RandomImage(PNG_COLOR_TYPE_GRAY, 8, 3, 2, 1);
    const Decoded d = Decode(EncodePng(grey));
    ASSERT_EQ(d.hr, S_OK);
    EXPECT_EQ(d.rowPitch, 3u);
}

TEST(DecodePng, SignatureAndTruncation) {
    const std::string file = EncodePng(RandomImage(PNG_COLOR_TYPE_RGB_ALPHA, 8, 5, 5, 3));
    DecodedImage image;
    EXPECT_EQ(DecodePng(image, "BM\0\0", 4), E_FAIL);
    // A size of 0 must fail even though the pointer leads to a valid file.
    EXPECT_EQ(DecodePng(image, file.data(), 0), E_FAIL);
    // Fewer than 8 bytes that match the signature so far pass the check and fail in libpng.
    auto start = test::ExactCopy(file, 5);
    EXPECT_EQ(DecodePng(image, start.get(), 5), E_FAIL);
}

}  // namespace
}  // namespace texload
