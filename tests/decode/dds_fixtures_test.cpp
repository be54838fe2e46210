// Committed 8x8 DDS files with the extended header, written by the project's own tool
// (tests/decode/make_dx10_fixtures.py): each decodes to its format and to the pixels its source
// gives. They pin the file layout, so a change to writer and reader alike still shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include <texload/d3d8types.h>
#include "decode/decoded_image.h"
#include "pixel/format_table.h"
#include <texload/software_device.h>
#include "support/test_paths.h"
#include <texload/texload.h>

namespace texload {
namespace {

// Decodes each committed DDS file with DecodeDds and checks its header codes, the decoded record
// and the pixel bytes. The expected bytes come from one of two places. For signed formats they are
// the data of a second DDS file, stored beside the fixture without the extended header. For the
// others, LoadedLevel runs source.png through the library's own loader on a software device and
// reads the texture back.
const std::string FIXTURES = std::string(TEXLOAD_SOURCE_DIR) + "/tests/decode/dx10_fixtures/";

// Level 0 of source loaded into a texture of format, rows (of blocks, for DXT) packed.
std::vector<uint8_t> LoadedLevel(const std::string& source, D3DFORMAT format, uint32_t rowBytes, uint32_t rows) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    // The count is cleared before Accept so that the default profile's formats do not stay beside
    // the requested one.
    profile.textureFormatCount = 0;
    profile.Accept(format);
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(CreateSoftwareDevice(profile, 1, 1, &device), S_OK);
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(LoadTextureFromFileEx(device, source.c_str(), DEFAULT_VALUE, DEFAULT_VALUE, 1, 0, format,
                                    D3DPOOL_MANAGED, DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, &texture),
              S_OK);
    std::vector<uint8_t> bytes;
    D3DLOCKED_RECT locked;
    // A failed load or lock leaves the vector empty, so the caller's comparison with the decoded
    // pixels fails too.
    if (texture && texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) == S_OK) {
        for (uint32_t y = 0; y < rows; ++y) {
            // Rows are stepped by Pitch but only rowBytes are copied, which keeps any padding
            // between rows out of the comparison.
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
        texture->UnlockRect(0);
    }
    if (texture) texture->Release();
    if (device) device->Release();
    return bytes;
}

TEST(DdsFixtures, Dx10FilesDecodeToTheirSourcePixels) {
    struct {
        const char* name;
        D3DFORMAT format;
        // DXT2 and DXT3 share 74, and DXT4 and DXT5 share 77, so this code alone cannot decide the
        // format expected below.
        uint32_t dxgi;
        // For DXT a row is a row of 4x4 blocks: DXT1 has two 8-byte blocks across, giving 16
        // bytes, and 2 rows.
        uint32_t rowBytes, rows;  // of the 8x8 level
    } const cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, 87, 32, 8}, {"X8R8G8B8", D3DFMT_X8R8G8B8, 88, 32, 8},
        {"R5G6B5", D3DFMT_R5G6B5, 85, 16, 8},     {"A1R5G5B5", D3DFMT_A1R5G5B5, 86, 16, 8},
        {"A4R4G4B4", D3DFMT_A4R4G4B4, 115, 16, 8}, {"A8", D3DFMT_A8, 65, 8, 8},
        {"L8", D3DFMT_L8, 61, 8, 8},               {"DXT1", D3DFMT_DXT1, 71, 16, 2},
        {"DXT2", D3DFMT_DXT2, 74, 32, 2},          {"DXT3", D3DFMT_DXT3, 74, 32, 2},
        {"DXT4", D3DFMT_DXT4, 77, 32, 2},          {"DXT5", D3DFMT_DXT5, 77, 32, 2},
        {"V8U8", D3DFMT_V8U8, 51, 16, 8},          {"Q8W8V8U8", D3DFMT_Q8W8V8U8, 31, 32, 8},
        {"V16U16", D3DFMT_V16U16, 37, 32, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file;
        ASSERT_TRUE(test::ReadFile(FIXTURES + c.name + ".dds", &file));
        // Pixels start at 148, the 128 bytes of a plain DDS header plus 20 of the extended one.
        // Stopping here on a shorter file keeps the reads at 84 and 128 in bounds.
        ASSERT_GE(file.size(), 148u);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
        EXPECT_EQ(LoadLE32(bytes + 84), uint32_t(MAKEFOURCC('D', 'X', '1', '0')));
        EXPECT_EQ(LoadLE32(bytes + 128), c.dxgi);
        DecodedImage image;
        ASSERT_EQ(DecodeDds(image, file.data(), uint32_t(file.size())), S_OK);
        EXPECT_EQ(image.format, uint32_t(c.format));
        EXPECT_EQ(image.rect.right, 8);
        EXPECT_EQ(image.rect.bottom, 8);
        EXPECT_EQ(image.rowPitch, c.rowBytes);
        EXPECT_EQ(image.nextMip, nullptr);
        // The record points into the file's buffer instead of a copy, so file must outlive the use
        // of image.bits.
        EXPECT_EQ(image.bits, bytes + 148);
        const std::vector<uint8_t> got(image.bits, image.bits + size_t(c.rowBytes) * c.rows);
        std::vector<uint8_t> want;
        if (FindFormatInfo(c.format).formatClass == FORMAT_CLASS_SIGNED) {
            std::string source;
            ASSERT_TRUE(test::ReadFile(FIXTURES + "signed_" + c.name + ".dds", &source));
            want.assign(source.begin() + 128, source.end());
        } else {
            want = LoadedLevel(FIXTURES + "source.png", c.format, c.rowBytes, c.rows);
        }
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace texload
