// The tool's batch conversion (convert INPUT... --out-dir DIR) and info --json, run as a
// process the way a user runs them.
#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "tools/tool_fixture.h"

namespace texload {
namespace {

using namespace tool_test;

// This builds the image description and not a file: callers here pass the result through
// test::EncodePng to get the bytes they write. Each call in a test has its own seed, so a result
// written under the wrong name can show up as a difference in content.
PngImage RandomPng(uint32_t w, uint32_t h, int colorType, uint32_t seed) {
    return NoiseImage(w, h, colorType, seed, {255, 0, 0, 0, 255, 0, 0, 0, 255, 90, 90, 90});
}

// Makes the bytes of a 24-bit BMP of noise. std::mt19937 gives the same sequence for the same seed
// on every platform, so a failing case can be repeated exactly.
std::string Bmp24(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    // Widening w before the multiplication keeps the product from wrapping at 32 bits.
    std::vector<uint32_t> pixels(size_t(w) * h);
    // The generator yields 32 bits; the mask keeps the low 24, the part a 24-bit pixel can hold.
    for (uint32_t& p : pixels) p = rng() & 0xFFFFFF;
    test::DibFields dib;
    dib.width = int32_t(w);
    dib.height = int32_t(h);
    dib.pixels = test::PackDibRows(pixels, w, h, 24, false);
    return AsString(test::WriteBmp(dib));
}

// Makes the bytes of a TGA from seeded noise, three bytes to a pixel, so a 5x3 image takes 45.
// Sizes are uint16_t here, so callers with wider values cast them first.
std::string Tga24(uint16_t w, uint16_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    test::TgaFields tga;
    tga.width = w;
    tga.height = h;
    // The cast makes the product unsigned. Two uint16_t operands would be promoted to int, where a
    // large product such as 65535 * 65535 overflows.
    for (uint32_t i = 0; i < uint32_t(w) * h * 3; ++i) tga.pixels.push_back(uint8_t(rng()));
    return AsString(test::WriteTga(tga));
}

// A folder of images of every kind the tool meets in practice: PNG colour types, BMP, TGA
// and PPM, odd and power-of-two sizes, in two levels of folders.
void WriteImageSet(const TempDir& dir, const std::string& folder, int count) {
    // Creates the outer folder along with the nested one, so both levels are in place before the
    // images are written.
    fs::create_directories(dir.File(folder + "/nested"));
    const int pngTypes[] = {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY,
                            PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_PALETTE};
    for (int i = 0; i < count; ++i) {
        // Widths fall between 5 and 64 and heights between 3 and 42. Image 0 is 5x3, and image 9
        // is 8x22, since 63 % 60 is 3 and 99 % 40 is 19.
        const uint32_t w = 5 + uint32_t(i * 7) % 60, h = 3 + uint32_t(i * 11) % 40;
        // Each third image goes into the nested folder. The index stays in the name whatever the
        // type, because a batch gives all its outputs one extension: a.png and a.bmp from the same
        // folder would collide, img1 and img2 cannot.
        const std::string name = folder + (i % 3 == 0 ? "/nested/" : "/") + "img" + std::to_string(i);
        switch (i % 4) {
            case 0:
            // PNG takes the indexes with i % 4 of 0 or 1. As 4 and 5 share no factor, any 20
            // images in a row cover all five colour types; a set of 5 has just three of them, from
            // images 0, 1 and 4.
            case 1: dir.Write(name + ".png", test::EncodePng(RandomPng(w, h, pngTypes[i % 5], uint32_t(i)))); break;
            case 2: dir.Write(name + ".bmp", Bmp24(w, h, uint32_t(i))); break;
            default: dir.Write(name + ".tga", Tga24(uint16_t(w), uint16_t(h), uint32_t(i))); break;
        }
    }
    std::string ppm = "P6\n7 5\n255\n";
    // Writes 105 sample bytes, the exact size a 7x5 image needs. The value runs up to 520, and the
    // conversion to char keeps its low byte. This file comes on top of count, so a set holds count
    // + 1 images.
    for (int i = 0; i < 7 * 5 * 3; ++i) ppm.push_back(char(i * 5));
    dir.Write(folder + "/photo.ppm", ppm);
}

// Takes args by value, so the caller's list stays as it was and calls can be nested to build a
// command line from parts.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Six inputs result from the command: a.png, junk.png, missing.png and the three images under set.
// Half of them fail, each for a different reason, and the others must still be converted.
TEST(ToolBatch, ConvertsGoodFilesAndReportsEachBadOne) {
    TempDir dir;
    const std::string a = dir.Write("a.png", test::EncodePng(RandomPng(20, 12, PNG_COLOR_TYPE_RGB_ALPHA, 1)));
    // The first four bytes match the PNG signature and the following ones do not, so neither the
    // name nor the start is enough to pass. The length of 15 is the count the message must report.
    const std::string junk = dir.Write("junk.png", std::string("\x89PNG not really", 15));
    fs::create_directories(dir.File("set/deep"));
    const std::string b = dir.Write("set/b.png", test::EncodePng(RandomPng(9, 7, PNG_COLOR_TYPE_GRAY, 2)));
    const std::string c = dir.Write("set/deep/c.bmp", Bmp24(6, 5, 3));
    const std::string png = test::EncodePng(RandomPng(16, 16, PNG_COLOR_TYPE_RGB, 4));
    const std::string cut = dir.Write("set/cut.png", png.substr(0, png.size() / 2));
    dir.Write("set/notes.txt", "not an image name, so the folder does not contribute it");

    auto r = RunProcess(TOOL, {"convert", a, junk, dir.File("missing.png"), dir.File("set"), "--out-dir",
                               dir.File("out"), "-j", "3"});
    // Status 1 means that the batch ran and some files failed; a command line that is refused ends
    // with 2 instead.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    std::vector<std::string> lines = Lines(r.err);
    // One line for each of the three failures, and the summary.
    ASSERT_EQ(lines.size(), 4u) << r.err;
    EXPECT_EQ(lines.back(), "texload: 3 of 6 files failed");
    // The summary has a fixed place at the end, so it is checked and removed before sorting. The
    // other lines may come in any order, as three threads produce them; sorted, they run junk,
    // missing, set/cut because they share the same folder prefix.
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines[0], "texload: " + dir.File("junk.png") +
                            ": no decoder recognised the data (15 bytes, starting 89 50 4E 47 20 6E 6F 74 20 72 65 "
                            "61 6C 6C 79) (ERR_INVALID_DATA 0x88760B59)");
    EXPECT_EQ(lines[1],
              "texload: " + dir.File("missing.png") + ": No such file or directory (ERROR_FILE_NOT_FOUND 0x80070002)");
    EXPECT_EQ(lines[2], "texload: " + cut + ": PNG: the file ends before the image does (ERR_INVALID_DATA 0x88760B59)");

