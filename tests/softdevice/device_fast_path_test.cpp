// The rasteriser draws its common state (one stage modulating the texture by the diffuse
// colour, linear wrapped sampling) through a fast path. Modulation is commutative, so the same
// state with the two arguments swapped, which takes the general per-pixel path, must give
// bit-identical pixels on random triangles, textures and filter settings.
#include <random>
#include <vector>

#include "softdevice/device_fixture.h"

namespace {

using softdevice_test::Vertex;

struct Scene {
    UINT texWidth, texHeight, levels;
    DWORD mipFilter;
    D3DFORMAT target;
    bool perspective;  // rhw differs between vertices
    float uvRange;     // coordinates in [-uvRange, uvRange]
    bool unitRhw = false;  // affine with rhw exactly 1, which the vector path treats apart
};

// The frame of triangles over texels. With earlier, the texture first holds those texels and
// is drawn once before it is filled again, so the frame shows whether the copies the sampler
// keeps follow a change of the texels.
std::vector<uint32_t> Render(const Scene& scene, const std::vector<Vertex>& triangles,
                             const std::vector<uint32_t>& texels, bool textureFirst,
                             const std::vector<uint32_t>* earlier = nullptr) {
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
    softdevice_test::FillLevels(texture, earlier ? *earlier : texels);
    softdevice_test::ModulateStage(device, texture, textureFirst ? D3DTA_TEXTURE : D3DTA_DIFFUSE,
                                   textureFirst ? D3DTA_DIFFUSE : D3DTA_TEXTURE, scene.mipFilter);
    softdevice_test::DrawTriangles(device, triangles);
    if (earlier) {
        softdevice_test::FillLevels(texture, texels);
        softdevice_test::DrawTriangles(device, triangles);
    }
    return softdevice_test::ReadAndRelease(device, texture, W, H,
                                           scene.target == D3DFMT_R5G6B5 ? 2 : 4);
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
        // A top level too large for a float copy above one that has it, so that a blend of
        // the two reads bytes and the next level alone reads floats.
        {1024, 512, 2, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8, false, 0.02f, true},
        {1024, 512, 2, D3DTEXF_LINEAR, D3DFMT_A8R8G8B8, false, 0.02f},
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

        // Texels changed after a draw: the fast path reads the new ones.
        std::vector<uint32_t> earlier(texels.size());
        for (uint32_t& t : earlier) t = uint32_t(rng());
        EXPECT_EQ(Render(scene, triangles, texels, true, &earlier), general);
    }
}

}  // namespace
