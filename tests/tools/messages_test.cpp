// What the tool says and how it ends: one failure per class with its exit status, code and a
// reason naming the cause; warnings for changes; escaped names; the parser's forms; standard
// streams; compare; and that a PNG taken straight from the file's pixels equals the one made
// through the device.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include <jpeglib.h>
#include <png.h>

#include <gtest/gtest.h>

#include "support/reliability_samples.h"
#include "tools/tool_fixture.h"

namespace texload {
namespace {

using namespace tool_test;

// Makes the bytes of a PNG filled with noise of 8-bit range. Palette and samples are drawn from
// one generator in turn, so a seed fixes the whole image, and changing the number of palette draws
// would change the samples as well.
std::string Png(uint32_t w, uint32_t h, int colorType, uint32_t seed) {
    test::PngImage image;
    image.width = w;
    image.height = h;
    image.colorType = colorType;
    std::mt19937 rng(seed);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 16 * 3; ++i) image.palette.push_back(uint8_t(rng()));
        image.hasTrns = true;
        // Four alpha values for sixteen palette entries: PNG treats entries beyond the end of the
        // tRNS list as opaque, so the image mixes clear, partly clear and solid pixels.
        image.trnsAlpha = {0, 128, 255, 7};
    }
    const uint32_t channels = uint32_t(test::ChannelsOf(colorType));
    for (uint32_t i = 0; i < w * h * channels; ++i) {
        // Palette samples are indexes and must stay below the 16 entries made above; other types
        // use the full range 0 to 255.
        image.samples.push_back(uint16_t(colorType == PNG_COLOR_TYPE_PALETTE ? rng() % 16 : rng() & 0xFF));
    }
    return test::EncodePng(image);
}

// libjpeg keeps a pointer to pub and knows nothing of the rest. pub must remain the first member,
// because JumpOut casts that pointer back to the whole struct to reach recovery.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
};
// Replaces libjpeg's own output, which would print its messages to stderr among the test results.
void Quiet(j_common_ptr) {}
// libjpeg requires that error_exit never returns, and its default ends the process. This one jumps
// back to the setjmp in CompressCmyk, which must still be running at that moment.
[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->recovery, 1); }

