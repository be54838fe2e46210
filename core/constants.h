// Public constants of the library: the "let the library choose" value, the filter word and
// the library's own result code. Included by the public header.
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

}  // namespace texload
