// A program outside the texload tree, built against an installed copy: it loads an image file
// into a texture of the software device and prints the texture's levels, the top row of level 0
// and the pixel of the smallest level, so that a script can compare the output with what the
// file holds.
#include <cstdio>

#include <texload/software_device.h>
#include <texload/texload.h>

namespace {

// Prints the pixels of the first row of level `level` (A8R8G8B8 words); false when it cannot.
bool PrintTopRow(IDirect3DTexture8* texture, UINT level) {
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->GetLevelDesc(level, &desc)) || desc.Format != D3DFMT_A8R8G8B8) return false;
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return false;
    std::printf("level %u row 0:", level);
    const unsigned char* row = static_cast<const unsigned char*>(locked.pBits);
    for (UINT x = 0; x < desc.Width; ++x) {
        const unsigned char* p = row + 4 * x;  // blue, green, red, alpha
        std::printf(" %02X%02X%02X%02X", p[3], p[2], p[1], p[0]);
    }
    std::printf("\n");
    texture->UnlockRect(level);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer IMAGE\n");
        return 2;
    }
    IDirect3DDevice8* device = nullptr;
    HRESULT hr = CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), 1, 1, &device);
    if (FAILED(hr)) {
        std::fprintf(stderr, "consumer: no device (HRESULT 0x%08X)\n", unsigned(hr));
        return 1;
    }
    IDirect3DTexture8* texture = nullptr;
    hr = texload::LoadTextureFromFile(device, argv[1], &texture);
    if (FAILED(hr)) {
        std::fprintf(stderr, "consumer: cannot load %s (HRESULT 0x%08X)\n", argv[1], unsigned(hr));
        device->Release();
        return 1;
    }
    const UINT levels = texture->GetLevelCount();
    for (UINT i = 0; i < levels; ++i) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(i, &desc);
        std::printf("level %u: %ux%u format %u\n", i, desc.Width, desc.Height, unsigned(desc.Format));
    }
    const bool printed = PrintTopRow(texture, 0) && PrintTopRow(texture, levels - 1);
    texture->Release();
    device->Release();
    // Every object the library and this program made has been released.
    std::printf("objects left: %ld\n", SoftwareDeviceLiveObjects());
    return printed ? 0 : 1;
}
