#include "decode/decoded_image.h"

namespace texload {

HRESULT DecodePng(DecodedImage&, const void*, uint32_t) noexcept { return E_FAIL; }

}  // namespace texload
