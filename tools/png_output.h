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
// The memory format whose bytes are the PNG layout a level of format is written in: L8,
// A8L8, R8G8B8 or A8R8G8B8 (palette: the P8 palette, or null).
D3DFORMAT PngMemoryFormat(D3DFORMAT format, const PALETTEENTRY* palette);

// Writes width x height pixels of memoryFormat (one of PngMemoryFormat's answers), rows pitch
// bytes apart, to output as PNG.
Outcome WritePngPixels(const std::string& output, const uint8_t* bits, uint32_t pitch, uint32_t width,
                       uint32_t height, D3DFORMAT memoryFormat, const Options& o);

// Writes the plane --level (with --face or --slice) names of the loaded texture.
Outcome WritePngLevel(IDirect3DDevice8* device, const LoadedTexture& loaded, const std::string& output,
                      const Options& o);

}  // namespace texload::tool
