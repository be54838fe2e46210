// Writes a texture's levels as a DDS file: the library's header and each level packed
// tightly, largest first, streamed from the locked levels to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <texload/dds.h>

#include "conversion.h"

namespace texload::tool {

struct DdsLevel {
    const uint8_t* bits;  // first byte of the level (locked)
    uint32_t pitch;       // bytes between rows (rows of 4x4 blocks for DXT)
    uint32_t width;
    uint32_t height;
};

// The levels of one texture, largest first, as the caller holds them (locked).
struct DdsLevelList {
    const DdsLevel* data;
    size_t count;
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    const DdsLevel& operator[](size_t i) const { return data[i]; }
    const DdsLevel* begin() const { return data; }
    const DdsLevel* end() const { return data + count; }
};

class ByteSink;

// Appends the file to out, level after level straight from the locked rows; false for a
// format the header cannot hold.
bool WriteDds(uint32_t format, DdsLevelList levels, ByteSink* out, DdsHeaderKind header = DDS_HEADER_CLASSIC);

// Writes every level of the texture to output as DDS, through a temporary file that replaces
// output only once it is complete.
Outcome WriteDdsTexture(IDirect3DTexture8* texture, const std::string& output, const Options& o);

}  // namespace texload::tool
