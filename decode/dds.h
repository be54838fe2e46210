// What the DDS decoder reads from a file's header alone, for the decoder itself and the header
// probe: one parser, so the two never disagree.
#pragma once

#include <cstdint>

#include "decode/decoded_image.h"

namespace texload {

struct DdsHeaderFacts {
    uint32_t width;
    uint32_t height;
    uint32_t levels;      // per face, at least 1
    uint32_t faces;       // 1, or 6 for a cube map
    uint32_t depth;       // slices of level 0: 1 unless volume
    bool volume;          // read as a volume texture (only when asked for)
    uint32_t dataOffset;  // where the first level starts
    uint32_t decodeFlags;  // DecodeNote bits
    uint32_t format;      // the table format the levels decode to
    // The storage units of the levels as the file holds them: a 4x4 block, a pair of pixels or
    // a pixel, and its bytes.
    uint32_t unitBytes;
    uint32_t unitWidth;
    uint32_t unitHeight;
};

// The facts of the header at head (size bytes: the file, or at least its first 148 bytes).
// S_OK, or E_FAIL with the reason in image's notes for a header DecodeDds refuses. volumes:
// as DecodeOptions::volumes.
HRESULT ReadDdsHeader(DecodedImage& image, const uint8_t* head, uint32_t size, DdsHeaderFacts* facts,
                      bool volumes = false) noexcept;

// Stored bytes of a w x h level of such a file; false when they do not fit 64 bits or the
// row pitch does not fit 32.
bool DdsStoredLevelBytes(const DdsHeaderFacts& facts, uint32_t w, uint32_t h, uint64_t* bytes) noexcept;

}  // namespace texload
