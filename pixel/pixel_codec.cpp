#include "pixel/pixel_codec.h"

namespace texload {

PixelCodec* CreatePixelCodec(const BlitDesc&) noexcept { return nullptr; }

}  // namespace texload
