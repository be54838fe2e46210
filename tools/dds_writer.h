// Writes a texture's levels as a DDS file: the 128-byte header and each level packed
// tightly, largest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texload::tool {

struct DdsLevel {
    const uint8_t* bits;  // first byte of the level (locked)
    uint32_t pitch;       // bytes between rows (rows of 4x4 blocks for DXT)
    uint32_t width;
    uint32_t height;
};

// The header a file is written with: the classic one, or the classic one naming "DX10" and
// followed by the extended header with the DXGI format.
enum class DdsHeader { CLASSIC, DX10 };

// Bytes of one tightly packed row of the level as DDS stores it (a row of blocks for DXT,
// pairs of pixels for YUV); 0 for formats DDS cannot hold here (palettes).
uint32_t DdsRowBytes(uint32_t format, uint32_t width);
// Rows stored for a level of the given height (block rows for DXT).
uint32_t DdsRowCount(uint32_t format, uint32_t height);

// Whether a file with that header can hold the format (the extended header names fewer).
bool DdsCanHold(uint32_t format, DdsHeader header);

// Appends the file to out; false for a format the header cannot hold.
bool WriteDds(uint32_t format, const std::vector<DdsLevel>& levels, std::string* out,
              DdsHeader header = DdsHeader::CLASSIC);

}  // namespace texload::tool
