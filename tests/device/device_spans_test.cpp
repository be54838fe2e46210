// The rasteriser's vector spans for the common textured triangle against its per-pixel road:
// the same scenes drawn on two devices, one of them made to shade every pixel the general
// way, must give the same back buffers to the bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "software_device.h"

namespace {

// Each scene goes through Render twice, once with perPixelShadingOnly off and once with it on, and
// the two pixel arrays are compared word for word. Render builds its own device, texture and stage
// states on every call and releases them before returning, so the two runs share nothing but the
// Scene they are given. The test repeats this for three stage-state variants of each scene.
struct TLVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// Must describe TLVertex member for member, in Direct3D's fixed order, because DrawPrimitiveUP
// reads the fan as raw bytes with sizeof(TLVertex) as the stride.
constexpr DWORD TL_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Scene {
    const char* name;
    // A levels value of 0 asks for the full chain down to 1 x 1, so 64 x 16 gives seven levels; 3
    // stops a 256 x 64 texture at 64 x 16.
    UINT textureWidth, textureHeight, levels;
    std::vector<TLVertex> fan;  // a triangle fan
    DWORD colorArg2 = D3DTA_DIFFUSE;
    DWORD alphaOp = D3DTOP_SELECTARG1;
    DWORD mipFilter = D3DTEXF_LINEAR;
};

// The back buffer after drawing scene on a 160 x 120 device, alpha included.
std::vector<uint32_t> Render(const Scene& scene, bool perPixelOnly) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.perPixelShadingOnly = perPixelOnly;
    profile.displayMode.Format = D3DFMT_A8R8G8B8;  // so that the shaded alpha is kept
    IDirect3DDevice8* device = nullptr;
    constexpr UINT W = 160, H = 120;
    EXPECT_EQ(CreateSoftwareDevice(profile, W, H, &device), D3D_OK);
    // EXPECT_EQ lets the function run on, so a failed creation has to leave here, before device is
    // used.
    if (!device) return {};
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(scene.textureWidth, scene.textureHeight, scene.levels, 0, D3DFMT_A8R8G8B8,
                                    D3DPOOL_MANAGED, &texture),
              D3D_OK);
    // The seed depends on the scene alone, so both runs fill their textures with identical texels.
    std::mt19937 rng(scene.textureWidth * 131 + scene.levels);
    // The count comes from the texture, since scene.levels may be 0. Each level gets its own
    // noise, which makes sampling from a wrong level likely to show.
    for (UINT level = 0; texture && level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT lr;
        texture->GetLevelDesc(level, &desc);
        EXPECT_EQ(texture->LockRect(level, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                const uint32_t texel = rng();
                std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + 4 * x, &texel, 4);
            }
        texture->UnlockRect(level);
    }
    // In Direct3D 8 this call also takes a vertex format code in place of a shader handle.
    device->SetVertexShader(TL_FVF);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, scene.colorArg2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, scene.alphaOp);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, scene.mipFilter);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 0, 0);
    device->BeginScene();
    // A fan of n vertices holds n - 2 triangles, so four corners make two. The subtraction is
    // unsigned: a fan needs at least three vertices.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, UINT(scene.fan.size() - 2), scene.fan.data(), sizeof(TLVertex)),
              D3D_OK);
    device->EndScene();

    std::vector<uint32_t> pixels(size_t(W) * H);
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT lr;
    if (back && back->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        // Rows are copied one by one to drop any padding in Pitch, so pixel (x, y) lands at y * W
        // + x, which the test relies on to report positions.
        for (UINT y = 0; y < H; ++y) std::memcpy(&pixels[size_t(y) * W], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, 4 * W);
        back->UnlockRect();
    }
    if (back) back->Release();
    if (texture) texture->Release();
    device->Release();
    return pixels;
}

