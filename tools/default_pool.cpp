/*
 * Tries a system-memory texture on the device's default pool and keeps nothing but the result
 * code.
 */
#include "default_pool.h"

namespace texload::tool {

HRESULT CopyToDefaultPool(IDirect3DDevice8* device, IDirect3DTexture8* systemTexture) {
    D3DSURFACE_DESC desc;
    HRESULT hr = systemTexture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    IDirect3DTexture8* onDevice = nullptr;
    hr = device->CreateTexture(desc.Width, desc.Height, systemTexture->GetLevelCount(), 0, desc.Format,
                               D3DPOOL_DEFAULT, &onDevice);
    if (FAILED(hr)) return hr;
    hr = device->UpdateTexture(systemTexture, onDevice);
    // Released before the result is returned, so a failed update leaves no texture behind.
    onDevice->Release();
    return hr;
}

}  // namespace texload::tool
