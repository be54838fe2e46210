// The file entry points: the short form is the long form with the defaults, errors of the file
// system come back as the platform's codes, and nothing of the file is held after the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "image_files.h"
#include "support/device_fixture.h"
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::TextureRef;

// The count includes the entries for the folder itself and its parent, and the descriptor opendir
// holds meanwhile. That surplus is the same each time, so compare two counts and do not use one
// alone.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The kernel lists the path of each mapped file at the end of its line, so a search for the text
// is enough. The path lies in a folder made for this test, so other mappings do not match.
bool MappedInProcess(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

// Gives each test a temporary folder of its own, removed with all its contents afterwards.
class TextureFromFileTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/texload_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
        DeviceTest::TearDown();
    }
    // The stream is a temporary, so it is flushed and closed at the end of its statement: the file
    // is complete on disk when the path is returned, and no descriptor stays open to upset a
    // count.
    std::string Write(const std::string& name, const std::string& contents) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    std::string dir_;
};

TEST_F(TextureFromFileTest, ShortFormIsTheLongFormWithDefaults) {
    std::vector<uint32_t> pixels;
    const std::string path = Write("text.png", test::RandomPng(64, 32, 1, true, &pixels));
    // Taken after the file is written and before the first load, so a difference later can come
    // only from the loads.
    const int descriptors = OpenDescriptors();
    IDirect3DTexture8* shortForm = nullptr;
    IDirect3DTexture8* longForm = nullptr;
    ASSERT_EQ(Call([&] { return LoadTextureFromFile(device(), path.c_str(), &shortForm); }, &shortForm), S_OK);
    ASSERT_EQ(Call(
                  [&] {
                      return LoadTextureFromFileEx(device(), path.c_str(), DEFAULT_VALUE, DEFAULT_VALUE, DEFAULT_VALUE, 0,
                                                   D3DFMT_UNKNOWN, D3DPOOL_MANAGED, DEFAULT_VALUE, DEFAULT_VALUE, 0,
                                                   nullptr, nullptr, &longForm);
                  },
                  &longForm),
              S_OK);
    TextureRef a, b;
    *a.Out() = shortForm;
    *b.Out() = longForm;
    // 64 x 32 halves down to 1 x 1 in 7 levels, the longer side setting the count. Fatal, since
    // the loop reads all 7.
    ASSERT_EQ(a->GetLevelCount(), 7u);
    ASSERT_EQ(b->GetLevelCount(), 7u);
    for (UINT level = 0; level < 7; ++level) {
        const D3DSURFACE_DESC da = LevelDesc(a.get(), level), db = LevelDesc(b.get(), level);
        EXPECT_EQ(da.Format, db.Format);
        EXPECT_EQ(da.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(db.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(ReadLevel(a.get(), level), ReadLevel(b.get(), level)) << level;
    }
    // Only level 0 has an outcome known in advance, the pixels of the PNG; the smaller levels are
    // just compared between the two forms.
    EXPECT_EQ(ReadLevel(a.get(), 0), std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(pixels.data()),
                                                          reinterpret_cast<const uint8_t*>(pixels.data() + pixels.size())));
    // The file is neither open nor mapped any more; it can be removed and rewritten.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_FALSE(MappedInProcess(path));
    // Removing a file works on Linux even while it is open or mapped, so the two checks above
    // carry the proof.
    EXPECT_EQ(unlink(path.c_str()), 0);
    Write("text.png", "rewritten");
}

TEST_F(TextureFromFileTest, FileErrorsLeaveTheTextureUntouched) {
    Write("empty.png", "");
    Write("junk.png", "not an image");
    struct Case {
        const char* what;
        std::string path;
        HRESULT result;
    };
    // The first three are Win32 errors in HRESULT form, with the error number in the low 16 bits:
    // 2, 3 and 0x3EE. A file that can be read but not decoded gets the library's own code instead.
    const Case cases[] = {
        {"missing file", dir_ + "/missing.png", HRESULT(0x80070002)},
        {"missing folder", dir_ + "/none/missing.png", HRESULT(0x80070003)},
        {"empty file", dir_ + "/empty.png", HRESULT(0x800703EE)},
        {"no decoder accepts it", dir_ + "/junk.png", ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A marker that is never dereferenced. Being other than null, it also reveals a call that
        // clears the pointer on failure.
        IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(uintptr_t(0xBAD0));
        EXPECT_EQ(Call([&] { return LoadTextureFromFile(device(), c.path.c_str(), &texture); }), c.result);
        EXPECT_EQ(texture, reinterpret_cast<IDirect3DTexture8*>(uintptr_t(0xBAD0)));
    }
    IDirect3DTexture8* texture = nullptr;
    // A null path is a bad argument, not a missing file, and so gets a different code.
    EXPECT_EQ(Call([&] { return LoadTextureFromFile(device(), nullptr, &texture); }), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace texload
