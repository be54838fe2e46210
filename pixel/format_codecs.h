// The per-format codecs of the uncompressed, non-YUV formats: one PixelCodec subclass per
// format, each a single inlined loop per row.
#pragma once

#include "pixel/pixel_codec.h"

namespace texload {

// A new codec for one of the 22 per-pixel formats, or null for any other code or when memory
// runs out. CreatePixelCodec reaches it for every code that is neither YUV nor DXT.
PixelCodec* CreateFormatCodec(const BlitDesc& desc) noexcept;

}  // namespace texload
