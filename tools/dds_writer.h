// Writes a texture's levels as a DDS file: the library's header and each level packed
// tightly, largest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <texload/dds.h>

namespace texload::tool {

struct DdsLevel {
    const uint8_t* bits;  // first byte of the level (locked)
    uint32_t pitch;       // bytes between rows (rows of 4x4 blocks for DXT)
    uint32_t width;
    uint32_t height;
};

// Appends the file to out; false for a format the header cannot hold.
bool WriteDds(uint32_t format, const std::vector<DdsLevel>& levels, std::string* out,
              DdsHeaderKind header = DDS_HEADER_CLASSIC);

}  // namespace texload::tool
