// Fitting wishes to devices: each row is a device profile and a wish, with the answer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "support/device_fixture.h"
#include <texload/texload.h>

namespace texload {
namespace {

using test::DeviceTest;
using test::ProfileOptions;

constexpr UINT UNSET = 0xDEADBEEF;  // left in an out value: nothing may be written there
// Caps given in a row are the whole set for that profile, so a row that adds POW2 or SQUARE must
// name MIP as well; the "no mipmaps" row passes 0 and gets a single level.
constexpr DWORD MIP = D3DPTEXTURECAPS_MIPMAP;
constexpr DWORD POW2 = D3DPTEXTURECAPS_POW2;
constexpr DWORD SQUARE = D3DPTEXTURECAPS_SQUAREONLY;
// Formats are held as codes: the wishes include DEFAULT_VALUE, which is no enumerator.
constexpr uint32_t NO_FORMAT = UNSET;
// Kept as a plain number like NO_FORMAT, so that a row can wish for it without forcing a value
// into D3DFORMAT that the enumeration does not have.
constexpr uint32_t ANY = DEFAULT_VALUE;

// One row of the table: the device, the wish and the expected answer. The fields are filled by
// position, so a new field or a changed order must be carried through all rows of CASES.
struct RequirementCase {
    const char* what;
    // Rows fill this by position too: formats, caps, then the size limits and the aspect ratio
    // limit. Rows that give formats alone count on default caps that allow mipmaps and sizes such
    // as 300 x 300.
    ProfileOptions device;
    // The wish; UNSET passes a null pointer.
    UINT width, height, levels;
    DWORD usage;
    uint32_t format;  // NO_FORMAT passes a null pointer
    D3DPOOL pool;
    // When this is a failure code, the out columns are not read: the test then compares against
    // the wish itself.
    HRESULT result;
    UINT outWidth, outHeight, outLevels;  // UNSET: not asked or not written
    uint32_t outFormat;
};

// GoogleTest finds this by argument lookup and uses it when a row fails; without it the report
// would show the raw bytes of the struct.
void PrintTo(const RequirementCase& c, std::ostream* os) { *os << c.what; }

std::vector<D3DFORMAT> Rgb() { return {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}; }

// Expected sizes follow from the limits in turn. With SQUARE and POW2, 300 x 200 first shrinks to
// 200 x 200 and is then rounded up to 256 x 256. An aspect limit of 8 turns 2048 x 16 into 128 x
// 16, since 16 * 8 = 128. A full chain counts the halvings down to 1: 256 gives 9 levels, 2048
// gives 12, while 300 or 6 is no power of two and gets 1. For the DXT1 wish, 6 becomes 8, which
// has 4 levels.
const RequirementCase CASES[] = {
    {"defaults", {Rgb()}, DEFAULT_VALUE, DEFAULT_VALUE, DEFAULT_VALUE, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK,
     256, 256, 9, D3DFMT_A8R8G8B8},
    {"level count 0 is the full chain", {Rgb()}, DEFAULT_VALUE, DEFAULT_VALUE, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
     S_OK, 256, 256, 9, D3DFMT_A8R8G8B8},
    {"no size pointers", {Rgb()}, UNSET, UNSET, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, UNSET, UNSET, 9,
     D3DFMT_A8R8G8B8},
    {"no pointers at all", {Rgb()}, UNSET, UNSET, UNSET, 0, NO_FORMAT, D3DPOOL_MANAGED, S_OK, UNSET, UNSET, UNSET,
     NO_FORMAT},
    {"one side given", {Rgb()}, 300, DEFAULT_VALUE, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 300, 300, 1,
     D3DFMT_A8R8G8B8},
    {"power of two", {Rgb(), MIP | POW2}, 300, DEFAULT_VALUE, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 512, 512,
     10, D3DFMT_A8R8G8B8},
    {"square only, then power of two", {Rgb(), MIP | POW2 | SQUARE}, 300, 200, 0, 0, D3DFMT_A8R8G8B8,
     D3DPOOL_MANAGED, S_OK, 256, 256, 9, D3DFMT_A8R8G8B8},
    {"square only", {Rgb(), MIP | SQUARE}, 300, 200, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 200, 200, 1,
     D3DFMT_A8R8G8B8},
    {"clamped before rounding", {Rgb(), MIP | POW2}, 4096, DEFAULT_VALUE, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
     S_OK, 2048, 2048, 12, D3DFMT_A8R8G8B8},
    {"aspect ratio", {Rgb(), MIP, 2048, 2048, 8}, 2048, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 128, 16, 8,
     D3DFMT_A8R8G8B8},
    {"size 0 becomes 1", {Rgb()}, 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 1, 1, 1, D3DFMT_A8R8G8B8},
    {"DXT rounds to blocks", {{D3DFMT_DXT1, D3DFMT_A8R8G8B8}}, 6, 6, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, S_OK, 8, 8, 4,
     D3DFMT_DXT1},
    {"the same size as ARGB", {{D3DFMT_DXT1, D3DFMT_A8R8G8B8}}, 6, 6, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 6,
     6, 1, D3DFMT_A8R8G8B8},
    {"DXT size rule follows the wish, not the choice", {{D3DFMT_A8R8G8B8}}, 6, 6, 0, 0, D3DFMT_DXT1,
     D3DPOOL_MANAGED, S_OK, 8, 8, 4, D3DFMT_A8R8G8B8},
    {"5 levels stay", {Rgb()}, 256, 256, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 256, 256, 5, D3DFMT_A8R8G8B8},
    {"20 levels are too many", {Rgb()}, 256, 256, 20, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 256, 256, 9,
     D3DFMT_A8R8G8B8},
    {"no mipmaps", {Rgb(), 0}, 256, 256, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 256, 256, 1, D3DFMT_A8R8G8B8},
    {"closest alpha format, first among ties",
     {{D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5}}, 64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 64,
     64, 1, D3DFMT_A1R5G5B5},
    {"palette: fewer bits wins a tie", {{D3DFMT_A8R8G8B8, D3DFMT_A8P8}}, 64, 64, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, S_OK,
     64, 64, 1, D3DFMT_A8P8},
    {"luminance into RGB", {{D3DFMT_A8L8, D3DFMT_X8R8G8B8}}, 64, 64, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, S_OK, 64, 64,
     1, D3DFMT_X8R8G8B8},
    {"DXT1 without DXT", {{D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8}}, 64, 64, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, S_OK, 64,
     64, 1, D3DFMT_A8R8G8B8},
    {"DXT1 without DXT or ARGB", {{D3DFMT_A1R5G5B5, D3DFMT_R5G6B5}}, 64, 64, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, S_OK,
     64, 64, 1, D3DFMT_A1R5G5B5},
    {"exact match of a format that never substitutes", {{D3DFMT_A8R8G8B8, D3DFMT_R8G8B8}}, 64, 64, 1, 0,
     D3DFMT_R8G8B8, D3DPOOL_MANAGED, S_OK, 64, 64, 1, D3DFMT_R8G8B8},
    {"unknown scores like ARGB", {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}}, 64, 64, 1, 0, D3DFMT_UNKNOWN,
     D3DPOOL_MANAGED, S_OK, 64, 64, 1, D3DFMT_A8R8G8B8},
    {"DEFAULT_VALUE scores like ARGB", {{D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5}}, 64, 64, 1, 0, ANY,
     D3DPOOL_MANAGED, S_OK, 64, 64, 1, D3DFMT_A1R5G5B5},
    {"signed wanted, unsigned offered", {Rgb()}, 64, 64, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, D3DERR_NOTAVAILABLE,
     UNSET, UNSET, UNSET, NO_FORMAT},
    {"usage DEFAULT_VALUE reads as 0", {Rgb()}, 64, 64, 1, DEFAULT_VALUE, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, S_OK, 64,
     64, 1, D3DFMT_A8R8G8B8},
    {"render target usage", {Rgb()}, 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, S_OK, 64, 64,
     1, D3DFMT_A8R8G8B8},
    {"usage 4", {Rgb()}, 64, 64, 1, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL, UNSET, UNSET, UNSET,
     NO_FORMAT},
    {"pool 3", {Rgb()}, 64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL(3), D3DERR_INVALIDCALL, UNSET, UNSET, UNSET, NO_FORMAT},
};

// DeviceTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class RequirementsTest : public DeviceTest, public testing::WithParamInterface<RequirementCase> {};

TEST_P(RequirementsTest, FitsTheWishToTheDevice) {
    const RequirementCase& c = GetParam();
    // The profile has to be in place before the call below, because the answer depends on its
    // formats, caps and limits.
    UseProfile(c.device);
    // On failure every out value must keep what the caller put there.
    UINT w = c.width, h = c.height, levels = c.levels;
    // The code may be no enumerator (DEFAULT_VALUE or UNSET), so its bits are copied instead of
    // cast. This relies on D3DFORMAT being four bytes wide, like uint32_t.
    D3DFORMAT format;
    std::memcpy(&format, &c.format, sizeof format);
    const HRESULT hr = Call([&] {
        // A column holding UNSET becomes a null pointer here, yet the local variable still carries
        // UNSET, so the checks below can treat it like the others.
        return CheckTextureRequirements(device(), c.width == UNSET ? nullptr : &w, c.height == UNSET ? nullptr : &h,
                                        c.levels == UNSET ? nullptr : &levels, c.usage,
                                        c.format == NO_FORMAT ? nullptr : &format, c.pool);
    });
    // Fatal on purpose: the checks that follow are chosen by success or failure, and with the
    // wrong result they would only add misleading messages.
    ASSERT_EQ(hr, c.result);
    if (FAILED(hr)) {
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(std::memcmp(&format, &c.format, sizeof format), 0);
        return;
    }
    // An expected UNSET means the value must equal what went in. In "no size pointers" the width
    // was never passed, so w must still be UNSET.
    EXPECT_EQ(w, c.outWidth == UNSET ? c.width : c.outWidth);
    EXPECT_EQ(h, c.outHeight == UNSET ? c.height : c.outHeight);
    EXPECT_EQ(levels, c.outLevels == UNSET ? c.levels : c.outLevels);
    // Copied back to a number for the comparison. With a null format pointer the variable keeps
    // NO_FORMAT, which is what such rows expect.
    uint32_t chosen;
    std::memcpy(&chosen, &format, sizeof chosen);
    EXPECT_EQ(chosen, c.outFormat);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// "pool 3" becomes "pool_3". Two descriptions that differ only in punctuation would collide. The
// cast keeps a negative char out of isalnum, where it would be undefined.
INSTANTIATE_TEST_SUITE_P(Cases, RequirementsTest, testing::ValuesIn(CASES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Needs no profile and hence no fixture. The width holds 1 beforehand to show that the refusal
// comes before any out value is written.
TEST(Requirements, NullDevice) {
    UINT w = 1;
    EXPECT_EQ(CheckTextureRequirements(nullptr, &w, nullptr, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3DERR_INVALIDCALL);
    EXPECT_EQ(w, 1u);
}

}  // namespace
}  // namespace texload