// Plain data only in the frame setjmp guards.
bool CompressCmyk(jpeg_compress_struct* cinfo, JpegErrors* err, unsigned char** data, unsigned long* size) {
    // setjmp returns 0 on the direct call and 1 when JumpOut comes back here. The jump runs no
    // destructors, so objects such as strings belong in the caller, and so does the cleanup for
    // both outcomes.
    if (setjmp(err->recovery)) return false;
    jpeg_create_compress(cinfo);
    // With *data null and *size 0, libjpeg allocates the buffer itself and may replace it as the
    // output grows. Both variables have their final values after jpeg_finish_compress.
    jpeg_mem_dest(cinfo, data, size);
    cinfo->image_width = 8;
    cinfo->image_height = 8;
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_CMYK;
    // The defaults are chosen from in_color_space, so that field has to be set first; CMYK input
    // then stays CMYK in the file with its four components.
    jpeg_set_defaults(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    unsigned char row[8 * 4] = {};
    // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own. The same
    // zeroed row is written eight times.
    while (cinfo->next_scanline < 8) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// An 8x8 CMYK JPEG, which the decoder refuses by name.
std::string CmykJpeg() {
    jpeg_compress_struct cinfo{};
    JpegErrors err{};
    cinfo.err = jpeg_std_error(&err.pub);
    // jpeg_std_error fills in the standard handlers, so the two replacements must follow it or
    // they would be overwritten.
    err.pub.error_exit = JumpOut;
    err.pub.output_message = Quiet;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool ok = CompressCmyk(&cinfo, &err, &data, &size);
    // Releases what libjpeg holds after success and after a jump alike. The output buffer is not
    // part of that and is freed separately.
    jpeg_destroy_compress(&cinfo);
    // Copies the bytes before the buffer goes away. An empty string stands for a failed
    // compression.
    std::string out = ok && data ? std::string(reinterpret_cast<char*>(data), size) : std::string();
    // jpeg_mem_dest allocates with malloc, so the buffer goes back through free; a null pointer is
    // allowed here.
    std::free(data);
    return out;
}

// One failure of each class: the exit status, the code in the line, and the cause in words.
TEST(ToolMessages, OneFailurePerClassNamesItsCause) {
    TempDir dir;
    // Powers of two, so that a full chain fits and a successful load has nothing to warn about.
    const std::string png = Png(32, 16, PNG_COLOR_TYPE_RGB, 1);
    std::string crc = png;
    {
        // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. From the start
        // of the data, the length is therefore 8 bytes back and the CRC begins right after the
        // last data byte.
        const size_t data = test::PngImageDataOffset(test::Bytes(png.begin(), png.end()));
        // The length is big-endian. Each char passes through uint8_t first, since a negative char
        // would otherwise set all the higher bits.
        const uint32_t length = uint32_t(uint8_t(crc[data - 8])) << 24 | uint32_t(uint8_t(crc[data - 7])) << 16 |
                                uint32_t(uint8_t(crc[data - 6])) << 8 | uint8_t(crc[data - 5]);
        // XOR with a value other than zero is certain to change the byte, whatever it was. The
        // pixel data stays intact, so the CRC is the one thing wrong.
        crc[data + length] ^= 0x5A;  // the IDAT chunk's CRC
    }
    test::SampleDdsFields cube;
    cube.width = 4, cube.height = 4, cube.fourCC = 0x31545844, cube.caps2 = 0x0200 | 0x0400 | 0x0800 | 0x1000;
    // A 4x4 DXT1 face is one block of 8 bytes, so the data matches the three faces that the flags
    // announce and the missing faces are the cause of the refusal.
    cube.dataBytes = 3 * 8;
    test::DibFields rle;
    rle.width = 4, rle.height = 2, rle.bitCount = 4, rle.compression = 1;  // RLE8 needs 8-bit pixels
    rle.colorTable.assign(16, 0);
    rle.pixels = {2, 1, 0, 1};

    const std::string a = dir.Write("a.png", png);
    // A folder with an image's name: the extension does not help, the read itself has to fail.
    fs::create_directories(dir.File("folder.png"));
    // The links give a device the names of ordinary outputs, one for each format, so that both
    // writers meet a target that is not a regular file.
    fs::create_symlink("/dev/full", dir.File("full.dds"));
    fs::create_symlink("/dev/full", dir.File("full.png"));
    // what labels the case in a failure. code and reason are searched for in the error line, so
    // they can be parts of it; status must match exactly.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* code;
        const char* reason;
    };
    // The status tells the stage: 3 for reading, decoding, converting and the device, 4 for
    // writing, 2 for the command line. The code is independent of it, as the last case shows with
    // a D3D code under status 2. That case asks for level 9 where 32x16 has six levels, 32, 16, 8,
    // 4, 2 and 1. Inputs written inside the table exist before the first case runs.
    const Case cases[] = {
        // The file system, reading.
        {"missing file", {"info", dir.File("missing.png")}, 3, "(ERROR_FILE_NOT_FOUND 0x80070002)",
         "No such file or directory"},
        {"missing folder", {"convert", dir.File("no/a.png"), "-o", dir.File("b.png")}, 3,
         "(ERROR_PATH_NOT_FOUND 0x80070003)", "No such file or directory"},
        {"a folder", {"info", dir.File("folder.png")}, 3, "(ERROR_ACCESS_DENIED 0x80070005)", "Is a directory"},
        // Each decoder's main refusals.
        {"PNG CRC", {"info", dir.Write("crc.png", crc)}, 3, "(ERR_INVALID_DATA 0x88760B59)",
         "PNG: CRC mismatch in IDAT"},
        {"PNG cut short", {"info", dir.Write("cut.png", png.substr(0, png.size() / 2))}, 3, "0x88760B59", "PNG: "},
        {"JPEG CMYK", {"info", dir.Write("cmyk.jpg", CmykJpeg())}, 3, "0x88760B59", "JPEG: CMYK is not supported"},
        {"DDS faces", {"info", dir.Write("cube.dds", AsString(test::WriteSampleDds(cube)))}, 3, "0x88760B59",
         "DDS: cube map with 3 of 6 faces"},
        {"PPM depth", {"info", dir.Write("deep.ppm", AsString(test::WritePpmRaw(2, 2, 65535, test::Bytes(24, 0))))},
         3, "0x88760B59", "PPM: 16-bit samples are not supported"},
        {"BMP coding", {"info", dir.Write("rle.bmp", AsString(test::WriteBmp(rle)))}, 3, "0x88760B59",
         "BMP: run-length coding of 4-bit pixels"},
        {"nobody's format", {"info", dir.Write("junk.bin", std::string("\x01\x02 junk"))}, 3, "0x88760B59",
         "no decoder recognised the data (7 bytes, starting 01 02 20 6A 75 6E 6B)"},
        // The conversion and the device.
        {"impossible conversion", {"convert", a, "-o", dir.File("v.dds"), "--format", "V8U8"}, 3,
         "(E_FAIL 0x80004005)", "no conversion from X8R8G8B8 to V8U8"},
        {"device refusal", {"info", a, "--device-formats", "V8U8,Q8W8V8U8"}, 3, "(D3DERR_NOTAVAILABLE 0x8876086A)",
         "the device offers no format that can stand in for X8R8G8B8"},
        // The file system, writing.
        // (A full disk, ERROR_DISK_FULL, needs a file system of its own: the output tests.)
        {"output folder missing", {"convert", a, "-o", dir.File("no/b.dds")}, 4, "(ERROR_PATH_NOT_FOUND 0x80070003)",
         "no/b.dds: cannot create: No such file or directory"},
        {"a device, DDS", {"convert", a, "-o", dir.File("full.dds")}, 4, "(ERROR_ACCESS_DENIED 0x80070005)",
         "full.dds: cannot write: a device"},
        {"a device, PNG", {"convert", a, "-o", dir.File("full.png")}, 4, "(ERROR_ACCESS_DENIED 0x80070005)",
         "full.png: cannot write: a device"},
        // The command line.
        {"unknown option", {"info", a, "--frobnicate"}, 2, "(E_INVALIDARG 0x80070057)", "unknown option --frobnicate"},
        {"value of a flag", {"info", a, "--json=yes"}, 2, "0x80070057", "option --json takes no value"},
        {"missing value", {"info", a, "--width"}, 2, "0x80070057", "option --width needs a value"},
        {"the default marker", {"info", a, "--width", "4294967295"}, 2, "0x80070057",
         "--width 4294967295 is the value that means the file's size"},
        {"beyond --max-size", {"info", a, "--height=5000", "--max-size", "4096"}, 2, "0x80070057",
         "--height 5000 is beyond --max-size 4096"},
        {"no such level", {"convert", a, "-o", dir.File("l.png"), "--level", "9"}, 2, "(D3DERR_INVALIDCALL 0x8876086C)",
         "level 9 does not exist: the texture has 6 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = RunProcess(TOOL, c.args);
        EXPECT_EQ(r.exitCode, c.status);
        const auto lines = Lines(r.err);
        // Exactly one line, so a failure may not be followed by a second message or come with
        // warnings.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        const std::string& line = lines[0];
        // rfind with position 0 can match at the start alone, which makes it a test for the
        // prefix.
        EXPECT_EQ(line.rfind("texload: ", 0), 0u) << line;
        EXPECT_NE(line.find(c.code), std::string::npos) << line;
        EXPECT_NE(line.find(std::string(c.reason)), std::string::npos) << line;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(ToolMessages, WarningsForEveryChangeUnlessQuiet) {
    TempDir dir;
    const std::string a = dir.Write("a.png", Png(40, 24, PNG_COLOR_TYPE_RGB, 2));
    auto r = RunProcess(TOOL, {"info", a, "--caps=pow2", "--device-formats", "R5G6B5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The order is part of the check: width, height, then format. The numbers are the next powers
    // of two above 40 and 24.
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                                "texload: " + a + ": warning: width 40 -> 64 (the device needs power-of-two sizes)",
                                "texload: " + a + ": warning: height 24 -> 32 (the device needs power-of-two sizes)",
                                "texload: " + a + ": warning: format X8R8G8B8 -> R5G6B5 (the device does not offer it)",
                            }));
    // The same changes are also numbered from 1 in the normal output, so the format is change 3
    // here.
    EXPECT_NE(r.out.find("texture.change.3: format X8R8G8B8 -> R5G6B5"), std::string::npos) << r.out;
    // --quiet may remove the warnings from stderr but must leave stdout as it was, changes
    // included. This call also writes --caps and its value as two arguments, where the first one
    // joins them.
    auto quiet = RunProcess(TOOL, {"info", a, "--caps", "pow2", "--device-formats", "R5G6B5", "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, r.out);
}

TEST(ToolMessages, ControlCharactersInNamesAreEscaped) {
    TempDir dir;
    // The file is never created, because the failure to open it is what puts the name into a
    // message. The name holds a line break and an escape sequence that a terminal would act on.
    const std::string name = dir.File("bad\nname\x1b[31m.png");
    auto r = RunProcess(TOOL, {"info", name});
    EXPECT_EQ(r.exitCode, 3);
    // An unescaped line break in the name would split the message in two.
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("bad\\nname\\x1B[31m.png: No such file or directory"), std::string::npos) << r.err;
}

// The parser takes both forms of a value, names BC1-3 as DXT, and prints help and version.
TEST(ToolMessages, ParserFormsHelpAndVersion) {
    TempDir dir;
    const std::string a = dir.Write("a.png", Png(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 3));
    auto spaced = RunProcess(TOOL, {"info", a, "--format", "BC3", "--levels", "2"});
    // Differs from the command above in the joined values, the other name for the format, the
    // lower case and the option placed before the file; the output must not differ at all.
    auto joined = RunProcess(TOOL, {"info", "--format=dxt5", a, "--levels=2"});
    ASSERT_EQ(spaced.exitCode, 0) << spaced.err;
    EXPECT_EQ(spaced.out, joined.out);
    EXPECT_NE(spaced.out.find("texture.format: DXT5"), std::string::npos);
    auto bc1 = RunProcess(TOOL, {"info", a, "--format", "bc1"});
    EXPECT_NE(bc1.out.find("texture.format: DXT1"), std::string::npos) << bc1.err;

    auto help = RunProcess(TOOL, {"-h"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"FILTER is none", "exit status:", "texload compare", "texload formats", "--quiet",
                             "--version", "--header"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    // The help text must not contain this word anywhere.
    EXPECT_EQ(help.out.find("SPEC"), std::string::npos);
    auto version = RunProcess(TOOL, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("texload ", 0), 0u);
}

TEST(ToolMessages, FormatsListsEveryFormatWithWhatCanBeWritten) {
    auto r = RunProcess(TOOL, {"formats"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 30u);  // a heading and 29 formats
    // Finds a format's line by its name and the space after it, so that a name cannot match the
    // start of a longer one. An unknown name gives an empty string.
    auto row = [&lines](const std::string& name) {
        for (const std::string& l : lines) {
            if (l.rfind(name + " ", 0) == 0) return l;
        }
        return std::string();
    };
    EXPECT_NE(row("X8R8G8B8").find("JPEG PNG"), std::string::npos);
    // "PNG DDS" is 7 characters, so this looks at the end of the row, where the formats that can
    // be written are listed.
    EXPECT_EQ(row("X8R8G8B8").substr(row("X8R8G8B8").size() - 7), "PNG DDS");
    EXPECT_EQ(row("V8U8").substr(row("V8U8").size() - 4), " DDS");  // signed: no RGBA for PNG
    EXPECT_EQ(row("P8").substr(row("P8").size() - 4), " PNG");      // DDS holds no palettes here
}

// Standard input and output through a shell, since the runner gives the tool /dev/null.
TEST(ToolMessages, DashIsStandardInputAndOutput) {
    TempDir dir;
    const std::string a = dir.Write("a.png", Png(8, 4, PNG_COLOR_TYPE_RGB, 4));
    // The shell gets one string, so paths are put in single quotes; this holds as long as no path
    // contains a single quote itself.
    auto info = RunProcess("/bin/sh", {"-c", "'" + TOOL + "' info - < '" + a + "'"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("file.width: 8\n"), std::string::npos);
    // Standard output has no extension to tell the format, so --to names it. The last call in this
    // test leaves it out and gets a PNG.
    auto piped = RunProcess("/bin/sh", {"-c", "'" + TOOL + "' convert - -o - --to dds < '" + a + "' > '" +
                                                  dir.File("piped.dds") + "'"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    auto named = RunProcess(TOOL, {"convert", a, "-o", dir.File("named.dds")});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    // The bytes must not depend on whether input and output are streams or named files.
    EXPECT_EQ(Read(dir.File("piped.dds")), Read(dir.File("named.dds")));
    auto png = RunProcess("/bin/sh", {"-c", "'" + TOOL + "' convert '" + a + "' -o - > '" + dir.File("o.png") + "'"});
    ASSERT_EQ(png.exitCode, 0) << png.err;
    // The signature's first byte is 0x89 and the letters follow it, hence the offset of 1.
    EXPECT_EQ(Read(dir.File("o.png")).substr(1, 3), "PNG");
}

TEST(ToolMessages, CompareMeasuresAndGatesAPipeline) {
    TempDir dir;
    const std::string a = dir.Write("a.png", Png(32, 16, PNG_COLOR_TYPE_RGB_ALPHA, 5));
    ASSERT_EQ(RunProcess(TOOL, {"convert", a, "-o", dir.File("a.dds"), "--format", "DXT5"}).exitCode, 0);
    // An image against itself has an rmse of 0, and passing with a limit of 0 shows that a value
    // equal to the limit is accepted.
    auto same = RunProcess(TOOL, {"compare", a, a, "--max-rmse", "0"});
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("rmse: 0.000000\n"), std::string::npos) << same.out;
    // With no error at all the ratio has no finite value, so the text is "inf".
    EXPECT_NE(same.out.find("psnr: inf\n"), std::string::npos);
    EXPECT_NE(same.out.find("max: 0\n"), std::string::npos);

    auto lossy = RunProcess(TOOL, {"compare", dir.File("a.dds"), a, "--diff", dir.File("d.png")});
    ASSERT_EQ(lossy.exitCode, 0) << lossy.err;
    std::map<std::string, double> values;
    for (const std::string& line : Lines(lossy.out)) {
        const size_t colon = line.find(": ");
        // Each line is taken to have the form "name: number"; the 2 skips the colon and the space.
        values[line.substr(0, colon)] = std::atof(line.c_str() + colon + 2);
    }
    EXPECT_GT(values["rmse"], 1.0);  // random pixels do not survive DXT5
    EXPECT_GT(values["max"], 0.0);
    EXPECT_LT(values["psnr"], 40.0);
    EXPECT_EQ(values["width"], 32);
    auto diff = RunProcess(TOOL, {"info", dir.File("d.png"), "--header"});
    EXPECT_NE(diff.out.find("file.width: 32\nfile.height: 16\n"), std::string::npos) << diff.out;

    // Half the measured value is sure to be exceeded, and unlike a fixed limit it does not depend
    // on how well the encoder does. The check above, that rmse is over 1, keeps it well away from
    // 0.
    const std::string gate = std::to_string(values["rmse"] / 2);
    // Status 1 means that the comparison worked and the limit was passed. Images that cannot be
    // compared, as below, end with 3.
    EXPECT_EQ(RunProcess(TOOL, {"compare", dir.File("a.dds"), a, "--max-rmse", gate}).exitCode, 1);
    const std::string other = dir.Write("b.png", Png(16, 16, PNG_COLOR_TYPE_RGB, 6));
    auto sizes = RunProcess(TOOL, {"compare", a, other});
    EXPECT_EQ(sizes.exitCode, 3);
    EXPECT_NE(sizes.err.find("the images differ in size: 32x16 against 16x16"), std::string::npos) << sizes.err;
}

// Without texture or device options the PNG comes straight from the file's pixels; it must be
// the PNG the device's path makes (--pool managed is the default, and sends it that way).
TEST(ToolMessages, PngWithoutTheDeviceEqualsTheDevicePath) {
    TempDir dir;
    test::SampleDdsFields dxt1;
    dxt1.width = 8, dxt1.height = 8, dxt1.mipCount = 4, dxt1.fourCC = 0x31545844;
    // The 8x8 level has four blocks of 8 bytes, 32 in all. The 4x4, 2x2 and 1x1 levels take one
    // whole block each, which makes 56 bytes.
    dxt1.dataBytes = 32 + 8 + 8 + 8;
    test::Bytes dds = test::WriteSampleDds(dxt1);
    std::mt19937 rng(9);
    // Starts behind the 128-byte header. Any 8 bytes form a valid DXT1 block, so noise can be
    // decoded.
    for (size_t i = 128; i < dds.size(); ++i) dds[i] = uint8_t(rng());
    test::DibFields r565;
    r565.headerSize = 108, r565.width = 5, r565.height = 3, r565.bitCount = 16, r565.compression = 3;
    // The three masks take 5, 6 and 5 bits, do not overlap and together use all 16.
    r565.masks[0] = 0xF800, r565.masks[1] = 0x7E0, r565.masks[2] = 0x1F;
    std::vector<uint32_t> words;
    // One 16-bit word for each of the 5 * 3 pixels. The generator has already supplied the DDS
    // data, so a change to that file's size changes these words too. A row is 10 bytes, which BMP
    // pads to 12.
    for (int i = 0; i < 15; ++i) words.push_back(uint32_t(rng() & 0xFFFF));
    r565.pixels = test::PackDibRows(words, 5, 3, 16, false);
    test::SampleJpegOptions jpeg;
    jpeg.width = 24, jpeg.height = 8;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> extra;
    };
    // The sources cover direct colour, grey, palette, masked and compressed pixels. The last entry
    // uses the same DDS bytes again but asks for level 1, which the file itself stores.
    const Case cases[] = {
        {"rgb.png", Png(13, 7, PNG_COLOR_TYPE_RGB, 7), {}},
        {"rgba.png", Png(13, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8), {}},
        {"grey.png", Png(9, 9, PNG_COLOR_TYPE_GRAY, 9), {}},
        {"palette.png", Png(9, 5, PNG_COLOR_TYPE_PALETTE, 10), {}},
        {"r565.bmp", AsString(test::WriteBmp(r565)), {}},
        {"photo.jpg", AsString(test::EncodeSampleJpeg(jpeg)), {}},
        {"dxt1.dds", AsString(dds), {}},
        {"dxt1-level1.dds", AsString(dds), {"--level", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.Write(c.name, c.bytes);
        // The output path must stay at index 3 in both lists, because the comparison below reads
        // it from there. That is why the extra arguments are added at the end.
        std::vector<std::string> plain = {"convert", in, "-o", dir.File(std::string(c.name) + ".plain.png")};
        std::vector<std::string> device = {"convert", in, "-o", dir.File(std::string(c.name) + ".device.png"),
                                           "--pool", "managed"};
        plain.insert(plain.end(), c.extra.begin(), c.extra.end());
        device.insert(device.end(), c.extra.begin(), c.extra.end());
        auto p = RunProcess(TOOL, plain);
        auto d = RunProcess(TOOL, device);
        ASSERT_EQ(p.exitCode, 0) << p.err;
        ASSERT_EQ(d.exitCode, 0) << d.err;
        // The encoded files are compared byte for byte, which is stricter than equal pixels: both
        // paths must hand the PNG writer the same layout as well.
        EXPECT_EQ(Read(plain[3]), Read(device[3]));
    }
}

}  // namespace
}  // namespace texload
