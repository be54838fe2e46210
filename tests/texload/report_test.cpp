// The report of a load: the same results as the plain operations, the decoder named, every
// change made to fit the device with its cause, failures in words; the header probe against
// the decoders; decoding into plain memory; the text of result codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "decode/decoded_image.h"
#include "image_files.h"
#include "support/device_fixture.h"
#include "support/exact_copy.h"
#include "support/reliability_samples.h"
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

// Checks what a load tells its caller besides the texture: the decoder, the changes made to fit
// the device, warnings and the reason for a failure. The ReportTest cases choose a device profile,
// load a small generated file through Load and compare the filled LoadReport with the expected
// entries. The Probe and PlainImage tests need no device: they take the decoders' own output as
// the reference for the header probe and for decoding into plain memory. The last test covers the
// wording of result codes.
std::string AsString(const test::Bytes& b) { return std::string(b.begin(), b.end()); }

class ReportTest : public DeviceTest {
protected:
    // The base class is set up first, then the device gets a profile with all the table's formats,
    // so a test that keeps this profile sees no change of format. Tests about fitting call
    // UseProfile again with less.
    void SetUp() override {
        DeviceTest::SetUp();
        UseProfile(test::ProfileOptions{test::AllTableFormats()});
    }

    // The defaults leave size, levels and format to the file and the device. The case tables below
    // fill this by position, so the order of the fields matters: {38, DEFAULT_VALUE, 1,
    // D3DFMT_DXT1} is a width of 38, the file's height, one level and DXT1.
    struct Args {
        UINT width = DEFAULT_VALUE, height = DEFAULT_VALUE, levels = DEFAULT_VALUE;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        D3DCOLOR colorKey = 0;
        PALETTEENTRY* palette = nullptr;
    };

    HRESULT Load(const std::string& file, const Args& a, LoadReport* report, TextureRef* texture) {
        // The copy is a heap block of just the file's size, so a sanitizer build notices a read
        // past the end. It has to live until Call returns.
        auto data = test::ExactCopy(file, file.size());
        LoadOptions options;
        options.report = report;
        return Call(
            [&] {
                return LoadTextureFromMemoryWithOptions(device(), data.get(), UINT(file.size()), a.width, a.height,
                                                        a.levels, 0, a.format, D3DPOOL_MANAGED, DEFAULT_VALUE,
                                                        DEFAULT_VALUE, a.colorKey, nullptr, a.palette, texture->Out(),
                                                        options);
            },
            texture->Out());
    }
};

TEST_F(ReportTest, SameTextureAsThePlainCallAndTheDecoderNamed) {
    std::vector<uint32_t> argb;
    const std::string png = test::RandomPng(16, 8, 3, true, &argb);
    TextureRef plain, reported;
    auto data = test::ExactCopy(png, png.size());
    ASSERT_EQ(Call([&] { return LoadTextureFromMemoryEx(device(), data.get(), UINT(png.size()), DEFAULT_VALUE,
                                                         DEFAULT_VALUE, DEFAULT_VALUE, 0, D3DFMT_UNKNOWN,
                                                         D3DPOOL_MANAGED, DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr,
                                                         nullptr, plain.Out()); },
                   plain.Out()),
              S_OK);
    LoadReport report;
    ASSERT_EQ(Load(png, {}, &report, &reported), S_OK);
    // Fatal, because the loop below reads levels from both textures by the plain one's count.
    ASSERT_EQ(reported->GetLevelCount(), plain->GetLevelCount());
    for (UINT level = 0; level < plain->GetLevelCount(); ++level) {
        EXPECT_EQ(ReadLevel(reported.get(), level), ReadLevel(plain.get(), level)) << level;
    }
    EXPECT_EQ(report.result, S_OK);
    EXPECT_STREQ(report.decoder, "PNG");
    EXPECT_STREQ(report.reason, "");
    EXPECT_EQ(report.changeCount, 0u);  // 16x8 fits as it is, full chain included
}

