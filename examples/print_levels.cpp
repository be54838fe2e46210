// The shortest complete use of the library: load an image file into a texture of the software
// device with every choice left to the library, and print what each level of it is.
//   build/bin/print_levels FILE
#include <cstdio>

#include <texload/software_device.h>
#include <texload/texload.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: print_levels FILE\n");
        return 2;
    }
    // An offscreen device with the default profile; the 1x1 back buffer is never drawn to.
    IDirect3DDevice8* device = nullptr;
    HRESULT hr = CreateSoftwareDevice(DefaultSoftwareDeviceProfile(), 1, 1, &device);
    IDirect3DTexture8* texture = nullptr;
    if (SUCCEEDED(hr)) hr = texload::LoadTextureFromFile(device, argv[1], &texture);
    if (FAILED(hr)) {
        std::fprintf(stderr, "print_levels: cannot load %s (HRESULT 0x%08X)\n", argv[1], unsigned(hr));
        if (device) device->Release();
        return 1;
    }
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        // Format is the D3DFORMAT code: 21 A8R8G8B8, 22 X8R8G8B8, 50 L8, 41 P8, or a FourCC
        // for the DXT formats.
        std::printf("level %u: %u x %u, format %u, pool %u, %u bytes\n", level, desc.Width, desc.Height,
                    unsigned(desc.Format), unsigned(desc.Pool), desc.Size);
    }
    texture->Release();  // the one reference the library handed over
    device->Release();
    return 0;
}
