#include "pixel/pixel_codec.h"

namespace texload {

PixelCodec* CreateYuvCodec(const BlitDesc&) noexcept { return nullptr; }

}  // namespace texload