// Every change made to the wish, each with its cause, in the order they are made.
TEST_F(ReportTest, EveryChangeToFitTheDeviceIsListedWithItsCause) {
    std::vector<uint32_t> argb;
    // The sizes are picked to break one rule or another: 40 is neither a power of two nor within a
    // limit of 32, and 40x10 has an aspect ratio of 4. 8x8 breaks no size rule, which leaves the
    // level and format changes to be seen alone.
    const std::string rgb40x24 = test::RandomPng(40, 24, 1, false, &argb);
    const std::string rgb40x10 = test::RandomPng(40, 10, 2, false, &argb);
    const std::string rgb8 = test::RandomPng(8, 8, 3, false, &argb);
    const std::string palette = test::PalettePng(2, 2, {1, 2, 3, 4, 5, 6}, {}, {0, 1, 1, 0});
    using K = FitChangeKind;
    using C = FitCause;
    // The device's formats by pointer: a table of vectors copied into each row trips a false
    // maybe-uninitialized warning of GCC 12 at -O3.
    struct Device {
        // Points at the vectors declared before the table, which must outlive it.
        const std::vector<D3DFORMAT>* formats;
        DWORD textureCaps;
        DWORD maxWidth = 2048;
        DWORD maxHeight = 2048;
        DWORD maxAspectRatio = 0;
    };
    struct Case {
        const char* what;
        Device device;
        const std::string* file;
        Args args;
        std::vector<FitChange> changes;
    };
    const DWORD MIP = D3DPTEXTURECAPS_MIPMAP;
    const std::vector<D3DFORMAT> all = test::AllTableFormats();
    const std::vector<D3DFORMAT> r5g6b5 = {D3DFMT_R5G6B5};
    // In the first row the width 40 is cut to the limit 32 and the height 24 then grows to 32;
    // both sides are now powers of two, so the levels stay as they are. Square and aspect fitting
    // raise the smaller side: 24 becomes 40, and 10 becomes 20 for a ratio of 2. The side of 40
    // then allows just one level. A default level count is reported as 0, and an asked 9 is cut to
    // the 4 levels of 8, 4, 2, 1.
    const Case cases[] = {
        {"largest side, then power of two",
         {&r5g6b5, MIP | D3DPTEXTURECAPS_POW2, 32, 32},
         &rgb40x24,
         {},
         {{K::WIDTH, C::MAXIMUM_SIZE, 40, 32},
          {K::HEIGHT, C::POWER_OF_TWO, 24, 32},
          {K::FORMAT, C::DEVICE_LACKS_FORMAT, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}}},
        {"square only", {&all, MIP | D3DPTEXTURECAPS_SQUAREONLY}, &rgb40x24, {},
         {{K::WIDTH, C::SQUARE, 40, 24}, {K::LEVELS, C::SIDE_NOT_POWER_OF_TWO, 0, 1}}},
        {"aspect ratio", {&all, MIP, 2048, 2048, 2}, &rgb40x10, {},
         {{K::WIDTH, C::ASPECT_RATIO, 40, 20}, {K::LEVELS, C::SIDE_NOT_POWER_OF_TWO, 0, 1}}},
        {"whole DXT blocks", {&all, MIP}, &rgb40x24, {38, DEFAULT_VALUE, 1, D3DFMT_DXT1},
         {{K::WIDTH, C::MULTIPLE_OF_FOUR, 38, 40}}},
        {"no mipmaps", {&all, 0}, &rgb8, {}, {{K::LEVELS, C::NO_MIPMAPS, 0, 1}}},
        {"more levels than the chain", {&all, MIP}, &rgb8, {DEFAULT_VALUE, DEFAULT_VALUE, 9},
         {{K::LEVELS, C::CHAIN_LENGTH, 9, 4}}},
        {"colour key", {&all, MIP}, &rgb8, {DEFAULT_VALUE, DEFAULT_VALUE, 1, D3DFMT_UNKNOWN, 0xFF010203},
         {{K::COLOR_KEY_ALPHA, C::COLOR_KEY, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}}},
        {"palette without a palette out", {&all, MIP}, &palette, {DEFAULT_VALUE, DEFAULT_VALUE, 1},
         {{K::PALETTE_WIDENED, C::NO_PALETTE_OUT, D3DFMT_P8, D3DFMT_X8R8G8B8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseProfile(test::ProfileOptions{*c.device.formats, c.device.textureCaps, c.device.maxWidth, c.device.maxHeight,
                                        c.device.maxAspectRatio});
        LoadReport report;
        TextureRef texture;
        ASSERT_EQ(Load(*c.file, c.args, &report, &texture), S_OK) << report.reason;
        // Fatal, since the loop indexes report.changes by the expected count, and entries past
        // changeCount would mean nothing.
        ASSERT_EQ(report.changeCount, c.changes.size());
        for (size_t i = 0; i < c.changes.size(); ++i) {
            const FitChange& got = report.changes[i];
            const FitChange& want = c.changes[i];
            EXPECT_EQ(got.kind, want.kind) << i;
            EXPECT_EQ(got.cause, want.cause) << i;
            // from and to are plain numbers whose meaning depends on the kind: pixels for a side,
            // a count for levels, a D3DFORMAT value for the format kinds.
            EXPECT_EQ(got.from, want.from) << i;
            EXPECT_EQ(got.to, want.to) << i;
        }
    }
    // The requirements check alone reports the same.
    UseProfile(test::ProfileOptions{{D3DFMT_R5G6B5}, MIP | D3DPTEXTURECAPS_POW2, 32, 32});
    // The same wish and device as the first row of the table, but passed as in-out arguments:
    // 40x24 must come back as 32x32, and the list must again hold width, height and format in that
    // order.
    UINT w = 40, h = 24, levels = 0;
    D3DFORMAT format = D3DFMT_X8R8G8B8;
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    ASSERT_EQ(Call([&] {
                  return CheckTextureRequirementsWithOptions(device(), &w, &h, &levels, 0, &format, D3DPOOL_MANAGED,
                                                             options);
              }),
              S_OK);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(format, D3DFMT_R5G6B5);
    ASSERT_EQ(report.changeCount, 3u);
    EXPECT_EQ(report.changes[1].cause, C::POWER_OF_TWO);
    EXPECT_EQ(report.changes[2].to, uint32_t(D3DFMT_R5G6B5));

    // The text is written into the caller's buffer and returned from there. Sides are printed as
    // numbers and formats by name, which is why one call of each sort is checked.
    char text[160];
    EXPECT_STREQ(DescribeFitChange({K::WIDTH, C::POWER_OF_TWO, 1000, 1024}, text, sizeof text),
                 "width 1000 -> 1024 (the device needs power-of-two sizes)");
    EXPECT_STREQ(DescribeFitChange({K::FORMAT, C::DEVICE_LACKS_FORMAT, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, text,
                                   sizeof text),
                 "format A8R8G8B8 -> A4R4G4B4 (the device does not offer it)");
}

// One failure per class: the code of the plain call, and words naming the cause.
TEST_F(ReportTest, FailuresSayWhy) {
    std::vector<uint32_t> argb;
    const std::string png = test::RandomPng(8, 8, 4, false, &argb);
    std::string crc = png;
    {
        // A PNG chunk is a 4-byte big-endian length, a 4-byte type, the data and a CRC. So the
        // length lies 8 bytes before the data, and the CRC starts right behind it: length bytes 00
        // 00 00 2A give 42, and crc[data + 42] is the first CRC byte. The casts to uint8_t stop a
        // negative char from spreading its sign into the upper bits.
        const size_t data = test::PngImageDataOffset(test::Bytes(png.begin(), png.end()));
        const uint32_t length = uint32_t(uint8_t(crc[data - 8])) << 24 | uint32_t(uint8_t(crc[data - 7])) << 16 |
                                uint32_t(uint8_t(crc[data - 6])) << 8 | uint8_t(crc[data - 5]);
        // An XOR with a nonzero value changes the byte whatever it was, so the CRC is sure to be
        // wrong while the compressed data stays intact.
        crc[data + length] ^= 0x5A;  // the IDAT chunk's CRC
    }
    test::SampleDdsFields cube;
    cube.width = 4, cube.height = 4, cube.fourCC = 0x31545844, cube.caps2 = 0x0200 | 0x0400 | 0x0800 | 0x1000;  // the cube flag and three faces
    // A 4x4 DXT1 face is one block of 8 bytes, so the data for all three announced faces is there.
    // The refusal can only come from the missing faces, not from a short file.
    cube.dataBytes = 3 * 8;
    test::DibFields planes;
    planes.width = 2, planes.height = 2, planes.planes = 2;
    planes.pixels = test::PackDibRows({1, 2, 3, 4}, 2, 2, 24, false);
    test::TgaFields cut;
    // 64 x 64 pixels of 3 bytes need 12288 bytes, and only 100 follow the header.
    cut.width = 64, cut.height = 64, cut.depth = 24;
    cut.pixels.assign(100, 7);
    // Three bytes and 13 characters make 16, the number the report quotes. The fourth byte is the
    // space, seen as 20 in the expected text.
    const std::string junk = "\x01\x02\x03 not an image";
    struct Case {
        const char* what;
        std::string file;
        Args args;
        HRESULT result;
        const char* reason;
    };
    // The reasons are beginnings of the expected text. Cutting 20 bytes off the PNG takes the
    // 12-byte IEND chunk and 8 bytes of the chunk before it. The PPM has its full 2 x 2 x 3 x 2 =
    // 24 bytes, so its depth is the cause. The last case decodes well and fails only in the
    // conversion, hence E_FAIL and not ERR_INVALID_DATA.
    const Case cases[] = {
        {"PNG CRC", crc, {}, ERR_INVALID_DATA, "PNG: CRC mismatch in IDAT"},
        {"PNG cut short", png.substr(0, png.size() - 20), {}, ERR_INVALID_DATA, "PNG: "},
        {"DDS faces", AsString(test::WriteSampleDds(cube)), {}, ERR_INVALID_DATA, "DDS: cube map with 3 of 6 faces"},
        {"PPM depth", AsString(test::WritePpmRaw(2, 2, 65535, test::Bytes(24, 0))), {}, ERR_INVALID_DATA,
         "PPM: 16-bit samples are not supported"},
        {"BMP planes", AsString(test::WriteBmp(planes)), {}, ERR_INVALID_DATA, "BMP: 2 planes"},
        {"TGA cut short", AsString(test::WriteTga(cut)), {}, ERR_INVALID_DATA, "TGA: the file ends before"},
        {"unknown", junk, {}, ERR_INVALID_DATA, "no decoder recognised the data (16 bytes, starting 01 02 03 20"},
        {"impossible conversion", png, {DEFAULT_VALUE, DEFAULT_VALUE, 1, D3DFMT_V8U8}, E_FAIL,
         "no conversion from X8R8G8B8 to V8U8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadReport report;
        TextureRef texture;
        EXPECT_EQ(Load(c.file, c.args, &report, &texture), c.result);
        EXPECT_EQ(report.result, c.result);
        // rfind with position 0 tries only the start of the string, so this is a test for a
        // prefix.
        EXPECT_EQ(std::string(report.reason).rfind(c.reason, 0), 0u) << report.reason;
    }
    LoadReport unknown;
    TextureRef none;
    Load(junk, {}, &unknown, &none);
    // A null decoder tells "nothing recognised the file" apart from a named decoder that refused
    // it. The first bytes are kept raw as well, for callers that want more than the sentence.
    EXPECT_EQ(unknown.decoder, nullptr);
    ASSERT_EQ(unknown.firstByteCount, 16u);
    EXPECT_EQ(std::memcmp(unknown.firstBytes, junk.data(), 16), 0);
}

TEST_F(ReportTest, DeviceRefusalsAreNamed) {
    std::vector<uint32_t> argb;
    const std::string png = test::RandomPng(8, 8, 5, false, &argb);
    LoadReport report;
    TextureRef texture;
    // V8U8 is the only format on offer, and the X8R8G8B8 pixels cannot be turned into it, so the
    // load fails while choosing a format, before a texture is asked for.
    UseProfile(test::ProfileOptions{{D3DFMT_V8U8}});
    EXPECT_EQ(Load(png, {}, &report, &texture), D3DERR_NOTAVAILABLE);
    EXPECT_STREQ(report.reason, "the device offers no format that can stand in for X8R8G8B8");

    UseProfile(test::ProfileOptions{test::AllTableFormats()});
    // Now the format is available and the first texture creation fails instead. The sentence
    // describes the texture as it was requested: 8x8 with its full chain 8, 4, 2, 1, which is 4
    // levels.
    instrumented().failCreateTextureAt = 1;
    EXPECT_EQ(Load(png, {}, &report, &texture), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_STREQ(report.reason, "the device refused a 8x8 X8R8G8B8 texture of 4 levels in the managed pool");
}

// A decode that runs out of memory says so, where the plain call can only say that no decoder
// took the data; every later allocation failure is named as one too.
TEST_F(ReportTest, RunningOutOfMemoryIsNotInvalidData) {
    std::vector<uint32_t> argb;
    const std::string png = test::RandomPng(8, 8, 6, true, &argb);
    auto data = test::ExactCopy(png, png.size());
    bool sawDecode = false;
    // Moves the failing allocation one step further on each round, until the load gets through
    // without meeting it. That way the failure is tried at one allocation after another without
    // the test knowing how many there are.
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        LoadReport report;
        TextureRef texture;
        FailAllocationAfter(n);
        const HRESULT hr = Load(png, {}, &report, &texture);
        // Switched off before anything is checked, so that the injected failure is confined to the
        // load.
        FailAllocationAfter(0);
        if (SUCCEEDED(hr)) break;
        // The conversion engine reports a lack of memory as a decline (E_FAIL); the words say it.
        EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == E_FAIL) << report.reason;
        EXPECT_NE(std::strstr(report.reason, "memory"), nullptr) << report.reason;
        // The later failures happen outside the decoder. This flag makes sure that at least one
        // round really failed during decoding.
        if (std::strstr(report.reason, "decoding")) sawDecode = true;
        // Ends the test if the load never succeeds, for instance because a failure sticks;
        // otherwise the loop would not stop.
        ASSERT_LT(n, 200u);
    }
    EXPECT_TRUE(sawDecode);
    // The plain call on the first failure: a decoder that recognised the file ran out of
    // memory, which no other decoder can mend.
    TextureRef plain;
    FailAllocationAfter(1);
    const HRESULT hr = LoadTextureFromMemoryEx(device(), data.get(), UINT(png.size()), DEFAULT_VALUE, DEFAULT_VALUE,
                                               DEFAULT_VALUE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DEFAULT_VALUE,
                                               DEFAULT_VALUE, 0, nullptr, nullptr, plain.Out());
    FailAllocationAfter(0);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
}

TEST_F(ReportTest, RepairedDamageIsAWarning) {
    test::DibFields rle;
    rle.width = 4, rle.height = 2, rle.bitCount = 8, rle.compression = 1;
    rle.colorTable.assign(256, 0x00336699);
    // RLE8 data comes in pairs of count and value, and a count of 0 introduces an escape: 0 0 ends
    // the line, 0 1 ends the bitmap. The second run fills its row of 4 exactly, so just the first
    // one earns a warning.
    rle.pixels = {6, 1, 0, 0, 4, 2, 0, 1};  // a run of 6 in a row of 4, end of line, a run of 4, end
    LoadReport report;
    TextureRef texture;
    ASSERT_EQ(Load(AsString(test::WriteBmp(rle)), {}, &report, &texture), S_OK);
    EXPECT_EQ(report.warningCount, 1u);
    EXPECT_STREQ(report.firstWarning, "BMP: RLE8 run crosses the end of row 1");
}

// The probe reads the header only, and says what the decode gives.
TEST(Probe, AgreesWithTheDecodersOnEverySample) {
    for (const test::ReliabilitySample& sample : test::ReliabilitySamples()) {
        SCOPED_TRACE(sample.name);
        DecodedImage image;
        DecodeOutcome outcome;
        ImageInfo info{};
        // The full decode supplies the expected values. The probe is then held against them field
        // by field, so a decoder that changes what it accepts or returns needs the same change in
        // the probe.
        ASSERT_EQ(DecodeImageFileNoted(image, sample.bytes.data(), uint32_t(sample.bytes.size()), &info, &outcome),
                  S_OK);
        ImageProbe probe;
        LoadReport report;
        LoadOptions options;
        options.report = &report;
        ASSERT_EQ(ProbeImageMemory(sample.bytes.data(), UINT(sample.bytes.size()), &probe, options), S_OK)
            << report.reason;
        EXPECT_STREQ(probe.container, outcome.decoder);
        EXPECT_EQ(probe.width, info.width);
        EXPECT_EQ(probe.height, info.height);
        EXPECT_EQ(probe.levels, info.mipLevels);
        EXPECT_EQ(probe.format, info.format);
        EXPECT_EQ(probe.fileBytes, sample.bytes.size());
        uint32_t faces = 0;
        uint64_t bytes = 0;
        // Faces are linked by nextFace, and the levels of each face by nextMip. The loop adds up
        // what the decoder holds, to check the size the probe foretells.
        for (const DecodedImage* face = &image; face; face = face->nextFace, ++faces) {
            for (const DecodedImage* level = face; level; level = level->nextMip) {
                const bool dxt = IsBlockCompressed(level->format);
                // For DXT formats the pitch covers a row of 4x4 blocks, so the rows are counted in
                // blocks and rounded up: a height of 10 has (10 + 3) / 4 = 3 of them, and a height
                // of 1 still has one.
                const uint64_t rows = dxt ? (uint64_t(level->rect.bottom) + 3) / 4 : uint64_t(level->rect.bottom);
                bytes += uint64_t(level->rowPitch) * rows;
            }
        }
        // A palette counts with its full 256 entries, however many colours the file defines.
        if (image.palette) bytes += 256 * sizeof(PALETTEENTRY);
        EXPECT_EQ(probe.faces, faces);
        EXPECT_EQ(probe.decodedBytes, bytes);
    }
}

// Every prefix and every single-byte corruption of the headers, each from a heap block of
// exactly its size (the sanitizer build catches a read past it); whatever the probe accepts,
// it accepts with a size and a format from the table.
TEST(Probe, ReadsNothingOutsideCutOrCorruptHeaders) {
    for (const test::ReliabilitySample& sample : test::ReliabilitySamples()) {
        SCOPED_TRACE(sample.name);
        const std::string file(sample.bytes.begin(), sample.bytes.end());
        // The probe may accept a damaged header, as some damage leaves it plausible. What counts
        // is that an accepted one has a nonzero size and a known format, and that a refusal uses
        // one of the two codes below.
        auto check = [](const std::string& bytes) {
            auto copy = test::ExactCopy(bytes, bytes.size());
            ImageProbe probe;
            const HRESULT hr = ProbeImageMemory(copy.get(), UINT(bytes.size()), &probe);
            if (SUCCEEDED(hr)) {
                EXPECT_NE(probe.width, 0u);
                EXPECT_NE(probe.height, 0u);
                EXPECT_NE(FormatName(probe.format), nullptr) << probe.format;
            } else {
                EXPECT_TRUE(hr == ERR_INVALID_DATA || hr == D3DERR_INVALIDCALL) << hr;
            }
        };
        // Starts at one byte and stops one short of the whole file, so each input is nonempty and
        // truly cut.
        for (size_t n = 1; n < file.size(); ++n) check(file.substr(0, n));
        for (size_t at = 0; at < sample.headerBytes && at < file.size(); ++at) {
            // The lowest bit, the highest bit and all bits are flipped in turn: a byte 0x10
            // becomes 0x11, 0x90 and 0xEF. This gives small steps as well as huge or negative
            // field values.
            for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
                std::string corrupt = file;
                corrupt[at] = char(corrupt[at] ^ flip);
                check(corrupt);
            }
        }
    }
}

TEST(Probe, RefusesWhatTheDecoderRefusesAndReadsFiles) {
    test::SampleDdsFields dxt1;
    // In 8-byte blocks the five levels from 16x16 down to 1x1 need 128 + 32 + 8 + 8 + 8 = 184
    // bytes. The file has 128, so the probe has to compare the announced chain with the file's
    // length to refuse it.
    dxt1.width = 16, dxt1.height = 16, dxt1.mipCount = 5, dxt1.fourCC = 0x31545844;
    dxt1.dataBytes = 128;  // the first level of four
    const test::Bytes cut = test::WriteSampleDds(dxt1);
    ImageProbe probe;
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    EXPECT_EQ(ProbeImageMemory(cut.data(), UINT(cut.size()), &probe, options), ERR_INVALID_DATA);
    EXPECT_STREQ(report.decoder, "DDS");
    EXPECT_EQ(std::string(report.reason).rfind("DDS: the file holds 128 bytes", 0), 0u) << report.reason;

    // Bitmap headers the decoder refuses for their combination of fields, refused alike.
    struct Case {
        // A negative height marks a top-down bitmap, which the format does not allow together with
        // compression. In the second case compression 2, the 4-bit run-length coding, meets 8-bit
        // pixels.
        int32_t height;
        uint16_t bitCount;
        uint32_t compression;
        const char* reason;
    } cases[] = {
        {-2, 8, 1, "BMP: a top-down image cannot be compressed"},
        {2, 8, 2, "BMP: run-length coding of 8-bit pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test::DibFields dib;
        dib.width = 4, dib.height = c.height, dib.bitCount = c.bitCount, dib.compression = c.compression;
        dib.colorTable.assign(256, 0x00336699);
        dib.pixels = {0, 1};
        const test::Bytes bmp = test::WriteBmp(dib);
        DecodedImage image;
        DecodeOutcome outcome;
        EXPECT_EQ(DecodeImageFileNoted(image, bmp.data(), uint32_t(bmp.size()), nullptr, &outcome), ERR_INVALID_DATA);
        // The decode above writes to outcome, so the reason compared next is the probe's own. The
        // report is used again for each call and must hold the latest reason.
        EXPECT_EQ(ProbeImageMemory(bmp.data(), UINT(bmp.size()), &probe, options), ERR_INVALID_DATA);
        EXPECT_STREQ(report.reason, c.reason);
    }

    // A missing folder and a missing file are the same system error, ENOENT. The result code and
    // the words in brackets are what tell them apart.
    EXPECT_EQ(ProbeImageFile("/nonexistent-folder/x.png", &probe, options), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_STREQ(report.reason, "No such file or directory (a folder on the path is missing)");
}

TEST(PlainImage, HoldsEveryLevelAndFaceConvertedOrAsDecoded) {
    for (const test::ReliabilitySample& sample : test::ReliabilitySamples()) {
        SCOPED_TRACE(sample.name);
        DecodedImage decoded;
        ASSERT_EQ(DecodeImageFile(decoded, sample.bytes.data(), uint32_t(sample.bytes.size()), nullptr), S_OK);
        // One image keeps the decoder's format and the other is converted to A8R8G8B8. Both must
        // have the same faces and levels as the decoded lists.
        PlainImage same, rgba;
        ASSERT_EQ(DecodeImageToPixels(sample.bytes.data(), UINT(sample.bytes.size()), D3DFMT_UNKNOWN, &same), S_OK);
        ASSERT_EQ(DecodeImageToPixels(sample.bytes.data(), UINT(sample.bytes.size()), D3DFMT_A8R8G8B8, &rgba), S_OK);
        EXPECT_EQ(same.format, decoded.format);
        EXPECT_EQ(rgba.format, uint32_t(D3DFMT_A8R8G8B8));
        EXPECT_EQ(same.hasPalette, decoded.format == D3DFMT_P8);
        uint32_t f = 0;
        for (const DecodedImage* face = &decoded; face; face = face->nextFace, ++f) {
            uint32_t k = 0;
            for (const DecodedImage* level = face; level; level = level->nextMip, ++k) {
                const PlainLevel* copy = same.Level(f, k);
                const PlainLevel* wide = rgba.Level(f, k);
                ASSERT_TRUE(copy && wide) << f << " " << k;
                ASSERT_EQ(copy->width, uint32_t(level->rect.right));
                ASSERT_EQ(wide->height, uint32_t(level->rect.bottom));
                // Converted rows are packed without padding, 4 bytes to a pixel.
                EXPECT_EQ(wide->pitch, wide->width * 4);
                // Unconverted rows are the decoder's bytes.
                const uint32_t rows = IsBlockCompressed(decoded.format) ? (copy->height + 3) / 4 : copy->height;
                for (uint32_t y = 0; y < rows; ++y) {
                    // Compares copy->pitch bytes but steps through each image by its own pitch,
                    // because the decoder's rows may be padded where the copy's are not.
                    ASSERT_EQ(std::memcmp(copy->bits + size_t(y) * copy->pitch,
                                          level->bits + size_t(y) * level->rowPitch, copy->pitch),
                              0)
                        << y;
                }
            }
            // After the inner loop k is the number of levels of this face. Checking it for each
            // face also shows that all faces have chains of equal length.
            EXPECT_EQ(same.levels, k);
        }
        EXPECT_EQ(same.faces, f);
        // f is now the number of faces, one past the last index, and asking for it must give null
        // and not a stray level.
        EXPECT_EQ(same.Level(f, 0), nullptr);
    }
    std::vector<uint32_t> argb;
    const std::string png = test::RandomPng(4, 4, 7, false, &argb);
    PlainImage image;
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    // V8U8 is a known format without a conversion, so this is E_FAIL and the image stays empty.
    // The made-up format code further down is refused as a bad argument instead.
    EXPECT_EQ(DecodeImageToPixels(png.data(), UINT(png.size()), D3DFMT_V8U8, &image, options), E_FAIL);
    EXPECT_STREQ(report.reason, "no conversion from X8R8G8B8 to V8U8");
    EXPECT_EQ(image.Level(0, 0), nullptr);
    EXPECT_EQ(DecodeImageToPixels(png.data(), UINT(png.size()), 0x12345678u, &image), D3DERR_INVALIDCALL);
}

TEST(ResultText, EveryCodeHasANameAndASentence) {
    struct Case {
        HRESULT code;
        const char* name;
        const char* sentence;  // a prefix
    };
    // The disk-full and directory rows start from errno values, so they also check the translation
    // into result codes. The last two have no name of their own: a system error is shown with its
    // number, and a code of another kind falls back to a general name and sentence.
    const Case cases[] = {
        {S_OK, "S_OK", "The operation succeeded"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY", "There was not enough memory"},
        {E_FAIL, "E_FAIL", "The operation failed"},
        {ERR_INVALID_DATA, "ERR_INVALID_DATA", "No decoder recognises"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL", "A parameter"},
        {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE", "The device offers no texture format"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND", "No such file or directory"},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "ERROR_ACCESS_DENIED", "Permission denied"},
        {ResultFromSystemError(ENOSPC), "ERROR_DISK_FULL", "No space left on device"},
        {ResultFromSystemError(EISDIR), "ERROR_DIRECTORY_NOT_SUPPORTED", "Is a directory"},
        {HRESULT_FROM_WIN32(4321), "HRESULT_FROM_WIN32(4321)", "System error 4321"},
        {HRESULT(0x80041234u), "HRESULT", "An unknown failure"},
    };
    for (const Case& c : cases) {
        ResultText text;
        DescribeResult(c.code, &text);
        EXPECT_STREQ(text.name, c.name);
        EXPECT_EQ(std::string(text.sentence).rfind(c.sentence, 0), 0u) << text.sentence;
    }
    // ENOMEM becomes the general E_OUTOFMEMORY and not a wrapped system code, so callers have one
    // value to test for a lack of memory.
    EXPECT_EQ(ResultFromSystemError(ENOMEM), E_OUTOFMEMORY);
    EXPECT_EQ(ResultFromSystemError(ENOENT), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace texload
