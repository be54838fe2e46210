// The texload tool, run as a process the way a user runs it.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "core/bytes.h"
#include "decode/decoded_image.h"
#include "pixel/dds_pixel_formats.h"
#include <texload/software_device.h>
#include "tools/tool_fixture.h"
#include <texload/texload.h>

namespace texload {
namespace {

using namespace tool_test;

// Drives the built tool as a child process and judges each run by its exit status, its two output
// streams and the files it leaves in a temporary folder. Inputs are seeded noise images or a
// hand-built DDS file, so a failing case repeats exactly. Written files are decoded in-process and
// compared with the source samples, with a second conversion, or with the texture levels LevelsOf
// loads through the library itself. The per-format DDS tests loop over one shared list, which a
// test of its own holds against the library's format tables. Runs meant to fail go through one
// helper that checks status, message and empty output together.
PngImage Rgba(uint32_t w, uint32_t h, uint32_t seed) { return NoiseImage(w, h, PNG_COLOR_TYPE_RGB_ALPHA, seed); }

// Exactly one line on stderr, naming the HRESULT, and the exit status.
void ExpectFailureLine(const test::ProcessResult& r, const char* hresult, int status) {
    EXPECT_EQ(r.exitCode, status);
    // Counting newlines also demands that the message ends in one: a line without its newline
    // counts as 0 and fails.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // This is a substring match, so a caller that does not care which code comes back can pass
    // just "0x".
    EXPECT_NE(r.err.find(hresult), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(Tool, InfoDescribesFileAndTexture) {
    TempDir dir;
    const std::string file = dir.Write("a.png", test::EncodePng(Rgba(64, 16, 1)));
    auto r = RunProcess(TOOL, {"info", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Indexing the map with a key the tool did not print yields an empty string, so a missing line
    // fails as a mismatch instead of passing unseen.
    auto keys = ParseInfo(r.out);
    EXPECT_EQ(keys["file.width"], "64");
    EXPECT_EQ(keys["file.height"], "16");
    EXPECT_EQ(keys["file.depth"], "1");
    EXPECT_EQ(keys["file.levels"], "1");
    EXPECT_EQ(keys["file.format"], "A8R8G8B8");
    EXPECT_EQ(keys["texture.width"], "64");
    EXPECT_EQ(keys["texture.height"], "16");
    EXPECT_EQ(keys["texture.levels"], "7");  // 64x16 down to 1x1
    EXPECT_EQ(keys["texture.format"], "A8R8G8B8");
}

// Rows of the table worked through for the 40x24 file: pow2 rounds up to 64x32 with 7 levels, and
// adding square brings both sides to 32 with 6. A maximum size of 16 gives 16x16, a power of two
// again, hence 5 levels, while an aspect limit of 1 gives 24x24, which is not, hence 1. DXT5 takes
// width 38 up to 40, a whole number of 4-pixel blocks. A height of 0 means the file's own 24.
TEST(Tool, InfoFollowsTheDeviceOptions) {
    TempDir dir;
    const std::string file = dir.Write("a.png", test::EncodePng(Rgba(40, 24, 2)));
    struct Case {
        std::vector<std::string> options;
        const char* width;
        const char* height;
        const char* levels;
        const char* format;
    };
    // A 40x24 image: not a power of two, so one level unless the device rounds the size up.
    const Case cases[] = {
        {{"--pool", "managed"}, "40", "24", "1", "A8R8G8B8"},
        // Without A8R8G8B8, A1R5G5B5 and A4R4G4B4 tie and the earlier table row wins.
        {{"--device-formats", "X8R8G8B8,A4R4G4B4,A1R5G5B5"}, "40", "24", "1", "A1R5G5B5"},
        {{"--device-formats", "X8R8G8B8,R5G6B5"}, "40", "24", "1", "X8R8G8B8"},
        {{"--caps", "pow2"}, "64", "32", "7", "A8R8G8B8"},
        {{"--caps", "pow2,square"}, "32", "32", "6", "A8R8G8B8"},
        {{"--caps", "pow2,nomip"}, "64", "32", "1", "A8R8G8B8"},
        {{"--max-size", "16"}, "16", "16", "5", "A8R8G8B8"},
        {{"--max-aspect", "1"}, "24", "24", "1", "A8R8G8B8"},
        {{"--format", "DXT5", "--width", "38"}, "40", "24", "1", "DXT5"},
        {{"--width", "10", "--height", "0", "--format", "r5g6b5"}, "10", "24", "1", "R5G6B5"},
        {{"--width", "8", "--height", "8", "--levels", "2"}, "8", "8", "2", "A8R8G8B8"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"info", file};
        // The options follow the file name here. Each row needs at least two option strings,
        // because the failure messages below index options[0] and options[1].
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = RunProcess(TOOL, args);
        // Attaches the tool's stderr to whatever check fails in this iteration, since a wrong
        // value can come with a successful exit.
        SCOPED_TRACE(r.err);
        ASSERT_EQ(r.exitCode, 0) << c.options[0] << " " << c.options[1];
        auto keys = ParseInfo(r.out);
        EXPECT_EQ(keys["texture.width"], c.width) << c.options[1];
        EXPECT_EQ(keys["texture.height"], c.height) << c.options[1];
        EXPECT_EQ(keys["texture.levels"], c.levels) << c.options[1];
        EXPECT_EQ(keys["texture.format"], c.format) << c.options[1];
    }
}

// Both formats must end in 8 bits for each of the four channels, so the samples have to survive
// unchanged. 33x17 is deliberately no power of two: a load that resized the image would alter the
// width or the pixels.
TEST(Tool, PngRoundTripKeepsLosslessPixels) {
    TempDir dir;
    const PngImage image = Rgba(33, 17, 3);
    const std::string in = dir.Write("in.png", test::EncodePng(image));
    for (const char* format : {"A8R8G8B8", "UNKNOWN"}) {
        const std::string out = dir.File(std::string("out-") + format + ".png");
        auto r = RunProcess(TOOL, {"convert", in, "-o", out, "--format", format});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string written;
        ASSERT_TRUE(test::ReadFile(out, &written));
        DecodedImage decoded;
        ASSERT_EQ(DecodePng(decoded, written.data(), uint32_t(written.size())), S_OK);
        // The format is asserted before the loop because the loop reads four bytes per pixel; with
        // a narrower format it would compare the wrong bytes and run past the rows.
        ASSERT_EQ(decoded.format, uint32_t(D3DFMT_A8R8G8B8));
        ASSERT_EQ(decoded.rect.right, 33);
        // One index runs over all 561 pixels, which relies on decoded rows following each other
        // without padding, 132 bytes apart.
        for (uint32_t i = 0; i < 33 * 17; ++i) {
            const uint8_t* p = decoded.bits + size_t(i) * 4;  // blue, green, red, alpha
            // The source samples are in red, green, blue, alpha order, so sample 0 is compared
            // with byte 2 and sample 2 with byte 0.
            ASSERT_EQ(p[2], image.samples[i * 4 + 0]) << i;
            ASSERT_EQ(p[1], image.samples[i * 4 + 1]) << i;
            ASSERT_EQ(p[0], image.samples[i * 4 + 2]) << i;
            ASSERT_EQ(p[3], image.samples[i * 4 + 3]) << i;
        }
    }
}

// What a level of the loaded texture holds, row by row without padding.
std::vector<std::vector<uint8_t>> LevelsOf(const std::string& file, D3DFORMAT format, uint32_t rowBytesPerPixel) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    // Emptying the format list and accepting one entry leaves the device nothing to substitute, so
    // the texture really has the format whose bytes the caller wants. The size limit is raised for
    // the same reason, to keep the image from being shrunk.
    profile.textureFormatCount = 0;
    profile.Accept(format);
    profile.caps.MaxTextureWidth = profile.caps.MaxTextureHeight = 16384;
    IDirect3DDevice8* device = nullptr;
    // The checks here are EXPECT and not ASSERT because a fatal assertion cannot be used in a
    // function that returns a value. After a failed load the texture guard in the loop gives an
    // empty result, which callers notice by its size or through at(0).
    EXPECT_EQ(CreateSoftwareDevice(profile, 1, 1, &device), S_OK);
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(LoadTextureFromFileEx(device, file.c_str(), DEFAULT_VALUE, DEFAULT_VALUE, DEFAULT_VALUE, 0, format,
                                    D3DPOOL_MANAGED, DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, &texture),
              S_OK);
    std::vector<std::vector<uint8_t>> levels;
    for (UINT i = 0; texture && i < texture->GetLevelCount(); ++i) {
        IDirect3DSurface8* surface = nullptr;
        texture->GetSurfaceLevel(i, &surface);
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        // These two are the formats measured in blocks here, and rowBytesPerPixel is ignored for
        // them. Another block format has to be added to this test before it is passed in, or its
        // rows would be measured in pixels.
        const bool dxt = format == D3DFMT_DXT1 || format == D3DFMT_DXT5;
        // A block covers 4x4 pixels and a partial one is stored whole, so the division rounds up.
        // A 2x1 DXT1 level has (1 + 3) / 4 = 1 row of (2 + 3) / 4 * 8 = 8 bytes.
        const uint32_t rows = dxt ? (desc.Height + 3) / 4 : desc.Height;
        const uint32_t rowBytes = dxt ? (desc.Width + 3) / 4 * (format == D3DFMT_DXT1 ? 8 : 16)
                                      : desc.Width * rowBytesPerPixel;
        std::vector<uint8_t> bytes;
        for (uint32_t y = 0; y < rows; ++y) {
            // The surface's pitch may be larger than the bytes of a row, so each row is located by
            // the pitch and only rowBytes of it are kept.
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
        surface->UnlockRect();
        surface->Release();
        levels.push_back(bytes);
    }
    if (texture) texture->Release();
    if (device) device->Release();
    return levels;
}

TEST(Tool, DdsReadsBackToTheSameLevels) {
    TempDir dir;
    const std::string in = dir.Write("in.png", test::EncodePng(Rgba(32, 16, 4)));
    struct Case {
        D3DFORMAT format;
        const char* name;
        uint32_t bytesPerPixel;
    };
    for (const Case c : {Case{D3DFMT_A8R8G8B8, "A8R8G8B8", 4}, Case{D3DFMT_R5G6B5, "R5G6B5", 2},
                         Case{D3DFMT_A4R4G4B4, "A4R4G4B4", 2}, Case{D3DFMT_DXT1, "DXT1", 0},
                         Case{D3DFMT_DXT5, "DXT5", 0}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string(c.name) + ".dds");
        // Levels 0 asks for the whole mip chain, which the comparison needs: LevelsOf also loads
        // with the default level count.
        auto r = RunProcess(TOOL, {"convert", in, "-o", out, "--format", c.name, "--levels", "0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string written;
        ASSERT_TRUE(test::ReadFile(out, &written));
        DecodedImage dds;
        ASSERT_EQ(DecodeDds(dds, written.data(), uint32_t(written.size())), S_OK);
        EXPECT_EQ(dds.format, uint32_t(c.format));

        const auto expected = LevelsOf(in, c.format, c.bytesPerPixel);
        // 32x16 halves to 16x8, 8x4, 4x2, 2x1 and 1x1, six levels with the first.
        ASSERT_EQ(expected.size(), 6u);
        size_t level = 0;
        for (const DecodedImage* record = &dds; record; record = record->nextMip, ++level) {
            // Stops before expected is indexed out of range if the file holds more levels than the
            // texture.
            ASSERT_LT(level, expected.size());
            const std::vector<uint8_t>& want = expected[level];
            // Compares one unbroken run of bytes, so it holds only while the decoded rows of these
            // formats carry no padding.
            EXPECT_EQ(std::vector<uint8_t>(record->bits, record->bits + want.size()), want) << "level " << level;
        }
        // Catches a file with too few levels, for which the loop would simply end early with every
        // comparison passed.
        EXPECT_EQ(level, expected.size());
    }
}

// Every format the DDS writer holds, under the tool's name for it.
struct NamedFormat {
    D3DFORMAT format;
    // Serves both as the argument of --format and as part of the output file names, so it must be
    // unique in the list.
    const char* name;
};
// A format added to the library's DDS table needs a row here too; the coverage test below fails
// until it has one.
constexpr NamedFormat DDS_FORMATS[] = {
    {D3DFMT_R8G8B8, "R8G8B8"},     {D3DFMT_A8R8G8B8, "A8R8G8B8"}, {D3DFMT_X8R8G8B8, "X8R8G8B8"},
    {D3DFMT_R5G6B5, "R5G6B5"},     {D3DFMT_X1R5G5B5, "X1R5G5B5"}, {D3DFMT_A1R5G5B5, "A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "A4R4G4B4"}, {D3DFMT_R3G3B2, "R3G3B2"},     {D3DFMT_A8, "A8"},
    {D3DFMT_A8R3G3B2, "A8R3G3B2"}, {D3DFMT_X4R4G4B4, "X4R4G4B4"}, {D3DFMT_L8, "L8"},
    {D3DFMT_A8L8, "A8L8"},         {D3DFMT_A4L4, "A4L4"},         {D3DFMT_V8U8, "V8U8"},
    {D3DFMT_L6V5U5, "L6V5U5"},     {D3DFMT_X8L8V8U8, "X8L8V8U8"}, {D3DFMT_Q8W8V8U8, "Q8W8V8U8"},
    {D3DFMT_V16U16, "V16U16"},     {D3DFMT_W11V11U10, "W11V11U10"}, {D3DFMT_UYVY, "UYVY"},
    {D3DFMT_YUY2, "YUY2"},         {D3DFMT_DXT1, "DXT1"},         {D3DFMT_DXT2, "DXT2"},
    {D3DFMT_DXT3, "DXT3"},         {D3DFMT_DXT4, "DXT4"},         {D3DFMT_DXT5, "DXT5"},
};

// The lookup finds formats missing from the list, and the final count finds rows the library does
// not hold or rows listed twice.
TEST(Tool, DdsCasesCoverEveryFormatDdsHolds) {
    size_t held = 0;
    for (size_t i = 0; i < FORMAT_TABLE_SIZE; ++i) {
        const uint32_t format = FormatTable()[i].format;
        if (!FindDdsPixelFormat(format)) continue;
        ++held;
        EXPECT_TRUE(std::any_of(std::begin(DDS_FORMATS), std::end(DDS_FORMATS),
                                [&](const NamedFormat& f) { return uint32_t(f.format) == format; }))
            << format;
    }
    EXPECT_EQ(held, std::size(DDS_FORMATS));
}

// Writing a DDS file and converting it to PNG gives the bytes that converting the source to
// PNG through a texture of the same format gives, for every format, with either header (YUV
// and the signed formats are checked as they can be, below).
TEST(Tool, DdsRoundTripEqualsDirectConversion) {
    // 13x9 fits neither the 4-pixel blocks of DXT nor the 2-pixel pairs of YUV, so rounding up is
    // exercised in both.
    TempDir dir;
    const std::string in = dir.Write("in.png", test::EncodePng(Rgba(13, 9, 6)));
    for (const NamedFormat& f : DDS_FORMATS) {
        const std::string name = f.name;
        // The reference is made once per format and then serves both headers.
        std::string direct;
        {
            const std::string out = dir.File(name + "-direct.png");
            auto r = RunProcess(TOOL, {"convert", in, "-o", out, "--format", name});
            if (FindFormatInfo(f.format).formatClass == FORMAT_CLASS_SIGNED) {
                // Colour does not convert to signed formats; DDS output of them fails alike
                // (SignedDdsFilesRoundTrip covers their files).
                ExpectFailureLine(r, "0x80004005", 3);
                ExpectFailureLine(RunProcess(TOOL, {"convert", in, "-o", dir.File(name + ".dds"), "--format", name}),
                                  "0x80004005", 3);
                // With no file written there is nothing to read back, so the header loop is
                // skipped.
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
            ASSERT_TRUE(test::ReadFile(out, &direct));
        }
        for (const char* header : {"classic", "dx10"}) {
            SCOPED_TRACE(name + " " + header);
            const bool dx10 = std::string(header) == "dx10";
            const std::string dds = dir.File(name + "-" + header + ".dds");
            auto r = RunProcess(TOOL, {"convert", in, "-o", dds, "--format", name, "--dds-header", header});
            if (dx10 && FindDdsPixelFormat(f.format)->dxgiFormat == DXGI_FORMAT_UNKNOWN) {
                // Status 4 sets an output that cannot be written apart from the 3 of an input that
                // cannot be loaded.
                ExpectFailureLine(r, "0x80004005", 4);  // DXGI has no name for it
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.err;
            std::string written;
            ASSERT_TRUE(test::ReadFile(dds, &written));
            // The four-character code lies at byte 84: 4 bytes of magic, 72 of header fields, then
            // the pixel format's size and flags. Reading it takes 4 bytes more, hence 88.
            ASSERT_GE(written.size(), 88u);
            // Works in both directions: the dx10 file must carry the code and the classic one must
            // not.
            EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(written.data()) + 84) == MAKEFOURCC('D', 'X', '1', '0'),
                      dx10);
            if (IsYuvFormat(f.format)) {
                // Loading YUV into YUV converts through the YUV codec, which is lossy, so the
                // PNG of the file cannot equal the direct one; the file holds the texture's bytes.
                DecodedImage decoded;
                ASSERT_EQ(DecodeDds(decoded, written.data(), uint32_t(written.size())), S_OK);
                EXPECT_EQ(decoded.format, uint32_t(f.format));
                const std::vector<uint8_t> level0 = LevelsOf(in, f.format, 2).at(0);
                const uint32_t rowBytes = 13 * 2;  // LevelsOf leaves out the last pair's padding
                ASSERT_EQ(level0.size(), size_t(rowBytes) * 9);
                for (uint32_t y = 0; y < 9; ++y) {
                    // Decoded rows are found by their own pitch, while level0 is already packed at
                    // 26 bytes a row.
                    const uint8_t* row = decoded.bits + size_t(y) * decoded.rowPitch;
                    EXPECT_EQ(std::vector<uint8_t>(row, row + rowBytes),
                              std::vector<uint8_t>(level0.begin() + y * rowBytes, level0.begin() + (y + 1) * rowBytes))
                        << "row " << y;
                }
                continue;
            }
            const std::string back = dir.File(name + "-" + header + ".png");
            // No format is given on the way back, so the file's own decides. Lossy formats still
            // match, because the direct conversion went through the same reduction once.
            r = RunProcess(TOOL, {"convert", dds, "-o", back});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            std::string roundTrip;
            ASSERT_TRUE(test::ReadFile(back, &roundTrip));
            // Compared as a plain condition so that a failure does not print two binary files.
            EXPECT_TRUE(roundTrip == direct);
        }
    }
}

// A classic DDS file of one 8x8 level in a format, with its header from the DDS format table.
std::string ClassicDds(uint32_t format, uint32_t seed) {
    const DdsPixelFormat& f = *FindDdsPixelFormat(format);
    std::string file("DDS ", 4);
    // Writes the value lowest byte first, as DDS stores it, whatever the byte order of the host.
    auto put = [&](uint32_t v) { file.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); };
    // The fifth value is the row pitch: 8 pixels of 16 bits make 16 bytes.
    for (uint32_t v : {124u, 0x100Fu, 8u, 8u, 8 * f.rgbBits / 8, 0u, 1u}) put(v);
    for (int i = 0; i < 11; ++i) put(0);
    for (uint32_t v : {32u, f.flags, 0u, f.rgbBits, f.masks[0], f.masks[1], f.masks[2], f.masks[3], 0x1000u}) put(v);
    for (int i = 0; i < 4; ++i) put(0);
    std::mt19937 rng(seed);
    // 64 pixels of noise follow, 128 bytes for a 16-bit format and 256 for a 32-bit one.
    for (uint32_t i = 0; i < 64 * f.rgbBits / 8; ++i) file.push_back(char(rng()));
    return file;
}

// Signed formats do not come from colour images, so their files go from DDS to DDS: the
// written file, with either header, holds the source's pixels in the source's format.
TEST(Tool, SignedDdsFilesRoundTrip) {
    TempDir dir;
    for (const NamedFormat& f : DDS_FORMATS) {
        if (FindFormatInfo(f.format).formatClass != FORMAT_CLASS_SIGNED) continue;
        const std::string source = ClassicDds(f.format, 7);
        const std::string in = dir.Write(std::string(f.name) + ".dds", source);
        for (const char* header : {"classic", "dx10"}) {
            SCOPED_TRACE(std::string(f.name) + " " + header);
            const std::string out = dir.File(std::string(f.name) + "-" + header + ".dds");
            // One level is requested because the source has just one; otherwise an 8x8 texture
            // could gain made levels and the nextMip check would fail.
            auto r = RunProcess(TOOL, {"convert", in, "-o", out, "--levels", "1", "--dds-header", header});
            if (std::string(header) == "dx10" && FindDdsPixelFormat(f.format)->dxgiFormat == DXGI_FORMAT_UNKNOWN) {
                ExpectFailureLine(r, "0x80004005", 4);
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.err;
            std::string written;
            ASSERT_TRUE(test::ReadFile(out, &written));
            DecodedImage decoded;
            ASSERT_EQ(DecodeDds(decoded, written.data(), uint32_t(written.size())), S_OK);
            EXPECT_EQ(decoded.format, uint32_t(f.format));
            EXPECT_EQ(decoded.nextMip, nullptr);
            const size_t bytes = 64 * FindDdsPixelFormat(f.format)->rgbBits / 8;
            // Eight rows at this pitch must equal the pixel bytes exactly. That proves the rows
            // are unpadded, which the single comparison below depends on.
            ASSERT_EQ(decoded.rowPitch * 8, bytes);
            // Skips the source's 128 bytes of magic and header, as the two headers may differ
            // while the pixels may not.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.bits), bytes), source.substr(128));
        }
    }
}

TEST(Tool, FailuresGiveOneLineWithTheResult) {
    TempDir dir;
    // The length of 24 takes in the literal's closing zero byte after its 23 characters.
    const std::string junk = dir.Write("junk.bin", std::string("\x01\x02\x03 not an image at all", 24));
    const std::string png = dir.Write("a.png", test::EncodePng(Rgba(4, 4, 5)));
    // 3: an input could not be read or loaded; 2: the command line is wrong.
    ExpectFailureLine(RunProcess(TOOL, {"info", dir.File("missing.png")}), "0x80070002", 3);
    ExpectFailureLine(RunProcess(TOOL, {"info", dir.File("nofolder/missing.png")}), "0x80070003", 3);
    ExpectFailureLine(RunProcess(TOOL, {"info", junk}), "0x88760B59", 3);
    ExpectFailureLine(RunProcess(TOOL, {"info", png, "--format", "NOPE"}), "0x80070057", 2);
    ExpectFailureLine(RunProcess(TOOL, {"info"}), "0x80070057", 2);
    ExpectFailureLine(RunProcess(TOOL, {"frobnicate", png}), "0x80070057", 2);
    ExpectFailureLine(RunProcess(TOOL, {"convert", png}), "0x80070057", 2);
    // The value parses as a number, so the command line is accepted and it is the load that
    // refuses it: status 3, not 2.
    ExpectFailureLine(RunProcess(TOOL, {"info", png, "--filter", "7"}), "0x8876086C", 3);
    ExpectFailureLine(RunProcess(TOOL, {"convert", png, "-o", dir.File("a.dds"), "--dds-header", "dx9"}), "0x80070057", 2);
    ExpectFailureLine(RunProcess(TOOL, {"convert", png, "-o", dir.File("a.png.out"), "--level", "9"}), "0x", 2);
    // A 4x4 image has three levels, 4, 2 and 1, so level 9 does not exist.
    ExpectFailureLine(RunProcess(TOOL, {"convert", png, "-o", dir.File("x.png"), "--level", "9"}), "0x8876086C", 2);
}

TEST(Tool, HelpExplainsEveryOption) {
    auto r = RunProcess(TOOL, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--format", "--width", "--height", "--levels", "--filter", "--mip-filter",
                               "--color-key", "--pool", "--device-formats", "--caps", "--max-size",
                               "--max-aspect", "--level", "--out-dir", "--to", "-j N", "--json", "--dds-header"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace texload
