#include "pixel/format_codecs.h"

namespace texload {

PixelCodec* CreateFormatCodec(const BlitDesc&) noexcept { return nullptr; }

}  // namespace texload