    // Each result is exactly what the single-file form writes for that file.
    const auto written = Tree(dir.File("out"));
    std::vector<std::string> names;
    for (const auto& [name, contents] : written) names.push_back(name);
    // The folder given as input is not part of the output name, but folders below it are:
    // set/b.png becomes b.png, while set/deep/c.bmp becomes deep/c.png.
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png", "deep/c.png"}));
    for (const auto& [input, output] : {std::pair{a, "a.png"}, std::pair{b, "b.png"}, std::pair{c, "deep/c.png"}}) {
        // filename() drops "deep/", so this output lands directly in the temporary folder, outside
        // the batch's own, and needs no subfolder.
        const std::string single = dir.File(std::string("single-") + fs::path(output).filename().string());
        ASSERT_EQ(RunProcess(TOOL, {"convert", input, "-o", single}).exitCode, 0);
        std::string expected;
        ASSERT_TRUE(test::ReadFile(single, &expected));
        EXPECT_EQ(written.at(output), expected) << output;
    }
}

// Runs the same inputs with one thread and with eight and asks for the same status, messages and
// files. The result of the single thread is the reference, so no expected bytes are stored here.
TEST(ToolBatch, ManyThreadsWriteWhatOneThreadWrites) {
    TempDir dir;
    WriteImageSet(dir, "images", 40);
    std::vector<std::string> inputs = {dir.File("images")};
    // Without the suite the generated set is used alone. With it some inputs fail, which is why
    // the exit codes are compared with each other below and not with 0.
    if (!test::PngSuiteDir().empty()) inputs.push_back(test::PngSuiteDir());  // real files, some corrupt

    const std::vector<std::vector<std::string>> cases = {
        {"--to", "png"},
        {"--to", "dds"},
        {"--to", "dds", "--format", "DXT5", "--width", "16", "--height", "16"},
        // Resized to powers of two, so that every texture has a level 1 to write.
        {"--to", "png", "--format", "R5G6B5", "--filter", "linear+dither", "--width", "32", "--height", "16",
         "--level", "1"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // The trace relies on the layout of the cases: element 1 is the value of --to, and a
        // longer case has --format next, with its value at element 3. Keep that order when adding
        // a case.
        SCOPED_TRACE(cases[i][1] + (cases[i].size() > 2 ? " " + cases[i][3] : ""));
        // Each run gets a folder of its own, so the trees compared below hold the files of one run
        // and nothing from an earlier case.
        const std::string one = dir.File("one" + std::to_string(i)), many = dir.File("many" + std::to_string(i));
        auto single = RunProcess(TOOL, With(With({"convert"}, inputs), With({"--out-dir", one, "-j", "1"}, cases[i])));
        auto parallel = RunProcess(TOOL, With(With({"convert"}, inputs), With({"--out-dir", many, "-j", "8"}, cases[i])));
        EXPECT_EQ(single.exitCode, parallel.exitCode);
        std::vector<std::string> singleErr = Lines(single.err), parallelErr = Lines(parallel.err);
        // Both lists are sorted because the order in which threads finish is not fixed. The runs
        // write to different folders, so a message that named its output path would make the lists
        // differ.
        std::sort(singleErr.begin(), singleErr.end());
        std::sort(parallelErr.begin(), parallelErr.end());
        EXPECT_EQ(singleErr, parallelErr);

        const auto oneTree = Tree(one), manyTree = Tree(many);
        // 41 is the 40 generated images and the PPM. It is a lower bound because the suite may add
        // more, and it keeps two empty trees from passing as equal.
        EXPECT_GE(oneTree.size(), 41u);
        // Equal sizes matter because the loop below looks up names in one direction: together they
        // show that both runs wrote the same set of names.
        EXPECT_EQ(oneTree.size(), manyTree.size());
        for (const auto& [name, contents] : oneTree) {
            auto other = manyTree.find(name);
            ASSERT_NE(other, manyTree.end()) << name;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files;
            // the name is enough to find them.
            EXPECT_TRUE(other->second == contents) << name;
        }
    }
}

TEST(ToolBatch, RefusesBatchesThatCannotBeRunSafely) {
    TempDir dir;
    const std::string pngData = test::EncodePng(RandomPng(4, 4, PNG_COLOR_TYPE_RGB, 5));
    const std::string a = dir.Write("a.png", pngData);
    const std::string aBmp = dir.Write("a.bmp", Bmp24(4, 4, 6));
    fs::create_directories(dir.File("out/sub"));
    fs::create_directories(dir.File("src/sub"));
    // This is the one file in the output folder before the runs, so the count of 1 at the end
    // means that nothing was added.
    const std::string inOut = dir.Write("out/sub/a.png", pngData);
    dir.Write("src/sub/a.bmp", Bmp24(4, 4, 7));
    const std::string out = dir.File("out");
    // Each case needs at least four elements, since the failure text below prints args[2] and
    // args[3].
    const std::vector<std::vector<std::string>> cases = {
        {"convert", a, aBmp, "--out-dir", out},         // both would write out/a.png
        // src/sub/a.bmp would write out/sub/a.png while another job reads it.
        {"convert", inOut, dir.File("src"), "--out-dir", out},
        {"convert", a, aBmp, "-o", dir.File("x.png")},  // -o names one output
        {"convert", a, "-o", dir.File("x.png"), "--out-dir", out},
        {"convert", a, "-o", dir.File("x.png"), "--to", "dds"},
        {"convert", a, "--out-dir", out, "--to", "gif"},
        {"convert", a, "--out-dir", out, "-j", "0"},
        {"convert", a, "--out-dir", out, "--json"},
        {"info", a, "--out-dir", out},
    };
    for (const auto& args : cases) {
        auto r = RunProcess(TOOL, args);
        EXPECT_EQ(r.exitCode, 2) << args[2] << " " << args[3];  // a usage error
        // A refusal covers the whole command: one line, however many inputs were given.
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("(E_INVALIDARG 0x80070057)"), std::string::npos) << r.err;
    }
    // Nothing was converted by any of them.
    EXPECT_EQ(Tree(out).size(), 1u);
    // Three of the cases name x.png as their output, and none of them may leave it behind.
    EXPECT_FALSE(fs::exists(dir.File("x.png")));
}

// Runs the tool with a terminal as its stdout and stderr and returns everything it printed.
std::string RunOnTerminal(const std::vector<std::string>& args, int* exitCode) {
    // execv wants pointers to non-const char, hence the casts. The pointers borrow from TOOL and
    // args, which outlive the call, and the list is finished before the fork so that the child has
    // nothing to do but exec.
    std::vector<char*> argv = {const_cast<char*>(TOOL.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, and the parent
    // reads all of it from master. The two output streams therefore arrive mixed in one string.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(TOOL.c_str(), argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process, which would otherwise run or be written twice. 127 is the shell's
        // status for a command that could not be found.
        _exit(127);
    }
    std::string out;
    // On a failed fork *exitCode is not set, so callers must start it at a value that counts as
    // failure, such as -1.
    if (pid < 0) return out;
    char buffer[4096];
    // Reading goes on until the child has closed the terminal; Linux reports that as an error
    // (EIO) and not as end of file, so any result of 0 or less ends the loop. It has to come
    // before waitpid, or a child with much to print could block on a full terminal buffer while
    // the parent waits for it.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(ToolBatch, ShowsProgressOnlyOnATerminal) {
    TempDir dir;
    // Five images and the PPM make the six files counted in the progress text and in the second
    // tree.
    WriteImageSet(dir, "images", 5);
    const std::vector<std::string> args = {"convert", dir.File("images"), "--out-dir", dir.File("out")};
    int exitCode = -1;
    const std::string terminal = RunOnTerminal(args, &exitCode);
    EXPECT_EQ(exitCode, 0) << terminal;
    EXPECT_NE(terminal.find("converting: 6/6 files, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" files/s"), std::string::npos) << terminal;

    // The same input without a terminal must leave both streams empty. The separate folder makes
    // the count of six below belong to this run.
    auto piped = RunProcess(TOOL, {"convert", dir.File("images"), "--out-dir", dir.File("out2")});
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(Tree(dir.File("out2")).size(), 6u);
}

TEST(ToolInfo, JsonStatesTheSameFacts) {
    TempDir dir;
    const std::string rgba = dir.Write("rgba.png", test::EncodePng(RandomPng(40, 24, PNG_COLOR_TYPE_RGB_ALPHA, 7)));
    const std::string palette = dir.Write("p.png", test::EncodePng(RandomPng(8, 8, PNG_COLOR_TYPE_PALETTE, 8)));

    // The size rises to the next powers of two, 64x32, and the chain 64, 32, 16, 8, 4, 2, 1 gives
    // 7 levels.
    auto r = RunProcess(TOOL, {"info", rgba, "--json", "--caps", "pow2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole text is compared, so key order, spacing and line breaks are fixed too.
    // decodedBytes is 40 * 24 * 4 = 3840, from the size in the file and not from the enlarged
    // texture.
    EXPECT_EQ(r.out,
              "{\n"
              "  \"file\": {\"width\": 40, \"height\": 24, \"depth\": 1, \"levels\": 1, \"format\": \"A8R8G8B8\"},\n"
              "  \"texture\": {\"width\": 64, \"height\": 32, \"levels\": 7, \"format\": \"A8R8G8B8\"},\n"
              "  \"header\": {\"container\": \"PNG\", \"faces\": 1, \"alpha\": true, \"decodedBytes\": 3840, "
              "\"fileBytes\": " + std::to_string(fs::file_size(rgba)) + "},\n"
              "  \"changes\": [\"width 40 -> 64 (the device needs power-of-two sizes)\", "
              "\"height 24 -> 32 (the device needs power-of-two sizes)\"],\n"
              "  \"warnings\": []\n"
              "}\n");

    const std::vector<std::vector<std::string>> cases = {
        {rgba, "--device-formats", "X8R8G8B8,A4R4G4B4"},
        {rgba, "--format", "DXT1", "--levels", "2"},
        {palette, "--format", "P8"},
        {palette},
    };
    for (const auto& args : cases) {
        auto text = RunProcess(TOOL, With({"info"}, args));
        auto json = RunProcess(TOOL, With(With({"info"}, args), {"--json"}));
        ASSERT_EQ(text.exitCode, 0) << text.err;
        ASSERT_EQ(json.exitCode, 0) << json.err;
        auto k = ParseInfo(text.out);
        // The expected text takes its values from the plain form of the same command, so the two
        // forms are checked against each other and not against fixed numbers. The plain form's
        // "yes" becomes true.
        const std::string expected =
            "{\n  \"file\": {\"width\": " + k["file.width"] + ", \"height\": " + k["file.height"] +
            ", \"depth\": " + k["file.depth"] + ", \"levels\": " + k["file.levels"] + ", \"format\": \"" +
            k["file.format"] + "\"},\n  \"texture\": {\"width\": " + k["texture.width"] + ", \"height\": " +
            k["texture.height"] + ", \"levels\": " + k["texture.levels"] + ", \"format\": \"" +
            k["texture.format"] + "\"},\n  \"header\": {\"container\": \"" + k["header.container"] +
            "\", \"faces\": " + k["header.faces"] + ", \"alpha\": " +
            (k["header.alpha"] == "yes" ? "true" : "false") + ", \"decodedBytes\": " + k["header.decoded-bytes"] +
            ", \"fileBytes\": " + k["header.file-bytes"] + "},\n  \"changes\": [";
        // The comparison stops after the opening bracket of "changes", because the entries that
        // follow depend on the case.
        EXPECT_EQ(json.out.substr(0, expected.size()), expected);
    }

    // It fails as the text form does: one line on stderr and nothing on stdout.
    auto missing = RunProcess(TOOL, {"info", dir.File("none.png"), "--json"});
    EXPECT_EQ(missing.exitCode, 3);  // the input could not be read
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(Lines(missing.err).size(), 1u);
    EXPECT_NE(missing.err.find("0x80070002"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace texload
