// One small valid file per format and layout, for the tests that run every decoder path over
// them: detection, truncated prefixes and allocation failures.
#pragma once

#include <vector>

#include <texload/d3d8types.h>
#include "decode_fixtures.h"

namespace texload::test {

struct SampleFile {
    const char* name;
    Bytes bytes;
    DecoderFn decoder;  // the decoder that must accept it
    D3DFORMAT format;
    uint32_t width, height;
};

std::vector<SampleFile> SampleFiles();

// Bytes per pixel of the formats the decoders produce.
uint32_t BytesPerPixel(uint32_t format);

}  // namespace texload::test
