// Default-pool textures for a program that must read them back.
#pragma once

#include <texload/software_device.h>

namespace texload::tool {

// A default-pool texture lives on the device and cannot be locked, and the software device
// copies only into the default pool (UpdateTexture), never out of it. So a texture that is
// to be written out is loaded into system memory, and this proves that the default pool
// takes it: it makes a default-pool texture of the same size, levels and format, copies every
// level into it and lets it go. Returns the device's result.
HRESULT CopyToDefaultPool(IDirect3DDevice8* device, IDirect3DTexture8* systemTexture);

}  // namespace texload::tool
