// What the tool's outputs survive: a process killed mid-write, a full file system, targets
// that are not regular files, inputs cut short while they load, memory limits; and the rules
// a batch keeps about existing outputs and its own inputs.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "tools/tool_fixture.h"

namespace texload {
namespace {

using namespace tool_test;

// Random samples, so that the files do not compress and take a while to write.
std::string NoisePng(uint32_t w, uint32_t h, int colorType, uint32_t seed) {
    return test::EncodePng(NoiseImage(w, h, colorType, seed));
}

// The tool started in a child process with stderr going to errPath; setup runs in the child
// before exec (privileges, limits).
pid_t Start(const std::vector<std::string>& args, const std::string& errPath,
            const std::function<void()>& setup = {}) {
    std::vector<char*> argv = {const_cast<char*>(TOOL.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        if (setup) setup();
        execv(TOOL.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 when the child ended by a signal.
int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Run {
    int exitCode;
    std::string err;
};

Run RunWith(const TempDir& dir, const std::vector<std::string>& args, const std::function<void()>& setup) {
    const std::string errPath = dir.File("stderr.txt");
    const int exitCode = Wait(Start(args, errPath, setup));
    Run r{exitCode, Read(errPath)};
    fs::remove(errPath);
    return r;
}

std::vector<std::string> Hidden(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

// A batch killed at any moment leaves every output either as it was or new and complete:
// nothing is written under a target's own name until it is whole.
TEST(ToolOutputs, KilledBatchLeavesEveryTargetOldOrNew) {
    TempDir dir;
    for (int i = 0; i < 12; ++i) Put(dir, "in/img" + std::to_string(i) + ".png", NoisePng(160, 120, PNG_COLOR_TYPE_RGB_ALPHA, uint32_t(i)));
    for (const char* to : {"dds", "png"}) {
        SCOPED_TRACE(to);
        const std::string fresh = dir.File(std::string("fresh-") + to), out = dir.File(std::string("out-") + to);
        ASSERT_EQ(RunProcess(TOOL, {"convert", dir.File("in"), "--out-dir", fresh, "--to", to}).exitCode, 0);
        ASSERT_EQ(RunProcess(TOOL, {"convert", dir.File("in"), "--out-dir", out, "--to", to, "--format", "R5G6B5"}).exitCode, 0);
        const auto newFiles = Tree(fresh), oldFiles = Tree(out);
        ASSERT_EQ(newFiles.size(), 12u);
        // The kill lands at a different point of the batch each round: before the first
        // output, between outputs, in the middle of writing one.
        int replaced = 0;
        for (int delayUs : {0, 500, 2000, 5000, 10000, 20000, 40000, 80000}) {
            for (const auto& [name, contents] : oldFiles) Put(dir, fs::path(out).filename().string() + "/" + name, contents);
            const pid_t pid = Start({"convert", dir.File("in"), "--out-dir", out, "--to", to, "-y", "-j", "3"},
                                    "/dev/null");
            usleep(useconds_t(delayUs));
            kill(pid, SIGKILL);
            Wait(pid);
            for (const auto& [name, contents] : Tree(out)) {
                if (name.find("/.") != std::string::npos || name[0] == '.') continue;  // a temporary file
                ASSERT_TRUE(oldFiles.count(name)) << name;
                const bool isOld = contents == oldFiles.at(name), isNew = contents == newFiles.at(name);
                EXPECT_TRUE(isOld || isNew) << name << " after " << delayUs << " us: " << contents.size() << " bytes";
                replaced += isNew;
            }
            EXPECT_EQ(Tree(out).size() - Hidden(out).size(), 12u);
        }
        // Temporary files a killed run leaves are hidden and never taken for images.
        for (const std::string& name : Hidden(out)) EXPECT_EQ(fs::path(name).extension(), ".tmp") << name;
        ASSERT_EQ(RunProcess(TOOL, {"convert", dir.File("in"), "--out-dir", out, "--to", to, "-y"}).exitCode, 0);
        for (const auto& [name, contents] : newFiles) EXPECT_TRUE(Read(out + "/" + name) == contents) << name;
        std::printf("%s: %d of %d targets were new when killed\n", to, replaced, 8 * 12);
    }
}

// An interrupt (Ctrl-C, SIGTERM) removes the temporary files of the outputs in progress.
TEST(ToolOutputs, InterruptRemovesTemporaryFiles) {
    TempDir dir;
    for (int i = 0; i < 8; ++i) Put(dir, "in/img" + std::to_string(i) + ".png", NoisePng(512, 256, PNG_COLOR_TYPE_RGB_ALPHA, uint32_t(i)));
    for (int signal : {SIGINT, SIGTERM}) {
        for (int delayUs : {3000, 15000, 40000}) {
            const std::string out = dir.File("out" + std::to_string(signal) + "-" + std::to_string(delayUs));
            const pid_t pid = Start({"convert", dir.File("in"), "--out-dir", out, "--to", "dds", "-j", "4"}, "/dev/null");
            usleep(useconds_t(delayUs));
            kill(pid, signal);
            Wait(pid);
            if (fs::exists(out)) {
                EXPECT_TRUE(Hidden(out).empty()) << out;
            }
        }
    }
}

// Unmounts at the end of the scope.
struct Mount {
    std::string path;
    bool mounted = false;
    ~Mount() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

// On a full file system the existing output stays as it was, reached directly or through a
// symbolic link (the link stays a link), and the temporary file is gone.
TEST(ToolOutputs, FullFileSystemKeepsTheExistingOutput) {
    TempDir dir;
    Mount small{dir.File("small")};
    fs::create_directories(small.path);
    if (geteuid() != 0 || mount("tmpfs", small.path.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    }
    small.mounted = true;
    const std::string in = Put(dir, "in.png", NoisePng(512, 512, PNG_COLOR_TYPE_RGB_ALPHA, 1));  // ~1 MiB out
    const std::string oldInput = Put(dir, "old.png", NoisePng(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 2));
    for (const char* name : {"out.png", "out.dds"}) {
        SCOPED_TRACE(name);
        const std::string target = small.path + "/" + name, link = dir.File(std::string("link-") + name);
        ASSERT_EQ(RunProcess(TOOL, {"convert", oldInput, "-o", target}).exitCode, 0);
        const std::string old = Read(target);
        fs::create_symlink(target, link);
        for (const std::string& output : {target, link}) {
            auto r = RunProcess(TOOL, {"convert", in, "-o", output, "--format", "A8R8G8B8"});
            EXPECT_EQ(r.exitCode, 4);
            EXPECT_EQ(LineCount(r.err), 1u) << r.err;
            EXPECT_EQ(r.err, "texload: " + output + ": cannot write: No space left on device (ERROR_DISK_FULL 0x80070070)\n");
            EXPECT_EQ(Read(target), old);
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(Hidden(small.path), std::vector<std::string>{});
        }
        // A batch: the file that does not fit fails, and the batch ends.
        auto r = RunProcess(TOOL, {"convert", in, "--out-dir", small.path, "-y", "--to", fs::path(name).extension().string().substr(1)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("(ERROR_DISK_FULL 0x80070070)"), std::string::npos) << r.err;
        fs::remove(link);
        fs::remove(target);
    }
}

// A target that is not a regular file is refused at once, without being opened (a FIFO
// would block the open for ever), and left as it was.
TEST(ToolOutputs, TargetsThatAreNotRegularFilesFailAtOnce) {
    TempDir dir;
    const std::string in = Put(dir, "a.png", NoisePng(8, 8, PNG_COLOR_TYPE_RGB, 3));
    ASSERT_EQ(mkfifo(dir.File("fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo.dds").c_str(), 0644), 0);
    fs::create_directories(dir.File("folder.png"));
    fs::create_symlink("/dev/full", dir.File("full.dds"));
    fs::create_symlink("fifo.png", dir.File("to-fifo.png"));
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {
        {"fifo.png", "a named pipe"}, {"fifo.dds", "a named pipe"}, {"folder.png", "a folder"},
        {"full.dds", "a device"},     {"to-fifo.png", "a named pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RunProcess(TOOL, {"convert", in, "-o", dir.File(c.name)});
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.err, "texload: " + dir.File(c.name) + ": cannot write: " + c.kind + " (ERROR_ACCESS_DENIED 0x80070005)\n");
    }
    EXPECT_EQ(fs::status(dir.File("fifo.png")).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(dir.File("full.dds")));

    // In a batch the FIFO is one failed file; the others are written and the batch ends.
    Put(dir, "set/a.png", NoisePng(8, 8, PNG_COLOR_TYPE_RGB, 4));
    Put(dir, "set/b.png", NoisePng(8, 8, PNG_COLOR_TYPE_RGB, 5));
    fs::create_directories(dir.File("out"));
    ASSERT_EQ(mkfifo(dir.File("out/b.png").c_str(), 0644), 0);
    auto r = RunProcess(TOOL, {"convert", dir.File("set"), "--out-dir", dir.File("out"), "-y"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(dir.File("set/b.png") + ": cannot write " + dir.File("out/b.png") + ": a named pipe"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir.File("out/a.png")));
}

// Symbolic links as outputs: the file they name is replaced, the link stays, and a link to
// nothing yet makes the file it names.
TEST(ToolOutputs, LinksAreFollowedAndKept) {
    TempDir dir;
    const std::string in = Put(dir, "a.png", NoisePng(8, 8, PNG_COLOR_TYPE_RGB, 6));
    ASSERT_EQ(RunProcess(TOOL, {"convert", in, "-o", dir.File("direct.dds")}).exitCode, 0);
    Put(dir, "real/old.dds", "old contents");
    fs::create_symlink("real/old.dds", dir.File("link.dds"));
    fs::create_symlink(dir.File("real/new.dds"), dir.File("dangling.dds"));
    for (const char* name : {"link.dds", "dangling.dds"}) {
        ASSERT_EQ(RunProcess(TOOL, {"convert", in, "-o", dir.File(name)}).exitCode, 0) << name;
        EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
    }
    EXPECT_EQ(Read(dir.File("real/old.dds")), Read(dir.File("direct.dds")));
    EXPECT_EQ(Read(dir.File("real/new.dds")), Read(dir.File("direct.dds")));
    EXPECT_EQ(Hidden(dir.File("real")), std::vector<std::string>{});
}

// An input cut short while it loads fails that file alone: the batch reports it and goes on,
// and the process is not brought down (the file is read, not mapped).
TEST(ToolOutputs, InputTruncatedDuringItsLoadFailsThatFileOnly) {
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) Put(dir, std::string("set/") + name + ".png", NoisePng(16, 16, PNG_COLOR_TYPE_RGB, 7));
    // A large plain DDS (4096 x 4096 A8R8G8B8): its read takes long enough to be cut.
    std::string dds(128, '\0');
    const uint32_t header[] = {0x20534444, 124, 0x100F, 4096, 4096, 4096 * 4, 0, 1};
    std::memcpy(&dds[0], header, sizeof header);
    const uint32_t pixelFormat[] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x1000};
    std::memcpy(&dds[76], pixelFormat, sizeof pixelFormat);
    dds.resize(128 + size_t(4096) * 4096 * 4, '\x5A');
    const std::string victim = Put(dir, "set/victim.dds", dds);

    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch" : "single");
        // The cut is aimed at the moment the tool opens the file; on a busy machine the whole
        // read may still beat it, and the load then succeeds: such a round is run again.
        bool landed = false;
        for (int round = 0; round < 10 && !landed; ++round) {
            Put(dir, "set/victim.dds", dds);
            fs::remove_all(dir.File("out"));
            fs::remove(dir.File("single.dds"));
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, victim.c_str(), IN_OPEN), 0);
            const std::vector<std::string> args =
                batch ? std::vector<std::string>{"convert", dir.File("set"), "--out-dir", dir.File("out"), "-j", "2",
                                                 "--to", "dds"}
                      : std::vector<std::string>{"convert", victim, "-o", dir.File("single.dds")};
            const pid_t pid = Start(args, dir.File("err.txt"));
            pollfd p{watch, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 30000), 1);
            ASSERT_EQ(truncate(victim.c_str(), 4096), 0);
            close(watch);
            const int exitCode = Wait(pid);
            const std::string err = Read(dir.File("err.txt"));
            if (exitCode == 0) continue;  // read whole before the cut
            landed = true;
            EXPECT_EQ(exitCode, batch ? 1 : 3) << err;
            // Cut mid-read the platform reports ERROR_FILE_INVALID; cut before the size was
            // read no decoder takes the short file. Either way this one file fails.
            const bool cutMidRead = err.find("(ERROR_FILE_INVALID 0x800703EE)") != std::string::npos;
            EXPECT_TRUE(cutMidRead || err.find("(ERR_INVALID_DATA 0x88760B59)") != std::string::npos) << err;
            EXPECT_EQ(err.rfind("texload: " + victim + ": ", 0), 0u) << err;  // the line names the file
            std::printf("%s: cut %s (round %d)\n", batch ? "batch" : "single",
                        cutMidRead ? "during the read" : "before the read", round + 1);
            if (batch) {
                EXPECT_EQ(LineCount(err), 2u) << err;  // the file and the count
                for (const char* name : {"a", "b", "c"}) {
                    EXPECT_TRUE(fs::is_regular_file(dir.File(std::string("out/") + name + ".dds"))) << name;
                }
                EXPECT_FALSE(fs::exists(dir.File("out/victim.dds")));
            } else {
                EXPECT_EQ(LineCount(err), 1u) << err;
                EXPECT_FALSE(fs::exists(dir.File("single.dds")));
            }
        }
        EXPECT_TRUE(landed) << "the cut came after the whole read in every round";
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif
#else
constexpr bool UNDER_ASAN = false;
#endif

// Under any memory limit the tool ends with a status and a reason, never by an abort: every
// allocation on the way from the file to the output can fail and be reported.
// An address-space limit for the child, in KiB.
std::function<void()> Limit(rlim_t kib) {
    return [kib] {
        const rlimit limit{kib << 10, kib << 10};
        setrlimit(RLIMIT_AS, &limit);
    };
}

// Below some limit the program cannot even be loaded (the dynamic loader gives up before the
// tool runs): the least limit, in MiB, under which the tool starts at all.
rlim_t StartingLimit(const TempDir& dir) {
    rlim_t floor = 4;
    while (floor <= 120 && RunWith(dir, {"--version"}, Limit(floor << 10)).exitCode != 0) ++floor;
    return floor;
}

TEST(ToolOutputs, MemoryLimitsGiveAFailureNotAnAbort) {
    if (UNDER_ASAN) GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here allows";
    TempDir dir;
    const std::string in = Put(dir, "in.png", NoisePng(2048, 1024, PNG_COLOR_TYPE_RGB_ALPHA, 8));
    // The sweep starts at the first limit where the tool starts at all.
    const rlim_t floor = StartingLimit(dir);
    ASSERT_LE(floor, 40u) << "the tool needs more than 40 MiB of address space to start";
    int failed = 0, succeeded = 0;
    for (const char* out : {"out.png", "out.dds"}) {
        for (rlim_t mib = floor; mib <= floor + 112; mib += 4) {
            SCOPED_TRACE(std::string(out) + " under " + std::to_string(mib) + " MiB");
            auto r = RunWith(dir, {"convert", in, "-o", dir.File(out), "--format", "A8R8G8B8"}, Limit(mib << 10));
            // 3: the input could not be loaded; 4: the output could not be written.
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 3 || r.exitCode == 4) << r.exitCode << ": " << r.err;
            if (r.exitCode != 0) {
                EXPECT_EQ(LineCount(r.err), 1u) << r.err;
                ++failed;
            } else {
                ++succeeded;
            }
            fs::remove(dir.File(out));
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(succeeded, 0);
}

// Memory can also run out while the tool reads its arguments, before any file is opened, and
// where it does, even the exception that says so may find no memory. A long command line (one
// input too many) under limits in 32 KiB steps from just below the least that starts the tool
// to 4 MiB above it: the loader's refusal, the usage error or one line of out of memory, never
// an abort.
TEST(ToolOutputs, LongCommandLinesUnderMemoryLimitsGiveAFailureNotAnAbort) {
    if (UNDER_ASAN) GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here allows";
    TempDir dir;
    const std::string in = Put(dir, "in.png", NoisePng(16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8));
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), 20000, in);
    args.insert(args.end(), {"-o", dir.File("out.dds")});
    const rlim_t floor = StartingLimit(dir) << 10;
    int outOfMemory = 0, usage = 0;
    for (rlim_t kib = floor - 512; kib <= floor + 4096; kib += 32) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const auto r = RunWith(dir, args, Limit(kib));
        if (r.exitCode == 127) {
            // exec or the dynamic loader refused: the tool never ran. The loader names the
            // library it could not map, or, when memory runs out while it binds symbols (after
            // mapping every library, before main), says only "out of memory".
            EXPECT_TRUE(r.err.empty() || r.err.find("error while loading shared libraries") != std::string::npos ||
                        r.err == "out of memory\n")
                << r.err;
            continue;
        }
        ASSERT_TRUE(r.exitCode == 2 || r.exitCode == 3) << r.exitCode << ": " << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        if (r.exitCode == 3) {
            EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
            ++outOfMemory;
        } else {
            ++usage;
        }
    }
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(usage, 0);
}

}  // namespace
}  // namespace texload
