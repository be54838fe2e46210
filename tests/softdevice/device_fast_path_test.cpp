// The rasteriser draws its common state (one stage modulating the texture by the diffuse
// colour, linear wrapped sampling) through a fast path. Modulation is commutative, so the same
// state with the two arguments swapped, which takes the general per-pixel path, must give
// bit-identical pixels on random triangles, textures and filter settings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <texload/software_device.h>

namespace {

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Scene {
    UINT texWidth, texHeight, levels;
    DWORD mipFilter;
    D3DFORMAT target;
    bool perspective;  // rhw differs between vertices
    float uvRange;     // coordinates in [-uvRange, uvRange]
    bool unitRhw = false;  // affine with rhw exactly 1, which the vector path treats apart
};

std::vector<uint32_t> Render(const Scene& scene, const std::vector<Vertex>& triangles,
                             const std::vector<uint32_t>& texels, bool textureFirst) {
    constexpr UINT W = 48, H = 40;
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.displayMode.Format = scene.target;
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(CreateSoftwareDevice(profile, W, H, &device), D3D_OK);
    if (!device) return {};
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(scene.texWidth, scene.texHeight, scene.levels, 0,
                                    D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    size_t next = 0;
    for (UINT l = 0; l < texture->GetLevelCount(); ++l) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(l, &desc);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(texture->LockRect(l, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                    texels[next++ % texels.size()];
        texture->UnlockRect(l);
    }
    device->SetVertexShader(FVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, textureFirst ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, textureFirst ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, scene.mipFilter);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 0, 0);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(triangles.size() / 3),
                                      triangles.data(), sizeof(Vertex)),
              D3D_OK);
    device->EndScene();

    std::vector<uint32_t> pixels;
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const UINT bytes = scene.target == D3DFMT_R5G6B5 ? 2 : 4;
    for (UINT y = 0; y < H; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch;
        for (UINT x = 0; x < W; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, row + x * bytes, bytes);
            pixels.push_back(p);
        }
    }
    back->UnlockRect();
    back->Release();
    device->SetTexture(0, nullptr);
    texture->Release();
    EXPECT_EQ(device->Release(), 0u);
    return pixels;
}

TEST(FastPath, MatchesTheGeneralPathBitForBit) {
    const Scene scenes[] = {
        {16, 16, 0, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8, false, 1.0f},  // affine, trilinear
        {64, 32, 0, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8, true, 3.0f},   // perspective, per-pixel levels
        {8, 8, 0, D3DTEXF_POINT, D3DFMT_A8R8G8B8, true, 2.0f},
        {32, 8, 1, D3DTEXF_NONE, D3DFMT_X8R8G8B8, false, 8.0f},     // one level, wrapping far
        {5, 3, 0, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8, true, 2.0f},     // sizes that are no powers of two
        {16, 16, 0, D3DTEXF_LINEAR, D3DFMT_R5G6B5, true, 1.5f},     // packed through the span
        {16, 16, 0, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8, false, 2.0f, true},
    };
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(testing::Message() << scene.texWidth << "x" << scene.texHeight << " mip "
                                        << scene.mipFilter << " perspective " << scene.perspective);
        std::vector<uint32_t> texels(64 * 64);
        for (uint32_t& t : texels) t = uint32_t(rng());
        std::vector<Vertex> triangles;
        for (int i = 0; i < 3 * 24; ++i) {
            Vertex v;
            v.x = unit(rng) * 56 - 4;  // partly outside the 48x40 target
            v.y = unit(rng) * 48 - 4;
            v.z = 0.5f;
            v.rhw = scene.perspective ? 0.1f + unit(rng) * 2 : scene.unitRhw ? 1.0f : 0.75f;
            v.diffuse = uint32_t(rng());
            v.u = (unit(rng) * 2 - 1) * scene.uvRange;
            v.v = (unit(rng) * 2 - 1) * scene.uvRange;
            triangles.push_back(v);
        }
        // The demo's parallelogram as two more triangles, scaled to the target.
        const Vertex quad[4] = {{5, 38, 0.5f, 1, 0xFF0000FF, 0, 1}, {15, 2, 0.5f, 1, 0xFFFF0000, 0, 0},
                                {45, 2, 0.5f, 1, 0xFF00FF00, 1, 0}, {35, 38, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        for (int i : {0, 1, 2, 0, 2, 3}) triangles.push_back(quad[i]);

        const std::vector<uint32_t> fast = Render(scene, triangles, texels, true);
        const std::vector<uint32_t> general = Render(scene, triangles, texels, false);
        ASSERT_EQ(fast.size(), general.size());
        size_t differing = 0, drawn = 0;
        for (size_t i = 0; i < fast.size(); ++i) {
            differing += fast[i] != general[i];
            drawn += fast[i] != fast[0] || general[i] != general[0];
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(drawn, fast.size() / 4);  // the triangles cover a good part of the target
    }
}

}  // namespace
