// The tool's flags for the library's load options: each reaches the library, and a bad value is
// a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <png.h>

#include "support/png_writer.h"
#include "support/process.h"
#include "support/reliability_samples.h"

namespace texload {
namespace {

using test::RunProcess;
using test::TempDir;

const std::string TOOL = std::string(TEXLOAD_BIN_DIR) + "/texload";

std::string CheckerboardPng() {
    test::PngImage image;
    image.width = 8;
    image.height = 8;
    image.colorType = PNG_COLOR_TYPE_GRAY;
    // Odd x + y is white, so any 2x2 block holds two 0s and two 255s, and every texel of the next
    // mip level averages the same four values.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) image.samples.push_back((x + y) % 2 ? 255 : 0);
    return test::EncodePng(image);
}

TEST(ToolOptionFlags, EachReachesTheLoad) {
    TempDir dir;
    const std::string png = dir.Write("board.png", CheckerboardPng());
    std::vector<uint8_t> jpeg = test::EncodeSampleJpeg(test::SampleJpegOptions{32, 32});
    // The erase below reaches 62 bytes back from the end, so a shorter buffer would put its
    // iterators out of range.
    ASSERT_GT(jpeg.size(), 200u);
    jpeg.erase(jpeg.end() - 2 - 60, jpeg.end() - 2);  // the scan cut short, EOI kept
    const std::string damaged = dir.Write("damaged.jpg", std::string(jpeg.begin(), jpeg.end()));

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* stderrHas;  // "" for nothing in particular
    };
    // The board has 8 x 8 = 64 pixels, so the limit is inclusive: 64 passes, 63 fails the load
    // with status 3, and 0 is a usage error with status 2. The damaged JPEG loads with a warning
    // by default, and --strict turns the same file into a failure.
    const Case cases[] = {
        {{"info", png, "--max-pixels", "64"}, 0, ""},
        {{"info", png, "--max-pixels", "63"}, 3, "E_OUTOFMEMORY 0x8007000E"},
        {{"info", png, "--max-pixels", "0"}, 2, "--max-pixels"},
        {{"info", damaged}, 0, "warning"},
        {{"info", damaged, "--strict"}, 3, "0x88760B59"},
        {{"convert", png, "-o", dir.File("a.dds"), "--format", "DXT1", "--dxt-quality", "high"}, 0, ""},
        {{"convert", png, "-o", dir.File("b.dds"), "--dxt-quality", "best"}, 2, "--dxt-quality"},
        {{"info", png, "--ignore-gamma", "--gamma-correct"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const test::ProcessResult r = RunProcess(TOOL, c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        // Searching for "" gives position 0, so cases without expected text pass here whatever
        // stderr holds.
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
}

// --gamma-correct: level 1 of a 0/255 checkerboard is grey 188, 128 without.
TEST(ToolOptionFlags, GammaCorrectMipsInThePng) {
    TempDir dir;
    const std::string png = dir.Write("board.png", CheckerboardPng());
    for (bool gamma : {false, true}) {
        std::vector<std::string> args = {"convert", png, "-o", dir.File("level1.png"), "--level", "1"};
        if (gamma) args.push_back("--gamma-correct");
        const test::ProcessResult r = RunProcess(TOOL, args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.File("level1.png").c_str()));
        image.format = PNG_FORMAT_GRAY;
        // PNG_IMAGE_SIZE works from the width and height filled in by the begin call and from the
        // format, so the format has to be set first. At one byte per grey pixel, the 4 x 4 level
        // takes 16 bytes.
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        ASSERT_EQ(pixels.size(), 16u);
        // Averaging the stored values gives 127.5, rounded to 128. Averaging in linear light gives
        // 0.5, which sRGB encodes as about 0.735, and 0.735 x 255 rounds to 188.
        for (uint8_t v : pixels) EXPECT_EQ(v, gamma ? 188 : 128);
    }
}

// The PNG files the tool writes (with libpng's sRGB chunk) read back without a warning.
TEST(ToolOptionFlags, OwnPngOutputReadsBackWithoutWarnings) {
    TempDir dir;
    const std::string png = dir.Write("board.png", CheckerboardPng());
    for (const char* format : {"L8", "A8R8G8B8", "X8R8G8B8"}) {
        SCOPED_TRACE(format);
        const std::string out = dir.File(std::string(format) + ".png");
        ASSERT_EQ(RunProcess(TOOL, {"convert", png, "-o", out, "--format", format}).exitCode, 0);
        const test::ProcessResult r = RunProcess(TOOL, {"info", out});
        EXPECT_EQ(r.exitCode, 0);
        // The exit status alone would not show a warning, since a load that warns still ends with
        // 0, so stderr has to be empty.
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace texload
