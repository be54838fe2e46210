// The read-only whole-file mapping and the system errors it reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "texload/mapped_file.h"
#include <texload/texload.h>

namespace texload {
namespace {

// Runs the mapping against real files in a temporary folder made anew for each test. SetUp makes
// the folder, Write fills it and hands back the path to map, and TearDown deletes it with its
// contents. The tests go from a successful map and release, through the refusals and their codes,
// to LoadTextureFromFile, which passes the mapping's error on to its caller.
class MappedFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/texload_mapped_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Write(const std::string& name, const std::string& contents) {
        std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function returning a string.
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(contents.data(), 1, contents.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string dir_;
};

TEST_F(MappedFileTest, MapsTheWholeFileAndReleasesIt) {
    // 6 + 5000 + 3 = 5009 bytes, no multiple of a page, so a size rounded up to whole pages would
    // show.
    const std::string contents = std::string("\x89PNG\r\n", 6) + std::string(5000, 'x') + "end";
    const std::string path = Write("image.bin", contents);
    {
        MappedFile file;
        ASSERT_EQ(file.Map(path.c_str()), S_OK);
        ASSERT_EQ(file.size, contents.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data), file.size), contents);
        EXPECT_EQ(file.Unmap(), S_OK);
        EXPECT_EQ(file.data, nullptr);
        EXPECT_EQ(file.size, 0u);
        EXPECT_EQ(file.file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(file.Unmap(), S_OK);  // twice is harmless
    }
    // Nothing holds the file any more: it can be removed and rewritten.
    EXPECT_EQ(unlink(path.c_str()), 0);
    Write("image.bin", "new");
}

TEST_F(MappedFileTest, FailuresGiveThePlatformsErrorCodes) {
    Write("empty.bin", "");
    mkdir((dir_ + "/folder").c_str(), 0755);
    struct Case {
        const char* what;
        std::string name;
        HRESULT expected;
    };
    const Case cases[] = {
        {"missing file", dir_ + "/missing.png", HRESULT(0x80070002)},
        {"missing folder", dir_ + "/nowhere/missing.png", HRESULT(0x80070003)},
        {"a file used as a folder", dir_ + "/empty.bin/x.png", HRESULT(0x80070003)},
        {"empty file", dir_ + "/empty.bin", HRESULT(0x800703EE)},
        {"a folder", dir_ + "/folder", HRESULT(0x80070005)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MappedFile file;
        EXPECT_EQ(file.Map(c.name.c_str()), c.expected);
        EXPECT_EQ(file.data, nullptr);
        // Unmap must also cope with a Map that failed and still leave the invalid handle behind.
        file.Unmap();
        EXPECT_EQ(file.file, INVALID_HANDLE_VALUE);
    }
    MappedFile file;
    EXPECT_EQ(file.Map(nullptr), D3DERR_INVALIDCALL);
}

// Root reads everything, so as root the mapping is tried in a child that gives up its rights.
TEST_F(MappedFileTest, UnreadableFileIsAccessDenied) {
    const std::string path = Write("secret.bin", "data");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // mkdtemp makes the folder with mode 0700. Without this the child, under another user, would
    // be stopped at the folder and never reach the file's own mode.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    if (geteuid() != 0) {
        MappedFile file;
        EXPECT_EQ(file.Map(path.c_str()), HRESULT(0x80070005));
        return;
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. _exit keeps the child from running the parent's exit handlers and the rest of the
        // tests.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        MappedFile file;
        _exit(file.Map(path.c_str()) == HRESULT(0x80070005) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 2: could not drop rights";
}

// The file is mapped before anything else happens: an empty file fails with the mapping's
// error even where the device argument would be refused later.
TEST_F(MappedFileTest, LoadingFailsWhileMappingBeforeAnyDecoding) {
    const std::string empty = Write("empty.png", "");
    // A marker that is never dereferenced: finding it unchanged below shows that a failed load
    // does not write the output pointer.
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(uintptr_t(0x1234));
    EXPECT_EQ(LoadTextureFromFile(nullptr, empty.c_str(), &texture), HRESULT(0x800703EE));
    EXPECT_EQ(LoadTextureFromFile(nullptr, (dir_ + "/missing.png").c_str(), &texture), HRESULT(0x80070002));
    EXPECT_EQ(texture, reinterpret_cast<IDirect3DTexture8*>(uintptr_t(0x1234)));
}

}  // namespace
}  // namespace texload
