// What the software device's tests share: a fixture that finds no object, reference or lock
// left behind, and the pieces of a textured draw read back from the back buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <texload/software_device.h>

namespace softdevice_test {

// Every test starts and ends with the same device objects alive, references and locks held;
// MakeDevice makes an EDGE x EDGE device.
template <UINT EDGE>
class CountedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        objects_ = SoftwareDeviceLiveObjects();
        references_ = SoftwareDeviceLiveReferences();
        locks_ = SoftwareDeviceHeldLocks();
    }
    void TearDown() override {
        EXPECT_EQ(SoftwareDeviceLiveObjects(), objects_);
        EXPECT_EQ(SoftwareDeviceLiveReferences(), references_);
        EXPECT_EQ(SoftwareDeviceHeldLocks(), locks_);
    }
    IDirect3DDevice8* MakeDevice(const SoftwareDeviceProfile& profile = DefaultSoftwareDeviceProfile()) {
        IDirect3DDevice8* device = nullptr;
        EXPECT_EQ(CreateSoftwareDevice(profile, EDGE, EDGE, &device), D3D_OK);
        return device;
    }

private:
    long objects_ = 0, references_ = 0, locks_ = 0;
};

// A transformed, lit vertex with one set of texture coordinates.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Fills every level of an A8R8G8B8 texture with texels, repeated, continuing from level to level.
inline void FillLevels(IDirect3DTexture8* texture, const std::vector<uint32_t>& texels) {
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
}

// Stage 0 modulating arg1 by arg2 with linear magnification and minification, texture bound.
inline void ModulateStage(IDirect3DDevice8* device, IDirect3DTexture8* texture, DWORD arg1,
                          DWORD arg2, DWORD mipFilter) {
    device->SetVertexShader(FVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, arg2);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, mipFilter);
}

// Clears the target and draws the triangle list in one scene.
inline void DrawTriangles(IDirect3DDevice8* device, const std::vector<Vertex>& triangles) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 0, 0);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(triangles.size() / 3),
                                      triangles.data(), sizeof(Vertex)),
              D3D_OK);
    device->EndScene();
}

// The back buffer's width x height pixels of bytes each, row by row, then the texture unbound
// and released and the device released, which must be the last reference.
inline std::vector<uint32_t> ReadAndRelease(IDirect3DDevice8* device, IDirect3DTexture8* texture,
                                            UINT width, UINT height, UINT bytes) {
    std::vector<uint32_t> pixels;
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch;
        for (UINT x = 0; x < width; ++x) {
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

}  // namespace softdevice_test
