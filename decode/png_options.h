// Choices a caller can make about how a PNG file is decoded. The defaults give what DecodePng
// gives.
#pragma once

#include <cstdint>

#include "decode/decoded_image.h"

namespace texload {

struct PngOptions {
    // Leave the samples as stored in the file: a file gamma (gAMA chunk) is not corrected for
    // the screen, in the pixels or in the palette. Off: a gAMA file without an sRGB chunk is
    // corrected for a 2.2 screen. Files with an sRGB chunk are never corrected either way.
    bool ignoreGamma = false;
};

// DecodePng with options; results and failures as DecodePng's.
HRESULT DecodePngWithOptions(DecodedImage& image, const void* data, uint32_t size, const PngOptions& options) noexcept;

}  // namespace texload
