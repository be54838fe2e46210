#include "pixel/pixel_codec.h"

namespace texload {

PixelCodec* CreateDxtCodec(const BlitDesc&) noexcept { return nullptr; }

}  // namespace texload
