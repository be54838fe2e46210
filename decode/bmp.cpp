#include "decode/decoded_image.h"

namespace texload {

HRESULT DecodeBmp(DecodedImage&, const void*, uint32_t) noexcept { return E_FAIL; }

HRESULT DecodeDib(DecodedImage&, const void*, uint32_t) noexcept { return E_FAIL; }

}  // namespace texload
