// Writes one level of a texture as a PNG file with libpng, in the layout the level needs.
#pragma once

#include <string>

#include "conversion.h"

namespace texload::tool {

// Writes level o.level of the loaded texture to output, as grey (L8), grey with alpha (A8L8,
// A4L4), RGB (formats without alpha) or RGBA (formats that carry alpha, or carry anything in
// alpha, such as the luminance of L6V5U5 and X8L8V8U8). A level that already is in the
// layout's byte order is written straight from the texture; any other is converted into one
// system-memory surface first. The rows stream to the file; nothing else holds the image.
Outcome WritePngLevel(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                      const Options& o);

}  // namespace texload::tool
