// Writes 8-bit RGBA pixels as a PNG file with libpng.
#pragma once

#include <cstdint>
#include <string>

namespace texload::tool {

// rgba: height rows of width x 4 bytes (red, green, blue, alpha), pitch bytes apart.
// Returns an empty string on success, else a message.
std::string WritePngFile(const std::string& path, const uint8_t* rgba, uint32_t pitch, uint32_t width,
                         uint32_t height);

}  // namespace texload::tool
