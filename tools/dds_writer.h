// Writes a texture's levels as a DDS file: the library's header and each level packed
// tightly, largest first (for a cube map face after face, for a volume slice after slice),
// streamed from the locked levels to the file.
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
    uint32_t depth = 1;       // slices of a volume level
    uint32_t slicePitch = 0;  // bytes between slices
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
// The same for any description: levels holds description.levels levels of each face (six for
// a cube map, face after face), each with its slices for a volume.
bool WriteDds(const DdsDescription& description, DdsLevelList levels, ByteSink* out, DdsHeaderKind header);

// Writes every level (of every face) of the loaded texture to output as DDS, through a
// temporary file that replaces output only once it is complete.
Outcome WriteDdsTexture(const LoadedTexture& loaded, const std::string& output, const Options& o);

}  // namespace texload::tool
