// A large draw shares its rows out among threads. Each row belongs to one thread, which draws
// the triangles in the draw's order, so blending over overlapping triangles must give the
// same bytes for every thread count: drawn here with one, two and three threads, through the
// fast path and through the general one with blending, over more triangles than one batch.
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
constexpr UINT W = 72, H = 130;  // tall enough for the device to use its threads

std::vector<uint32_t> Render(UINT threads, bool blend, const std::vector<Vertex>& triangles,
                             const std::vector<uint32_t>& texels) {
    SoftwareDeviceProfile profile = DefaultSoftwareDeviceProfile();
    profile.rasterThreads = threads;
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(CreateSoftwareDevice(profile, W, H, &device), D3D_OK);
    if (!device) return {};
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(32, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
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
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    if (blend) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 0, 0);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(triangles.size() / 3),
                                      triangles.data(), sizeof(Vertex)),
              D3D_OK);
    device->EndScene();
    std::vector<uint32_t> pixels(size_t(W) * H);
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < H; ++y)
        std::memcpy(&pixels[size_t(y) * W], static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch, W * 4);
    back->UnlockRect();
    back->Release();
    device->SetTexture(0, nullptr);
    texture->Release();
    EXPECT_EQ(device->Release(), 0u);
    return pixels;
}

TEST(Threads, EveryThreadCountDrawsTheSameBytes) {
    const unsigned seed = 20261231;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<uint32_t> texels(32 * 16);
    for (uint32_t& t : texels) t = uint32_t(rng());
    std::vector<Vertex> triangles;
    for (int i = 0; i < 3 * 150; ++i) {
        Vertex v;
        v.x = unit(rng) * (W + 8) - 4;
        v.y = unit(rng) * (H + 8) - 4;
        v.z = 0.5f;
        v.rhw = 0.5f;  // affine, so that the fast path takes its triangles
        v.diffuse = uint32_t(rng());
        v.u = unit(rng) * 4 - 2;
        v.v = unit(rng) * 4 - 2;
        triangles.push_back(v);
    }
    for (bool blend : {false, true}) {
        SCOPED_TRACE(testing::Message() << (blend ? "blended" : "fast path") << ", seed " << seed);
        const std::vector<uint32_t> one = Render(1, blend, triangles, texels);
        for (UINT threads : {2u, 3u}) {
            const std::vector<uint32_t> many = Render(threads, blend, triangles, texels);
            ASSERT_EQ(many.size(), one.size());
            size_t differing = 0;
            for (size_t i = 0; i < one.size(); ++i) differing += many[i] != one[i];
            EXPECT_EQ(differing, 0u) << threads << " threads";
        }
    }
}

}  // namespace
