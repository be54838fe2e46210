// Same-size conversion between two per-format codecs straight from pixel words to pixel words,
// without the rows of FloatColor in between.
//
// Each pixel goes through the codecs' own rules: the source's unpacking of every channel and
// the destination's quantisation of every field, or of its luminance, with the same offsets.
// Several pixels are done at once in vector registers, every lane carrying out the IEEE
// operations of the scalar rules in the same order; the last pixels of a row, and processors
// without the vector instructions, use the codecs' per-pixel functions themselves.
#pragma once

#include <cstdint>

#include "pixel/pixel_codec.h"
#include <texload/windows.h>

namespace texload {

// Converts the whole box of source into the box of dest, which has the same extents, with the
// results that unpacking every source row and packing it into dest give, bit for bit.
// E_FAIL, with nothing written, when the pair is not one it handles: a palette, YUV, DXT or
// signed format on either side, a source colour key, or different extents.
//
// paths selects among the equivalent loops, so that tests can run each of them: the widest
// lanes allowed (8 needs AVX2 and is taken only where the processor has it; 4; 1 for the
// per-pixel rules alone) and the box size from which the direct forms of the fields are
// checked (below it the checking would cost more than it saves).
struct WordConversionPaths {
    uint32_t maxLanes = 8;
    uint64_t directFromPixels = 16384;
};
HRESULT ConvertPixelWords(const PixelCodec& source, const PixelCodec& dest,
                          const WordConversionPaths& paths = WordConversionPaths()) noexcept;

}  // namespace texload
