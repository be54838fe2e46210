// The rules a batch keeps about what it may write, and the outputs' layouts and errors, run
// as a process the way a user runs the tool.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tools/tool_fixture.h"

namespace texload {
namespace {

using namespace tool_test;

std::string Png(uint32_t w, uint32_t h, int colorType, uint32_t seed) {
    return test::EncodePng(NoiseImage(w, h, colorType, seed, {255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(ToolBatchRules, NothingIsMadeWhenPlanningFails) {
    TempDir dir;
    const std::string a = Put(dir, "a.png", Png(4, 4, PNG_COLOR_TYPE_RGB, 1));
    Put(dir, "a.bmp", Read(a));  // detection goes by content: a PNG under another name
    auto r = RunProcess(TOOL, {"convert", a, dir.File("a.bmp"), "--out-dir", dir.File("new/deeper")});
    EXPECT_EQ(r.exitCode, 2);  // the command line asks for what cannot be done
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("would both be written to"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(E_INVALIDARG 0x80070057)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.File("new")));
}

// An existing output is kept unless -y is given; one -o OUT replaces, as cp does.
TEST(ToolBatchRules, ExistingOutputsAreKeptWithoutOverwrite) {
    TempDir dir;
    const std::string a = Put(dir, "in/a.png", Png(6, 5, PNG_COLOR_TYPE_RGB, 2));
    Put(dir, "in/b.png", Png(6, 5, PNG_COLOR_TYPE_RGB, 3));
    Put(dir, "out/a.png", "keep me");
    auto r = RunProcess(TOOL, {"convert", dir.File("in"), "--out-dir", dir.File("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "texload: " + a + ": cannot write " + dir.File("out/a.png") +
                         ": it exists (-y replaces it) (ERROR_FILE_EXISTS 0x80070050)\ntexload: 1 of 2 files failed\n");
    EXPECT_EQ(Read(dir.File("out/a.png")), "keep me");
    EXPECT_TRUE(fs::is_regular_file(dir.File("out/b.png")));

    for (const char* overwrite : {"-y", "--overwrite"}) {
        Put(dir, "out/a.png", "replace me");
        r = RunProcess(TOOL, {"convert", dir.File("in"), "--out-dir", dir.File("out"), overwrite});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(Read(dir.File("out/a.png")), "replace me");
    }
    Put(dir, "single.png", "replace me");
    EXPECT_EQ(RunProcess(TOOL, {"convert", a, "-o", dir.File("single.png")}).exitCode, 0);
    EXPECT_EQ(Read(dir.File("single.png")), Read(dir.File("out/a.png")));
}

// No output may be an input, its own included, by name, by link or by hard link.
TEST(ToolBatchRules, OutputsAreNeverWrittenOverInputs) {
    TempDir dir;
    const std::string a = Put(dir, "in/a.png", Png(4, 4, PNG_COLOR_TYPE_RGB, 4));
    fs::create_directories(dir.File("hard"));
    fs::create_hard_link(a, dir.File("hard/a.png"));
    fs::create_directories(dir.File("linked"));
    fs::create_symlink(a, dir.File("linked/a.png"));
    const std::string before = Read(a);
    for (const char* out : {"in", "hard", "linked"}) {
        SCOPED_TRACE(out);
        auto r = RunProcess(TOOL, {"convert", a, "--out-dir", dir.File(out), "-y"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("would be written over"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(E_INVALIDARG 0x80070057)"), std::string::npos) << r.err;
        EXPECT_EQ(Read(a), before);
    }
}

// A folder that cannot be read is a failure of its own, reported with the system's reason;
// the files that can be read are converted. As root every folder is readable, so the tool
// runs as an ordinary user there.
TEST(ToolBatchRules, UnreadableFolderIsReportedNotSkipped) {
    TempDir dir;
    Put(dir, "in/a.png", Png(4, 4, PNG_COLOR_TYPE_RGB, 5));
    Put(dir, "in/locked/b.png", Png(4, 4, PNG_COLOR_TYPE_RGB, 6));
    fs::create_directories(dir.File("out"));
    for (const char* folder : {"", "/in", "/out"}) chmod((dir.path() + folder).c_str(), 0777);
    chmod(dir.File("in/a.png").c_str(), 0644);
    chmod(dir.File("in/locked").c_str(), 0);
    const std::string errPath = dir.File("err.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(err, 2);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        execl(TOOL.c_str(), TOOL.c_str(), "convert", dir.File("in").c_str(), "--out-dir", dir.File("out").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(dir.File("in/locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 126) << "cannot become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Read(errPath), "texload: " + dir.File("in/locked") +
                                 ": cannot read the folder: Permission denied (ERROR_ACCESS_DENIED 0x80070005)\n"
                                 "texload: 1 of 2 files failed\n");
    EXPECT_TRUE(fs::is_regular_file(dir.File("out/a.png")));
}

// The colour type and bit depth in a PNG file's header.
std::pair<int, int> PngLayout(const std::string& png) {
    if (png.size() < 26) return {-1, -1};
    return {uint8_t(png[25]), uint8_t(png[24])};
}

// PNG output keeps the level's layout: grey, grey with alpha, RGB, and RGBA only where alpha
// holds something. Where the layout is the level's own, its bytes come back exactly: the
// PNG loaded as that format gives the same DDS as the original input does.
TEST(ToolOutputs, PngKeepsTheLevelsLayout) {
    TempDir dir;
    const std::string greyAlpha = Put(dir, "ga.png", Png(13, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 7));
    const std::string rgba = Put(dir, "rgba.png", Png(13, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8));
    const std::string palette = Put(dir, "p.png", Png(13, 7, PNG_COLOR_TYPE_PALETTE, 9));
    const struct {
        const std::string& input;
        const char* format;
        int colorType;
        bool exact;  // the level is kept byte for byte
    } cases[] = {
        {greyAlpha, "L8", PNG_COLOR_TYPE_GRAY, true},
        {greyAlpha, "A8L8", PNG_COLOR_TYPE_GRAY_ALPHA, true},
        {greyAlpha, "A4L4", PNG_COLOR_TYPE_GRAY_ALPHA, false},
        {rgba, "X8R8G8B8", PNG_COLOR_TYPE_RGB, false},  // its unused byte is not kept
        {rgba, "R8G8B8", PNG_COLOR_TYPE_RGB, true},
        {rgba, "R5G6B5", PNG_COLOR_TYPE_RGB, false},
        {rgba, "A8R8G8B8", PNG_COLOR_TYPE_RGB_ALPHA, true},
        {rgba, "A1R5G5B5", PNG_COLOR_TYPE_RGB_ALPHA, false},
        {rgba, "DXT1", PNG_COLOR_TYPE_RGB_ALPHA, false},
        {palette, "P8", PNG_COLOR_TYPE_RGB, false},          // an opaque palette
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = dir.File(std::string("out-") + c.format + ".png");
        auto r = RunProcess(TOOL, {"convert", c.input, "-o", out, "--format", c.format});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(PngLayout(Read(out)), std::make_pair(c.colorType, 8));
        if (!c.exact) continue;
        const std::string direct = dir.File("direct.dds"), again = dir.File("again.dds");
        ASSERT_EQ(RunProcess(TOOL, {"convert", c.input, "-o", direct, "--format", c.format, "--levels", "1"}).exitCode, 0);
        ASSERT_EQ(RunProcess(TOOL, {"convert", out, "-o", again, "--format", c.format, "--levels", "1"}).exitCode, 0);
        EXPECT_TRUE(Read(direct) == Read(again));
    }
}

// A default-pool texture is written as the same file a managed one gives.
TEST(ToolOutputs, DefaultPoolConvertsLikeManaged) {
    TempDir dir;
    const std::string in = Put(dir, "a.png", Png(32, 16, PNG_COLOR_TYPE_RGB_ALPHA, 10));
    for (const char* out : {"x.png", "x.dds"}) {
        for (const char* format : {"UNKNOWN", "DXT5", "R5G6B5"}) {
            SCOPED_TRACE(std::string(out) + " " + format);
            const std::string managed = dir.File(std::string("managed-") + out), onDevice = dir.File(std::string("default-") + out);
            auto r = RunProcess(TOOL, {"convert", in, "-o", managed, "--format", format, "--level", "1"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            r = RunProcess(TOOL, {"convert", in, "-o", onDevice, "--format", format, "--level", "1", "--pool", "default"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Read(managed) == Read(onDevice));
        }
    }
}

// A missing folder is named as the cause, with the system's text, for either kind of output.
TEST(ToolOutputs, MissingFolderIsPathNotFound) {
    TempDir dir;
    const std::string in = Put(dir, "a.png", Png(4, 4, PNG_COLOR_TYPE_RGB, 11));
    for (const char* name : {"none/x.png", "none/x.dds", "a.png/x.dds"}) {
        auto r = RunProcess(TOOL, {"convert", in, "-o", dir.File(name)});
        EXPECT_EQ(r.exitCode, 4);
        const std::string reason = name[0] == 'n' ? "No such file or directory" : "Not a directory";
        EXPECT_EQ(r.err, "texload: " + dir.File(name) + ": cannot create: " + reason + " (ERROR_PATH_NOT_FOUND 0x80070003)\n");
    }
    // A batch whose folder cannot be made fails as an output, before any file is converted.
    auto r = RunProcess(TOOL, {"convert", in, "--out-dir", dir.File("a.png/out")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err, "texload: " + dir.File("a.png/out") +
                         ": cannot create the folder: Not a directory (ERROR_PATH_NOT_FOUND 0x80070003)\n");
}

}  // namespace
}  // namespace texload
