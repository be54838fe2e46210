// Public constants and records of the library, shared by every layer: the "let the library
// choose" value, the filter word, the library's own result code and the description of a
// decoded file. Included by the public header.
#pragma once

#include <cstdint>

#include "windows.h"

namespace texload {

// The library chooses the value: sizes, level counts, filters, usage, the source level of
// FilterTexture.
constexpr uint32_t DEFAULT_VALUE = 0xFFFFFFFFu;

// The filter word: the type in the low 16 bits, flags above it; bits 20 to 31 must be clear.
constexpr uint32_t FILTER_NONE = 1;
constexpr uint32_t FILTER_POINT = 2;
constexpr uint32_t FILTER_LINEAR = 3;
constexpr uint32_t FILTER_TRIANGLE = 4;
constexpr uint32_t FILTER_BOX = 5;
constexpr uint32_t FILTER_MIRROR_U = 0x10000;
constexpr uint32_t FILTER_MIRROR_V = 0x20000;
constexpr uint32_t FILTER_MIRROR_W = 0x40000;
constexpr uint32_t FILTER_MIRROR = FILTER_MIRROR_U | FILTER_MIRROR_V | FILTER_MIRROR_W;
constexpr uint32_t FILTER_DITHER = 0x80000;

// No decoder accepts the file.
constexpr HRESULT ERR_INVALID_DATA = HRESULT(0x88760B59u);

// What a decoded file holds: the size of its top level, its depth (1 for every 2D image), the
// number of mip levels it supplies and its pixel format (a D3DFORMAT code).
struct ImageInfo {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t mipLevels;
    uint32_t format;
};

}  // namespace texload
