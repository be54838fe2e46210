// A large draw shares its rows out among threads. Each row belongs to one thread, which draws
// the triangles in the draw's order, so blending over overlapping triangles must give the
// same bytes for every thread count: drawn here with one, two and three threads, through the
// fast path and through the general one with blending, over more triangles than one batch.
#include <random>
#include <vector>

#include "softdevice/device_fixture.h"

namespace {

using softdevice_test::Vertex;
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
    softdevice_test::FillLevels(texture, texels);
    softdevice_test::ModulateStage(device, texture, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTEXF_LINEAR);
    if (blend) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    softdevice_test::DrawTriangles(device, triangles);
    return softdevice_test::ReadAndRelease(device, texture, W, H, 4);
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
