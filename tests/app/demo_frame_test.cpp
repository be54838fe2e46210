// The demo's frame drawn on an offscreen software device, and every object of the demo
// released at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "frame_checks.h"
#include "glimmerpane.h"
#include <texload/software_device.h>

namespace {

using namespace glimmerpane;

// The demo loads "text.png" from the working directory.
class InAppFolder {
public:
    InAppFolder() {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer)) previous_ = buffer;
        EXPECT_EQ(chdir(TEXLOAD_APP_DIR), 0);
    }
    ~InAppFolder() {
        if (!previous_.empty()) {
            EXPECT_EQ(chdir(previous_.c_str()), 0);
        }
    }

private:
    std::string previous_;
};

TEST(DemoFrame, OffscreenFrameShowsTheQuadOnTheClearColour) {
    const long objects = SoftwareDeviceLiveObjects();
    const long references = SoftwareDeviceLiveReferences();
    {
        InAppFolder folder;
        // The window's client area: 400 by 300 less the window frame.
        ASSERT_EQ(CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), 390, 271, &g_device), D3D_OK);
        ASSERT_TRUE(CreateSceneObjects());
        D3DSURFACE_DESC desc;
        ASSERT_EQ(g_texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 256u);
        EXPECT_EQ(desc.Height, 128u);
        EXPECT_EQ(g_texture->GetLevelCount(), 9u);
        ASSERT_TRUE(RenderFrame());
        ASSERT_TRUE(RenderFrame());  // a second frame draws the same over the clear
    }
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(g_device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    glimmerpane::test::CheckFrame([&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch)[x] &
               0xFFFFFF;
    });
    back->UnlockRect();
    back->Release();
    ReleaseDirect3D();
    EXPECT_EQ(g_device, nullptr);
    EXPECT_EQ(SoftwareDeviceLiveObjects(), objects);
    EXPECT_EQ(SoftwareDeviceLiveReferences(), references);
}

}  // namespace
