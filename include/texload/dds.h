// The header of a DDS file for a texture of the library's formats: what a writer puts before
// the levels. The levels follow it largest first, each packed tightly: FormatRowCount rows of
// FormatRowBytes bytes (<texload/formats.h>). A cube map holds six faces one after another
// (positive X, negative X, positive Y, negative Y, positive Z, negative Z), each with all its
// levels; a volume's level holds its slices one after another, front first, and each level
// has half the depth of the one before (at least 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

namespace texload {

// The classic header, or the classic one naming "DX10" followed by the extended header with
// the DXGI format, which current engines prefer and which names fewer formats.
enum DdsHeaderKind : uint32_t { DDS_HEADER_CLASSIC = 0, DDS_HEADER_DX10 = 1 };

// The largest header: "DDS ", 124 bytes of classic header and 20 bytes of extended header.
constexpr size_t DDS_MAX_HEADER_BYTES = 148;

struct DdsDescription {
    uint32_t format;  // D3DFORMAT code of the levels
    uint32_t width;   // of the top level
    uint32_t height;
    uint32_t levels;  // mip levels, at least 1 (per face for a cube map)
    bool cube = false;    // six faces: the cube-map caps, or the extended header's cube flag
    bool volume = false;  // a volume: the depth field and volume caps, or the 3D dimension
    uint32_t depth = 1;   // slices of the top level of a volume (at least 1); ignored otherwise
};

// Whether a file with that header can hold the format (no DDS form for the palette formats; the
// extended header names no X1R5G5B5, R8G8B8 and a few others).
bool DdsCanHold(uint32_t format, DdsHeaderKind kind) noexcept;

// Writes the header for description into header (DDS_MAX_HEADER_BYTES bytes) and its length
// into *size: 128 bytes classic, 148 with the extended header. D3DERR_INVALIDCALL for a null
// pointer, a zero size or level count, a format the header cannot hold, a volume of depth 0,
// or a description that is both cube map and volume.
HRESULT MakeDdsHeader(const DdsDescription& description, DdsHeaderKind kind, uint8_t* header,
                      size_t* size) noexcept;

}  // namespace texload
