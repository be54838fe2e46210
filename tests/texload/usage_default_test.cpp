// DEFAULT_VALUE as the usage of a texture load: it reads as 0 everywhere, texture creation
// included.
#include <png.h>

#include <gtest/gtest.h>

#include <string>

#include <texload/software_device.h>
#include <texload/texload.h>
#include "support/png_writer.h"

namespace texload {
namespace {

// Loads one small PNG for every pairing of three pools and two usages, and holds both usages to
// the same fixed expectations instead of comparing two textures.
TEST(LoadTextureFromMemoryEx, DefaultUsageCreatesWhatUsageZeroCreates) {
    test::PngImage png;
    png.width = 8;
    png.height = 4;
    png.colorType = PNG_COLOR_TYPE_RGB;
    // Three samples per RGB pixel make 96, running from 0 to 95.
    for (uint32_t i = 0; i < 8 * 4 * 3; ++i) png.samples.push_back(uint16_t(i & 0xFF));
    const std::string file = test::EncodePng(png);

    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), 1, 1, &device), S_OK);
    for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM}) {
        for (DWORD usage : {DWORD(0), DWORD(DEFAULT_VALUE)}) {
            SCOPED_TRACE(testing::Message() << "pool " << pool << ", usage " << usage);
            IDirect3DTexture8* texture = nullptr;
            ASSERT_EQ(LoadTextureFromMemoryEx(device, file.data(), UINT(file.size()), DEFAULT_VALUE, DEFAULT_VALUE,
                                              DEFAULT_VALUE, usage, D3DFMT_UNKNOWN, pool, DEFAULT_VALUE,
                                              DEFAULT_VALUE, 0, nullptr, nullptr, &texture),
                      S_OK);
            D3DSURFACE_DESC desc;
            ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
            // Checked against 0 even when DEFAULT_VALUE was passed, so the value must be
            // translated before the texture is created.
            EXPECT_EQ(desc.Usage, 0u);
            // A default-pool load also creates a system-memory texture; this shows the caller
            // received the other one.
            EXPECT_EQ(desc.Pool, pool);
            // The full chain is 8x4, 4x2, 2x1, 1x1.
            EXPECT_EQ(texture->GetLevelCount(), 4u);
            texture->Release();
        }
    }
    device->Release();
}

}  // namespace
}  // namespace texload
