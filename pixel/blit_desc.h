// One side, source or destination, of a pixel conversion.
#pragma once

#include <cstdint>

#include <texload/d3d8types.h>

namespace texload {

struct BlitBox {
    LONG left;    // right, bottom and back are exclusive
    LONG top;
    LONG right;
    LONG bottom;
    uint32_t front;  // a surface uses front 0, back 1
    uint32_t back;
};

// A plain record filled by the caller on its stack; the codecs copy what they need, so
// nothing refers to it after the conversion is set up. The memory belongs to the caller.
struct BlitDesc {
    // Where the box counts from: the first byte of the locked rectangle for per-pixel formats
    // (box then starts at 0, 0); the first byte of the whole surface for DXT and YUV (the box
    // keeps surface coordinates); for caller memory, the caller's address.
    uint8_t* bits;
    uint32_t format;      // D3DFORMAT code
    uint32_t rowPitch;    // bytes between rows; for DXT between rows of 4x4 blocks
    uint32_t slicePitch;  // 0 for a surface
    uint32_t width;       // full size of the surface the memory belongs to (read by DXT packing)
    uint32_t height;
    uint32_t depth;
    BlitBox box;
    // Nonzero: a codec made from this record packs with ordered dithering. Blit decides it from
    // its job's filter on its own copy; what a caller's record holds there is never read by Blit.
    uint32_t dither;
    D3DCOLOR colorKey;        // unpacked pixels equal to it become (0, 0, 0, 0); 0 = no key
    const PALETTEENTRY* palette;  // 256 entries (flags byte = alpha), or null
};

}  // namespace texload