// With rhw 1 throughout, texture steps are constant across a triangle. "beyond the last level"
// spans 8 repeats of 256 texels over 30 pixels, about 68 texels a pixel, or level 6 where the last
// is 2.
TEST(DeviceSpans, VectorSpansGiveThePerPixelPixels) {
    // The demo's parallelogram of colours, scaled to the device; then levels of detail below
    // zero, between levels and beyond the last; coordinates far outside [0, 1] and negative
    // (wrapping); edges past the viewport; runs of every length.
    const Scene scenes[] = {
        {"the demo's parallelogram", 64, 16, 0,
         {{20, 100, 0.5f, 1, 0xFF0000FF, 0, 1}, {50, 20, 0.5f, 1, 0xFFFF0000, 0, 0},
          {140, 20, 0.5f, 1, 0xFF00FF00, 1, 0}, {110, 100, 0.5f, 1, 0xFFFFFFFF, 1, 1}}},
        {"magnified", 8, 8, 0,
         {{3.3f, 4.7f, 0.5f, 1, 0x80FF8040, -0.3f, 0.2f}, {150.2f, 9.1f, 0.5f, 1, 0xFF20C0FF, 1.7f, 0.1f},
          {140.6f, 110.4f, 0.5f, 1, 0x40FFFFFF, 1.9f, 1.3f}, {7.5f, 100.5f, 0.5f, 1, 0xFF000000, -0.1f, 1.1f}}},
        {"between levels", 128, 128, 0,
         {{10, 10, 0.5f, 1, 0x7FFFFFFF, 0, 0}, {90, 14, 0.5f, 1, 0xC0808080, 1, 0},
          {95, 93, 0.5f, 1, 0xFF404040, 1, 1}, {12, 88, 0.5f, 1, 0xFFC0C0C0, 0, 1}}},
        {"beyond the last level", 256, 64, 3,
         {{30, 30, 0.5f, 1, 0xFFFFFFFF, -3, -2}, {60, 30, 0.5f, 1, 0xFFFFFFFF, 5, -2},
          {60, 50, 0.5f, 1, 0xFFFFFFFF, 5, 3}, {30, 50, 0.5f, 1, 0xFFFFFFFF, -3, 3}}},
        {"past the viewport", 32, 32, 0,
         {{-40, -30, 0.5f, 1, 0xFF00FFFF, -2.5f, -1.5f}, {200, -20, 0.5f, 1, 0xFFFF00FF, 7.25f, -1.5f},
          {190, 150, 0.5f, 1, 0xFFFFFF00, 7.25f, 4.5f}, {-30, 140, 0.5f, 1, 0xFF8080FF, -2.5f, 4.5f}}},
        {"a sliver", 16, 16, 0,
         {{5, 5, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {155, 8, 0.5f, 1, 0xFFFF0000, 3, 0.1f}, {6, 12, 0.5f, 1, 0xFF0000FF, 0, 0.5f}}},
    };
    for (const Scene& scene : scenes) {
        for (int variant = 0; variant < 3; ++variant) {
            // A fresh copy for each variant keeps the changes from adding up; variant 0 draws the
            // scene as listed.
            Scene s = scene;
            if (variant == 1) s.alphaOp = D3DTOP_MODULATE;  // alpha from both
            if (variant == 2) s.colorArg2 = D3DTA_CURRENT;  // the diffuse colour at the first stage
            const std::vector<uint32_t> spans = Render(s, false), perPixel = Render(s, true);
            ASSERT_EQ(spans.size(), perPixel.size());
            size_t differing = 0, first = 0;
            // The count is tested before it is raised, so first keeps the index of the earliest
            // mismatch while later ones are only counted.
            for (size_t i = 0; i < spans.size(); ++i)
                if (spans[i] != perPixel[i] && differing++ == 0) first = i;
            // 160 is Render's width: index 325 is reported as 5,2.
            EXPECT_EQ(differing, 0u) << scene.name << " variant " << variant << ": first at " << first % 160 << ","
                                     << first / 160 << " spans " << std::hex << spans[first] << " per pixel "
                                     << perPixel[first];
        }
    }
}

}  // namespace
